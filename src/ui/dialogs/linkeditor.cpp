/*
 * Edits the Q factor and DIGI of one link. The constructor copies the link's values and the texts
 * of its two ends into the controls, and the document stays as it was until save() hands both
 * values to editLink(). Cancel just closes the dialog. The document is held by reference and must
 * outlive the dialog.
 */
#include "ui/dialogs/linkeditor.h"

#include <QLabel>
#include <QPushButton>

#include "model/document.h"
#include "model/numbers.h"
#include "ui/application.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

const DialogForm& form()
{
    using R = InputRule;
    // Neither row is bound, so the constructor and save() move the values themselves. A label
    // height of 0 takes the field's height, 375 twips for the Q factor, because label and field
    // share the top 1440.
    static const DialogForm s{
        "Lineedit",
        "Edit Link",
        {3600, 1905, 3465, 3210},
        {
            editRow("Text1", "Q Factor:", {240, 1440}, {1560, 1440, 975, 375}, 5, R::None, "dcall")
                .withLabel(1215, 0, 12)
                .withFieldPoints(9.75),
            editRow("dcall", "DIGI:", {720, 2040}, {1560, 2040, 1215, 285}, 10, R::UpperOnLeave, "Command1")
                .withLabel(735, 0, 12),
        },
        {
            {"Command1", "Save", {240, 2640, 1215, 375}},
            {"Command2", "Cancel", {1800, 2640, 1335, 375}},
        },
        {
            {"", "From:", {120, 240, 1095, 255}},
            {"Label2", "", {240, 480, 1095, 255}},
            {"Label3", "", {240, 720, 1095, 255}},
            {"", "To:", {1920, 240, 1095, 255}},
            {"Label5", "", {2040, 480, 1095, 255}},
            {"Label6", "", {2040, 720, 1095, 255}},
        },
        {"Text1", "dcall", "Command1", "Command2"},
    };
    return s;
}

}  // namespace

LinkEndTexts linkEndTexts(const NetworkModel& m, int site, int slot)
{
    // An end with an invalid site or slot gives two empty texts. The slot is checked for a user
    // too, although slot 6 is then read whatever its value.
    if (!siteIndexValid(m, site) || slot < 0 || slot > kSlotsPerSite)
        return {};
    const Site& s = m.sites[site];
    if (s.kind == SiteKind::USER)
        return {s.name, s.switches[6].callsign};
    return {s.switches[slot].callsign, s.switches[slot].address};
}

LinkEditor::LinkEditor(Document& doc, int link, QWidget* parent)
    : FormDialog(form(), parent), doc_(doc), link_(link)
{
    // The link is read at once, so the number passed in must already be a valid index.
    const Link& l = doc_.model.links[link_];
    const LinkEndTexts from = linkEndTexts(doc_.model, l.fromSite, l.fromSlot);
    const LinkEndTexts to = linkEndTexts(doc_.model, l.toSite, l.toSlot);
    const auto show = [this](const char* name, const std::string& text) {
        if (auto* label = findChild<QLabel*>(QString::fromLatin1(name)))
            label->setText(fromBytes(text));
    };
    show("Label2", from.first);
    show("Label3", from.second);
    show("Label5", to.first);
    show("Label6", to.second);
    load("Text1", singleText(l.q));
    load("dcall", l.digi);

    connect(button("Command1"), &QPushButton::clicked, this,
            [this] { runCommand(this, "store the changes", [this] { save(); }); });
    connect(button("Command2"), &QPushButton::clicked, this, [this] { finish(); });
}

void LinkEditor::save()
{
    if (link_ < 1 || link_ > doc_.model.linkCount) {  // the link is gone: nothing to edit
        finish();
        return;
    }
    // When the Q factor is refused, the dialog stays open and neither value is stored.
    const auto q = numberFromField(this, field("Text1"),
                                   QStringLiteral("The Q factor must be a number, such as 1 or 2.5."));
    if (!q)
        return;
    doc_.editLink(link_, *q, bytes("dcall"));
    finish();
}

}  // namespace kestrel
