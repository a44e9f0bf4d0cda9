// Several nodes at once: the selection, group moves, nudges, align and distribute, delete and
// paste, each one undo step that undo takes back whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "editor/clipboard.h"
#include "editor/mapeditor.h"
#include "model/history.h"
#include "model/maintenance.h"
#include "support/documentfixture.h"
#include "support/mapbuilder.h"

using namespace kestrel;

namespace {

// Drives a map editor with made-up presses, moves, nudges and commands on a four-site map and
// compares the model, the drawing and the undo history with coordinates worked out beforehand. The
// fixture joins a document, a host that only records what it is told or asked, and the editor that
// works on both. A test sets a selection, acts through the editor and then reads the document,
// often against a state captured earlier. The host's answer has to be set before the action that
// asks, because the question is answered within that call. The last test checks the choice of free
// node names without any map.
struct QuietHost : MapEditorHost {
    std::vector<std::string> questions, messages;
    bool answer = true;
    int beeps = 0, selectionCount = 0;
    void openNodeDialog(int, int) override {}
    void openLinkEditor(int) override {}
    void showMessage(const std::string& text, MessageIcon) override { messages.push_back(text); }
    bool askYesNo(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    void openContextMenu(ContextMenu, float, float) override {}
    void beep() override { ++beeps; }
    void setPointerShape(PointerShape) override {}
    void setDeleteLinkEnabled(bool) override {}
    void selectionChanged(int count) override { selectionCount = count; }
    void repaint() override {}
};

constexpr auto L = MouseButton::Left;

// Four sites in a row (ALPHA at 1000, BRAVO at 4000, CHARLIE at 7000, a long-named one at
// 10000, all at y 2000 but BRAVO at 2600), each with switches in slots 4 and 8; links
// ALPHA-BRAVO (Q 2, digi RELAY), BRAVO-CHARLIE and CHARLIE-NORTHERN.
class GroupEditTest : public ::testing::Test {
protected:
    // The editor is given both the document and the host, so they stand before it: members are
    // built in this order and destroyed in reverse.
    Document doc;
    QuietHost host;
    MapEditor ed{doc, host};

    // Builds a fresh model and hands it over whole, so a further call puts the four sites back at
    // their starting places. The table of group actions relies on this between its cases.
    void SetUp() override
    {
        kestrel::testing::MapBuilder b;
        const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "NORTHERN"};
        for (int k = 0; k < 4; ++k) {
            const int s = b.site(SiteKind::SITE, names[k]);
            b[s].x = 1000.0f + 3000 * k;
            b[s].y = k == 1 ? 2600 : 2000;
            // Addresses follow the site number, 31014 and 31018 for site 1 up to 31044 and 31048
            // for site 4, so no two switches share one.
            b.slot(s, 4, "E" + std::to_string(s), std::to_string(31000 + 10 * s + 4));
            b.slot(s, 8, "W" + std::to_string(s), std::to_string(31000 + 10 * s + 8));
        }
        b.link(1, 4, 2, 8, 2, "RELAY");
        b.link(2, 4, 3, 8, 1);
        b.link(3, 4, 4, 8, 1);
        auto model = b.take();
        doc.adoptModel(*model);
        doc.setBoardSize(15000, 10000);
    }
    const NetworkModel& m() const { return doc.model; }
    // An icon's centre in whole units, as the canvas delivers points.
    float centreX(int i) const
    {
        return std::floor(doc.drawing.icons[i].left + doc.drawing.icons[i].width / 2);
    }
    float centreY(int i) const
    {
        return std::floor(doc.drawing.icons[i].top + doc.drawing.icons[i].height / 2);
    }
    // Captured from the model and the drawing together, so that comparing two states can show a
    // change in either.
    MapState state() const { return captureState(doc.model, doc.drawing); }
};

TEST_F(GroupEditTest, RubberBandSelectsTheNodesWhollyInsideAndCtrlClickToggles)
{
    // From the empty map above ALPHA to below BRAVO: both icons lie inside, CHARLIE only half.
    ed.press(MapTarget::background(), L, 500, 1500);
    EXPECT_EQ(ed.state().mapMode, MapMode::SelectingArea);
    // The band's right edge at 7300 falls only 300 units past CHARLIE's left edge at 7000, which
    // is what keeps site 3 out.
    ed.move(MapTarget::background(), 7300, 3500);
    EXPECT_TRUE(ed.state().rubberBandVisible);
    ed.release(MapTarget::background(), L, 7300, 3500);
    EXPECT_EQ(ed.selection(), (std::vector<int>{1, 2}));
    EXPECT_EQ(host.selectionCount, 2);
    EXPECT_FALSE(ed.state().rubberBandVisible);

    // The modifier goes with the press alone; the release carries none, so the toggle must not
    // depend on Ctrl still being held. Site 4 joins the two already selected instead of replacing
    // them.
    ed.press(MapTarget::icon(4), L, centreX(4), centreY(4), KeyModifiers{true});
    ed.release(MapTarget::icon(4), L, centreX(4), centreY(4));
    EXPECT_EQ(ed.selection(), (std::vector<int>{1, 2, 4}));
    ed.press(MapTarget::icon(1), L, centreX(1), centreY(1), KeyModifiers{true});
    ed.release(MapTarget::icon(1), L, centreX(1), centreY(1));
    EXPECT_EQ(ed.selection(), (std::vector<int>{2, 4}));
    EXPECT_FALSE(doc.canUndo()) << "selecting changes nothing of the map";

    // A click on the empty map lets go of every node.
    ed.press(MapTarget::background(), L, 9000, 8000);
    ed.release(MapTarget::background(), L, 9000, 8000);
    EXPECT_TRUE(ed.selection().empty());
    EXPECT_EQ(host.selectionCount, 0);
}

TEST_F(GroupEditTest, AClickOnANodeThatMovesNothingIsNoChange)
{
    const MapState before = state();
    // The half unit puts the pointer off the whole-unit centre, so a drop that recentred the icon
    // on the pointer would show up as a changed state.
    ed.press(MapTarget::icon(2), L, centreX(2) + 0.5f, centreY(2));
    ed.release(MapTarget::icon(2), L, centreX(2) + 0.5f, centreY(2));
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.model.mapDirty, 0);
    EXPECT_EQ(ed.selection(), (std::vector<int>{2})) << "the click selects the node";
}

// One action on a selection: the sites it moves where (site, left, top), and what undo names.
struct GroupCase {
    const char* name;
    std::vector<int> selection;
    std::function<void(MapEditor&, Document&)> act;
    std::vector<NodePlace> expected;  // every site not listed stays where it was
    const char* undoName;
};

TEST_F(GroupEditTest, EachGroupActionIsOneStepThatUndoTakesBackWhole)
{
    // Builds an action that drags the icon of site `by` by (dx, dy). The returned lambda copies
    // the three values, since it runs long after this call has ended.
    const auto drag = [](int by, float dx, float dy) {
        return [=](MapEditor& e, Document& d) {
            const IconElement& i = d.drawing.icons[by];
            // Worked out before the press, because the icon itself has moved by the time of the
            // release.
            const float x = std::floor(i.left + i.width / 2), y = std::floor(i.top + i.height / 2);
            e.press(MapTarget::icon(by), L, x, y);
            e.move(MapTarget::icon(by), x + dx / 2, y + dy / 2);
            e.move(MapTarget::icon(by), x + dx, y + dy);
            e.release(MapTarget::icon(by), L, x + dx, y + dy);
        };
    };
    const auto aligned = [](Alignment a) { return [=](MapEditor& e, Document&) { e.align(a); }; };
    // One nudge moves 150 units: two to the right take BRAVO from 4000 to 4300, ten down from 2600
    // to 4100. Their times 0, 900 and 1800 lie less than a second apart pairwise, though not from
    // first to last. The icons are equally large, so aligning by right edge, centre or bottom
    // gives equal left or top values; the centre of 1000 and 4000 is 2500.
    const GroupCase cases[] = {
        {"group drag", {1, 2, 3}, drag(2, 500, -300),
         {{1, 1500, 1700}, {2, 4500, 2300}, {3, 7500, 1700}}, "Move selection"},
        {"nudges within a second", {2, 3},
         [](MapEditor& e, Document&) {
             e.nudge(1, 0, 0);
             e.nudge(1, 0, 900);
             e.nudge(0, 10, 1800);
         },
         {{2, 4300, 4100}, {3, 7300, 3500}}, "Nudge selection"},
        {"align left", {1, 2, 3}, aligned(Alignment::Left),
         {{1, 1000, 2000}, {2, 1000, 2600}, {3, 1000, 2000}}, "Align left"},
        {"align right", {1, 2}, aligned(Alignment::Right), {{1, 4000, 2000}}, "Align right"},
        {"align centre", {1, 2}, aligned(Alignment::Centre),
         {{1, 2500, 2000}, {2, 2500, 2600}}, "Align centre"},
        {"align top", {1, 2}, aligned(Alignment::Top), {{2, 4000, 2000}}, "Align top"},
        {"align bottom", {1, 2}, aligned(Alignment::Bottom), {{1, 1000, 2600}}, "Align bottom"},
        {"align middle", {1, 2}, aligned(Alignment::Middle),
         {{1, 1000, 2300}, {2, 4000, 2300}}, "Align middle"},
        {"distribute horizontally", {1, 3, 4},
         [](MapEditor& e, Document& d) {
             // The outer sites stay at 1000 and 10000, so the middle one has to come back from
             // 9000 to 5500, halfway between them.
             d.moveSite(3, 9000, 2000);  // out of even spacing first (a step of its own)
             e.align(Alignment::DistributeHorizontally);
         },
         {{1, 1000, 2000}, {3, 5500, 2000}, {4, 10000, 2000}}, "Distribute horizontally"},
        {"distribute vertically", {1, 2, 3},
         [](MapEditor& e, Document& d) {
             // The tops become 2000, 5000 and 9000. Distributing keeps the first and last and puts
             // BRAVO at (2000 + 9000) / 2 = 5500.
             d.moveSite(2, 4000, 5000);
             d.moveSite(3, 7000, 9000);
             e.align(Alignment::DistributeVertically);
         },
         {{1, 1000, 2000}, {2, 4000, 5500}, {3, 7000, 9000}}, "Distribute vertically"},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The editor and the host live on through all the cases; only the map is set up anew, and
        // the selection is then replaced as well.
        SetUp();
        ed.setSelection(c.selection);
        c.act(ed, doc);
        EXPECT_EQ(doc.undoName(), c.undoName);
        for (int s = 1; s <= m().siteCount; ++s) {
            const NodePlace* want = nullptr;
            for (const NodePlace& p : c.expected)
                want = p.site == s ? &p : want;
            if (!want)
                continue;
            EXPECT_FLOAT_EQ(m().sites[s].x, want->left) << "site " << s;
            EXPECT_FLOAT_EQ(m().sites[s].y, want->top) << "site " << s;
            // The label and every line follow their icon.
            EXPECT_FLOAT_EQ(doc.drawing.labels[s].left, m().sites[s].x + m().sites[s].labelDx);
        }
        for (int k = 1; k <= m().linkCount; ++k)
            EXPECT_FLOAT_EQ(doc.drawing.lines[k].x1,
                            anchorX(m(), m().links[k].fromSite, m().links[k].fromSlot));
        // The action was one step: undo brings back the state before it, whole.
        const MapState after = state();
        ASSERT_TRUE(doc.undo());
        EXPECT_NE(state(), after);
        // Had the action been recorded as a step per node or per mouse move, the next step to undo
        // would bear the same name. The two distribute cases still have their preparing moves
        // below, under another name.
        EXPECT_EQ(doc.undoName() == c.undoName, false) << "more than one step";
    }
}

TEST_F(GroupEditTest, BorderStopsTheWholeGroup)
{
    ed.setSelection({1, 2});
    const MapState before = state();
    // ALPHA would leave the board's left edge: nothing moves, the refusal is told.
    ed.press(MapTarget::icon(2), L, centreX(2), centreY(2));
    // ALPHA would land at 1000 - 1500 = -500 while BRAVO would still be inside at 2500, so one
    // node outside is enough to refuse the move for both.
    ed.release(MapTarget::icon(2), L, centreX(2) - 1500, centreY(2));
    EXPECT_EQ(state(), before);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], kSiteOutsideMessage);
    // A nudge the border stops only beeps.
    ed.nudge(-10, 0, 0);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(GroupEditTest, NudgesApartOrAfterAnotherEditAreStepsOfTheirOwn)
{
    ed.setSelection({3});
    ed.nudge(1, 0, 0);
    // 1500 ms after the first press, so this one opens a second step.
    ed.nudge(1, 0, 1500);  // more than a second later
    EXPECT_EQ(doc.history().undoSteps(), 2u);
    // Only 100 ms after the press before it, so it joins the second step, and the three nudges add
    // up to 7000 + 3 * 150 = 7450.
    ed.nudge(1, 0, 1600);
    EXPECT_EQ(doc.history().undoSteps(), 2u) << "within a second of the last press";
    EXPECT_FLOAT_EQ(m().sites[3].x, 7450);
    doc.moveSite(1, 1200, 2000);
    // Just 100 ms after the last nudge, yet it may not join it: the move of site 1 is the third
    // step, and joining would reach past it.
    ed.nudge(1, 0, 1700);
    EXPECT_EQ(doc.history().undoSteps(), 4u) << "another edit came between";
}

TEST_F(GroupEditTest, SnapLandsDropsAndNudgesOnTheGrid)
{
    GridSettings grid;
    grid.snap = true;
    grid.spacing = 400;
    ed.setGrid(grid);
    ed.setSelection({2, 3});
    // With snap on, the nudge goes a whole spacing, 4000 to 4400, and 2600 lands on the grid line
    // at 2800. CHARLIE shifts by the same 400 and 200 rather than snapping for itself, hence 7400
    // and 2200.
    ed.nudge(1, 0, 0);  // BRAVO 4000 -> 4400 on the grid, CHARLIE keeps its distance
    EXPECT_FLOAT_EQ(m().sites[2].x, 4400);
    EXPECT_FLOAT_EQ(m().sites[2].y, 2800) << "snapped on both axes";
    EXPECT_FLOAT_EQ(m().sites[3].x, 7400);
    EXPECT_FLOAT_EQ(m().sites[3].y, 2200);
    ed.press(MapTarget::icon(2), L, centreX(2), centreY(2));
    // The drop aims at 4530 and 3190. The nearest multiples of 400 are 4400 and 3200, so the icon
    // stays put across and moves down one line.
    ed.release(MapTarget::icon(2), L, centreX(2) + 130, centreY(2) + 390);
    EXPECT_FLOAT_EQ(m().sites[2].x, 4400);
    EXPECT_FLOAT_EQ(m().sites[2].y, 3200);
}

TEST_F(GroupEditTest, DeleteSelectionAsksOnceNamingNodesAndLinks)
{
    const MapState before = state();
    ed.setSelection({2, 3});
    host.answer = false;
    EXPECT_FALSE(ed.deleteSelection());
    EXPECT_EQ(state(), before);
    host.answer = true;
    EXPECT_TRUE(ed.deleteSelection());
    ASSERT_EQ(host.questions.size(), 2u);
    // Each of the three links touches BRAVO or CHARLIE. BRAVO-CHARLIE touches both and is still
    // counted once. This is the second question because the refused attempt asked the same.
    EXPECT_EQ(host.questions[1], "Delete 2 nodes and 3 links?");
    EXPECT_EQ(m().siteCount, 2);
    EXPECT_EQ(m().linkCount, 0);
    // The sites after a deleted one move up, so NORTHERN goes from index 4 to 2.
    EXPECT_EQ(m().sites[2].name, "NORTHERN");
    EXPECT_TRUE(ed.selection().empty());
    EXPECT_EQ(doc.undoName(), "Delete selection");
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(state(), before);
}

TEST_F(GroupEditTest, PasteCopiesNodesAndTheirOwnLinksWithFreshNamesAndNoAddresses)
{
    ed.setSelection({1, 2, 4});
    const std::string text = ed.copySelection();
    ASSERT_FALSE(text.empty());
    const MapState before = state();
    ASSERT_TRUE(ed.paste(text));
    ASSERT_EQ(m().siteCount, 7);
    EXPECT_EQ(doc.undoName(), "Paste");
    // Copies are appended in the order of their originals. NORTHERN already fills eight
    // characters, so its last letter gives way to the number.
    const struct {
        int site;
        const char* name;
        int from;
    } rows[] = {{5, "ALPHA1", 1}, {6, "BRAVO1", 2}, {7, "NORTHER1", 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Site& s = m().sites[r.site];
        EXPECT_EQ(s.name, r.name);
        EXPECT_FLOAT_EQ(s.x, m().sites[r.from].x + 300);
        EXPECT_FLOAT_EQ(s.y, m().sites[r.from].y + 300);
        for (int k = 1; k <= kSlotsPerSite; ++k) {
            EXPECT_TRUE(s.switches[k].address.empty());
            EXPECT_TRUE(s.switches[k].callsign.empty());
        }
        EXPECT_EQ(doc.drawing.labels[r.site].text, siteLabelText(m(), r.site));
    }
    // Only ALPHA-BRAVO lay within the copy; it keeps its Q factor and digipeater.
    ASSERT_EQ(m().linkCount, 4);
    // The ends are renumbered from sites 1 and 2 to their copies 5 and 6, while the slots stay 4
    // and 8.
    EXPECT_EQ(m().links[4], (Link{5, 4, 6, 8, 2, "RELAY"}));
    EXPECT_EQ(doc.drawing.lines[4].color, kLinkPurple);
    EXPECT_EQ(ed.selection(), (std::vector<int>{5, 6, 7}));

    // Pasted again at a point: the copy's top-left corner lands there, names count on.
    ASSERT_TRUE(ed.paste(text, std::make_pair(9000.0f, 7000.0f)));
    EXPECT_EQ(m().sites[8].name, "ALPHA2");
    EXPECT_FLOAT_EQ(m().sites[8].x, 9000);
    EXPECT_FLOAT_EQ(m().sites[8].y, 7000);
    // BRAVO lay 600 below ALPHA, the copy's topmost node, and keeps that distance: 7000 + 600.
    EXPECT_FLOAT_EQ(m().sites[9].y, 7600);

    // One undo for each of the two pastes.
    doc.undo();
    doc.undo();
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(ed.paste("not a copy"));
    EXPECT_EQ(state(), before);
}

TEST(UniqueNodeName, FitsANumberWithinEightCharacters)
{
    // The comparison ignores case: alpha1 blocks ALPHA1, so ALPHA becomes ALPHA2. Trailing digits
    // are replaced and counting starts at 1, which turns X9 into X1. A name of digits only gives
    // up just its last character, and an empty name counts as not usable.
    const std::vector<std::string> taken = {"ALPHA", "alpha1", "NORTHERN", "X9", "12345678"};
    const struct {
        const char* name;
        const char* expected;
    } rows[] = {
        {"BRAVO", "BRAVO"},        {"ALPHA", "ALPHA2"},    {"Alpha1", "Alpha2"},
        {"NORTHERN", "NORTHER1"},  {"X9", "X1"},           {"12345678", "12345671"},
        {"", "1"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(uniqueNodeName(r.name, taken), r.expected) << r.name;
}

}  // namespace
