/*
 * Edits the fields of a switch site that belong to the site as a whole, not to one of its
 * switches. Most rows are bound to Site members, so the base class loads and stores them. The
 * matrix Q-factor is the exception: the constructor loads it by hand, and save must parse it
 * before it commits the copy.
 */
#include "ui/dialogs/sitedialog.h"

#include "model/document.h"
#include "model/fixedtexts.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

const DialogForm& form()
{
    using R = InputRule;
    // Rows refer to each other by name. Renaming spwd, for example, also means changing the row
    // before it, the Command5 button that opens it and the name list at the end. A row without
    // bind, such as mqfactor, is skipped by the common load and store.
    static const DialogForm s{
        "SwSite",
        "Default Site Info",
        {1320, 750, 3135, 5295},
        {
            editRow("sname", "Site Name:", {600, 120}, {1680, 120, 1215, 285}, 8, R::UpperOnLeave, "sdnic").bind(&Site::name),
            editRow("sdnic", "Site DNIC:", {600, 480}, {1680, 480, 1215, 285}, 4, R::DigitsOnly, "slocation").bind(&Site::dnic),
            editRow("slocation", "Site Location:", {240, 840}, {240, 1080, 2655, 285}, 0, R::None, "spwd").bind(&Site::location),
            editRow("spwd", "Site Password Filename:", {240, 1440}, {240, 1680, 1935, 285}, 12, R::UpperOnLeave, "sl3w").bind(&Site::passwordFile),
            editRow("sl3w", "Default L3W:", {960, 2160}, {2280, 2160, 615, 285}, 1, R::DigitsOnly, "stimeout").bind(&Site::defaultL3W),
            editRow("stimeout", "Default Timeout (sec):", {240, 2520}, {2280, 2520, 615, 285}, 5, R::DigitsOnly, "smaxvc").bind(&Site::defaultTimeout),
            editRow("smaxvc", "Default Max VC:", {720, 2880}, {2280, 2880, 615, 285}, 2, R::DigitsOnly, "sctext").bind(&Site::defaultMaxVC),
            editRow("sctext", "Default Info Text Filename:", {240, 3360}, {240, 3600, 1935, 285}, 12, R::UpperOnLeave, "Check1").bind(&Site::defaultInfoFile),
            checkRow("Check1", "Do not build site .CNF files", {240, 3960, 2655, 255}, "mqfactor").bind(&Site::noBuild),
            editRow("mqfactor", "Matrix Q-factor:", {720, 4320}, {2280, 4320, 615, 285}, 5, R::None, "Command1"),
        },
        {
            {"Command5", "Edit", {2280, 1680, 615, 255}, "spwd"},
            {"Command4", "Edit", {2280, 3600, 615, 255}, "sctext"},
            {"Command1", "Save", {120, 4800, 735, 375}},
            {"Command3", "Delete", {1080, 4800, 855, 375}},
            {"Command2", "Cancel", {2160, 4800, 855, 375}},
        },
        {},
        {"Command2", "sname", "sdnic", "slocation", "spwd", "sl3w", "stimeout", "smaxvc", "sctext",
         "Check1", "mqfactor", "Command1", "Command3", "Command5", "Command4"},
    };
    return s;
}

}  // namespace

SiteDialog::SiteDialog(Document& doc, NodeRef node, QWidget* parent, TextEditorLauncher launcher)
    : NodeDialog(form(), doc, node, parent, std::move(launcher))
{
    // Runs after the base constructor, which has created the field and filled the bound rows.
    load("mqfactor", singleText(site().matrixQ));
}

void SiteDialog::save()
{
    // The one field that must hold a number is checked before anything is stored.
    const auto matrixQ = numberFromField(this, field("mqfactor"),
                                         QStringLiteral("The matrix Q-factor must be a number, "
                                                        "such as 0 or 1.5."));
    // No number means nothing is committed and the dialog stays open, so the entry can be
    // corrected.
    if (!matrixQ)
        return;
    // The copy still holds the old matrixQ, since no row is bound to it; the parsed value has to
    // be set before the commit or the edit would be lost.
    Site s = editedSite();
    s.matrixQ = *matrixQ;
    doc_.commitSite(siteIndex(), s, "Edit site");
    finish();
}

void SiteDialog::remove()
{
    // The site record contains its switch slots, so a Yes removes those along with it.
    confirmDeleteSite(QString::fromLatin1(fixedtext::kDeleteSite));
}

}  // namespace kestrel
