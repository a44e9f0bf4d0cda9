#pragma once
// SwSite, "Default Site Info": the site-wide data of a switch site.

#include "ui/dialogs/nodedialog.h"

namespace kestrel {

class SiteDialog : public NodeDialog {
    Q_OBJECT
public:
    SiteDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
               TextEditorLauncher launcher = {});

private:
    void save() override;
    void remove() override;
};

}  // namespace kestrel
