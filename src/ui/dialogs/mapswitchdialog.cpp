/*
 * Shows the callsign and address of one switch slot and commits them with its site on Save; both
 * rows are bound without a slot number, which means the slot the dialog was opened for, with no
 * second copy written.
 */
#include "ui/dialogs/mapswitchdialog.h"

#include "model/document.h"
#include "ui/dialogs/switchdialog.h"

namespace kestrel {

namespace {

// The other fields of the slot are not shown and keep their values.
const DialogForm& form()
{
    using R = InputRule;
    static const DialogForm s{
        "MapSwitch",
        "Switch Info",
        {2610, 1485, 3150, 1665},
        {
            editRow("scall", "Switch Callsign:", {120, 120}, {1680, 120, 1215, 285}, 10, R::UpperOnLeave, "address").bind(&SwitchSlot::callsign),
            editRow("address", "Switch Address:", {120, 600}, {1680, 600, 1215, 285}, 6, R::DigitsOnly, "Command1").bind(&SwitchSlot::address),
        },
        {
            {"Command1", "Save", {120, 1080, 855, 375}},
            {"Command3", "Delete", {1200, 1080, 735, 375}},
            {"Command2", "Cancel", {2160, 1080, 855, 375}},
        },
        {},
        {"Command2", "scall", "address", "Command1", "Command3"},
    };
    return s;
}

}  // namespace

MapSwitchDialog::MapSwitchDialog(Document& doc, NodeRef node, QWidget* parent,
                                 TextEditorLauncher launcher)
    : SlotDialog(form(), doc, node, parent, std::move(launcher))
{
}

void MapSwitchDialog::save()
{
    // A true result ends the save with nothing committed and finish() not called from here, so the
    // test has to come before the commit.
    if (offerRemovalForEmptyAddress())
        return;
    // This dialog leaves the site's label as it was.
    doc_.commitSite(siteIndex(), editedSite(), "Edit switch", Document::Label::Keep);
    finish();
}

}  // namespace kestrel
