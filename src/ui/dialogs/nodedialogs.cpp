/*
 * Checks the indexes that come from the caller, builds the dialog that fits and runs it modally
 * until it closes. The dialogs take the document by reference and the record by index, and look
 * the site up unchecked, so the site check here must come before one is built.
 */
#include "ui/dialogs/nodedialogs.h"

#include <memory>

#include "model/document.h"
#include "ui/dialogs/ghostdialog.h"
#include "ui/dialogs/mapinfodialog.h"
#include "ui/dialogs/mapswitchdialog.h"
#include "ui/dialogs/sitedialog.h"
#include "ui/dialogs/switchdialog.h"
#include "ui/dialogs/tncdialog.h"
#include "ui/dialogs/userdialog.h"
#include "ui/dialogs/linkeditor.h"

namespace kestrel {

void runNodeDialog(Document& doc, int site, int slot, QWidget* parent)
{
    const NetworkModel& m = doc.model;
    if (!siteIndexValid(m, site))
        return;
    const NodeRef node{site, slot};
    std::unique_ptr<NodeDialog> dialog;
    // A SITE or MAP slot that is neither 0 nor valid leaves the pointer empty, and nothing opens.
    // The other kinds pass the slot on unchecked, because their forms name their own slots.
    switch (m.sites[site].kind) {
    case SiteKind::USER: dialog = std::make_unique<UserDialog>(doc, node, parent); break;
    case SiteKind::GHOST: dialog = std::make_unique<GhostDialog>(doc, node, parent); break;
    case SiteKind::TNC:
    case SiteKind::DR200: dialog = std::make_unique<TncDialog>(doc, node, parent); break;
    case SiteKind::SITE:
        if (slot == 0)
            dialog = std::make_unique<SiteDialog>(doc, node, parent);
        else if (slotIndexValid(slot))
            dialog = std::make_unique<SwitchDialog>(doc, node, parent);
        break;
    case SiteKind::MAP:
        if (slot == 0)
            dialog = std::make_unique<MapInfoDialog>(doc, node, parent);
        else if (slotIndexValid(slot))
            dialog = std::make_unique<MapSwitchDialog>(doc, node, parent);
        break;
    }
    if (dialog)
        dialog->exec();
}

void runLinkEditor(Document& doc, int link, QWidget* parent)
{
    const NetworkModel& m = doc.model;
    // Links count from 1 and linkCount itself is a valid index: with 3 links, 1 to 3 open and 0
    // and 4 do not.
    if (link < 1 || link > m.linkCount)
        return;
    LinkEditor editor(doc, link, parent);
    editor.exec();
}

}  // namespace kestrel
