#pragma once
// Entry points of the node dialogs and the link editor, as the map canvas calls them.

class QWidget;

namespace kestrel {

struct Document;

// Opens, modally, the dialog for a site by the site's kind (and, for a SITE or MAP, by the
// slot: 0 is the site or map itself, 1..8 one of its switches). Returns when the dialog has
// closed; the caller repaints the map afterwards.
void runNodeDialog(Document& doc, int site, int slot, QWidget* parent);

// Opens, modally, the link editor for a link. The caller holds mapMode at EditingLink around
// the call.
void runLinkEditor(Document& doc, int link, QWidget* parent);

}  // namespace kestrel
