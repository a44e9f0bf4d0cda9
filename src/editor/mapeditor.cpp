/*
 * Turns mouse events on the map into edits of the document, steered by one state, doc_.mapMode.
 * Most gestures start from Idle, and each later event is read according to the mode the earlier
 * ones left. While a gesture runs, the handlers change only the drawing and the model's current
 * indices, so the user sees a frame or a line follow the pointer. The lasting edit goes through
 * Document, which records it for undo and tells its listeners. The drag offsets set by a press
 * must still hold when the matching moves and release arrive.
 */
#include "editor/mapeditor.h"

#include <cmath>

#include "model/maintenance.h"
#include "model/slots.h"

namespace kestrel {

std::string linkTableFullMessage()
{
    return "The map already holds " + std::to_string(kMaxLinks) +
           " links, the most it can hold. Delete a link before drawing another.";
}

MapTarget targetAt(const Drawing& d, float x, float y)
{
    // Topmost first; lines take no mouse events, the background gets what no element takes.
    for (auto it = d.zOrder.rbegin(); it != d.zOrder.rend(); ++it) {
        // An entry whose index lies past the end of its element list is skipped, so the search
        // goes on to the element beneath it.
        if (it->type == ElementType::Icon && it->index < static_cast<int>(d.icons.size())) {
            const IconElement& e = d.icons[it->index];
            if (e.visible && e.rect().contains(x, y))
                return MapTarget::icon(it->index);
        } else if (it->type == ElementType::Label &&
                   it->index < static_cast<int>(d.labels.size())) {
            const LabelElement& e = d.labels[it->index];
            if (e.visible && e.rect().contains(x, y))
                return MapTarget::label(it->index);
        }
    }
    return MapTarget::background();
}

MapEditor::MapEditor(Document& doc, MapEditorHost& host) : doc_(doc), host_(host) {}

// Guards the handlers below, which index the model's sites and the drawing's icons and labels by
// site number without a bound check of their own.
bool MapEditor::validSite(int i) const
{
    return siteIndexValid(doc_.model, i);
}

void MapEditor::reset()
{
    // The drawing may still be the one the gesture was made on (Reduce Map lets go of a
    // selection before it tries to rebuild, and may fail): leave no blue or half-drawn line.
    if (doc_.mapMode == MapMode::LinkSelected)
        clearSelection();
    else if (doc_.mapMode == MapMode::DrawingLink)
        cancelNewLine();
    doc_.mapMode = MapMode::Idle;
    // Zeroed only after the calls above, because clearSelection needs currentLink to find the line
    // it must recolour.
    doc_.model.currentLink = 0;
    doc_.model.currentSite = 0;
    doc_.model.currentSlot = 0;
    doc_.drawing.dragFrameVisible = false;
    hideHover();
    host_.setPointerShape(PointerShape::Normal);
    host_.setDeleteLinkEnabled(false);
    host_.repaint();
}

// Does not repaint; the callers do so once they have finished.
void MapEditor::hideHover()
{
    doc_.drawing.hoverCallsign.clear();
    doc_.drawing.hoverAddress.clear();
    doc_.drawing.slotMarkerVisible = false;
}

// The resting colour is worked out afresh from the link, not restored from a saved value. The
// range test lets this run when currentLink is 0 or no longer names a stored link.
void MapEditor::clearSelection()
{
    NetworkModel& m = doc_.model;
    if (m.currentLink >= 1 && m.currentLink <= m.linkCount)
        doc_.drawing.lines[m.currentLink].color = restingLinkColor(m, doc_.drawing, m.currentLink);
    m.currentLink = 0;
    doc_.mapMode = MapMode::Idle;
    host_.setDeleteLinkEnabled(false);
}

// Calling this twice does no harm. With 5 stored links the line being drawn makes 6, so it is
// removed; on a second call 5 is not more than 5 and the links' own lines stay. The entry
// startLink filled past the table's end is left, as startLink blanks it before each use.
void MapEditor::cancelNewLine()
{
    // The line being drawn is always the last one, one past the stored links.
    if (lineCount(doc_.drawing) > doc_.model.linkCount)
        removeLastLine(doc_.drawing);
    doc_.model.currentLink = 0;
    doc_.mapMode = MapMode::Idle;
}

// Only the upper left corner is tested, and the borders themselves are refused: on a board 100
// wide, a left of 99 passes while 0 and 100 do not. An element may thus reach over the right or
// lower edge.
bool MapEditor::insideMap(float left, float top) const
{
    return left > 0 && top > 0 && left < doc_.drawing.width && top < doc_.drawing.height;
}

void MapEditor::press(MapTarget target, MouseButton button, float x, float y)
{
    switch (target.type) {
    case MapTarget::Background: backgroundPress(button, x, y); break;
    case MapTarget::Icon: iconPress(target.index, button, x, y); break;
    case MapTarget::Label: labelPress(target.index, button, x, y); break;
    }
    host_.repaint();
}

void MapEditor::release(MapTarget target, MouseButton button, float x, float y)
{
    switch (target.type) {
    // A release here leaves a half-drawn link alone; backgroundClick is what gives it up.
    case MapTarget::Background: break;
    case MapTarget::Icon: iconRelease(target.index, button, x, y); break;
    case MapTarget::Label: labelRelease(target.index, button, x, y); break;
    }
    host_.repaint();
}

void MapEditor::move(MapTarget target, float x, float y)
{
    switch (target.type) {
    case MapTarget::Background: backgroundMove(x, y); break;
    case MapTarget::Icon: iconMove(target.index, x, y); break;
    case MapTarget::Label: labelMove(target.index, x, y); break;
    }
    host_.repaint();
}

// Any button abandons the link being drawn. The press before it has not touched the line, since
// backgroundPress does nothing in DrawingLink.
void MapEditor::backgroundClick(MouseButton, float, float)
{
    if (doc_.mapMode == MapMode::DrawingLink)
        cancelNewLine();
    host_.repaint();
}

void MapEditor::doubleClick(MapTarget target, MouseButton button, float x, float y)
{
    // Only the left button double-clicks; a quick second press of another button is a press.
    if (button != MouseButton::Left) {
        press(target, button, x, y);
        return;
    }
    if (target.type != MapTarget::Icon || !validSite(target.index))
        return;
    if (doc_.mapMode == MapMode::Idle) {
        // The site waits in currentSite until a press of any button on the background places it.
        // Presses on icons and labels do nothing meanwhile, as they require Idle.
        doc_.mapMode = MapMode::MovePending;
        doc_.model.currentSite = static_cast<std::int16_t>(target.index);
        host_.setPointerShape(PointerShape::MoveTarget);
    } else if (doc_.mapMode == MapMode::DrawingLink) {
        cancelNewLine();
    }
    host_.repaint();
}

void MapEditor::backgroundPress(MouseButton button, float x, float y)
{
    NetworkModel& m = doc_.model;
    Drawing& d = doc_.drawing;
    // Deselecting sets the mode back to Idle, so the same press can go on to select another link
    // or open its editor.
    if (doc_.mapMode == MapMode::LinkSelected)
        clearSelection();

    if (doc_.mapMode == MapMode::Idle && m.linkCount > 0 && button == MouseButton::Left) {
        const int k = findLinkNear(m, d, x, y);
        if (k != 0) {
            d.lines[k].color = kLinkSelected;
            doc_.mapMode = MapMode::LinkSelected;
            m.currentLink = static_cast<std::int16_t>(k);
            host_.setDeleteLinkEnabled(true);
        }
    }
    if (doc_.mapMode == MapMode::Idle && m.linkCount > 0 && button == MouseButton::Right) {
        const int k = findLinkNear(m, d, x, y);
        if (k != 0) {
            doc_.mapMode = MapMode::EditingLink;
            m.currentLink = static_cast<std::int16_t>(k);
            // The link editor is modal, so the repaint at the end of press() would come only after
            // it closes. Painting now shows a link that was just deselected in its resting colour
            // behind the dialog.
            host_.repaint();
            host_.openLinkEditor();
            doc_.mapMode = MapMode::Idle;
            m.currentLink = 0;
        }
    }
    if (doc_.mapMode == MapMode::MovePending) {
        // The mode is reset before the move because moveSite tells the document's listeners before
        // it returns, and they should find the gesture over.
        doc_.mapMode = MapMode::Idle;
        const int i = m.currentSite;
        if (validSite(i)) {
            // Centred on the press, with no border test: a move near the edge may leave the
            // icon partly off the map, which the user can correct by dragging.
            const IconElement& icon = d.icons[i];
            // For an icon 40 wide, a press at x = 100 gives a left edge of 80.
            doc_.moveSite(i, x - icon.width / 2, y - icon.height / 2);
        } else {
            doc_.markChanged("Move site");
        }
        host_.setPointerShape(PointerShape::Normal);
        m.currentSite = 0;
    }
}

void MapEditor::backgroundMove(float x, float y)
{
    hideHover();
    Drawing& d = doc_.drawing;
    if (doc_.mapMode == MapMode::DrawingLink) {
        const int n = doc_.model.currentLink;
        // The bound is the drawing's line list, not linkCount, because the line being drawn is
        // numbered linkCount + 1.
        if (n >= 1 && n < static_cast<int>(d.lines.size())) {
            d.lines[n].x2 = x;
            d.lines[n].y2 = y;
        }
    }
    if (doc_.mapMode == MapMode::DraggingSite) {
        d.dragFrame.left = x - dragOffsetX_;
        d.dragFrame.top = y - dragOffsetY_;
    }
}

void MapEditor::iconPress(int i, MouseButton button, float x, float y)
{
    if (!validSite(i) || doc_.mapMode != MapMode::Idle || button != MouseButton::Left)
        return;
    Drawing& d = doc_.drawing;
    const IconElement& icon = d.icons[i];
    const float rx = x - icon.left, ry = y - icon.top;
    // A press on a slot starts no drag; the release over that slot may start a link instead.
    if (slotAtPoint(doc_.model, i, rx, ry) != 0)
        return;
    doc_.mapMode = MapMode::DraggingSite;
    d.dragFrame = icon.rect();
    // The offset keeps the grabbed point under the pointer. A press at x = 112 on an icon with
    // left 100 stores 12, so a move to 150 puts the frame at 138.
    dragOffsetX_ = static_cast<std::int16_t>(std::lround(rx));
    dragOffsetY_ = static_cast<std::int16_t>(std::lround(ry));
    d.dragFrameVisible = true;
}

void MapEditor::iconMove(int i, float x, float y)
{
    if (!validSite(i))
        return;
    NetworkModel& m = doc_.model;
    Drawing& d = doc_.drawing;
    const IconElement& icon = d.icons[i];
    if (doc_.mapMode == MapMode::DraggingSite) {
        d.dragFrame.left = x - dragOffsetX_;
        d.dragFrame.top = y - dragOffsetY_;
        return;
    }
    const int s = slotAtPoint(m, i, x - icon.left, y - icon.top);
    const KindSlots& kind = kindSlots(m.sites[i].kind);
    if (slotInMask(kind.portMask, s)) {
        // A switch's port names the switch; a fixed port of the kind is only marked.
        const SwitchSlot& slot = m.sites[i].switches[s];
        if (kind.needsSwitch) {
            d.hoverCallsign = slot.callsign;
            d.hoverAddress = slot.address;
        }
        // For a kind that needs switches, an empty address hides the marker; other kinds show it
        // on every port in the mask.
        if (!slot.address.empty() || !kind.needsSwitch) {
            // The marker is a fifth of the icon in each direction and centred on the slot: on an
            // icon 50 wide it is 10 wide and starts 5 to the left of the slot.
            const float w = icon.width / 5, ht = icon.height / 5;
            d.slotMarker = {icon.left + slotOffsetX(m, i, s) - w / 2,
                            icon.top + slotOffsetY(m, i, s) - ht / 2, w, ht};
            d.slotMarkerVisible = true;
        } else {
            d.slotMarkerVisible = false;
        }
    }
    if (s == 0)
        hideHover();
    // Repeats what backgroundMove does, so that the line keeps following the pointer while it
    // crosses an icon.
    if (doc_.mapMode == MapMode::DrawingLink) {
        const int n = m.currentLink;
        if (n >= 1 && n < static_cast<int>(d.lines.size())) {
            d.lines[n].x2 = x;
            d.lines[n].y2 = y;
        }
    }
}

// A link is drawn with two clicks, not a drag: one release on a slot starts it and a later
// release, of any button, tries to end it.
void MapEditor::iconRelease(int i, MouseButton button, float x, float y)
{
    if (!validSite(i))
        return;
    const IconElement& icon = doc_.drawing.icons[i];
    const int s = slotAtPoint(doc_.model, i, x - icon.left, y - icon.top);
    if (doc_.mapMode == MapMode::Idle && button == MouseButton::Right) {
        openDialogAt(i, s);
        return;  // the dialog may have deleted the site; nothing more to do here
    }
    // Read before startLink changes the mode. Together with the else below, this keeps the release
    // that starts a link from also ending it.
    const bool idle = doc_.mapMode == MapMode::Idle;
    if (idle && button == MouseButton::Left && mayStartLink(doc_.model, i, s))
        startLink(i, s);
    else if (doc_.mapMode == MapMode::DrawingLink)
        endLinkAt(i, s);
    if (button == MouseButton::Left && doc_.mapMode == MapMode::DraggingSite)
        dropSite(i, x, y);
}

void MapEditor::openDialogAt(int i, int s)
{
    NetworkModel& m = doc_.model;
    const SiteKind kind = m.sites[i].kind;
    m.currentSite = static_cast<std::int16_t>(i);
    if ((kind == SiteKind::SITE || kind == SiteKind::MAP) && s != 0)
        m.currentSlot = static_cast<std::int16_t>(s);
    host_.openNodeDialog();
    // Only the indices are cleared and the site is not looked at again, since the dialog may have
    // deleted it. The reference m still holds, because Document assigns a replaced map into the
    // same model object.
    m.currentSite = 0;
    m.currentSlot = 0;
}

void MapEditor::startLink(int i, int s)
{
    NetworkModel& m = doc_.model;
    if (m.linkCount >= kMaxLinks) {
        host_.showMessage(linkTableFullMessage(), MessageIcon::Stop);
        return;
    }
    // The new link's line follows the pointer as line linkCount + 1, and its start is noted in
    // the entry past the table's end; the link joins the map only when it ends on a slot that
    // may take it.
    const int n = m.linkCount + 1;
    // linkCount stays as it is, so linkExists does not compare the unfinished entry with itself.
    // The capacity test above keeps n at kMaxLinks or below.
    m.currentLink = static_cast<std::int16_t>(n);
    const float ax = anchorX(m, i, s), ay = anchorY(m, i, s);
    addLineAtTop(doc_.drawing, ax, ay, ax, ay);
    m.links[n] = m.blankLink;
    m.links[n].fromSite = static_cast<std::int16_t>(i);
    m.links[n].fromSlot = static_cast<std::int16_t>(s);
    doc_.mapMode = MapMode::DrawingLink;
}

// Direction does not matter, but slots do: site 1 slot 2 to site 3 slot 4 equals the reverse,
// while another slot on either site makes a different link.
bool MapEditor::linkExists(int siteA, int slotA, int siteB, int slotB) const
{
    const NetworkModel& m = doc_.model;
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& o = m.links[k];
        const bool forward = o.fromSite == siteA && o.fromSlot == slotA && o.toSite == siteB &&
                             o.toSlot == slotB;
        const bool backward = o.fromSite == siteB && o.fromSlot == slotB && o.toSite == siteA &&
                              o.toSlot == slotA;
        if (forward || backward)
            return true;
    }
    return false;
}

void MapEditor::endLinkAt(int i, int s)
{
    const NetworkModel& m = doc_.model;
    const int n = m.currentLink;
    if (n < 1 || n >= static_cast<int>(doc_.drawing.lines.size()) || !mayEndLink(m, i, s)) {
        cancelNewLine();
        return;
    }
    const int from = m.links[n].fromSite, fromSlot = m.links[n].fromSlot;
    // A link must join two different sites, at least one of them switch-bearing.
    if (from == i || (!isSwitchBearing(m.sites[i].kind) && !isSwitchBearing(m.sites[from].kind)))
        return;  // not an end this link can have; the line keeps following the pointer
    if (linkExists(from, fromSlot, i, s)) {
        // Line and mode are cleared and the map painted before the message, which blocks until it
        // is closed.
        cancelNewLine();
        host_.repaint();
        host_.beep();
        host_.showMessage(kDuplicateLinkMessage, MessageIcon::None);
        return;
    }
    // The line that followed the pointer gives way to the link's own, drawn in the same place
    // on top.
    cancelNewLine();
    doc_.addLink(from, fromSlot, i, s);
}

// The drag is over even when the position is refused; the caller decides between moving the
// element and refuseDrop.
bool MapEditor::endDrag(float x, float y, float& left, float& top)
{
    doc_.mapMode = MapMode::Idle;
    doc_.drawing.dragFrameVisible = false;
    left = x - dragOffsetX_;
    top = y - dragOffsetY_;
    return insideMap(left, top);
}

void MapEditor::refuseDrop(const char* action, const char* message)
{
    // Nothing moves, yet the drag counts as a change of the map.
    doc_.markChanged(action);
    // Painted first so that the hidden drag frame is gone from the map while the message is open.
    host_.repaint();
    host_.showMessage(message, MessageIcon::Stop);
}

void MapEditor::dropSite(int i, float x, float y)
{
    float left = 0, top = 0;
    if (endDrag(x, y, left, top)) {
        doc_.moveSite(i, left, top);
        host_.setPointerShape(PointerShape::Normal);
    } else {
        refuseDrop("Move site", kSiteOutsideMessage);
    }
}

void MapEditor::labelPress(int j, MouseButton button, float x, float y)
{
    if (!validSite(j) || doc_.mapMode != MapMode::Idle || button != MouseButton::Left)
        return;
    Drawing& d = doc_.drawing;
    const LabelElement& label = d.labels[j];
    doc_.mapMode = MapMode::DraggingLabel;
    d.dragFrame = label.rect();
    dragOffsetX_ = static_cast<std::int16_t>(std::lround(x - label.left));
    dragOffsetY_ = static_cast<std::int16_t>(std::lround(y - label.top));
    d.dragFrameVisible = true;
}

void MapEditor::labelMove(int j, float x, float y)
{
    if (!validSite(j) || doc_.mapMode != MapMode::DraggingLabel)
        return;
    doc_.drawing.dragFrame.left = x - dragOffsetX_;
    doc_.drawing.dragFrame.top = y - dragOffsetY_;
}

void MapEditor::labelRelease(int j, MouseButton button, float x, float y)
{
    if (!validSite(j) || button != MouseButton::Left || doc_.mapMode != MapMode::DraggingLabel)
        return;
    float left = 0, top = 0;
    if (endDrag(x, y, left, top))
        doc_.moveLabel(j, left, top);
    else
        refuseDrop("Move label", kLabelOutsideMessage);
}

void MapEditor::animateGhosts(const std::function<double()>& random)
{
    bool changed = false;
    for (int i = 1; i <= doc_.model.siteCount; ++i) {
        if (doc_.model.sites[i].kind != SiteKind::GHOST)
            continue;
        // Gives 0 to 39, of which five values pick a picture and the rest keep the present one.
        // For example, 0.13 gives 5.2, cut to 5, which picks Ghost.
        int r = static_cast<int>(40 * random());
        if (r < 0 || r > 39)
            r = 0;  // a source outside [0, 1) must not pick a picture of its own
        Picture& pic = doc_.drawing.icons[i].picture;
        const Picture before = pic;
        if (r == 5 || r == 25)
            pic = Picture::Ghost;
        else if (r == 10 || r == 30)
            pic = Picture::Ghost1;
        else if (r == 35)
            pic = Picture::Ghost2;
        // The picture is set straight in the drawing, not through Document, so a tick makes no
        // undo step and does not mark the map as changed.
        changed = changed || pic != before;
    }
    if (changed)
        host_.repaint();
}

}  // namespace kestrel
