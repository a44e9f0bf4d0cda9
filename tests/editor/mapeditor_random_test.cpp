// Long random gesture sequences on the map editor, checking after every event (and whenever the
// map would be painted, and whenever a dialog or message box opens over it) that the drawing and
// the model agree and that the interaction state is one the editor can be in.
//
// Each seed builds a small map with nodes of every kind, then plays mostly realistic gestures
// (press, moves, release on the element the press captured; double-clicks as press, release,
// double-click, release; rubber bands, Ctrl+clicks, arrow-key nudges, copy and paste, the
// context menus; the Delete link, add-node, Reduce Map and timer commands the main window
// offers) mixed with single events in orders no mouse produces. Dialogs are answered by a
// fake host that does to the model what the real dialog could do.
//
// Replay one seed with KESTREL_GESTURE_SEED=<seed>; the failure message names it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "editor/mapeditor.h"
#include "model/maintenance.h"
#include "support/documentfixture.h"

using namespace kestrel;

namespace {

// Plays random but repeatable mouse, keyboard and menu input against a map editor and compares
// model, drawing and interaction state after each delivered event. A player owns the document, the
// editor, the fake host and one seeded generator from which its choices flow. An event goes
// through one delivery routine, the editor may call back into the host while handling it, and
// those callbacks run the same check with a note of which dialog is open. The first failure stops
// the player and is kept together with the latest events. A small separate test covers resetting
// the editor.
constexpr int kDefaultSeeds = 300;
// The count is looked at between gestures, and one gesture can deliver several events, so a run
// may end a little above it.
constexpr int kEventsPerSeed = 400;
constexpr const char* kSeedVariable = "KESTREL_GESTURE_SEED";

// One generator feeds all these draws, so a seed fixes the whole run. Adding, removing or
// reordering a single draw changes everything that follows for that seed.
class Rng {
public:
    explicit Rng(unsigned seed) : gen_(seed) {}
    // Both ends are included, so uniform(0, 3) has four outcomes.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen_) < p; }
    double unit() { return std::uniform_real_distribution<double>(0, 1)(gen_); }

private:
    std::mt19937 gen_;
};


const char* modeName(MapMode mode)
{
    switch (mode) {
    case MapMode::Idle: return "Idle";
    case MapMode::DrawingLink: return "DrawingLink";
    case MapMode::MovePending: return "MovePending";
    case MapMode::LinkSelected: return "LinkSelected";
    case MapMode::EditingLink: return "EditingLink";
    case MapMode::Building: return "Building";
    case MapMode::DraggingSite: return "DraggingSite";
    case MapMode::DraggingLabel: return "DraggingLabel";
    case MapMode::SelectingArea: return "SelectingArea";
    }
    // Reached only by a value outside the enumeration; with no default label above, a compiler can
    // warn about a mode that was added but not named.
    return "?";
}

const char* buttonName(MouseButton b)
{
    return b == MouseButton::Left ? "L" : b == MouseButton::Right ? "R" : "Other";
}

std::string targetName(MapTarget t)
{
    switch (t.type) {
    case MapTarget::Background: return "background";
    case MapTarget::Icon: return "icon " + std::to_string(t.index);
    case MapTarget::Label: return "label " + std::to_string(t.index);
    }
    return "?";
}

// Positions are computed the same way on both sides, but a label offset is stored as a
// difference and added back, which may round in the last place.
bool near(float a, float b) { return std::fabs(a - b) <= 0.01f * std::max(1.0f, std::fabs(a) / 1000); }

// Gives the ends as site/slot, for instance "link 3 (1/4 - 2/8 digi)"; the word digi says that a
// digipeater is set, not which one.
std::string describeLink(const NetworkModel& m, int k)
{
    const Link& l = m.links[k];
    std::ostringstream o;
    o << "link " << k << " (" << l.fromSite << "/" << l.fromSlot << " - " << l.toSite << "/"
      << l.toSlot << (l.digi.empty() ? "" : " digi") << ")";
    return o.str();
}

// Everything of the network that an edit on the map can change, as one comparable text.
std::string networkFingerprint(const NetworkModel& m)
{
    // Two fingerprints are compared to tell whether an event changed the network. The mapDirty
    // mark is left out on purpose of the comparison: it is the thing that must be set when the
    // texts differ.
    std::ostringstream o;
    o << m.siteCount << ';' << m.linkCount << ';';
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        o << static_cast<int>(s.kind) << ',' << s.x << ',' << s.y << ',' << s.labelDx << ','
          << s.labelDy << ',' << s.name << ',' << s.primarySlot;
        for (int k = 1; k <= kSlotsPerSite; ++k)
            o << ',' << s.switches[k].callsign << '/' << s.switches[k].address;
        o << ';';
    }
    // Links are written in table order, so a mere renumbering counts as a change too.
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& l = m.links[k];
        o << l.fromSite << ',' << l.fromSlot << ',' << l.toSite << ',' << l.toSlot << ',' << l.q
          << ',' << l.digi << ';';
    }
    return o.str();
}

// Which slots may end and start a link, written out again here so that the check does not lean
// on the editor's own rule: a switch's slot (one with an address) of a SITE, MAP, TNC or DR200,
// a corner of a USER, the bottom of a GHOST; a TNC or DR200 starts links only at slots 1 and 3.
bool slotMayEnd(const NetworkModel& m, int site, int slot)
{
    // Comes first because the default case below uses the slot as an index.
    if (slot < 1 || slot > kSlotsPerSite)
        return false;
    switch (m.sites[site].kind) {
    // The corners are the odd slots 1, 3, 5 and 7, and they need no address.
    case SiteKind::USER: return slot % 2 == 1;
    case SiteKind::GHOST: return slot == 6;
    default: return !m.sites[site].switches[slot].address.empty();
    }
}

bool slotMayStart(const NetworkModel& m, int site, int slot)
{
    // A TNC with an address at slot 5 may therefore receive a link there but not start one.
    return slotMayEnd(m, site, slot) && (!isSingleNode(m.sites[site].kind) || slot == 1 || slot == 3);
}

// The drawn elements (not the hover feedback, which works in every mode).
std::string drawingFingerprint(const Drawing& d)
{
    // The loops begin at 1 because element 0 of each table is a placeholder, matching the
    // numbering of sites and links.
    std::ostringstream o;
    for (std::size_t i = 1; i < d.icons.size(); ++i)
        o << d.icons[i].left << ',' << d.icons[i].top << ',' << int(d.icons[i].picture) << ';';
    for (std::size_t i = 1; i < d.labels.size(); ++i)
        o << d.labels[i].left << ',' << d.labels[i].top << ',' << d.labels[i].text << ';';
    for (std::size_t i = 1; i < d.lines.size(); ++i)
        o << d.lines[i].x1 << ',' << d.lines[i].y1 << ',' << d.lines[i].x2 << ',' << d.lines[i].y2
          << ',' << d.lines[i].width << ',' << d.lines[i].color << ';';
    // Only the number of entries goes in, so a different stacking order alone does not alter the
    // text.
    o << d.zOrder.size();
    return o.str();
}

// Says where in the flow a check is made. The same interaction state can be right while a dialog
// is open and wrong once it has closed, for example EditingLink.
enum class Context { Settled, NodeDialog, LinkEditor };

// What the window was last told by the editor, kept apart from the editor's state so that a
// forgotten notification shows as a mismatch between the two.
struct HostRecord {
    bool deleteLinkEnabled = false;
    PointerShape pointer = PointerShape::Normal;
    bool buildRunning = false;  // the main window's build holds the map in Building
    int selectionCount = 0;
};

// Empty when the drawing, the model and the interaction state agree; otherwise the first
// disagreement found.
std::string checkInvariants(const Document& doc, const EditorState& st, const HostRecord& host,
                            Context ctx, bool pasted = false)
{
    const NetworkModel& m = doc.model;
    const Drawing& d = doc.drawing;
    const MapMode mode = st.mapMode;
    std::ostringstream err;
    const int sc = m.siteCount, lc = m.linkCount;

    // Has to come before everything else, since the loops below index the tables up to these
    // counts.
    if (sc < 0 || sc > kMaxSites || lc < 0 || lc > kMaxLinks)
        return "counts out of range: " + std::to_string(sc) + " sites, " + std::to_string(lc) +
               " links";
    // Also a guard for later code: icons and labels are read by site number further down. The
    // placeholder at index 0 is taken off the label count.
    if (iconCount(d) != sc || static_cast<int>(d.labels.size()) - 1 != sc) {
        err << iconCount(d) << " icons and " << d.labels.size() - 1 << " labels for " << sc
            << " sites";
        return err.str();
    }
    const bool drawing = mode == MapMode::DrawingLink;
    // Holds while a link is being drawn as well, because the unfinished line belongs to the
    // editor's state and not to the drawing.
    if (lineCount(d) != lc) {
        err << lineCount(d) << " lines for " << lc << " links in " << modeName(mode);
        return err.str();
    }

    // The drawing order holds every element exactly once and nothing else.
    {
        std::set<std::pair<int, int>> seen;
        for (const ElementRef& r : d.zOrder) {
            // Icons and labels both run up to the number of sites, lines up to the number of
            // lines.
            const int limit = r.type == ElementType::Line ? lineCount(d) : sc;
            if (r.index < 1 || r.index > limit)
                return "drawing order names element " + std::to_string(int(r.type)) + "/" +
                       std::to_string(r.index) + ", which does not exist";
            if (!seen.insert({int(r.type), r.index}).second)
                return "drawing order names element " + std::to_string(int(r.type)) + "/" +
                       std::to_string(r.index) + " twice";
        }
        // The entries are known to be existing and distinct by now, so the bare count proves that
        // none is missing: 3 sites and 2 links need 3 icons, 3 labels and 2 lines, 8 in all.
        if (static_cast<int>(seen.size()) != 2 * sc + lineCount(d))
            return "drawing order misses elements";
    }

    for (int i = 1; i <= sc; ++i) {
        const Site& s = m.sites[i];
        const IconElement& icon = d.icons[i];
        const LabelElement& label = d.labels[i];
        // Compared exactly, unlike the labels and lines: an icon takes over its site's position
        // without any arithmetic that could round.
        if (icon.left != s.x || icon.top != s.y) {
            err << "icon " << i << " at (" << icon.left << ", " << icon.top << "), site at ("
                << s.x << ", " << s.y << ")";
            return err.str();
        }
        if (icon.width != iconWidth(s.kind) || icon.height != iconHeight(s.kind)) {
            err << "icon " << i << " has the size of another kind";
            return err.str();
        }
        // The ghosts' animation is the window's: the drawing keeps the kind's own picture.
        if (icon.picture != pictureFor(s.kind)) {
            err << "icon " << i << " shows the picture of another kind";
            return err.str();
        }
        if (!near(label.left, s.x + s.labelDx) || !near(label.top, s.y + s.labelDy)) {
            err << "label " << i << " at (" << label.left << ", " << label.top
                << "), site position plus offsets is (" << s.x + s.labelDx << ", "
                << s.y + s.labelDy << ")";
            return err.str();
        }
    }

    // Links: valid ends, no duplicates; and how many links use each end.
    std::map<std::pair<int, int>, int> endUse;
    std::set<std::tuple<int, int, int, int>> pairs;
    for (int k = 1; k <= lc; ++k) {
        const Link& l = m.links[k];
        // Checked before the kinds and switches are looked up, which use these numbers as indices.
        if (!siteIndexValid(m, l.fromSite) || !siteIndexValid(m, l.toSite) ||
            !slotIndexValid(l.fromSlot) || !slotIndexValid(l.toSlot))
            return describeLink(m, k) + " has an end outside the tables";
        if (l.fromSite == l.toSite)
            return describeLink(m, k) + " joins a site to itself";
        // A link from a USER to a GHOST, for example, has no end of the required sort and is
        // refused whichever way round it is stored.
        if (!isSwitchBearing(m.sites[l.fromSite].kind) && !isSwitchBearing(m.sites[l.toSite].kind))
            return describeLink(m, k) + " has no SITE, TNC or DR200 end";
        // Removing a switch removes its links, so every end stays at a slot that could end one;
        // only a paste leaves link ends at switches whose addresses the user has yet to give.
        if (!pasted &&
            (!slotMayEnd(m, l.fromSite, l.fromSlot) || !slotMayEnd(m, l.toSite, l.toSlot)))
            return describeLink(m, k) + " ends at a slot that holds no switch";
        // The smaller end is put first so that direction does not matter: 2/8 to 1/4 becomes 1/4
        // to 2/8 and collides with a link stored that way.
        std::pair<int, int> a{l.fromSite, l.fromSlot}, b{l.toSite, l.toSlot};
        if (b < a)
            std::swap(a, b);
        if (!pairs.insert({a.first, a.second, b.first, b.second}).second)
            return describeLink(m, k) + " duplicates an earlier link";
        // Counted for all links before any line is judged, since a later link can turn an earlier
        // one into a shared one.
        ++endUse[{l.fromSite, l.fromSlot}];
        ++endUse[{l.toSite, l.toSlot}];
    }

    const bool selected = mode == MapMode::LinkSelected;
    for (int k = 1; k <= lc; ++k) {
        const Link& l = m.links[k];
        const LineElement& line = d.lines[k];
        // Both ends are worked out again from the site's position and the slot, so a line that
        // failed to follow a moved icon is caught here.
        if (!near(line.x1, anchorX(m, l.fromSite, l.fromSlot)) ||
            !near(line.y1, anchorY(m, l.fromSite, l.fromSlot)) ||
            !near(line.x2, anchorX(m, l.toSite, l.toSlot)) ||
            !near(line.y2, anchorY(m, l.toSite, l.toSlot))) {
            err << "line " << k << " runs (" << line.x1 << ", " << line.y1 << ")-(" << line.x2
                << ", " << line.y2 << "), " << describeLink(m, k) << " runs ("
                << anchorX(m, l.fromSite, l.fromSlot) << ", " << anchorY(m, l.fromSite, l.fromSlot)
                << ")-(" << anchorX(m, l.toSite, l.toSlot) << ", " << anchorY(m, l.toSite, l.toSlot)
                << ")";
            return err.str();
        }
        // One crowded end is enough. With links 1/4 - 2/8 and 1/4 - 3/8, slot 1/4 is used twice
        // and both lines must be 3 wide, though their far ends are used once.
        const bool shared = endUse[{l.fromSite, l.fromSlot}] > 1 || endUse[{l.toSite, l.toSlot}] > 1;
        const int width = shared ? 3 : 1;
        // The map keeps each line's own colour; the window shows the selected one blue.
        const std::uint32_t colour = !l.digi.empty() ? kLinkPurple : shared ? kLinkRed : kLinkGreen;
        // A digipeater wins over sharing for the colour but not for the width, so such a line on a
        // shared slot is purple and 3 wide. Blue exists only in what the state returns for
        // display.
        const std::uint32_t shownColour = selected && k == st.currentLink ? kLinkSelected : colour;
        // Tests the stored colour and the shown colour separately: writing blue into the drawing
        // would fail the first, forgetting to show it the second.
        if (line.width != width || line.color != colour ||
            st.lineColor(k, line.color) != shownColour) {
            err << "line " << k << " drawn width " << line.width << " colour " << std::hex
                << line.color << ", expected width " << std::dec << width << " colour "
                << std::hex << colour << std::dec << " for " << describeLink(m, k) << " in "
                << modeName(mode);
            return err.str();
        }
    }

    if (drawing) {
        // While drawing, currentLink holds the number the link would get if it were completed, one
        // past the last existing link.
        const int n = st.currentLink;
        if (n != lc + 1)
            return "drawing link " + std::to_string(n) + " with " + std::to_string(lc) + " links";
        const int from = st.newLinkFromSite, fromSlot = st.newLinkFromSlot;
        if (!siteIndexValid(m, from) || !slotMayStart(m, from, fromSlot))
            return "the line being drawn starts at " + std::to_string(from) + "/" +
                   std::to_string(fromSlot) + ", which may not start a link";
        const LineElement& line = st.newLine;
        // Only the starting end is tied to a slot; the other end is free to follow the pointer and
        // is not checked.
        if (!near(line.x1, anchorX(m, from, fromSlot)) ||
            !near(line.y1, anchorY(m, from, fromSlot)))
            return "the line being drawn has left its start slot";
        if (line.width != 1 || line.color != kLinkGreen)
            return "the line being drawn is not in the normal style";
    }

    // Interaction state.
    switch (mode) {
    // These modes are allowed here without further conditions; the flags, indices and frames that
    // belong to them are tested one by one below.
    case MapMode::Idle:
    case MapMode::DrawingLink:
    case MapMode::MovePending:
    case MapMode::LinkSelected:
    case MapMode::DraggingSite:
    case MapMode::DraggingLabel:
    case MapMode::SelectingArea: break;
    case MapMode::EditingLink:
        if (ctx != Context::LinkEditor)
            return "EditingLink outside the link editor";
        break;
    case MapMode::Building:
        // The window sets Building from outside, so the editor must never be found in it unless a
        // build was really begun.
        if (!host.buildRunning)
            return "Building without a build";
        break;
    }
    // Settles what currentLink may hold: an existing link while one is edited or selected, the
    // next free number while drawing, which was checked above, and 0 in any other mode.
    if (ctx == Context::LinkEditor) {
        if (mode != MapMode::EditingLink)
            return std::string("link editor open in ") + modeName(mode);
        if (st.currentLink < 1 || st.currentLink > lc)
            return "link editor open for link " + std::to_string(st.currentLink);
    } else if (selected) {
        if (st.currentLink < 1 || st.currentLink > lc)
            return "selected link " + std::to_string(st.currentLink) + " of " + std::to_string(lc);
    } else if (!drawing && st.currentLink != 0) {
        return "currentLink " + std::to_string(st.currentLink) + " left set in " + modeName(mode);
    }
    if (ctx == Context::NodeDialog) {
        if (mode != MapMode::Idle)
            return std::string("node dialog open in ") + modeName(mode);
        if (!siteIndexValid(m, st.currentSite))
            return "node dialog open for site " + std::to_string(st.currentSite);
        const SiteKind kind = m.sites[st.currentSite].kind;
        // Only a SITE or a MAP opens a dialog for a single slot. For the other kinds the slot has
        // to be 0, which stands for the node as a whole.
        const bool slotted = kind == SiteKind::SITE || kind == SiteKind::MAP;
        if (st.currentSlot < 0 || st.currentSlot > kSlotsPerSite ||
            (!slotted && st.currentSlot != 0))
            return "node dialog open with slot " + std::to_string(st.currentSlot);
    } else {
        // A double-click keeps the site to move in currentSite until the next background press.
        if (mode == MapMode::MovePending) {
            if (!siteIndexValid(m, st.currentSite))
                return "move pending for site " + std::to_string(st.currentSite);
        } else if (st.currentSite != 0) {
            return "currentSite " + std::to_string(st.currentSite) + " left set in " +
                   modeName(mode);
        }
        // The slot matters only for the time a node dialog is open, so a leftover value would mean
        // it was not cleared on closing.
        if (st.currentSlot != 0)
            return "currentSlot " + std::to_string(st.currentSlot) + " left set";
    }
    // Tested in both directions: the command must be offered with a link selected and withdrawn as
    // soon as the selection ends by whatever route.
    if (host.deleteLinkEnabled != selected)
        return std::string("\"&Delete link\" ") + (host.deleteLinkEnabled ? "enabled" : "disabled") +
               " in " + modeName(mode);
    if ((host.pointer == PointerShape::MoveTarget) != (mode == MapMode::MovePending))
        return std::string("pointer shape ") +
               (host.pointer == PointerShape::MoveTarget ? "move target" : "normal") + " in " +
               modeName(mode);
    // Icon and label drags share the frame, and it has to vanish in the same step in which the
    // mode leaves them.
    const bool dragging = mode == MapMode::DraggingSite || mode == MapMode::DraggingLabel;
    if (st.dragFrameVisible() != dragging)
        return std::string("drag frame ") + (st.dragFrameVisible() ? "shown" : "hidden") + " in " +
               modeName(mode);
    if (st.rubberBandVisible != (mode == MapMode::SelectingArea))
        return std::string("rubber band ") + (st.rubberBandVisible ? "shown" : "hidden") + " in " +
               modeName(mode);
    // The selection: ascending, existing nodes; a group being dragged has a frame per node.
    for (std::size_t k = 0; k < st.selection.size(); ++k)
        if (!siteIndexValid(m, st.selection[k]) ||
            (k > 0 && st.selection[k] <= st.selection[k - 1]))
            return "selection names node " + std::to_string(st.selection[k]) + " of " +
                   std::to_string(sc);
    // Delete and the other commands need one clear subject, so selecting a link has to empty the
    // node selection and the reverse.
    if (selected && !st.selection.empty())
        return "nodes and a link selected at once";
    // The lower bound of 1 covers a drag with an empty selection, which still shows a frame for
    // the node in hand.
    if (mode == MapMode::DraggingSite &&
        st.dragFrames.size() != std::max<std::size_t>(1, st.selection.size()))
        return std::to_string(st.dragFrames.size()) + " drag frames for " +
               std::to_string(st.selection.size()) + " selected nodes";
    if (host.selectionCount != static_cast<int>(st.selection.size()))
        return "the window was told of " + std::to_string(host.selectionCount) +
               " selected nodes, " + std::to_string(st.selection.size()) + " are";
    return {};
}

// The host refers to the player and the player contains the host, so the player is announced here
// and the host's calls into it are defined after both classes.
class GesturePlayer;

// Answers dialogs with what the real dialog could do to the model, answers message boxes, and
// records the pointer shape and the "&Delete link" state as last reported.
class FakeHost : public MapEditorHost {
public:
    explicit FakeHost(GesturePlayer& player) : player_(player) {}
    void openNodeDialog(int site, int slot) override;
    void openLinkEditor(int link) override;
    void showMessage(const std::string& text, MessageIcon icon) override;
    bool askYesNo(const std::string& text) override;
    void openContextMenu(ContextMenu menu, float x, float y) override;
    // The notifications only store what they are told. The editor may still be halfway through a
    // change when it sends one, so comparing is left to the next check.
    void selectionChanged(int count) override { record.selectionCount = count; }
    void beep() override { ++beeps; }
    void setPointerShape(PointerShape shape) override { record.pointer = shape; }
    void setDeleteLinkEnabled(bool enabled) override { record.deleteLinkEnabled = enabled; }
    void repaint() override;

    HostRecord record;
    int beeps = 0;

private:
    GesturePlayer& player_;
};

// One run for one seed. The editor is reached through the event helpers, and its questions and
// dialogs come back through the host to the public callbacks, often while an event is still being
// delivered.
class GesturePlayer {
public:
    // The host gets a reference to a player that is still being built and merely stores it. The
    // map is built and checked before the first gesture, so a bad starting map is not blamed on an
    // event.
    explicit GesturePlayer(unsigned seed) : rng_(seed), host_(*this), ed_(doc_, host_)
    {
        buildMap();
        if (std::string f = checkInvariants(doc_, ed_.state(), host_.record, Context::Settled);
            !f.empty())
            fail("initial map: " + f);
    }

    // Plays gestures until `events` editor events have been delivered or an invariant failed.
    void play(int events)
    {
        // An empty failure text means that all is well so far; the first failure ends the run
        // after the current gesture.
        while (failure_.empty() && eventCount_ < events)
            gesture();
    }

    const std::string& failure() const { return failure_; }
    std::string recentEvents() const
    {
        std::string s;
        for (const std::string& line : log_)
            s += "  " + line + "\n";
        return s;
    }
    int eventCount() const { return eventCount_; }
    // How much of the editor a run reached, so that a weak generator shows.
    struct Stats {
        long linksMade = 0, sitesDeleted = 0, linksDeleted = 0, selections = 0, moves = 0,
             drops = 0, nodeDialogs = 0, linkEditors = 0, messages = 0, drawingEvents = 0,
             menus = 0, pastes = 0, nudges = 0, areaSelections = 0;
    } stats;

    // Host callbacks.
    void check(Context ctx, const std::string& where)
    {
        // Once something has failed the state is known to be off, and later complaints would only
        // be consequences.
        if (!failure_.empty())
            return;
        // After the first paste the rule that a link end needs an address is waived for the rest
        // of the run, because pasted nodes keep their links but not their addresses.
        if (std::string f = checkInvariants(doc_, ed_.state(), host_.record, ctx, pastedOnce_);
            !f.empty())
            fail(where + ": " + f);
    }
    void nodeDialog(int site, int slot);
    void linkEditor(int link);
    void message(const std::string& text);
    bool question(const std::string& text);
    void contextMenu(ContextMenu menu, float x, float y);
    void repainted()
    {
        // A repaint brings no context of its own, so it is told from the mode: the link editor is
        // the one dialog that keeps a mode for itself.
        check(st().mapMode == MapMode::EditingLink ? Context::LinkEditor : Context::Settled,
              "repaint");
    }

private:
    // The order of these members matters: the editor is created last, from the document and the
    // host, and destroyed first.
    Document doc_;
    Rng rng_;
    FakeHost host_;
    MapEditor ed_;
    std::deque<std::string> log_;
    std::string failure_;
    int eventCount_ = 0;
    // Counted up before use, so the first address is 31101, and no two calls within a run give the
    // same one.
    int addressSerial_ = 100;

    // Gives write access to the document's model, which the fixture needs to build the starting
    // map and to clear the changed mark.
    NetworkModel& m() { return fixtureModel(doc_); }
    Drawing& d() { return fixtureDrawing(doc_); }
    EditorState& st() { return ed_.state(); }
    // A clock of the test's own that only nudges move forward, so merging by time does not depend
    // on how fast the machine is.
    std::int64_t clockMs_ = 0;
    // Far enough back that the very first nudge can never count as being within a second of an
    // earlier one.
    std::int64_t lastNudgeAtMs_ = -100000;
    // Compared with the running event number to see whether anything was delivered since the last
    // nudge.
    int lastNudgeEvent_ = -1;  // the event the last nudge was
    std::string clipboard_;
    // Set just before a paste is tried and never cleared, since the nodes it brings may stay
    // without addresses to the end.
    bool pastedOnce_ = false;

    void fail(const std::string& f)
    {
        // Keeps the first failure and drops later ones, so the report names the event where things
        // went wrong.
        if (failure_.empty())
            failure_ = "after event " + std::to_string(eventCount_) + ": " + f;
    }
    void note(const std::string& line)
    {
        log_.push_back("#" + std::to_string(eventCount_) + " " + line);
        // Sixty lines hold the recent history for the failure report without printing a whole run.
        if (log_.size() > 60)
            log_.pop_front();
    }

    std::string newAddress() { return std::to_string(31000 + ++addressSerial_); }

    void giveSwitch(int site, int slot)
    {
        SwitchSlot& w = m().sites[site].switches[slot];
        w.callsign = "N" + std::to_string(site) + "X" + std::to_string(slot);
        w.address = newAddress();
    }

    // A few nodes of every kind, some switch slots with addresses, and some links stored
    // directly in the model and drawn by showMap, as after opening a map file.
    void buildMap()
    {
        // Every kind occurs at least once whatever the seed, and up to three more are drawn, so a
        // map starts with 9 to 12 nodes.
        std::vector<SiteKind> kinds = {SiteKind::SITE, SiteKind::SITE, SiteKind::SITE,
                                       SiteKind::MAP,  SiteKind::MAP,  SiteKind::USER,
                                       SiteKind::GHOST, SiteKind::TNC, SiteKind::DR200};
        for (int extra = rng_.uniform(0, 3); extra > 0; --extra)
            kinds.push_back(static_cast<SiteKind>(rng_.uniform(0, kSiteKindCount - 1)));
        // The shuffle needs a standard generator, so one is seeded from a draw of this run's
        // generator, which keeps the order tied to the seed.
        std::shuffle(kinds.begin(), kinds.end(), std::mt19937(rng_.uniform(0, 1 << 30)));
        int cell = 0;
        for (SiteKind kind : kinds) {
            // A grid with jitter; now and then a node lands on its neighbour's cell and overlaps.
            const int c = rng_.chance(0.1) ? std::max(0, cell - 1) : cell;
            ++cell;
            // Four columns 3400 apart and rows 3000 apart: cell 5 is column 1 of row 1, so its
            // node starts at x 4000 to 5200 and y 3600 to 4600. Twelve nodes fill three rows and
            // end by x 12000 and y 7600, within the 15000 by 10000 area the gestures use.
            const float x = 600 + (c % 4) * 3400 + rng_.real(0, 1200);
            const float y = 600 + (c / 4) * 3000 + rng_.real(0, 1000);
            const AddResult r = addSite(m(), kind, std::round(x), std::round(y));
            const int i = r.index;
            switch (kind) {
            case SiteKind::SITE:
            case SiteKind::MAP:
                // The first SITE keeps its slots empty: a switch site with no switch yet.
                if (!(kind == SiteKind::SITE && i == firstOfKind(SiteKind::SITE)))
                    for (int s = 1; s <= kSlotsPerSite; ++s)
                        if (rng_.chance(0.45))
                            giveSwitch(i, s);
                break;
            case SiteKind::TNC:
            case SiteKind::DR200:
                // A single node has its one switch at both slots 1 and 3, same callsign and
                // address, so links can start on either side of it. One time in five it gets none.
                if (rng_.chance(0.8)) {
                    giveSwitch(i, 1);
                    m().sites[i].switches[3] = m().sites[i].switches[1];
                }
                // A further switch at slots 4 to 8 can only receive links on these kinds, which
                // gives the rule for starting slots something to refuse.
                if (rng_.chance(0.4))
                    giveSwitch(i, rng_.uniform(4, 8));
                break;
            default: break;
            }
        }
        // Some links made by the same rules the canvas applies.
        for (int tries = rng_.uniform(0, 14); tries > 0; --tries) {
            // A draw that breaks a rule is passed over, not repeated, so up to 14 tries may well
            // leave only a few links or none.
            const int a = rng_.uniform(1, m().siteCount), b = rng_.uniform(1, m().siteCount);
            const int sa = rng_.uniform(1, 8), sb = rng_.uniform(1, 8);
            if (a == b || !slotMayStart(m(), a, sa) || !slotMayEnd(m(), b, sb) ||
                (!isSwitchBearing(m().sites[a].kind) && !isSwitchBearing(m().sites[b].kind)))
                continue;
            bool dup = false;
            for (int k = 1; k <= m().linkCount; ++k) {
                const Link& l = m().links[k];
                // The same two ends count as a duplicate in either direction, as in the check.
                dup = dup || (l.fromSite == a && l.fromSlot == sa && l.toSite == b && l.toSlot == sb) ||
                      (l.fromSite == b && l.fromSlot == sb && l.toSite == a && l.toSlot == sa);
            }
            if (dup)
                continue;
            // The count goes up first because the link table is numbered from 1.
            const int n = ++m().linkCount;
            m().links[n] = Link{static_cast<std::int16_t>(a), static_cast<std::int16_t>(sa),
                                static_cast<std::int16_t>(b), static_cast<std::int16_t>(sb),
                                static_cast<float>(rng_.uniform(1, 4)),
                                rng_.chance(0.3) ? "RELAY" : ""};
        }
        showMap(m(), d());
        // Clears the history so that the steps counted later come from gestures and not from
        // setting up the map.
        doc_.resetHistory();
    }

    int firstOfKind(SiteKind kind)
    {
        // Gives the lowest index of that kind, or 0 if there is none. While the map is being built
        // the new node is already in the table, so the first SITE finds itself and is left without
        // switches.
        for (int i = 1; i <= m().siteCount; ++i)
            if (m().sites[i].kind == kind)
                return i;
        return 0;
    }

    // --- points ----------------------------------------------------------------------------

    int randomSite() { return m().siteCount ? rng_.uniform(1, m().siteCount) : 0; }

    std::pair<float, float> pointInIcon(int i)
    {
        const IconElement& e = d().icons[i];
        const Site& s = m().sites[i];
        // Six equal outcomes: two for slots, one for the centre, one for borders and two for any
        // place in the icon. Slots are weighted up because links begin and end there.
        switch (rng_.uniform(0, 5)) {
        case 0:
        case 1: {
            // A slot's centre, preferring slots that hold a switch.
            std::vector<int> candidates;
            for (int k = 1; k <= kSlotsPerSite; ++k)
                if (!s.switches[k].address.empty() ||
                    (s.kind == SiteKind::USER && k % 2 == 1) ||
                    (s.kind == SiteKind::GHOST && k == 6))
                    candidates.push_back(k);
            // Three times in four a slot that can take a link; otherwise any number from 0 to 8,
            // so that empty slots get their share of presses. An empty candidate list always takes
            // the second way.
            const int slot = !candidates.empty() && rng_.chance(0.75)
                                 ? candidates[rng_.uniform(0, static_cast<int>(candidates.size()) - 1)]
                                 : rng_.uniform(0, 8);
            return {e.left + slotOffsetX(m(), i, slot), e.top + slotOffsetY(m(), i, slot)};
        }
        case 2: return {e.left + e.width / 2, e.top + e.height / 2};
        case 3: {
            // On the grid lines and the edges of the icon.
            const float fx[] = {0, e.width / 3, 2 * e.width / 3, e.width - 0.5f};
            const float fy[] = {0, e.height / 3, 2 * e.height / 3, e.height - 0.5f};
            return {e.left + fx[rng_.uniform(0, 3)], e.top + fy[rng_.uniform(0, 3)]};
        }
        default:
            // Whole units, as the canvas delivers them.
            return {std::floor(e.left + rng_.real(0, e.width)),
                    std::floor(e.top + rng_.real(0, e.height))};
        }
    }

    std::pair<float, float> pointInLabel(int j)
    {
        const LabelElement& e = d().labels[j];
        return {e.left + rng_.real(0, e.width), e.top + rng_.real(0, e.height)};
    }

    std::pair<float, float> boardPoint()
    {
        if (rng_.chance(0.05))  // off the board, as a drag past the window's edge reports
            return {rng_.real(-800, 15800), rng_.real(-800, 10800)};
        return {std::floor(rng_.real(0, 15000)), std::floor(rng_.real(0, 10000))};
    }

    std::pair<float, float> pointNearLine()
    {
        // Needs at least one link, as uniform(1, 0) would have no valid range; the caller asks for
        // a point here only when there is one.
        const int k = rng_.uniform(1, m().linkCount);
        const LineElement& l = d().lines[k];
        // Picks a place along the line, 0 at one end and 1 at the other. The scatter of up to 60
        // units each way then gives near misses as well as hits.
        const float t = rng_.real(0, 1);
        return {l.x1 + t * (l.x2 - l.x1) + rng_.real(-60, 60),
                l.y1 + t * (l.y2 - l.y1) + rng_.real(-60, 60)};
    }

    // Usually the element really under the point; now and then the intended one regardless.
    MapTarget targetFor(MapTarget intended, float x, float y)
    {
        // In the tenth case the target and the point may contradict each other, as when the map
        // has changed under a pointer that has not moved.
        return rng_.chance(0.9) ? targetAt(d(), x, y) : intended;
    }

    MouseButton randomButton()
    {
        // Out of twenty, 13 are left, 6 are right and 1 is another button.
        const int r = rng_.uniform(0, 19);
        return r < 13 ? MouseButton::Left : r < 19 ? MouseButton::Right : MouseButton::Other;
    }

    // --- events ----------------------------------------------------------------------------

    // Delivers one event and checks the invariants after it. Every change to the network must
    // mark the map as changed, except where `marksChanges` is false (Reduce Map, which leaves
    // the map unchanged by design).
    template <class F>
    void deliver(const std::string& what, F&& call, bool marksChanges = true)
    {
        // Nothing is delivered after a failure, so the log ends at the events that led to it even
        // though the gesture in progress still runs through.
        if (!failure_.empty())
            return;
        ++eventCount_;
        // The mode shown is the one before the event, which is what decides how the editor takes
        // it.
        note(what + "  [" + modeName(st().mapMode) + "]");
        m().mapDirty = 0;  // as if just saved, so that every change must mark the map again
        const std::string before = networkFingerprint(m());
        const int linksBefore = m().linkCount;
        const MapMode modeBefore = st().mapMode;
        // Dialogs, questions and menus are answered inside this call, so their changes to the
        // model and their own checks fall under the same event.
        call();
        // The mode before the event separates links finished by drawing from links that a paste
        // brought in.
        if (m().linkCount > linksBefore && modeBefore == MapMode::DrawingLink)
            ++stats.linksMade;
        if (st().mapMode == MapMode::LinkSelected && modeBefore != MapMode::LinkSelected)
            ++stats.selections;
        if (modeBefore == MapMode::MovePending && st().mapMode == MapMode::Idle)
            ++stats.moves;
        if ((modeBefore == MapMode::DraggingSite || modeBefore == MapMode::DraggingLabel) &&
            st().mapMode == MapMode::Idle)
            ++stats.drops;
        if (st().mapMode == MapMode::DrawingLink)
            ++stats.drawingEvents;
        // By now every dialog has closed again, so the state must be that of a map at rest or in
        // the middle of a gesture.
        check(Context::Settled, what);
        // The reverse is not a failure: an event may mark the map as changed although the
        // fingerprint is the same.
        if (marksChanges && failure_.empty() && m().mapDirty == 0 &&
            networkFingerprint(m()) != before)
            fail(what + ": the network changed but the map is not marked as changed");
    }

    static std::string at(float x, float y)
    {
        std::ostringstream o;
        o << "(" << x << ", " << y << ")";
        return o.str();
    }

    void press(MapTarget t, MouseButton b, float x, float y, bool toggle = false)
    {
        deliver(std::string(toggle ? "Ctrl+" : "") + "press " + targetName(t) + " " +
                    buttonName(b) + " " + at(x, y),
                [&] { ed_.press(t, b, x, y, KeyModifiers{toggle}); });
    }
    void release(MapTarget t, MouseButton b, float x, float y)
    {
        deliver("release " + targetName(t) + " " + buttonName(b) + " " + at(x, y),
                [&] { ed_.release(t, b, x, y); });
    }
    void move(MapTarget t, float x, float y)
    {
        deliver("move " + targetName(t) + " " + at(x, y), [&] { ed_.move(t, x, y); });
    }
    void click(MouseButton b, float x, float y)
    {
        deliver(std::string("background click ") + buttonName(b) + " " + at(x, y),
                [&] { ed_.backgroundClick(b, x, y); });
    }
    void doubleClick(MapTarget t, MouseButton b, float x, float y)
    {
        deliver("double-click " + targetName(t) + " " + buttonName(b) + " " + at(x, y),
                [&] { ed_.doubleClick(t, b, x, y); });
    }

    // Press on `t`, a few moves and the release, all delivered to `t` as the canvas captures
    // them; a release over the background after a press there is also a click.
    void pressMoveRelease(MapTarget t, MouseButton b, float x, float y, int moves,
                          std::pair<float, float> releaseAt)
    {
        press(t, b, x, y);
        for (int k = 0; k < moves; ++k) {
            const auto [mx, my] = boardPoint();
            move(t, mx, my);
        }
        const auto [rx, ry] = releaseAt;
        // The last move goes to the place of release, as a real mouse would report. Without moves
        // the release comes straight after the press, which makes a plain click.
        if (moves > 0)
            move(t, rx, ry);
        release(t, b, rx, ry);
        // What lies under the point is looked up afresh, since the press or release may have moved
        // or removed something there.
        if (t.type == MapTarget::Background && targetAt(d(), rx, ry).type == MapTarget::Background)
            click(b, rx, ry);
    }

    void gesture()
    {
        // A number from 0 to 999 compared with rising limits, so each branch's share is the
        // distance to the limit before it: below 260 is 26 percent, 260 to 339 is 8 percent.
        // Moving one limit also changes the share of the branch after it.
        const int r = rng_.uniform(0, 999);
        const int sc = m().siteCount;
        // Most branches pick a node first, which is impossible on an empty map.
        if (sc == 0) {  // every node deleted: background events until one is added
            if (rng_.chance(0.5))
                addNodeCommand();
            else
                randomEvent();
            return;
        }
        // Without this a pending move would mostly be overtaken by some unrelated gesture, and its
        // completion would be tested rarely. One time in ten the place picked is within 300 units
        // of the top left corner, where the border comes into play.
        if (st().mapMode == MapMode::MovePending && rng_.chance(0.4)) {
            // The user who double-clicked mostly goes on to pick the new place.
            const auto [x, y] = rng_.chance(0.1) ? std::pair<float, float>{rng_.real(0, 300),
                                                                          rng_.real(0, 300)}
                                                 : boardPoint();
            pressMoveRelease(MapTarget::background(), randomButton(), x, y, 0, {x, y});
            return;
        }
        if (r < 260) {  // click on a slot or the centre of an icon
            const int i = randomSite();
            const auto [x, y] = pointInIcon(i);
            const MapTarget t = targetFor(MapTarget::icon(i), x, y);
            if (rng_.chance(0.5))
                move(targetAt(d(), x, y), x, y);  // hover on the way there
            // Overall the left button comes up even more often than 85 percent, because the
            // remaining draws favour it too.
            pressMoveRelease(t, rng_.chance(0.85) ? MouseButton::Left : randomButton(), x, y, 0,
                             {x, y});
        } else if (r < 340) {  // drag an icon by its centre (or whatever is pressed)
            // The press is up to 50 units off the centre, so a drag does not always start at the
            // very same point of the icon.
            const int i = randomSite();
            const IconElement& e = d().icons[i];
            const float x = e.left + e.width / 2 + rng_.real(-50, 50);
            const float y = e.top + e.height / 2 + rng_.real(-50, 50);
            const MapTarget t = targetFor(MapTarget::icon(i), x, y);
            std::pair<float, float> to = boardPoint();
            if (rng_.chance(0.15))  // close to the top or left edge
                to = {rng_.real(200, 500), rng_.real(200, 500)};
            pressMoveRelease(t, MouseButton::Left, x, y, rng_.uniform(0, 3), to);
        } else if (r < 400) {  // double-click an icon
            const int i = randomSite();
            const auto [x, y] = pointInIcon(i);
            const MapTarget t = targetFor(MapTarget::icon(i), x, y);
            const MouseButton b = rng_.chance(0.9) ? MouseButton::Left : randomButton();
            // The order in which a double-click arrives: the first click complete, then the
            // double-click in place of the second press, then its release. The first click may
            // already have opened a link or changed the selection.
            press(t, b, x, y);
            release(t, b, x, y);
            if (t.type == MapTarget::Background)
                click(b, x, y);
            doubleClick(t, b, x, y);
            release(t, b, x, y);
        } else if (r < 460) {  // drag a label
            const int j = randomSite();
            const auto [x, y] = pointInLabel(j);
            const MapTarget t = targetFor(MapTarget::label(j), x, y);
            // One time in seven or so the drop aims at the left border: x minus the label's left
            // edge is where in the label it was grabbed, so the label's edge would land within 100
            // units of 0.
            std::pair<float, float> to = boardPoint();
            if (rng_.chance(0.15))
                to = {x - d().labels[j].left + rng_.real(-100, 100), rng_.real(0, 10000)};
            pressMoveRelease(t, rng_.chance(0.9) ? MouseButton::Left : randomButton(), x, y,
                             rng_.uniform(0, 3), to);
        } else if (r < 540) {  // click on the background, maybe on a line
            // The link count is tested before a point near a line is asked for, so a map without
            // links falls back to any point of the board.
            std::pair<float, float> p = m().linkCount > 0 && rng_.chance(0.6) ? pointNearLine()
                                                                               : boardPoint();
            const MapTarget t = targetFor(MapTarget::background(), p.first, p.second);
            pressMoveRelease(t, randomButton(), p.first, p.second, rng_.chance(0.3) ? 1 : 0, p);
        } else if (r < 620) {  // hover
            for (int k = rng_.uniform(1, 4); k > 0; --k) {
                std::pair<float, float> p = boardPoint();
                if (sc > 0 && rng_.chance(0.7))
                    p = pointInIcon(randomSite());
                move(targetAt(d(), p.first, p.second), p.first, p.second);
            }
        } else if (r < 680) {
            deleteLinkCommand();
        } else if (r < 700) {
            // Nodes are added only below 16, so the map stays small enough for gestures to meet
            // the same nodes again.
            if (sc < 16)
                addNodeCommand();
        } else if (r < 720) {
            deliver("timer tick", [&] { ed_.animateGhosts([&] { return rng_.unit(); }); });
        } else if (r < 724) {
            reduceMapCommand();
        } else if (r < 750) {  // two buttons at once on one element
            const int i = randomSite();
            const auto [x, y] = rng_.chance(0.7) ? pointInIcon(i) : pointInLabel(i);
            const MapTarget t = targetAt(d(), x, y);
            const MouseButton first = randomButton();
            // Chosen so that it always differs from the first, also when that was neither left nor
            // right.
            const MouseButton second = first == MouseButton::Left ? MouseButton::Right : MouseButton::Left;
            press(t, first, x, y);
            press(t, second, x, y);
            // Both orders of letting go are played, because the editor must not be left in a drag
            // by the release of the other button.
            if (rng_.chance(0.5)) {
                release(t, second, x, y);
                release(t, first, x, y);
            } else {
                release(t, first, x, y);
                release(t, second, x, y);
            }
        } else if (r < 850) {  // a link from slot to slot, the common case made likely
            // The two nodes may turn out to be the same, which tries a link from a node to itself.
            const int a = randomSite(), b = randomSite();
            const auto [x1, y1] = pointInIcon(a);
            const auto [x2, y2] = pointInIcon(b);
            // A click that starts the line if the slot allows it. The pointer then crosses the map
            // and the second click tries to finish the link, with what lies under the point looked
            // up at each step.
            pressMoveRelease(targetAt(d(), x1, y1), MouseButton::Left, x1, y1, 0, {x1, y1});
            move(MapTarget::background(), (x1 + x2) / 2, (y1 + y2) / 2);
            move(targetAt(d(), x2, y2), x2, y2);
            pressMoveRelease(targetAt(d(), x2, y2),
                             rng_.chance(0.9) ? MouseButton::Left : MouseButton::Right, x2, y2, 0,
                             {x2, y2});
        } else if (r < 870) {
            buildCommand();
        } else if (r < 900) {  // a rubber band from the empty map
            const auto [x, y] = boardPoint();
            // A band can start only on empty map; otherwise the gesture is dropped without
            // delivering an event.
            if (targetAt(d(), x, y).type != MapTarget::Background)
                return;
            const auto to = rng_.chance(0.7) ? std::pair<float, float>{x + rng_.real(-6000, 6000),
                                                                       y + rng_.real(-5000, 5000)}
                                             : boardPoint();
            const MapMode before = st().mapMode;
            pressMoveRelease(MapTarget::background(), MouseButton::Left, x, y, rng_.uniform(0, 2),
                             to);
            // The mode from before the gesture is needed, since a selection that was already there
            // during some other mode says nothing about the band.
            if (before == MapMode::Idle && !st().selection.empty())
                ++stats.areaSelections;
        } else if (r < 925) {  // Ctrl+click on a node's centre
            const int i = randomSite();
            const IconElement& e = d().icons[i];
            const float x = e.left + e.width / 2, y = e.top + e.height / 2;
            // The target is drawn separately for press and release, so now and then the two go to
            // different elements.
            press(targetFor(MapTarget::icon(i), x, y), MouseButton::Left, x, y, true);
            release(targetFor(MapTarget::icon(i), x, y), MouseButton::Left, x, y);
        } else if (r < 950) {  // arrow keys, some within a second of each other
            const int steps = rng_.chance(0.2) ? 10 : 1;
            const int dir = rng_.uniform(0, 3);
            // The gap is 50 to 900 ms in most cases and at least 1001 ms in the others, so it is
            // always clearly on one side of the one-second limit.
            clockMs_ += rng_.chance(0.7) ? rng_.uniform(50, 900) : rng_.uniform(1001, 5000);
            const std::size_t undoBefore = doc_.history().undoSteps();
            // Presses count only while something is selected and nothing else is going on.
            const bool counts = st().mapMode == MapMode::Idle && !st().selection.empty();
            // True only when this nudge has to join the step before: that step is a nudge with
            // nothing undone after it, the press has an effect, at most 1000 ms have passed and no
            // event came between.
            const bool merging = doc_.undoName() == "Nudge selection" && !doc_.canRedo() &&
                                 counts && clockMs_ - lastNudgeAtMs_ <= 1000 &&
                                 eventCount_ == lastNudgeEvent_;
            // Directions 0 to 3 are left, right, up and down; the unused axis gets 0.
            deliver("nudge " + std::to_string(dir) + " x" + std::to_string(steps), [&] {
                ed_.nudge(dir == 0   ? -steps
                          : dir == 1 ? steps
                                     : 0,
                          dir == 2   ? -steps
                          : dir == 3 ? steps
                                     : 0,
                          clockMs_);
            });
            ++stats.nudges;
            // A nudge may add one step at the most, and none at all when it had to merge.
            if (doc_.history().undoSteps() > undoBefore + 1 ||
                (merging && doc_.history().undoSteps() > undoBefore))
                fail("a nudge within a second of the last made a step of its own");
            // A press that could have no effect does not extend the time in which the next one may
            // join.
            if (counts)
                lastNudgeAtMs_ = clockMs_;
            lastNudgeEvent_ = eventCount_;
        } else if (r < 965) {  // Edit > Copy
            deliver("Copy", [&] {
                const std::string text = ed_.copySelection();
                // Copying with nothing selected gives an empty text and leaves the earlier copy
                // available for a later paste.
                if (!text.empty())
                    clipboard_ = text;
            });
        } else if (r < 978) {  // Edit > Paste
            if (clipboard_.empty() || m().siteCount >= 16)
                return;
            const int before = m().siteCount;
            // Set before the event is delivered because the checks made during the paste already
            // meet nodes without addresses.
            pastedOnce_ = true;
            deliver("Paste", [&] {
                if (ed_.paste(clipboard_))
                    ++stats.pastes;
            });
            checkPasted(before);
        } else if (r < 985) {  // Edit > Select all, Delete selection
            if (rng_.chance(0.6))
                deliver("Select all", [&] { ed_.selectAll(); });
            else
                deliver("Delete selection", [&] { ed_.deleteSelection(); });
        } else if (r < 995) {  // a plain click on a node's centre changes nothing
            const int i = randomSite();
            const IconElement& e = d().icons[i];
            const float x = e.left + e.width / 2, y = e.top + e.height / 2;
            // Played only when nothing else is going on and the icon is really the topmost element
            // at its centre, otherwise the click would rightly do something else.
            if (st().mapMode != MapMode::Idle || targetAt(d(), x, y) != MapTarget::icon(i))
                return;
            // Each event starts as if just saved, so any change would mark the map again.
            const std::size_t steps = doc_.history().undoSteps();
            press(MapTarget::icon(i), MouseButton::Left, x, y);
            release(MapTarget::icon(i), MouseButton::Left, x, y);
            // The undo count spans press and release together, while the changed mark is cleared
            // at the start of each event and so speaks for the release.
            if (failure_.empty() &&
                (doc_.history().undoSteps() != steps || doc_.model.mapDirty != 0))
                fail("a click on a node's centre that moved nothing changed the map");
        } else {
            randomEvent();
        }
    }

    // The nodes a paste appended: unique names within eight characters, switches without
    // callsign and address, selected.
    void checkPasted(int before)
    {
        // An unchanged count means that the paste was refused, so there is nothing to look at.
        if (!failure_.empty() || m().siteCount == before)
            return;
        std::set<std::string> names;
        for (int i = 1; i <= m().siteCount; ++i) {
            std::string n = m().sites[i].name;
            // Names are compared in capitals, because two that differ only in case count as the
            // same.
            for (char& c : n)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Only pasted nodes have to be unique. Older ones may share a name, since the fake
            // node dialog hands out names at random; theirs are merely collected for the
            // comparison.
            if (i > before && (!names.insert(n).second || n.size() > 8))
                return fail("pasted node " + std::to_string(i) + " is named " + n);
            names.insert(n);
            for (int k = 1; i > before && k <= kSlotsPerSite; ++k)
                if (!m().sites[i].switches[k].address.empty() ||
                    !m().sites[i].switches[k].callsign.empty())
                    return fail("pasted node " + std::to_string(i) + " kept a switch's address");
        }
        // Size and first entry are enough: the general check has shown the selection to be
        // ascending and within the map, so a run of this length starting right after the old nodes
        // can only be the new ones.
        if (static_cast<int>(st().selection.size()) != m().siteCount - before ||
            st().selection.front() != before + 1)
            fail("the pasted nodes are not the selection");
    }

    // One event in an order no mouse produces.
    void randomEvent()
    {
        const int sc = m().siteCount;
        const int kind = rng_.uniform(0, 2);
        // With 5 nodes this gives 0 to 6, and neither 0 nor 6 names a node, so the editor has to
        // cope with a target that is not there.
        const int idx = rng_.uniform(0, sc + 1);  // including indices that do not exist
        const MapTarget t = kind == 0   ? MapTarget::background()
                            : kind == 1 ? MapTarget::icon(idx)
                                        : MapTarget::label(idx);
        std::pair<float, float> p = boardPoint();
        // The range test keeps the point helpers away from indices without an element; those
        // events get some point of the board instead.
        if (t.type == MapTarget::Icon && idx >= 1 && idx <= sc && rng_.chance(0.8))
            p = pointInIcon(idx);
        if (t.type == MapTarget::Label && idx >= 1 && idx <= sc && rng_.chance(0.8))
            p = pointInLabel(idx);
        const MouseButton b = randomButton();
        switch (rng_.uniform(0, 4)) {
        case 0: press(t, b, p.first, p.second); break;
        case 1: release(t, b, p.first, p.second); break;
        case 2: move(t, p.first, p.second); break;
        case 3: click(b, p.first, p.second); break;
        default: doubleClick(t, b, p.first, p.second); break;
        }
    }

    // --- the main window's commands ----------------------------------------------------------

    // Compile > "&Build .CNF files": the map is held in Building while the build runs, and the
    // window events processed meanwhile must change neither the network nor its drawing.
    void buildCommand()
    {
        if (st().mapMode != MapMode::Idle)
            return;
        note("build starts");
        // Set from outside as the window does, together with the flag that lets the check accept
        // this mode.
        st().mapMode = MapMode::Building;
        host_.record.buildRunning = true;
        const std::string network = networkFingerprint(m());
        const std::string drawing = drawingFingerprint(d());
        // The events are the disorderly kind, whose targets, buttons and order follow no gesture,
        // since a build must hold against whatever arrives.
        for (int k = rng_.uniform(1, 8); k > 0 && failure_.empty(); --k) {
            randomEvent();
            // The mode is looked at first: if an event had ended Building, a changed map would
            // only be the result of that.
            if (st().mapMode != MapMode::Building)
                fail(std::string("a build was interrupted: ") + modeName(st().mapMode));
            else if (networkFingerprint(m()) != network || drawingFingerprint(d()) != drawing)
                fail("an event during a build changed the map");
        }
        // Mode and flag go back together, or the next check would report one without the other.
        st().mapMode = MapMode::Idle;
        host_.record.buildRunning = false;
        note("build ends");
    }

    // Edit > "&Delete link": only while the item is enabled; what the main window does.
    void deleteLinkCommand()
    {
        if (!host_.record.deleteLinkEnabled)
            return;
        // The label is put together before the call, while currentLink still names the link to be
        // deleted.
        deliver("Delete link " + std::to_string(st().currentLink), [&] {
            const int r = doc_.deleteLink(st().currentLink);
            if (r == 1) {
                ++stats.linksDeleted;
                // The document knows nothing of the selection, so number, mode and menu state are
                // put right here. The check after this event would otherwise find a selected link
                // that is gone.
                st().currentLink = 0;
                st().mapMode = MapMode::Idle;
                host_.setDeleteLinkEnabled(false);
            } else {
                fail("Delete link found no link to delete");
            }
        });
    }

    void addNodeCommand()
    {
        if (st().mapMode != MapMode::Idle)
            return;
        const SiteKind kind = static_cast<SiteKind>(rng_.uniform(0, kSiteKindCount - 1));
        // Always the same place, so nodes added one after another lie on top of each other until
        // something moves them, which also tests overlapping targets.
        deliver(std::string("add node of kind ") + std::to_string(int(kind)),
                [&] { doc_.addNode(kind, 150, 500); });
    }

    void reduceMapCommand()
    {
        deliver(
            "Reduce Map",
            [&] {
                // A selected link is let go first, which brings the editor to Idle; during any
                // other gesture the command then does nothing.
                if (st().mapMode == MapMode::LinkSelected)
                    ed_.reset();
                if (st().mapMode != MapMode::Idle)
                    return;
                // Whatever the reduction writes goes to the test's temporary directory. A refusal
                // counts as a failure here, as the small maps of this run must always reduce.
                const ReduceResult r = doc_.reduceMap(::testing::TempDir());
                if (!r.ok) {
                    fail("Reduce Map: " + r.message);
                    return;
                }
                // The canvas lets go of any gesture once the map is replaced.
                ed_.reset();
            },
            false);
    }

    friend class FakeHost;
};

// These stand outside the class because they call into the player, which is complete only from
// here on.
void FakeHost::openNodeDialog(int site, int slot) { player_.nodeDialog(site, slot); }
void FakeHost::openLinkEditor(int link) { player_.linkEditor(link); }
bool FakeHost::askYesNo(const std::string& text) { return player_.question(text); }
void FakeHost::openContextMenu(ContextMenu menu, float x, float y)
{
    player_.contextMenu(menu, x, y);
}
void FakeHost::showMessage(const std::string& text, MessageIcon) { player_.message(text); }
void FakeHost::repaint() { player_.repainted(); }

void GesturePlayer::nodeDialog(int site, int slot)
{
    ++stats.nodeDialogs;
    // Checked before the dialog does anything, so the state seen is exactly the one in which the
    // editor opened it.
    check(Context::NodeDialog, "node dialog opened");
    if (!failure_.empty())
        return;
    if (site != st().currentSite || slot != st().currentSlot)
        fail("node dialog opened for " + std::to_string(site) + "/" + std::to_string(slot) +
             ", the editor names " + std::to_string(st().currentSite) + "/" +
             std::to_string(st().currentSlot));
    // What the real dialogs do, through the document's operations.
    Site s = m().sites[site];
    const int choice = rng_.uniform(0, 99);
    // Fills in the copy of the site only; nothing reaches the model until that copy is committed.
    const auto withSwitch = [&](int k) {
        s.switches[k].callsign = "N" + std::to_string(site) + "X" + std::to_string(k);
        s.switches[k].address = newAddress();
    };
    // For one slot, a quarter of the dialogs save an address, a quarter remove the switch and half
    // are closed without a change.
    if ((s.kind == SiteKind::SITE || s.kind == SiteKind::MAP) && slot != 0) {
        // The switch or map-switch dialog.
        if (choice < 25) {  // Save with an address
            withSwitch(slot);
            doc_.commitSite(site, s, "Edit switch");
            note("  dialog: switch " + std::to_string(site) + "/" + std::to_string(slot) +
                 " saved with an address");
        } else if (choice < 50) {  // Delete, or Save with the address emptied
            // Removing a switch takes its links along, so the difference in the count gives the
            // number deleted.
            const int before = m().linkCount;
            doc_.removeSwitch(site, slot);
            stats.linksDeleted += before - m().linkCount;
            note("  dialog: switch " + std::to_string(site) + "/" + std::to_string(slot) +
                 " removed");
        }
        return;
    }
    // For the whole node, a fifth delete it. A single node is saved with an address in the next
    // fifth and renamed in a tenth; other kinds get both shares as renames, 20 to 49. The rest
    // closes the dialog.
    if (choice < 20) {  // Delete (or a single TNC saved without an address)
        const int before = m().linkCount;
        doc_.deleteSite(site);
        ++stats.sitesDeleted;
        stats.linksDeleted += before - m().linkCount;
        note("  dialog: site " + std::to_string(site) + " deleted");
    } else if (choice < 40 && isSingleNode(s.kind)) {  // the single-TNC dialog saved
        // Slot 3 repeats slot 1 because a single node has one switch reached from two sides. The
        // address is new each time, even if there was one already.
        withSwitch(1);
        s.switches[3].callsign = s.switches[1].callsign;
        s.switches[3].address = s.switches[1].address;
        doc_.commitSite(site, s, "Edit single TNC");
        note("  dialog: single node " + std::to_string(site) + " saved with an address");
    } else if (choice < 50) {  // Save with a new name
        // Drawn from a thousand names, so the same name can turn up on two nodes.
        s.name = "N" + std::to_string(rng_.uniform(0, 999));
        doc_.commitSite(site, s, "Edit site");
    }
}

void GesturePlayer::linkEditor(int k)
{
    ++stats.linkEditors;
    check(Context::LinkEditor, "link editor opened");
    if (!failure_.empty())
        return;
    if (k != st().currentLink)
        fail("link editor opened for link " + std::to_string(k) + ", the editor names " +
             std::to_string(st().currentLink));
    const int choice = rng_.uniform(0, 99);
    // Four in ten cancel. Of the saves, one half sets a digipeater and the other clears it, so the
    // line's colour has to change both ways.
    if (choice >= 60)
        return;  // Cancel
    // Save: the Q factor and digipeater as typed, the line recoloured from its width.
    doc_.editLink(k, static_cast<float>(rng_.uniform(1, 9)), choice < 30 ? "RELAY" : "");
    note("  link editor: " + describeLink(m(), k) + " saved");
}

bool GesturePlayer::question(const std::string& text)
{
    // The message box comes up over the map, which may be painted meanwhile, so the state must
    // already be consistent when the question is asked.
    check(Context::Settled, "question \"" + text + "\"");
    const bool yes = rng_.chance(0.7);
    note("  question: " + text + (yes ? " Yes" : " No"));
    return yes;
}

void GesturePlayer::contextMenu(ContextMenu menu, float x, float y)
{
    // The menu too is opened inside an event, and whatever is chosen below runs before that event
    // has ended.
    check(Context::Settled, "context menu");
    if (!failure_.empty())
        return;
    ++stats.menus;
    // One draw from 0 to 9 decides. On the empty map 0 to 2 add a node, 3 and 4 paste, 5 and 6
    // select all and the rest closes the menu. If the map is full or nothing has been copied, the
    // lower numbers fall through to select all.
    const int choice = rng_.uniform(0, 9);
    if (menu == ContextMenu::EmptyMap) {
        if (choice < 3 && m().siteCount < 16) {
            const SiteKind kind = static_cast<SiteKind>(rng_.uniform(0, kSiteKindCount - 1));
            note("  menu: add node of kind " + std::to_string(int(kind)) + " here");
            ed_.addNodeAt(kind, x, y);
        } else if (choice < 5 && !clipboard_.empty() && m().siteCount < 16) {
            note("  menu: paste here");
            // As for the paste command, the relaxed check must be in force before the paste
            // begins.
            pastedOnce_ = true;
            if (ed_.paste(clipboard_, std::make_pair(x, y)))
                ++stats.pastes;
        } else if (choice < 7) {
            note("  menu: select all");
            ed_.selectAll();
        }
        return;
    }
    // The menu of a node: three in ten copy, two delete, three align and two close it. The
    // selection these act on is the one the editor holds when it opens the menu.
    if (choice < 3) {
        note("  menu: copy");
        clipboard_ = ed_.copySelection();
    } else if (choice < 5) {
        note("  menu: delete selection");
        ed_.deleteSelection();
    } else if (choice < 8) {
        note("  menu: align");
        // Draws one of eight arrangements, six alignments and two distributions, whatever the
        // number of nodes selected; too few for it must simply do no harm to the agreement of
        // model and drawing.
        ed_.align(static_cast<Alignment>(rng_.uniform(0, 7)));
    }
}

void GesturePlayer::message(const std::string& text)
{
    ++stats.messages;
    check(Context::Settled, "message \"" + text + "\"");
    // A list of the messages gestures can rightly cause. The last test matches only the beginning,
    // as the rest of that text varies. A new message in the editor has to be added here or the run
    // fails.
    if (text != kDuplicateLinkMessage && text != kSiteOutsideMessage &&
        text != kLabelOutsideMessage && text != linkTableFullMessage() &&
        text.rfind("The map holds ", 0) != 0)
        fail("unexpected message \"" + text + "\"");
    note("  message: " + text);
}

std::vector<unsigned> seedsToPlay()
{
    // An empty variable counts as not set. Text that is no number is read as 0 and plays seed 0.
    if (const char* env = std::getenv(kSeedVariable); env && *env)
        return {static_cast<unsigned>(std::strtoul(env, nullptr, 10))};
    std::vector<unsigned> seeds;
    for (unsigned s = 1; s <= kDefaultSeeds; ++s)
        seeds.push_back(s);
    return seeds;
}

TEST(MapEditorRandomGestures, DrawingAndModelNeverDisagree)
{
    int failures = 0;
    GesturePlayer::Stats total;
    long events = 0;
    for (const unsigned seed : seedsToPlay()) {
        // A new player for each seed, with its own map, history and clipboard, so a seed fails in
        // the same way alone as in the full run.
        GesturePlayer player(seed);
        player.play(kEventsPerSeed);
        events += player.eventCount();
        const GesturePlayer::Stats& s = player.stats;
        // Totals are added up for failed seeds too, since this stands before the look at the
        // failure.
        total.linksMade += s.linksMade;
        total.sitesDeleted += s.sitesDeleted;
        total.linksDeleted += s.linksDeleted;
        total.selections += s.selections;
        total.moves += s.moves;
        total.drops += s.drops;
        total.nodeDialogs += s.nodeDialogs;
        total.linkEditors += s.linkEditors;
        total.messages += s.messages;
        total.drawingEvents += s.drawingEvents;
        total.menus += s.menus;
        total.pastes += s.pastes;
        total.nudges += s.nudges;
        total.areaSelections += s.areaSelections;
        if (!player.failure().empty()) {
            // Records the failure without leaving the test, so the remaining seeds still run and
            // can show whether others fail as well.
            ADD_FAILURE() << "seed " << seed << " " << player.failure()
                          << "\nreplay with " << kSeedVariable << "=" << seed
                          << "\nlast events:\n" << player.recentEvents();
            // Three failing seeds are enough to see a pattern; further ones would mostly repeat it
            // at length.
            if (++failures >= 3)
                break;
        }
    }
    // Printed on success too: a total that drops to 0 shows that the gestures no longer reach that
    // part of the editor, which no check would report.
    std::cout << "[          ] " << events << " events; links made " << total.linksMade
              << ", deleted " << total.linksDeleted << "; sites deleted " << total.sitesDeleted
              << "; selections " << total.selections << "; double-click moves " << total.moves
              << "; drops " << total.drops << "; node dialogs " << total.nodeDialogs
              << "; link editors " << total.linkEditors << "; messages " << total.messages
              << "; events while drawing " << total.drawingEvents << "; menus " << total.menus
              << "; pastes " << total.pastes << "; nudges " << total.nudges << "; area selections "
              << total.areaSelections << "\n";
}

}  // namespace

namespace {

// Found by the gesture run (Reduce Map with a link selected): a reset must not leave the
// selected line blue or the half-drawn line on a map that is kept, as after a failed reduction.
struct QuietHost : MapEditorHost {
    // Filled by the three notifications below, so that the general check can be used here without
    // a player.
    HostRecord record;
    void openNodeDialog(int, int) override {}
    void openLinkEditor(int) override {}
    void showMessage(const std::string&, MessageIcon) override {}
    bool askYesNo(const std::string&) override { return false; }
    void openContextMenu(ContextMenu, float, float) override {}
    void selectionChanged(int count) override { record.selectionCount = count; }
    void beep() override {}
    void setPointerShape(PointerShape shape) override { record.pointer = shape; }
    void setDeleteLinkEnabled(bool enabled) override { record.deleteLinkEnabled = enabled; }
    void repaint() override {}
};

// Takes the editor into two unfinished states, a selected link and a line being drawn, resets it
// each time and runs the general check on a map that stays as it was.
TEST(MapEditorReset, LetsGoOfASelectedOrHalfDrawnLineAndKeepsTheDrawingTrue)
{
    Document doc;
    QuietHost host;
    MapEditor ed(doc, host);
    NetworkModel& m = fixtureModel(doc);
    for (float x : {1000.0f, 4000.0f}) {
        const int i = addSite(m, SiteKind::SITE, x, 1000).index;
        // Both sites get addresses at slots 4 and 8, 31014 and 31018 for the first, which the
        // check demands of every link end and which allows a new link to start at 2/4.
        for (int s : {4, 8}) {
            m.sites[i].switches[s].address = std::to_string(31000 + i * 10 + s);
        }
    }
    m.linkCount = 1;
    m.links[1] = Link{1, 4, 2, 8, 1, "RELAY"};
    // The link was written straight into the model, so the drawing has to be made from it before
    // the editor can find a line to select.
    showMap(m, fixtureDrawing(doc));
    // The sites stand at the same height, so a point halfway between them at the height of slot 4
    // lies on the link's line.
    const float y = anchorY(m, 1, 4);

    // A press on the empty map close to a line selects that link and does not begin a rubber band.
    ed.press(MapTarget::background(), MouseButton::Left, 2500, y);
    ASSERT_EQ(ed.state().mapMode, MapMode::LinkSelected);
    ASSERT_EQ(ed.state().lineColor(1, doc.drawing.lines[1].color), kLinkSelected);
    EXPECT_EQ(doc.drawing.lines[1].color, kLinkPurple) << "the map keeps the line's own colour";
    ed.reset();
    // Covers more than the colour: the record shows whether the host was also told that the link
    // can no longer be deleted.
    EXPECT_EQ(checkInvariants(doc, ed.state(), host.record, Context::Settled), "");
    EXPECT_EQ(ed.state().lineColor(1, doc.drawing.lines[1].color), kLinkPurple);

    // A release alone is enough to start a line at a slot with a switch. Slot 2/4 is taken because
    // the existing link ends at 2/8.
    ed.release(MapTarget::icon(2), MouseButton::Left, anchorX(m, 2, 4), anchorY(m, 2, 4));
    ASSERT_EQ(ed.state().mapMode, MapMode::DrawingLink);
    ASSERT_EQ(lineCount(doc.drawing), 1) << "the line being drawn is the editor's, not the map's";
    ed.reset();
    EXPECT_EQ(checkInvariants(doc, ed.state(), host.record, Context::Settled), "");
    // The count was 1 during the drawing as well, so the reset has to drop the half-drawn line
    // without touching the stored one.
    EXPECT_EQ(lineCount(doc.drawing), 1);
}

}  // namespace
