#pragma once
// MapSwitch, "Switch Info": one switch of a neighbouring map (callsign and address).

#include "ui/dialogs/fieldbehaviour.h"

namespace kestrel {

class MapSwitchDialog : public NodeDialog {
    Q_OBJECT
public:
    MapSwitchDialog(Document& doc, QWidget* parent = nullptr, TextEditorLauncher launcher = {});

private:
    void save() override;
    void remove() override;
};

}  // namespace kestrel
