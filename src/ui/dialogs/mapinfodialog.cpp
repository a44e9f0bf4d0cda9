/*
 * Describes the map interface dialog as a table and supplies what its Save and Delete do. The rows
 * are bound to fields of the site itself, so no switch slot is involved. Enter runs down the
 * fields from sname to Command1, while the tab order starts at Command2, which therefore has the
 * focus on opening.
 */
#include "ui/dialogs/mapinfodialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"

namespace kestrel {

namespace {

// A MAP site keeps the interface's own data in four site fields: location (the map's coverage),
// passwordFile (include file for the map), defaultMaxVC (other DNICs routed to it) and
// defaultInfoFile (include file of DNICs).
const DialogForm& form()
{
    using R = InputRule;
    // A maximum length of 0 leaves slocation and Text2 without a limit. The label of Text2 needs
    // its explicit height: 2160 + 480 = 2640 brings it exactly down to its field, where the
    // derived height would stop at 255, one line.
    static const DialogForm s{
        "MapInfo",
        "Map Info",
        {6135, 1305, 3150, 4305},
        {
            editRow("sname", "Map Name:", {600, 120}, {1680, 120, 1215, 285}, 8, R::UpperOnLeave, "sdnic").bind(&Site::name),
            editRow("sdnic", "Map DNIC:", {600, 480}, {1680, 480, 1215, 285}, 4, R::DigitsOnly, "slocation").bind(&Site::dnic),
            editRow("slocation", "Map Coverage", {240, 840}, {240, 1080, 2655, 285}, 0, R::None, "spwd").bind(&Site::location),
            editRow("spwd", "Include file for Map", {240, 1440}, {240, 1680, 1935, 285}, 12, R::UpperOnLeave, "Text2").bind(&Site::passwordFile),
            editRow("Text2", "Other DNICs to route to this MAP", {240, 2160}, {240, 2640, 2655, 285}, 0, R::None, "Text1")
                .withLabel(1935, 480)  // two lines high
                .bind(&Site::defaultMaxVC),
            editRow("Text1", "Include file of DNICs for Map", {240, 3000}, {240, 3240, 1935, 285}, 12, R::UpperOnLeave, "Command1").bind(&Site::defaultInfoFile),
        },
        {
            {"Command5", "Edit", {2280, 1680, 615, 255}, "spwd"},
            {"Command4", "Edit", {2280, 3240, 615, 255}, "Text1"},
            {"Command1", "Save", {120, 3720, 735, 375}},
            {"Command3", "Delete", {1080, 3720, 855, 375}},
            {"Command2", "Cancel", {2160, 3720, 855, 375}},
        },
        {},
        {"Command2", "sname", "sdnic", "slocation", "spwd", "Text2", "Text1", "Command1",
         "Command3", "Command5", "Command4"},
    };
    return s;
}

}  // namespace

MapInfoDialog::MapInfoDialog(Document& doc, NodeRef node, QWidget* parent,
                             TextEditorLauncher launcher)
    : NodeDialog(form(), doc, node, parent, std::move(launcher))
{
}

void MapInfoDialog::save()
{
    // No label argument is given here, unlike in MapSwitchDialog::save(), so the default of
    // commitSite() applies.
    doc_.commitSite(siteIndex(), editedSite(), "Edit map interface");
    finish();
}

void MapInfoDialog::remove()
{
    confirmDeleteSite(QString::fromLatin1(fixedtext::kDeleteMap));
}

}  // namespace kestrel
