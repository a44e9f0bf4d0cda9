#include "ui/dialogs/userdialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"

namespace kestrel {

namespace {

const DialogForm& form()
{
    using R = InputRule;
    static const DialogForm s{
        "Usrform",
        "User Info",
        {4950, 3765, 3135, 2100},
        {
            editRow("username", "User Name:", {120, 240}, {1680, 240, 1215, 285}, 6, R::None, "scall"),
            editRow("scall", "User Callsign:", {120, 600}, {1680, 600, 1215, 285}, 10, R::UpperOnLeave, "Check1"),
            checkRow("Check1", "Disallow Access?", {120, 1080, 1935, 255}, "Command1"),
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

UserDialog::UserDialog(Document& doc, QWidget* parent, TextEditorLauncher launcher)
    : NodeDialog(form(), doc, parent, std::move(launcher))
{
    const SwitchSlot& user = site().switches[6];
    load("scall", user.callsign);
    load("username", site().name);
    setChecked("Check1", user.flag == 1);
}

void UserDialog::save()
{
    Site s = site();
    SwitchSlot& user = s.switches[6];
    user.callsign = bytes("scall");
    s.name = bytes("username");
    user.flag = checked("Check1") ? 1 : 0;
    doc_.commitSite(siteIndex(), s, "Edit user");
    finish();
}

void UserDialog::remove()
{
    confirmDeleteSite(QString::fromLatin1(fixedtext::kDeleteUser));
}

}  // namespace kestrel
