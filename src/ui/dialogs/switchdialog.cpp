/*
 * Edits one switch slot of a site and holds the delete steps shared by the slot dialogs. Save
 * first looks at the address: an empty one turns the command into an offer to remove the switch.
 * Otherwise the bound rows go into a copy of the whole site, the site's primary slot is adjusted,
 * and the copy is committed in one call.
 */
#include "ui/dialogs/switchdialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"
#include "model/maintenance.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

const DialogForm& form()
{
    using R = InputRule;
    // The slot rows are bound without a slot number, so they follow the slot the dialog was opened
    // for. Check1 is unbound because its answer is not a slot field: it is kept in the site's
    // primarySlot, which the constructor reads and save writes.
    static const DialogForm s{
        "Switchform",
        "Switch Info",
        {4695, 690, 3150, 5565},
        {
            editRow("scall", "Switch Callsign:", {120, 120}, {1680, 120, 1215, 285}, 10, R::UpperOnLeave, "digi").bind(&SwitchSlot::callsign),
            editRow("digi", "Switch Digi Call:", {120, 480}, {1680, 480, 1215, 285}, 10, R::UpperOnLeave, "address").bind(&SwitchSlot::digiCall),
            editRow("address", "Switch Address:", {120, 840}, {1680, 840, 1215, 285}, 6, R::DigitsOnly, "l3w").bind(&SwitchSlot::address),
            editRow("l3w", "L3W:", {1680, 1200}, {2280, 1200, 615, 285}, 1, R::DigitsOnly, "timeout").bind(&SwitchSlot::l3w),
            editRow("timeout", "Timeout (sec):", {960, 1560}, {2280, 1560, 615, 285}, 5, R::DigitsOnly, "maxvc").bind(&SwitchSlot::timeout),
            editRow("maxvc", "Max VC:", {1440, 1920}, {2280, 1920, 615, 285}, 2, R::DigitsOnly, "ctext").bind(&SwitchSlot::maxVC),
            editRow("ctext", "Info Text Filename:", {240, 2280}, {240, 2520, 1935, 285}, 12, R::UpperOnLeave, "frequency").bind(&SwitchSlot::infoFile),
            editRow("frequency", "Switch frequency:", {240, 2880}, {240, 3120, 2655, 285}, 12, R::None, "Check1").bind(&SwitchSlot::frequency),
            checkRow("Check1", "Primary userport at site?", {240, 3480, 2415, 255}, "swver"),
            editRow("swver", "Switch version:", {240, 3840}, {1680, 3840, 1215, 285}, 6, R::DigitsOnly, "swcover").bind(&SwitchSlot::version),
            editRow("swcover", "Coverage:", {240, 4080}, {240, 4320, 2655, 285}, 72, R::None, "Command1").bind(&SwitchSlot::coverage),
            checkRow("Check2", "Do not build switch .CNF file", {120, 4680, 2775, 255}, nullptr).bind(&SwitchSlot::flag),
        },
        {
            {"Command5", "Edit", {2280, 2520, 615, 255}, "ctext"},
            {"Command1", "Save", {120, 5040, 855, 375}},
            {"Command3", "Delete", {1200, 5040, 735, 375}},
            {"Command2", "Cancel", {2160, 5040, 855, 375}},
        },
        {},
        {"Command2", "scall", "digi", "address", "l3w", "timeout", "maxvc", "ctext", "frequency",
         "Check1", "swver", "swcover", "Check2", "Command1", "Command3", "Command5"},
    };
    return s;
}

}  // namespace

QString emptyAddressQuestion()
{
    return QString::fromLatin1(fixedtext::kEmptyAddress);
}

// A stored callsign NODE1 with address 1234 appears as NODE1/1234 between the two fixed texts.
QString deleteSwitchQuestion(const SwitchSlot& stored)
{
    return QString::fromLatin1(fixedtext::kDeleteSwitchBefore) + fromBytes(stored.callsign) +
           QLatin1Char('/') + fromBytes(stored.address) +
           QString::fromLatin1(fixedtext::kDeleteSwitchAfter);
}

bool SlotDialog::offerRemovalForEmptyAddress()
{
    // Tests the typed address, so clearing the field of an existing switch leads here too, even
    // though the stored address is still there.
    if (!bytes("address").empty())
        return false;
    if (ask({emptyAddressQuestion()})) {
        doc_.removeSwitch(siteIndex(), slotIndex());
        finish();
    }
    // Also true after a No: the dialog then stays open with what was typed, and the caller must
    // not go on to commit.
    return true;
}

void SlotDialog::remove()
{
    if (!ask({deleteSwitchQuestion(site().switches[slotIndex()])}))
        return;
    doc_.removeSwitch(siteIndex(), slotIndex());
    finish();
}

SwitchDialog::SwitchDialog(Document& doc, NodeRef node, QWidget* parent,
                           TextEditorLauncher launcher)
    : SlotDialog(form(), doc, node, parent, std::move(launcher))
{
    // Slots count from 1 here, so a primarySlot of 0, meaning none, leaves the box clear.
    setChecked("Check1", site().primarySlot == slotIndex());
}

void SwitchDialog::save()
{
    if (offerRemovalForEmptyAddress())
        return;
    Site s = editedSite();
    const bool primary = checked("Check1");
    // A clear box resets the primary slot only if this switch held it. With primarySlot 3, saving
    // slot 3 unticked gives 0, while saving slot 5 unticked keeps 3.
    if (!primary && s.primarySlot == slotIndex())
        s.primarySlot = 0;
    // There is one primarySlot per site, so ticking the box takes the role from another switch:
    // with 3 stored, saving slot 5 ticked gives 5. The cast is to the width of the field, and slot
    // numbers up to 8 fit easily.
    if (primary && s.primarySlot != slotIndex())
        s.primarySlot = static_cast<std::int16_t>(slotIndex());
    doc_.commitSite(siteIndex(), s, "Edit switch");
    finish();
}

}  // namespace kestrel
