#pragma once
// Ghostform, "Coverage Address": a ghost's name, DNIC and covered address.

#include "ui/dialogs/nodedialog.h"

namespace kestrel {

class GhostDialog : public NodeDialog {
    Q_OBJECT
public:
    GhostDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
                TextEditorLauncher launcher = {});

private:
    void save() override;
    void remove() override;
};

}  // namespace kestrel
