#pragma once
// Entry points of the node dialogs and the link editor, as the map canvas calls them.

class QWidget;

namespace kestrel {

struct Document;

// Opens, modally, the dialog for doc.model.currentSite by the site's kind (and, for a SITE or
// MAP, by doc.model.currentSlot: 0 is the site or map itself, 1..8 one of its switches).
// Returns when the dialog has closed. The caller sets and clears currentSite and currentSlot,
// and repaints the map afterwards.
void runNodeDialog(Document& doc, QWidget* parent);

// Opens, modally, the link editor for doc.model.currentLink. The caller holds mapMode at
// EditingLink around the call.
void runLinkEditor(Document& doc, QWidget* parent);

}  // namespace kestrel
