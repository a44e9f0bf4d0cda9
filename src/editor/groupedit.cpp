// What the map editor does with several selected nodes at once: nudge, delete, align and
// distribute, copy and paste, and adding a node at a point.

#include <algorithm>
#include <cmath>

#include "editor/clipboard.h"
#include "editor/mapeditor.h"

namespace kestrel {

namespace {
// The longest gap, in milliseconds, between two presses that still merge. It runs from the
// previous press, so a long series keeps merging as long as no single gap exceeds it.
constexpr std::int64_t kNudgeMergeMs = 1000;
// The shift, right and down, of a paste that is given no point, so the copies do not cover their
// originals.
constexpr float kPasteOffset = 300;
}  // namespace

const char* alignmentActionName(Alignment a)
{
    switch (a) {
    case Alignment::Left: return "Align left";
    case Alignment::Centre: return "Align centre";
    case Alignment::Right: return "Align right";
    case Alignment::Top: return "Align top";
    case Alignment::Middle: return "Align middle";
    case Alignment::Bottom: return "Align bottom";
    case Alignment::DistributeHorizontally: return "Distribute horizontally";
    case Alignment::DistributeVertically: return "Distribute vertically";
    }
    return "Align";
}

// Moves the selection by whole grid steps. The shift is worked out for the first selected node and
// applied to the others: with snapping on, spacing 100 and the first node at 130, one step gives
// 230, which snaps to 200, so dx is 70 and a node at 180 goes to 250.
void MapEditor::nudge(int stepsX, int stepsY, std::int64_t nowMs)
{
    if (state_.mapMode != MapMode::Idle || state_.selection.empty() || (stepsX == 0 && stepsY == 0))
        return;
    // Every press counts for the merging, one the border stopped as well.
    const bool merge =
        lastNudgeMs_ >= 0 && nowMs >= lastNudgeMs_ && nowMs - lastNudgeMs_ <= kNudgeMergeMs;
    lastNudgeMs_ = nowMs;
    const NetworkModel& m = doc_.model;
    const Site& first = m.sites[state_.selection.front()];
    // With snapping on, the first node lands on the grid and the others keep their places
    // relative to it.
    const float dx = snapped(first.x + stepsX * grid_.spacing) - first.x;
    const float dy = snapped(first.y + stepsY * grid_.spacing) - first.y;
    // The places are gathered before anything moves, so a node that would cross the border leaves
    // the whole map as it was.
    std::vector<NodePlace> places;
    for (int s : state_.selection) {
        const NodePlace p{s, m.sites[s].x + dx, m.sites[s].y + dy};
        if (!insideMap(p.left, p.top)) {
            host_.beep();  // the board's border stops the whole selection
            return;
        }
        places.push_back(p);
    }
    doc_.moveNodes(places, "Nudge selection", merge);
    host_.repaint();
}

bool MapEditor::deleteSelection()
{
    if (state_.mapMode != MapMode::Idle || state_.selection.empty())
        return false;
    const NetworkModel& m = doc_.model;
    int links = 0;
    // A link with both ends selected counts once. The number serves the question only; deleteNodes
    // is given just the nodes.
    for (int k = 1; k <= m.linkCount; ++k)
        if (state_.isSelected(m.links[k].fromSite) || state_.isSelected(m.links[k].toSite))
            ++links;
    const int nodes = static_cast<int>(state_.selection.size());
    const std::string question = "Delete " + std::to_string(nodes) +
                                 (nodes == 1 ? " node" : " nodes") + " and " +
                                 std::to_string(links) + (links == 1 ? " link" : " links") + "?";
    if (!host_.askYesNo(question))
        return false;
    // The copy is needed because clearSelection empties state_.selection, and the indices must
    // outlive it.
    const std::vector<int> going = state_.selection;
    clearSelection();
    doc_.deleteNodes(going);
    return true;
}

void MapEditor::align(Alignment how)
{
    const bool distribute =
        how == Alignment::DistributeHorizontally || how == Alignment::DistributeVertically;
    // Distributing leaves the two outer nodes in place, so it takes a third to have one to move.
    const std::size_t least = distribute ? 3 : 2;
    if (state_.mapMode != MapMode::Idle || state_.selection.size() < least)
        return;
    const Drawing& d = doc_.drawing;
    struct Box {
        int site;
        RectF r;
    };
    std::vector<Box> boxes;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int s : state_.selection) {
        const RectF r = d.icons[s].rect();
        // The first rectangle sets the bounds; starting from the zeros above would stretch them to
        // the map's origin.
        if (boxes.empty()) {
            minX = r.left, minY = r.top, maxX = r.left + r.width, maxY = r.top + r.height;
        } else {
            minX = std::min(minX, r.left), minY = std::min(minY, r.top);
            maxX = std::max(maxX, r.left + r.width), maxY = std::max(maxY, r.top + r.height);
        }
        boxes.push_back({s, r});
    }
    std::vector<NodePlace> places;
    const auto place = [&](const Box& b, float left, float top) {
        places.push_back({b.site, left, top});
    };
    if (distribute) {
        const bool across = how == Alignment::DistributeHorizontally;
        const auto centre = [across](const Box& b) {
            return across ? b.r.left + b.r.width / 2 : b.r.top + b.r.height / 2;
        };
        // Nodes with equal centres keep their order in the selection, which is ascending by index.
        std::stable_sort(boxes.begin(), boxes.end(),
                         [&](const Box& a, const Box& b) { return centre(a) < centre(b); });
        const float from = centre(boxes.front()), to = centre(boxes.back());
        // Centres at 100, 150 and 400 give a step of 150, so the middle one moves to 250. At least
        // three boxes reach this line, so the divisor is 2 or more.
        const float step = (to - from) / static_cast<float>(boxes.size() - 1);
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const Box& b = boxes[k];
            // The last node takes the end value itself, so float rounding in the steps cannot
            // shift it.
            const float c = k + 1 == boxes.size() ? to : from + step * static_cast<float>(k);
            if (across)
                place(b, c - b.r.width / 2, b.r.top);
            else
                place(b, b.r.left, c - b.r.height / 2);
        }
    } else {
        for (const Box& b : boxes) {
            switch (how) {
            case Alignment::Left: place(b, minX, b.r.top); break;
            // Centres each icon on the middle of the selection's bounds, not on the mean of the
            // icons: bounds from 100 to 500 and a width of 40 give a left edge of 280.
            case Alignment::Centre: place(b, (minX + maxX) / 2 - b.r.width / 2, b.r.top); break;
            case Alignment::Right: place(b, maxX - b.r.width, b.r.top); break;
            case Alignment::Top: place(b, b.r.left, minY); break;
            case Alignment::Middle: place(b, b.r.left, (minY + maxY) / 2 - b.r.height / 2); break;
            case Alignment::Bottom: place(b, b.r.left, maxY - b.r.height); break;
            default: break;
            }
        }
    }
    doc_.moveNodes(places, alignmentActionName(how));
    host_.repaint();
}

std::string MapEditor::copySelection() const { return copyText(doc_.model, state_.selection); }

// Prepares the copied nodes completely (place, name, blank switches) before pasteNodes adds them
// with their links, so a text that cannot be read leaves the map unchanged. Returns true only when
// nodes were added.
bool MapEditor::paste(const std::string& text, std::optional<std::pair<float, float>> at)
{
    // Without this, a selected link would fail the Idle test below and block the paste.
    if (state_.mapMode == MapMode::LinkSelected)
        letGoOfLink();
    if (state_.mapMode != MapMode::Idle)
        return false;
    CopiedNodes copy = readCopyText(text);
    if (!copy.ok) {
        host_.showMessage(copy.message, MessageIcon::None);
        return false;
    }
    // front() is valid because readCopyText reports ok only with at least one site.
    float minX = copy.sites.front().x, minY = copy.sites.front().y;
    for (const Site& s : copy.sites)
        minX = std::min(minX, s.x), minY = std::min(minY, s.y);
    // With a point given, the leftmost and topmost edges of the group land there: nodes at 200 and
    // 500 pasted at 1000 without snapping go to 1000 and 1300. The fixed offset is not snapped.
    const float dx = at ? snapped(at->first) - minX : kPasteOffset;
    const float dy = at ? snapped(at->second) - minY : kPasteOffset;
    std::vector<std::string> taken;
    for (int i = 1; i <= doc_.model.siteCount; ++i)
        taken.push_back(doc_.model.sites[i].name);
    for (Site& s : copy.sites) {
        s.x += dx;
        s.y += dy;
        s.name = uniqueNodeName(s.name, taken);
        // Each new name counts as taken for the copies after it. If the map holds ALPHA and the
        // text holds ALPHA and ALPHA1, they become ALPHA1 and ALPHA2.
        taken.push_back(s.name);
        // Callsigns and addresses are unique in a network: the user gives the copies theirs.
        for (int slot = 1; slot <= kSlotsPerSite; ++slot) {
            s.switches[slot].callsign.clear();
            s.switches[slot].address.clear();
        }
    }
    const AddResult r = doc_.pasteNodes(copy.sites, copy.links);
    if (!r.ok) {
        host_.showMessage(r.message, MessageIcon::Stop);
        return false;
    }
    std::vector<int> pasted;
    // Relies on the pasted nodes having consecutive indices from r.index, in the order of
    // copy.sites. The selection is set after the paste because setSelection drops indices the
    // model does not have.
    for (std::size_t k = 0; k < copy.sites.size(); ++k)
        pasted.push_back(r.index + static_cast<int>(k));
    setSelection(std::move(pasted));
    return true;
}

AddResult MapEditor::addNodeAt(SiteKind kind, float x, float y)
{
    // The point is where the icon's centre goes, while addNode takes the top left corner. No
    // snapping is applied.
    return doc_.addNode(kind, x - iconWidth(kind) / 2, y - iconHeight(kind) / 2);
}

}  // namespace kestrel
