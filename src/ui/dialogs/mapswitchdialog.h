#pragma once
// MapSwitch, "Switch Info": one switch of a neighbouring map (callsign and address).

#include "ui/dialogs/switchdialog.h"

namespace kestrel {

class MapSwitchDialog : public SlotDialog {
    Q_OBJECT
public:
    MapSwitchDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
                    TextEditorLauncher launcher = {});

private:
    void save() override;
};

}  // namespace kestrel
