#pragma once
// TNCForm, "Switch Info": a single TNC or DR200 node, site and switch in one window.

#include "ui/dialogs/nodedialog.h"

namespace kestrel {

class TncDialog : public NodeDialog {
    Q_OBJECT
public:
    TncDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
              TextEditorLauncher launcher = {});

private:
    void save() override;
    void remove() override;
};

}  // namespace kestrel
