#pragma once
// The base of every node dialog: a form that edits the site or switch slot it was opened for and
// hands the edited record to the document.

#include <QString>
#include <initializer_list>

#include "model/network.h"
#include "ui/dialogs/formdialog.h"
#include "ui/texteditor.h"

namespace kestrel {

struct Document;

// The record a node dialog edits: a site, and for a SITE's or MAP's switch its slot (0: the
// node itself).
struct NodeRef {
    int site = 0;
    int slot = 0;
};

// A node dialog: a form that edits the record it was opened for.
// Gives the common Cancel, the Yes/No questions, the label refresh and the Edit buttons; Save
// (Command1) and Delete (Command3) run the dialog's own steps.
class NodeDialog : public FormDialog {
    Q_OBJECT
public:
    NodeDialog(const DialogForm& form, Document& doc, NodeRef node, QWidget* parent,
               TextEditorLauncher launcher);

protected:
    int siteIndex() const;
    int slotIndex() const;
    // The stored record; Save hands an edited copy to the document.
    const Site& site() const;
    // Asks the Yes/No question; the lines are joined with line breaks.
    bool ask(std::initializer_list<QString> lines);
    // Asks the site-delete question (first line given) and on Yes removes the site and closes.
    void confirmDeleteSite(const QString& firstLine);
    // The stored record with every bound row of the dialog copied in; Save adds what the rows
    // do not say and hands it to the document.
    Site editedSite() const;
    virtual void save() = 0;
    virtual void remove() = 0;

    Document& doc_;

private:
    NodeRef node_;
    TextEditorLauncher launcher_;
};

}  // namespace kestrel
