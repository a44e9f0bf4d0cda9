/*
 * Edits a user station through three bound rows, so loading and storing are left entirely to the
 * base class. The name belongs to the site, while the callsign and the access flag are kept in one
 * of its switch slots.
 */
#include "ui/dialogs/userdialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"

namespace kestrel {

namespace {

const DialogForm& form()
{
    using R = InputRule;
    // Slot 6 is written out in both switch bindings, so they do not depend on the slot passed to
    // the dialog.
    static const DialogForm s{
        "Usrform",
        "User Info",
        {4950, 3765, 3135, 2100},
        {
            editRow("username", "User Name:", {120, 240}, {1680, 240, 1215, 285}, 6, R::None, "scall").bind(&Site::name),
            editRow("scall", "User Callsign:", {120, 600}, {1680, 600, 1215, 285}, 10, R::UpperOnLeave, "Check1").bind(&SwitchSlot::callsign, 6),
            checkRow("Check1", "Disallow Access?", {120, 1080, 1935, 255}, "Command1").bind(&SwitchSlot::flag, 6),
        },
        {
            {"Command1", "Save", {120, 1560, 855, 375}},
            {"Command3", "Delete", {1200, 1560, 735, 375}},
            {"Command2", "Cancel", {2160, 1560, 855, 375}},
        },
        {},
        {"Command2", "username", "scall", "Check1", "Command1", "Command3"},
    };
    return s;
}

}  // namespace

UserDialog::UserDialog(Document& doc, NodeRef node, QWidget* parent, TextEditorLauncher launcher)
    : NodeDialog(form(), doc, node, parent, std::move(launcher))
{
}

void UserDialog::save()
{
    // There is no check for empty fields here, unlike the address check in the switch dialogs.
    doc_.commitSite(siteIndex(), editedSite(), "Edit user");
    finish();
}

void UserDialog::remove()
{
    confirmDeleteSite(QString::fromLatin1(fixedtext::kDeleteUser));
}

}  // namespace kestrel
