/*
 * Turns pointer events into selections, drags, new links and edits of the document, with
 * state_.mapMode deciding what an event means. A press or release starts a gesture, followPointer
 * updates its shapes as the pointer moves, and a later press or release ends it. Drags, pending
 * moves and new links put the mode back to Idle before they change the document. Changes come back
 * through documentChanged, which keeps the selection within the model. The selection must stay
 * sorted and free of duplicates, which setSelection ensures.
 */
#include "editor/mapeditor.h"

#include <algorithm>
#include <cmath>

#include "model/maintenance.h"
#include "model/slots.h"

namespace kestrel {

std::string linkTableFullMessage()
{
    return "The map already holds " + std::to_string(kMaxLinks) +
           " links, the most it can hold. Delete a link before drawing another.";
}

// Walks the z-order from its end, so where elements overlap the one drawn last wins. An entry
// whose index lies past the end of its icon or label list is passed over, and so is a hidden
// element.
MapTarget targetAt(const Drawing& d, float x, float y)
{
    // Topmost first; lines take no mouse events, the background gets what no element takes.
    for (auto it = d.zOrder.rbegin(); it != d.zOrder.rend(); ++it) {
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

MapEditor::MapEditor(Document& doc, MapEditorHost& host) : doc_(doc), host_(host)
{
    // The callback captures this, so the subscription must not outlive the editor.
    changes_ = doc_.subscribe([this](const DocumentChange& c) { documentChanged(c); });
}

void MapEditor::documentChanged(const DocumentChange& change)
{
    // Indices that moved or went no longer name the nodes that were selected.
    if (state_.selection.empty())
        return;
    // The views repaint after any change of the map; the window needs only the new count.
    if (change.has(DocumentChange::Renumbered) || change.has(DocumentChange::Replaced)) {
        state_.selection.clear();
    } else {
        const int n = doc_.model.siteCount;
        // Without renumbering, the lower indices still name the same nodes, so only those past the
        // new count go: with four sites left, {2, 5} becomes {2}.
        std::erase_if(state_.selection, [n](int s) { return s > n; });
    }
    host_.selectionChanged(static_cast<int>(state_.selection.size()));
}

bool MapEditor::validSite(int i) const
{
    return siteIndexValid(doc_.model, i);
}

// Drops whatever gesture is running without committing it. A selected link or unfinished line is
// wound up by its own helper first, while the mode still tells which it is; the other modes need
// only the fields cleared here.
void MapEditor::reset()
{
    if (state_.mapMode == MapMode::LinkSelected)
        letGoOfLink();
    else if (state_.mapMode == MapMode::DrawingLink)
        cancelNewLine();
    state_.mapMode = MapMode::Idle;
    state_.currentLink = 0;
    state_.currentSite = 0;
    state_.currentSlot = 0;
    state_.dragFrames.clear();
    state_.rubberBandVisible = false;
    hideHover();
    clearSelection();
    host_.setPointerShape(PointerShape::Normal);
    host_.setDeleteLinkEnabled(false);
    host_.repaint();
}

void MapEditor::hideHover()
{
    state_.hoverCallsign.clear();
    state_.hoverAddress.clear();
    state_.slotMarkerVisible = false;
}

void MapEditor::selectionNowChanged()
{
    host_.selectionChanged(static_cast<int>(state_.selection.size()));
    host_.repaint();
}

// Accepts indices in any order, with duplicates or out of range, and stores them ascending and
// unique: {5, 2, 5} becomes {2, 5}. EditorState::isSelected uses a binary search and would miss
// nodes in an unsorted list.
void MapEditor::setSelection(std::vector<int> sites)
{
    std::erase_if(sites, [this](int s) { return !validSite(s); });
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
    // An unchanged selection returns here, so the host gets neither a notification nor a repaint.
    if (sites == state_.selection)
        return;
    state_.selection = std::move(sites);
    // Selected nodes and a selected link exclude each other. An empty selection does not conflict
    // with the link, so it leaves the link selected.
    if (!state_.selection.empty() && state_.mapMode == MapMode::LinkSelected)
        letGoOfLink();
    selectionNowChanged();
}

void MapEditor::clearSelection()
{
    if (state_.selection.empty())
        return;
    state_.selection.clear();
    selectionNowChanged();
}

bool MapEditor::selectLink(int k)
{
    if (k < 1 || k > doc_.model.linkCount)
        return false;
    // Letting go of the old link returns the mode to Idle, which lets the test below pass when the
    // user goes from one link to another. The range test comes first, so a bad index leaves the
    // old link selected.
    if (state_.mapMode == MapMode::LinkSelected)
        letGoOfLink();
    if (state_.mapMode != MapMode::Idle)
        return false;
    clearSelection();
    state_.mapMode = MapMode::LinkSelected;
    state_.currentLink = static_cast<std::int16_t>(k);
    host_.setDeleteLinkEnabled(true);
    host_.repaint();
    return true;
}

void MapEditor::selectAll()
{
    if (state_.mapMode == MapMode::LinkSelected)
        letGoOfLink();
    if (state_.mapMode != MapMode::Idle)
        return;
    std::vector<int> all;
    for (int i = 1; i <= doc_.model.siteCount; ++i)
        all.push_back(i);
    setSelection(std::move(all));
}

// Leaves the repaint to the caller.
void MapEditor::letGoOfLink()
{
    state_.currentLink = 0;
    state_.mapMode = MapMode::Idle;
    host_.setDeleteLinkEnabled(false);
}

// The document needs no undoing here, because a link being drawn joins it only in endLinkAt.
void MapEditor::cancelNewLine()
{
    state_.currentLink = 0;
    state_.newLinkFromSite = 0;
    state_.newLinkFromSlot = 0;
    state_.mapMode = MapMode::Idle;
}

// Tests the top left corner alone, and strictly: a corner at 0 or exactly at the map's width is
// outside, while an icon may reach past the right or bottom edge.
bool MapEditor::insideMap(float left, float top) const
{
    return left > 0 && top > 0 && left < doc_.drawing.width && top < doc_.drawing.height;
}

float MapEditor::snapped(float v) const
{
    // The negated comparison also turns away a spacing that is not a number, along with zero and
    // negative ones, before the division. With a spacing of 50, 130 becomes 150 and 120 becomes
    // 100.
    if (!grid_.snap || !(grid_.spacing > 0))
        return v;
    return std::round(v / grid_.spacing) * grid_.spacing;
}

void MapEditor::press(MapTarget target, MouseButton button, float x, float y, KeyModifiers keys)
{
    switch (target.type) {
    case MapTarget::Background: backgroundPress(button, x, y); break;
    case MapTarget::Icon: iconPress(target.index, button, x, y, keys); break;
    case MapTarget::Label: labelPress(target.index, button, x, y); break;
    }
    host_.repaint();
}

void MapEditor::release(MapTarget target, MouseButton button, float x, float y)
{
    // A rubber band may end over any element, so this comes before the choice by target. Releasing
    // another button leaves the band running.
    if (state_.mapMode == MapMode::SelectingArea) {
        if (button == MouseButton::Left) {
            // Brings the band up to the release point, which may differ from the last reported
            // move.
            followPointer(x, y);
            endAreaSelection();
        }
        host_.repaint();
        return;
    }
    switch (target.type) {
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

// This is what drops an unfinished link on the empty map; backgroundPress does nothing in
// DrawingLink mode.
void MapEditor::backgroundClick(MouseButton, float, float)
{
    if (state_.mapMode == MapMode::DrawingLink)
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
    if (state_.mapMode == MapMode::Idle) {
        // The move is completed by the next press that reaches backgroundPress, which takes the
        // site from currentSite.
        state_.mapMode = MapMode::MovePending;
        state_.currentSite = static_cast<std::int16_t>(target.index);
        host_.setPointerShape(PointerShape::MoveTarget);
    } else if (state_.mapMode == MapMode::DrawingLink) {
        cancelNewLine();
    }
    host_.repaint();
}

void MapEditor::followPointer(float x, float y)
{
    switch (state_.mapMode) {
    case MapMode::DrawingLink:
        state_.newLine.x2 = x;
        state_.newLine.y2 = y;
        break;
    case MapMode::DraggingSite:
    case MapMode::DraggingLabel:
        // Every frame keeps its place relative to the one the pointer holds.
        if (!dragStart_.empty()) {
            // The shift is measured from the frames' starting places rather than added to the last
            // ones, so errors do not build up. If the held icon started at 200 and was grabbed 10
            // from its left edge, a pointer at 260 gives dx = 50 for every frame.
            const float dx = x - dragOffsetX_ - dragStart_.front().left;
            const float dy = y - dragOffsetY_ - dragStart_.front().top;
            for (std::size_t k = 0; k < state_.dragFrames.size() && k < dragStart_.size(); ++k) {
                state_.dragFrames[k].left = dragStart_[k].left + dx;
                state_.dragFrames[k].top = dragStart_[k].top + dy;
            }
        }
        break;
    case MapMode::SelectingArea:
        // The pointer may go to any side of the starting point, so left and top take the smaller
        // values: from (100, 80) to (60, 120) the band is at (60, 80), 40 wide and 40 high.
        state_.rubberBand = {std::min(bandX_, x), std::min(bandY_, y), std::abs(x - bandX_),
                             std::abs(y - bandY_)};
        break;
    default: break;
    }
}

void MapEditor::backgroundPress(MouseButton button, float x, float y)
{
    const NetworkModel& m = doc_.model;
    const Drawing& d = doc_.drawing;
    // The old link goes first, so that the same press can select another link or start a rubber
    // band.
    if (state_.mapMode == MapMode::LinkSelected)
        letGoOfLink();

    if (state_.mapMode == MapMode::Idle && button == MouseButton::Left) {
        const int k = m.linkCount > 0 ? findLinkNear(m, d, x, y) : 0;
        clearSelection();
        if (k != 0) {
            state_.mapMode = MapMode::LinkSelected;
            state_.currentLink = static_cast<std::int16_t>(k);
            host_.setDeleteLinkEnabled(true);
        } else {
            // Not on an element and not near a link: a rubber band starts here.
            state_.mapMode = MapMode::SelectingArea;
            bandX_ = x;
            bandY_ = y;
            state_.rubberBand = {x, y, 0, 0};
            state_.rubberBandVisible = true;
        }
        return;
    }
    if (state_.mapMode == MapMode::Idle && button == MouseButton::Right) {
        const int k = m.linkCount > 0 ? findLinkNear(m, d, x, y) : 0;
        if (k != 0) {
            state_.mapMode = MapMode::EditingLink;
            state_.currentLink = static_cast<std::int16_t>(k);
            // Shows the link in its editing state before the editor opens. Resetting the mode
            // right after the call relies on openLinkEditor returning only once the editor is
            // closed.
            host_.repaint();
            host_.openLinkEditor(k);
            state_.mapMode = MapMode::Idle;
            state_.currentLink = 0;
        } else {
            host_.openContextMenu(ContextMenu::EmptyMap, x, y);
        }
        return;
    }
    // Any button completes the move. The site is checked again because the map may have changed
    // since the double click.
    if (state_.mapMode == MapMode::MovePending) {
        state_.mapMode = MapMode::Idle;
        const int i = state_.currentSite;
        if (validSite(i)) {
            // Centred on the press, with no border test: a move near the edge may leave the
            // icon partly off the map, which the user can correct by dragging.
            const IconElement& icon = d.icons[i];
            // Snapping applies to the corner, not the centre: a press at 300 on an icon 40 wide
            // gives 280, which a spacing of 50 takes to 300.
            doc_.moveSite(i, snapped(x - icon.width / 2), snapped(y - icon.height / 2));
        } else {
            doc_.markChanged("Move site");
        }
        host_.setPointerShape(PointerShape::Normal);
        state_.currentSite = 0;
    }
}

// Selects the visible icons that lie wholly inside the band, edges included; one that is only
// partly covered stays out. A plain click leaves a band of no size, which no icon with an extent
// fits, so it ends with nothing selected.
void MapEditor::endAreaSelection()
{
    state_.mapMode = MapMode::Idle;
    state_.rubberBandVisible = false;
    const RectF band = state_.rubberBand;
    const Drawing& d = doc_.drawing;
    std::vector<int> inside;
    for (int i = 1; i <= doc_.model.siteCount && i < static_cast<int>(d.icons.size()); ++i) {
        const IconElement& e = d.icons[i];
        if (e.visible && e.left >= band.left && e.top >= band.top &&
            e.left + e.width <= band.left + band.width &&
            e.top + e.height <= band.top + band.height)
            inside.push_back(i);
    }
    setSelection(std::move(inside));
}

void MapEditor::backgroundMove(float x, float y)
{
    hideHover();
    followPointer(x, y);
}

void MapEditor::iconPress(int i, MouseButton button, float x, float y, KeyModifiers keys)
{
    if (!validSite(i) || state_.mapMode != MapMode::Idle || button != MouseButton::Left)
        return;
    const Drawing& d = doc_.drawing;
    const IconElement& icon = d.icons[i];
    const float rx = x - icon.left, ry = y - icon.top;
    // A press on a slot is left alone and the mode stays Idle, so that iconRelease can start a
    // link there.
    if (slotAtPoint(doc_.model, i, rx, ry) != 0)
        return;
    if (keys.toggle) {
        // Works on a copy because setSelection compares the new list with state_.selection and
        // would see no change if that had been edited in place.
        std::vector<int> s = state_.selection;
        if (state_.isSelected(i))
            std::erase(s, i);
        else
            s.push_back(i);
        setSelection(std::move(s));
        return;
    }
    // Pressing an unselected icon makes it the whole selection; pressing a selected one keeps the
    // group, so that all of it can be dragged.
    if (!state_.isSelected(i))
        setSelection({i});
    state_.mapMode = MapMode::DraggingSite;
    dragSite_ = i;
    // The exact press point is kept because the offsets below are rounded. With the icon at 100
    // and a press at 110.4, the offset is 10, and releasing without moving gives 100.4; only the
    // press point shows that this was a click.
    pressX_ = x;
    pressY_ = y;
    dragOffsetX_ = static_cast<std::int16_t>(std::lround(rx));
    dragOffsetY_ = static_cast<std::int16_t>(std::lround(ry));
    // The held icon's frame first, then one per other selected node.
    dragStart_.assign(1, icon.rect());
    // followPointer measures the shift from the first entry, so the held icon must stay at the
    // front.
    for (int s : state_.selection)
        if (s != i && s < static_cast<int>(d.icons.size()))
            dragStart_.push_back(d.icons[s].rect());
    state_.dragFrames = dragStart_;
}

void MapEditor::iconMove(int i, float x, float y)
{
    if (!validSite(i))
        return;
    const NetworkModel& m = doc_.model;
    const IconElement& icon = doc_.drawing.icons[i];
    // While a site is dragged or a band is drawn, passing over an icon only moves the frames;
    // hover texts and slot marker stay as they are.
    if (state_.mapMode == MapMode::DraggingSite || state_.mapMode == MapMode::SelectingArea) {
        followPointer(x, y);
        return;
    }
    const int s = slotAtPoint(m, i, x - icon.left, y - icon.top);
    const KindSlots& kind = kindSlots(m.sites[i].kind);
    if (slotInMask(kind.portMask, s)) {
        // A switch's port names the switch; a fixed port of the kind is only marked.
        const SwitchSlot& slot = m.sites[i].switches[s];
        if (kind.needsSwitch) {
            state_.hoverCallsign = slot.callsign;
            state_.hoverAddress = slot.address;
        }
        // A switch without an address gets no marker, while a port of a kind that needs no switch
        // gets one regardless of address.
        if (!slot.address.empty() || !kind.needsSwitch) {
            const float w = icon.width / 5, ht = icon.height / 5;
            // The marker is a fifth of the icon's size and centred on the slot: on an icon 50 wide
            // it is 10 wide and starts 5 left of the slot's centre.
            state_.slotMarker = {icon.left + slotOffsetX(m, i, s) - w / 2,
                                 icon.top + slotOffsetY(m, i, s) - ht / 2, w, ht};
            state_.slotMarkerVisible = true;
        } else {
            state_.slotMarkerVisible = false;
        }
    }
    if (s == 0)
        hideHover();
    if (state_.mapMode == MapMode::DrawingLink)
        followPointer(x, y);
}

// Links are drawn with two clicks rather than a drag: the first left release on a suitable slot
// starts the line, and the next release over an icon, of any button, goes to endLinkAt. A left
// release also drops a dragged site.
void MapEditor::iconRelease(int i, MouseButton button, float x, float y)
{
    if (!validSite(i))
        return;
    const IconElement& icon = doc_.drawing.icons[i];
    const int s = slotAtPoint(doc_.model, i, x - icon.left, y - icon.top);
    if (state_.mapMode == MapMode::Idle && button == MouseButton::Right) {
        // The group's menu needs several selected nodes with this one among them; otherwise the
        // right button opens the dialog of the node or slot under the pointer.
        if (state_.selection.size() > 1 && state_.isSelected(i))
            host_.openContextMenu(ContextMenu::Selection, x, y);
        else
            openDialogAt(i, s);
        return;  // the dialog may have deleted the site; nothing more to do here
    }
    const bool idle = state_.mapMode == MapMode::Idle;
    if (idle && button == MouseButton::Left && mayStartLink(doc_.model, i, s))
        startLink(i, s);
    else if (state_.mapMode == MapMode::DrawingLink)
        endLinkAt(i, s);
    if (button == MouseButton::Left && state_.mapMode == MapMode::DraggingSite)
        dropSites(x, y);
}

// Only SITE and MAP nodes have a dialog per slot; for the other kinds the slot becomes 0, the node
// itself. The current site and slot are set for the duration of the call, and the index i is not
// used after it.
void MapEditor::openDialogAt(int i, int s)
{
    const SiteKind kind = doc_.model.sites[i].kind;
    const int slot = (kind == SiteKind::SITE || kind == SiteKind::MAP) ? s : 0;
    state_.currentSite = static_cast<std::int16_t>(i);
    state_.currentSlot = static_cast<std::int16_t>(slot);
    host_.openNodeDialog(i, slot);
    state_.currentSite = 0;
    state_.currentSlot = 0;
}

void MapEditor::startLink(int i, int s)
{
    const NetworkModel& m = doc_.model;
    // Tested before the line appears, so the user does not draw a link that the table cannot hold.
    if (m.linkCount >= kMaxLinks) {
        host_.showMessage(linkTableFullMessage(), MessageIcon::Stop);
        return;
    }
    // The new link's line follows the pointer; the link joins the map only when it ends on a
    // slot that may take it.
    state_.currentLink = static_cast<std::int16_t>(m.linkCount + 1);
    const float ax = anchorX(m, i, s), ay = anchorY(m, i, s);
    state_.newLine = LineElement{};
    // Both ends start at the anchor, so the line has no length until the pointer moves.
    state_.newLine.x1 = state_.newLine.x2 = ax;
    state_.newLine.y1 = state_.newLine.y2 = ay;
    state_.newLinkFromSite = static_cast<std::int16_t>(i);
    state_.newLinkFromSlot = static_cast<std::int16_t>(s);
    state_.mapMode = MapMode::DrawingLink;
}

// Direction does not matter: a link from site 2 slot 1 to site 5 slot 3 also matches a query from
// site 5 slot 3 to site 2 slot 1.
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
    // Copied out because cancelNewLine sets both fields to 0 before addLink needs them.
    const int from = state_.newLinkFromSite, fromSlot = state_.newLinkFromSlot;
    if (!validSite(from) || !mayEndLink(m, i, s)) {
        cancelNewLine();
        return;
    }
    if (from == i || (!isSwitchBearing(m.sites[i].kind) && !isSwitchBearing(m.sites[from].kind)))
        return;  // not an end this link can have; the line keeps following the pointer
    if (linkExists(from, fromSlot, i, s)) {
        // Drawing ends before the message is shown, so the mode is already Idle while the host
        // displays it.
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

// Ends the drag whatever the outcome, so the callers can return early without leaving a mode or
// frames behind. The corner it hands back is neither snapped nor checked against the border.
void MapEditor::endDrag(float x, float y, float& left, float& top)
{
    state_.mapMode = MapMode::Idle;
    state_.dragFrames.clear();
    left = x - dragOffsetX_;
    top = y - dragOffsetY_;
}

void MapEditor::refuseDrop(const char* action, const char* message)
{
    // Nothing moves, yet the drag counts as a change of the map.
    doc_.markChanged(action);
    host_.repaint();
    host_.showMessage(message, MessageIcon::Stop);
}

void MapEditor::dropSites(float x, float y)
{
    float left = 0, top = 0;
    endDrag(x, y, left, top);
    const int i = dragSite_;
    if (!validSite(i))
        return;
    const Site& held = doc_.model.sites[i];
    // The held site alone is snapped and its shift applies to the whole group. With a spacing of
    // 50, a held site at 100 dropped at 138 lands on 150, so a node at 160 goes to 210 and keeps
    // its distance.
    const float dx = snapped(left) - held.x, dy = snapped(top) - held.y;
    // The second test catches a drag that snapping takes back to its start: from 100 to 112 with a
    // spacing of 50 gives 100 again.
    if ((x == pressX_ && y == pressY_) || (dx == 0 && dy == 0)) {
        // A click that moves nothing is no change of the map.
        host_.setPointerShape(PointerShape::Normal);
        return;
    }
    // The border rule of a single site holds for every node of the group.
    std::vector<NodePlace> places{{i, held.x + dx, held.y + dy}};
    // The held site is already the first entry and is left out here, or it would be listed twice.
    for (int s : state_.selection)
        if (s != i && validSite(s))
            places.push_back({s, doc_.model.sites[s].x + dx, doc_.model.sites[s].y + dy});
    // One node outside refuses the drop for all, so the group is never torn apart.
    const bool inside = std::all_of(places.begin(), places.end(), [this](const NodePlace& p) {
        return insideMap(p.left, p.top);
    });
    if (!inside) {
        refuseDrop("Move site", kSiteOutsideMessage);
        return;
    }
    if (places.size() == 1)
        doc_.moveSite(i, places.front().left, places.front().top);
    else
        doc_.moveNodes(places, "Move selection");
    host_.setPointerShape(PointerShape::Normal);
}

// A label shares its index with its site, which is why validSite can check it. Dragging a label
// moves one frame and leaves the selection alone.
void MapEditor::labelPress(int j, MouseButton button, float x, float y)
{
    if (!validSite(j) || state_.mapMode != MapMode::Idle || button != MouseButton::Left)
        return;
    const LabelElement& label = doc_.drawing.labels[j];
    state_.mapMode = MapMode::DraggingLabel;
    dragOffsetX_ = static_cast<std::int16_t>(std::lround(x - label.left));
    dragOffsetY_ = static_cast<std::int16_t>(std::lround(y - label.top));
    pressX_ = x;
    pressY_ = y;
    dragStart_.assign(1, label.rect());
    state_.dragFrames = dragStart_;
}

void MapEditor::labelMove(int j, float x, float y)
{
    if (!validSite(j) || state_.mapMode != MapMode::DraggingLabel)
        return;
    followPointer(x, y);
}

void MapEditor::labelRelease(int j, MouseButton button, float x, float y)
{
    if (!validSite(j) || button != MouseButton::Left || state_.mapMode != MapMode::DraggingLabel)
        return;
    float left = 0, top = 0;
    endDrag(x, y, left, top);
    const LabelElement& label = doc_.drawing.labels[j];
    // Besides a plain click, this catches a drag that returns to the starting place. Labels are
    // not snapped, so the corner can be compared directly.
    if ((x == pressX_ && y == pressY_) || (left == label.left && top == label.top))
        return;  // put back where it was: no change
    if (insideMap(left, top))
        doc_.moveLabel(j, left, top);
    else
        refuseDrop("Move label", kLabelOutsideMessage);
}

void MapEditor::animateGhosts(const std::function<double()>& random)
{
    bool changed = false;
    std::vector<Picture>& frames = state_.ghostFrames;
    // Existing frames survive the resize and new entries start as Picture::Ghost. The extra entry
    // lets the vector be indexed by site number, with 0 unused.
    frames.resize(static_cast<std::size_t>(doc_.model.siteCount) + 1, Picture::Ghost);
    for (int i = 1; i <= doc_.model.siteCount; ++i) {
        if (doc_.model.sites[i].kind != SiteKind::GHOST)
            continue;
        // Gives a number from 0 to 39, of which five set a picture and the rest keep the current
        // one, so a ghost changes only now and then. A random value of 0.26 gives 10 and picks
        // Ghost1.
        int r = static_cast<int>(40 * random());
        if (r < 0 || r > 39)
            r = 0;  // a source outside [0, 1) must not pick a picture of its own
        Picture& pic = frames[static_cast<std::size_t>(i)];
        const Picture before = pic;
        if (r == 5 || r == 25)
            pic = Picture::Ghost;
        else if (r == 10 || r == 30)
            pic = Picture::Ghost1;
        else if (r == 35)
            pic = Picture::Ghost2;
        changed = changed || pic != before;
    }
    // One repaint serves all ghosts, and a round that changes no picture costs none.
    if (changed)
        host_.repaint();
}

}  // namespace kestrel
