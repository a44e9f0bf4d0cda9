#pragma once
// MapInfo, "Map Info": an interface to a neighbouring map.

#include "ui/dialogs/nodedialog.h"

namespace kestrel {

class MapInfoDialog : public NodeDialog {
    Q_OBJECT
public:
    MapInfoDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
                  TextEditorLauncher launcher = {});

private:
    void save() override;
    void remove() override;
};

}  // namespace kestrel
