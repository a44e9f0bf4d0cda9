#include "ui/dialogs/ghostdialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"

namespace kestrel {

namespace {

// No field has an input rule: a ghost's DNIC and address take any characters. Tab does not
// follow the fields from top to bottom; Enter does.
const DialogForm& form()
{
    using R = InputRule;
    static const DialogForm s{
        "Ghostform",
        "Coverage Address",
        {4605, 1665, 3135, 2370},
        {
            editRow("Text1", "Name:", {480, 240}, {1560, 240, 1215, 285}, 6, R::None, "dnic").bind(&Site::name),
            editRow("dnic", "DNIC:", {480, 720}, {1560, 720, 855, 285}, 6, R::None, "Address").bind(&Site::dnic),
            editRow("Address", "Address:", {480, 1200}, {1560, 1200, 1215, 285}, 6, R::None, "Command1").bind(&SwitchSlot::address, 6),
        },
        {
            {"Command1", "Save", {120, 1800, 855, 375}},
            {"Command3", "Delete", {1200, 1800, 735, 375}},
            {"Command2", "Cancel", {2160, 1800, 855, 375}},
        },
        {},
        {"Command2", "Address", "Command1", "Command3", "Text1", "dnic"},
    };
    return s;
}

}  // namespace

GhostDialog::GhostDialog(Document& doc, NodeRef node, QWidget* parent, TextEditorLauncher launcher)
    : NodeDialog(form(), doc, node, parent, std::move(launcher))
{
}

void GhostDialog::save()
{
    doc_.commitSite(siteIndex(), editedSite(), "Edit ghost site");
    finish();
}

void GhostDialog::remove()
{
    confirmDeleteSite(QString::fromLatin1(fixedtext::kDeleteGhost));
}

}  // namespace kestrel
