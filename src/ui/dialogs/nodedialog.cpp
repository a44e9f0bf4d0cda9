/*
 * Ties a form to one record of the document. The constructor fills the rows from the stored site,
 * and the buttons then lead to finish, or through runCommand to the subclass's save or remove.
 * What the user types stays in the widgets until editedSite copies it into a separate Site for
 * save to commit, so Cancel has nothing to undo.
 */
#include "ui/dialogs/nodedialog.h"

#include <QPushButton>
#include <QStringList>
#include <utility>

#include "model/document.h"
#include "model/fixedtexts.h"
#include "ui/application.h"
#include "ui/messages.h"

namespace kestrel {

NodeDialog::NodeDialog(const DialogForm& form, Document& doc, NodeRef node, QWidget* parent,
                       TextEditorLauncher launcher)
    : FormDialog(form, parent), doc_(doc), node_(node), launcher_(std::move(launcher))
{
    loadRows(site(), slotIndex());
    if (QPushButton* b = button("Command2"))
        connect(b, &QPushButton::clicked, this, [this] { finish(); });
    // Out of memory while storing leaves the record as it was (the document puts it back) and
    // the dialog open with what was typed.
    if (QPushButton* b = button("Command1"))
        connect(b, &QPushButton::clicked, this,
                [this] { runCommand(this, "store the changes", [this] { save(); }); });
    // Like save above, remove is pure virtual here. The handlers can call them because a click
    // comes after the subclass's constructor has run.
    if (QPushButton* b = button("Command3"))
        connect(b, &QPushButton::clicked, this,
                [this] { runCommand(this, "delete it", [this] { remove(); }); });
    for (const ButtonRow& row : form.buttons) {
        if (!row.opensField)
            continue;
        const char* fieldName = row.opensField;
        // The editor gets the file name as it is typed now, which may differ from the stored one.
        connect(button(row.name), &QPushButton::clicked, this, [this, fieldName] {
            if (const FieldEdit* f = field(fieldName))
                openInTextEditor(doc_, f->text(), launcher_, this);
        });
    }
}

int NodeDialog::siteIndex() const { return node_.site; }
int NodeDialog::slotIndex() const { return node_.slot; }
// Looks the site up by index at each call without checking it; runNodeDialog has done that before
// the dialog opens.
const Site& NodeDialog::site() const { return doc_.model.sites[siteIndex()]; }

bool NodeDialog::ask(std::initializer_list<QString> lines)
{
    return askYesNo(this, QStringList(lines).join(QStringLiteral("\r\n")));
}

void NodeDialog::confirmDeleteSite(const QString& firstLine)
{
    if (!ask({firstLine, QString::fromLatin1(fixedtext::kDeleteSiteLinks)}))
        return;
    doc_.deleteSite(siteIndex());
    finish();
}

Site NodeDialog::editedSite() const
{
    Site s = site();
    storeRows(s, slotIndex());
    return s;
}

}  // namespace kestrel
