#pragma once
// Usrform, "User Info": a user station's name, callsign and access flag.

#include "ui/dialogs/nodedialog.h"

namespace kestrel {

class UserDialog : public NodeDialog {
    Q_OBJECT
public:
    UserDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
               TextEditorLauncher launcher = {});

private:
    void save() override;
    void remove() override;
};

}  // namespace kestrel
