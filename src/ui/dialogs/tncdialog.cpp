/*
 * Edits a node whose site and switch data share one window, for both the TNC and DR200 kinds. The
 * form's bindings do most of the work: they send each row to the site or to fixed switch slots,
 * and save then marks the second slot as not built before it commits. An empty address leads to
 * deleting the whole site, not just a slot as in the switch dialog.
 */
#include "ui/dialogs/tncdialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"
#include "model/maintenance.h"
#include "ui/dialogs/switchdialog.h"

namespace kestrel {

namespace {

// Slot 1 is the node's switch; slot 3, its second link attachment point, is kept a copy of
// slot 1 that is never built, so the build writes one file for the node. The switch fields do
// not highlight on focus and the callsigns keep their case.
const DialogForm& form()
{
    using R = InputRule;
    // Passed to the edit rows bound to SwitchSlot; the rows bound to Site leave it out and get the
    // default.
    constexpr OnFocus keep = OnFocus::Keep;
    // In bind, 1 and 3 name the slots a row is stored in, whatever slot the dialog was opened
    // with. An address of 1234 therefore ends up in both slots, and a new switch row needs both
    // numbers to keep them alike. Check2 names slot 1 alone, because slot 3 has its own fixed
    // flag. L3W, timeout, Max VC and the info file are bound to the site's defaults, not to either
    // slot.
    static const DialogForm s{
        "TNCForm",
        "Switch Info",
        {1785, 1665, 6195, 4155},
        {
            editRow("sname", "Name", {960, 120}, {1680, 120, 1215, 285}, 8, R::UpperOnLeave, "sdnic").bind(&Site::name),
            editRow("sdnic", "DNIC", {960, 480}, {1680, 480, 1215, 285}, 4, R::DigitsOnly, "scall").bind(&Site::dnic),
            editRow("scall", "Switch Callsign:", {120, 840}, {1680, 840, 1215, 285}, 10, R::None, "digi", keep).bind(&SwitchSlot::callsign, 1, 3),
            editRow("digi", "Switch Digi Call:", {120, 1200}, {1680, 1200, 1215, 285}, 10, R::None, "address", keep).bind(&SwitchSlot::digiCall, 1, 3),
            editRow("address", "Switch Address:", {120, 1560}, {1680, 1560, 1215, 285}, 6, R::DigitsOnly, "sl3w", keep).bind(&SwitchSlot::address, 1, 3),
            editRow("sl3w", "L3W", {1560, 1920}, {2160, 1920, 615, 285}, 1, R::DigitsOnly, "stimeout").bind(&Site::defaultL3W),
            editRow("stimeout", "Timeout (Sec)", {840, 2280}, {2160, 2280, 615, 285}, 5, R::DigitsOnly, "smaxvc").bind(&Site::defaultTimeout),
            editRow("smaxvc", "Max VC", {1320, 2640}, {2160, 2640, 615, 285}, 2, R::DigitsOnly, "swver").bind(&Site::defaultMaxVC),
            editRow("swver", "Switch version:", {360, 3120}, {1800, 3120, 1215, 285}, 6, R::None, "frequency", keep).bind(&SwitchSlot::version, 1, 3),
            editRow("frequency", "Switch frequency:", {3360, 120}, {3360, 360, 2655, 285}, 12, R::None, "slocation", keep).bind(&SwitchSlot::frequency, 1, 3),
            editRow("slocation", "Location", {3360, 720}, {3360, 960, 2655, 285}, 0, R::None, "spwd").bind(&Site::location),
            editRow("spwd", "Password Filename:", {3360, 1320}, {3360, 1560, 1935, 285}, 12, R::UpperOnLeave, "sctext").bind(&Site::passwordFile),
            editRow("sctext", "Info Text Filename:", {3360, 1920}, {3360, 2160, 1935, 285}, 12, R::UpperOnLeave, "swcover").bind(&Site::defaultInfoFile),
            editRow("swcover", "Coverage:", {3360, 2520}, {3360, 2760, 2655, 285}, 72, R::None, "Check2", keep).bind(&SwitchSlot::coverage, 1, 3),
            checkRow("Check2", "Do not build switch .CNF file", {3240, 3120, 2775, 255}, nullptr).bind(&SwitchSlot::flag, 1),
        },
        {
            {"Command5", "Edit", {5400, 1560, 615, 255}, "spwd"},
            {"Command4", "Edit", {5400, 2160, 615, 255}, "sctext"},
            {"Command1", "Save", {840, 3600, 735, 375}},
            {"Command3", "Delete", {2520, 3600, 855, 375}},
            {"Command2", "Cancel", {4320, 3600, 855, 375}},
        },
        {},
        {"Command2", "sname", "sdnic", "scall", "digi", "address", "sl3w", "stimeout", "smaxvc",
         "swver", "frequency", "slocation", "spwd", "sctext", "swcover", "Check2", "Command5",
         "Command4", "Command1", "Command3"},
    };
    return s;
}

}  // namespace

TncDialog::TncDialog(Document& doc, NodeRef node, QWidget* parent, TextEditorLauncher launcher)
    : NodeDialog(form(), doc, node, parent, std::move(launcher))
{
}

void TncDialog::save()
{
    // This check comes before editedSite, so an empty address is never copied into the two slots.
    if (bytes("address").empty()) {
        // Without an address the node has no switch: the whole node goes.
        if (ask({emptyAddressQuestion()})) {
            doc_.deleteSite(siteIndex());
            finish();
        }
        // Reached after either answer. After a No the dialog stays open and the stored node is
        // unchanged.
        return;
    }
    Site s = editedSite();
    // No row stores this flag, so it is set on each save. With Check2 clear, slot 1 is built and
    // slot 3 still is not; without this line the node could get a second file.
    s.switches[3].flag = 1;
    // The kind has no row in the form, so the copy still carries the stored one, and it picks the
    // label passed with the commit.
    doc_.commitSite(siteIndex(), s, s.kind == SiteKind::DR200 ? "Edit DR200" : "Edit single TNC");
    finish();
}

void TncDialog::remove()
{
    // The same removal as for a switch site; only the first line of the question differs.
    confirmDeleteSite(QString::fromLatin1(fixedtext::kDeleteSingleNode));
}

}  // namespace kestrel
