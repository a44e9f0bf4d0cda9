#include "ui/dialogs/nodedialogs.h"

#include "model/document.h"

namespace kestrel {

void runNodeDialog(Document& doc, QWidget* parent)
{
    (void)doc;
    (void)parent;
}

void runLinkEditor(Document& doc, QWidget* parent)
{
    (void)doc;
    (void)parent;
}

}  // namespace kestrel
