#include <gtest/gtest.h>

#include <deque>

#include "editor/mapeditor.h"
#include "model/maintenance.h"
#include "support/documentfixture.h"

using namespace kestrel;

namespace {

struct RecordingHost : MapEditorHost {
    // Snapshot of the selection and mode taken while a dialog is being opened. The editor sets the
    // current site, slot and link back to 0 once the dialog call returns, so a test that looked at
    // the model afterwards could not tell what the dialog was opened for.
    struct Dialog {
        int site, slot, link;
        MapMode mode;
    };
    Document& doc;
    std::vector<Dialog> nodeDialogs, linkEditors;
    std::vector<std::pair<std::string, MessageIcon>> messages;
    int beeps = 0;
    PointerShape pointer = PointerShape::Normal;
    bool deleteLinkEnabled = false;
    // Optional hook that runs inside the editor's call, for checking state that must already hold
    // while the link editor is open. Left empty, it is skipped, since calling an empty
    // std::function would throw.
    std::function<void()> duringLinkEditor;

    const EditorState* st = nullptr;
    std::vector<std::pair<ContextMenu, std::pair<float, float>>> menus;
    std::vector<std::string> questions;
    bool answer = true;
    int selectionCount = 0;

    explicit RecordingHost(Document& d) : doc(d) {}
    void openNodeDialog(int site, int slot) override
    {
        nodeDialogs.push_back({site, slot, st->currentLink, st->mapMode});
    }
    void openLinkEditor(int link) override
    {
        linkEditors.push_back({st->currentSite, st->currentSlot, link, st->mapMode});
        if (duringLinkEditor)
            duringLinkEditor();
    }
    bool askYesNo(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }
    void openContextMenu(ContextMenu menu, float x, float y) override
    {
        menus.push_back({menu, {x, y}});
    }
    void selectionChanged(int count) override { selectionCount = count; }
    void showMessage(const std::string& text, MessageIcon icon) override
    {
        messages.emplace_back(text, icon);
    }
    void beep() override { ++beeps; }
    void setPointerShape(PointerShape shape) override { pointer = shape; }
    void setDeleteLinkEnabled(bool enabled) override { deleteLinkEnabled = enabled; }
    void repaint() override {}
};

constexpr auto L = MouseButton::Left;
constexpr auto R = MouseButton::Right;

class MapEditorTest : public ::testing::Test {
protected:
    Document doc;
    RecordingHost host{doc};
    MapEditor ed{doc, host};
    bool hostKnowsState = (host.st = &ed.state(), true);
    NetworkModel& m = fixtureModel(doc);
    Drawing& d = fixtureDrawing(doc);
    EditorState& st = ed.state();
    // The colour the window shows a link's line in.
    std::uint32_t shown(int k) const { return ed.state().lineColor(k, doc.drawing.lines[k].color); }

    // A node whose listed slots hold switches (with callsign and address).
    int node(SiteKind kind, float x, float y, std::initializer_list<int> switchSlots = {})
    {
        const AddResult r = addSite(m, kind, x, y);
        // An ASSERT would not compile here because it returns without a value, so a failed add is
        // reported but the helper carries on.
        EXPECT_TRUE(r.ok);
        addSiteElements(m, d, r.index);
        for (int s : switchSlots) {
            // Gives the slot recognisable values: site 1, slot 2 gets callsign "N1S" and address
            // "31012". The callsign is the same for all slots of a site, while the address also
            // tells the slots apart.
            m.sites[r.index].switches[s].callsign = "N" + std::to_string(r.index) + "S";
            m.sites[r.index].switches[s].address = std::to_string(31000 + r.index * 10 + s);
        }
        // Setup must not count as an edit; tests that check the flag want to see what the editor
        // did, not what building the node did.
        m.mapDirty = 0;
        return r.index;
    }
    float ax(int i, int s) const { return anchorX(m, i, s); }
    float ay(int i, int s) const { return anchorY(m, i, s); }

    // A click on an icon: press and release over the same point.
    void clickIcon(int i, int s, MouseButton b = L)
    {
        ed.press(MapTarget::icon(i), b, ax(i, s), ay(i, s));
        ed.release(MapTarget::icon(i), b, ax(i, s), ay(i, s));
    }
    // Start at one slot, move across, release on the other slot.
    void drawLink(int a, int sa, int b, int sb)
    {
        clickIcon(a, sa);
        ed.move(MapTarget::background(), 7000, 7000);
        ed.move(MapTarget::icon(b), ax(b, sb), ay(b, sb));
        clickIcon(b, sb);
    }
    // A press on the background; one that started a rubber band is released where it was.
    void backgroundPress(MouseButton b, float x, float y)
    {
        ed.press(MapTarget::background(), b, x, y);
        if (st.mapMode == MapMode::SelectingArea)
            ed.release(MapTarget::background(), b, x, y);
    }
    void backgroundClick(float x, float y)
    {
        ed.press(MapTarget::background(), L, x, y);
        ed.release(MapTarget::background(), L, x, y);
        ed.backgroundClick(L, x, y);
    }
};

TEST_F(MapEditorTest, DoubleClickOnTheCentreArmsAMoveThatTheNextBackgroundPressCompletes)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {4});
    const int b = node(SiteKind::SITE, 3000, 1000, {8});
    drawLink(a, 4, b, 8);
    ASSERT_EQ(m.linkCount, 1);
    m.mapDirty = 0;
    const float dx = m.sites[a].labelDx, dy = m.sites[a].labelDy;

    const float cx = 1337, cy = 1337;  // the centre cell, in whole units as the canvas gives them
    const std::size_t steps = doc.history().undoSteps();
    ed.press(MapTarget::icon(a), L, cx, cy);
    EXPECT_EQ(st.mapMode, MapMode::DraggingSite);
    EXPECT_TRUE(st.dragFrameVisible());
    ed.release(MapTarget::icon(a), L, cx, cy);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_EQ(m.mapDirty, 0) << "a click that moves nothing is no change";
    EXPECT_EQ(doc.history().undoSteps(), steps);
    EXPECT_FLOAT_EQ(m.sites[a].x, 1000);
    ed.doubleClick(MapTarget::icon(a), L, cx, cy);
    ed.release(MapTarget::icon(a), L, cx, cy);
    EXPECT_EQ(st.mapMode, MapMode::MovePending);
    EXPECT_EQ(st.currentSite, a);
    EXPECT_EQ(host.pointer, PointerShape::MoveTarget);

    // While the move is armed, icons and labels do nothing.
    clickIcon(b, 8);
    ed.release(MapTarget::icon(b), R, ax(b, 0), ay(b, 0));
    ed.press(MapTarget::label(b), L, d.labels[b].left + 5, d.labels[b].top + 5);
    EXPECT_EQ(st.mapMode, MapMode::MovePending);
    EXPECT_TRUE(host.nodeDialogs.empty());
    EXPECT_EQ(lineCount(d), 1);

    backgroundPress(L, 6000, 4000);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_EQ(st.currentSite, 0);
    EXPECT_EQ(host.pointer, PointerShape::Normal);
    EXPECT_FLOAT_EQ(m.sites[a].x, 6000 - 675.0f / 2);
    EXPECT_FLOAT_EQ(m.sites[a].y, 4000 - 675.0f / 2);
    EXPECT_FLOAT_EQ(d.icons[a].left, m.sites[a].x);
    EXPECT_FLOAT_EQ(d.labels[a].left, m.sites[a].x + dx);
    EXPECT_FLOAT_EQ(d.labels[a].top, m.sites[a].y + dy);
    EXPECT_FLOAT_EQ(d.lines[1].x1, ax(a, 4));
    EXPECT_FLOAT_EQ(d.lines[1].y1, ay(a, 4));
}

TEST_F(MapEditorTest, DoubleClickOnASlotStartsCancelsAndRestartsTheLine)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {2});
    const float x = ax(a, 2), y = ay(a, 2);
    ed.press(MapTarget::icon(a), L, x, y);
    EXPECT_EQ(st.mapMode, MapMode::Idle) << "a press on a slot starts no drag";
    ed.release(MapTarget::icon(a), L, x, y);
    EXPECT_EQ(st.mapMode, MapMode::DrawingLink);
    EXPECT_EQ(st.currentLink, 1);
    EXPECT_EQ(lineCount(d), 0) << "the line being drawn is the editor's, not the map's";
    ed.doubleClick(MapTarget::icon(a), L, x, y);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    ed.release(MapTarget::icon(a), L, x, y);
    EXPECT_EQ(st.mapMode, MapMode::DrawingLink);
    EXPECT_EQ(lineCount(d), 0);
    EXPECT_EQ(m.linkCount, 0);
    EXPECT_EQ(st.newLinkFromSite, a);
    EXPECT_EQ(st.newLinkFromSlot, 2);
    EXPECT_FLOAT_EQ(st.newLine.x1, x);
    EXPECT_FLOAT_EQ(st.newLine.y1, y);
    EXPECT_EQ(m.mapDirty, 0);
}

TEST_F(MapEditorTest, StoredLinkAndDuplicatesInBothDirections)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {2});
    const int b = node(SiteKind::SITE, 4000, 1000, {4});
    drawLink(a, 2, b, 4);
    ASSERT_EQ(m.linkCount, 1);
    EXPECT_EQ(m.links[1], (Link{1, 2, 2, 4, 1, ""}));
    EXPECT_EQ(m.mapDirty, 1);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_EQ(st.currentLink, 0);
    EXPECT_EQ(d.lines[1].width, 1);
    EXPECT_EQ(shown(1), kLinkGreen);
    EXPECT_FLOAT_EQ(d.lines[1].x2, ax(b, 4));
    EXPECT_FLOAT_EQ(d.lines[1].y2, ay(b, 4));
    EXPECT_EQ(d.zOrder.back(), (ElementRef{ElementType::Line, 1})) << "new lines go on top";

    struct Case {
        int from, fromSlot, to, toSlot;
    };
    for (const Case c : {Case{a, 2, b, 4}, Case{b, 4, a, 2}}) {
        SCOPED_TRACE("from site " + std::to_string(c.from));
        host.messages.clear();
        host.beeps = 0;
        drawLink(c.from, c.fromSlot, c.to, c.toSlot);
        EXPECT_EQ(m.linkCount, 1);
        EXPECT_EQ(lineCount(d), 1);
        EXPECT_EQ(st.mapMode, MapMode::Idle);
        EXPECT_EQ(host.beeps, 1);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].first, "Duplicate link not allowed");
    }
}

TEST_F(MapEditorTest, SecondLinkAtTheSameSlotThickensBothUnlessPurple)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {2, 3});
    const int b = node(SiteKind::SITE, 4000, 1000, {4});
    const int c = node(SiteKind::SITE, 4000, 4000, {1});
    drawLink(a, 2, b, 4);
    m.links[1].digi = "RELAY";
    d.lines[1].color = kLinkPurple;
    drawLink(c, 1, b, 4);
    ASSERT_EQ(m.linkCount, 2);
    EXPECT_EQ(d.lines[1].width, 3);
    EXPECT_EQ(shown(1), kLinkPurple);
    EXPECT_EQ(d.lines[2].width, 3);
    EXPECT_EQ(shown(2), kLinkRed);
    drawLink(a, 3, c, 1);
    EXPECT_EQ(shown(3), kLinkRed);
}

TEST_F(MapEditorTest, StartRulesByKind)
{
    struct Case {
        SiteKind kind;
        std::initializer_list<int> switches;
        int slot;
        bool starts;
    };
    const Case cases[] = {
        {SiteKind::SITE, {2}, 2, true},   {SiteKind::SITE, {}, 2, false},
        {SiteKind::SITE, {2}, 0, false},  {SiteKind::MAP, {5}, 5, true},
        {SiteKind::MAP, {}, 5, false},    {SiteKind::USER, {}, 1, true},
        {SiteKind::USER, {}, 7, true},    {SiteKind::USER, {6}, 6, false},
        {SiteKind::USER, {2}, 2, false},  {SiteKind::GHOST, {}, 6, true},
        {SiteKind::GHOST, {2}, 2, false}, {SiteKind::TNC, {1}, 1, true},
        {SiteKind::TNC, {3}, 3, true},    {SiteKind::TNC, {}, 1, false},
        {SiteKind::TNC, {5}, 5, false},   {SiteKind::DR200, {1}, 1, true},
        {SiteKind::DR200, {4}, 4, false},
    };
    for (const Case& c : cases) {
        clearMap(m, d);
        st.mapMode = MapMode::Idle;
        const int i = node(c.kind, 1000, 1000, c.switches);
        clickIcon(i, c.slot);
        EXPECT_EQ(st.mapMode == MapMode::DrawingLink, c.starts)
            << "kind " << int(c.kind) << " slot " << c.slot;
        EXPECT_EQ(lineCount(d), 0);
    }
}

TEST_F(MapEditorTest, TncTakesTheEndOfALinkAtAnySlotWithAnAddress)
{
    const int s = node(SiteKind::SITE, 1000, 1000, {4, 5});
    const int t = node(SiteKind::TNC, 4000, 1000, {1, 5});
    drawLink(s, 4, t, 5);
    EXPECT_EQ(m.linkCount, 1);
    EXPECT_EQ(m.links[1].toSlot, 5);
    // A slot without an address cancels silently.
    drawLink(s, 5, t, 7);
    EXPECT_EQ(m.linkCount, 1);
    EXPECT_EQ(lineCount(d), 1);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MapEditorTest, LinksWithoutASwitchBearingEndNeverCompleteUntilABackgroundClick)
{
    const int u = node(SiteKind::USER, 1000, 1000);
    const int g = node(SiteKind::GHOST, 3000, 1000);
    const int m1 = node(SiteKind::MAP, 1000, 4000, {2});
    const int m2 = node(SiteKind::MAP, 3000, 4000, {2});
    struct Case {
        int a, sa, b, sb;
    };
    for (const Case c : {Case{u, 1, g, 6}, Case{g, 6, u, 3}, Case{m1, 2, m2, 2}, Case{u, 1, u, 3}}) {
        drawLink(c.a, c.sa, c.b, c.sb);
        EXPECT_EQ(st.mapMode, MapMode::DrawingLink);
        EXPECT_EQ(m.linkCount, 0);
        ed.move(MapTarget::background(), 8000, 9000);
        EXPECT_FLOAT_EQ(st.newLine.x2, 8000) << "the line keeps following the pointer";
        EXPECT_FLOAT_EQ(st.newLine.y2, 9000);
        backgroundClick(8000, 9000);
        EXPECT_EQ(st.mapMode, MapMode::Idle);
        EXPECT_EQ(lineCount(d), 0);
        EXPECT_EQ(st.currentLink, 0);
    }
    EXPECT_EQ(m.mapDirty, 0);
}

// Covers both directions: a user as the start and a ghost as the end. In each link the other end
// is a SITE slot that holds an address.
TEST_F(MapEditorTest, UserAndGhostLinkToASite)
{
    const int s = node(SiteKind::SITE, 1000, 1000, {1, 6});
    const int u = node(SiteKind::USER, 4000, 1000);
    const int g = node(SiteKind::GHOST, 4000, 4000);
    drawLink(u, 5, s, 1);
    drawLink(s, 6, g, 6);
    ASSERT_EQ(m.linkCount, 2);
    EXPECT_EQ(m.links[1], (Link{2, 5, 1, 1, 1, ""}));
    EXPECT_EQ(m.links[2], (Link{1, 6, 3, 6, 1, ""}));
}

TEST_F(MapEditorTest, IconDropBorderTestRefusesZeroAndAcceptsOne)
{
    const int a = node(SiteKind::SITE, 1000, 1000);
    const float cx = ax(a, 0), cy = ay(a, 0);  // 337.5 into the icon: the offset rounds to 338
    struct Case {
        float left, top;
        bool accepted;
    };
    const Case cases[] = {{0, 500, false},   {1, 500, true},          {500, 0, false},
                          {500, 1, true},    {-200, 500, false},      {14999, 9999, true},
                          {15000, 500, false}, {500, 10000, false}};
    for (const Case& c : cases) {
        moveSite(m, d, a, 1000, 1000);
        host.messages.clear();
        m.mapDirty = 0;
        ed.press(MapTarget::icon(a), L, cx, cy);
        const float offX = ed.dragOffsetX(), offY = ed.dragOffsetY();
        EXPECT_EQ(offX, 338);
        // The pointer leaves the icon; the icon keeps receiving the events.
        ed.move(MapTarget::icon(a), c.left + offX, c.top + offY);
        EXPECT_FLOAT_EQ(st.dragFrames.front().left, c.left);
        EXPECT_FLOAT_EQ(st.dragFrames.front().top, c.top);
        ed.release(MapTarget::icon(a), L, c.left + offX, c.top + offY);
        EXPECT_EQ(st.mapMode, MapMode::Idle);
        EXPECT_FALSE(st.dragFrameVisible());
        EXPECT_EQ(m.mapDirty, 1);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(m.sites[a].x, c.left);
            EXPECT_FLOAT_EQ(m.sites[a].y, c.top);
            EXPECT_TRUE(host.messages.empty());
        } else {
            EXPECT_FLOAT_EQ(m.sites[a].x, 1000) << c.left << "," << c.top;
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].first, "Site can not be placed outsite map boarder.");
            EXPECT_EQ(host.messages[0].second, MessageIcon::Stop);
        }
    }
}

TEST_F(MapEditorTest, LabelDropBorderTestAndStoredOffsets)
{
    const int a = node(SiteKind::SITE, 1000, 1000);
    const LabelElement start = d.labels[a];
    const float px = start.left + 100, py = start.top + 50;
    ed.press(MapTarget::label(a), L, px, py);
    EXPECT_EQ(st.mapMode, MapMode::DraggingLabel);
    EXPECT_EQ(ed.dragOffsetX(), 100);
    ed.move(MapTarget::label(a), 100, 100);
    ed.release(MapTarget::label(a), L, 100, 100);  // new left 0: refused
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, "Site label can not be placed outsite map boarder.");
    EXPECT_FLOAT_EQ(d.labels[a].left, start.left);

    ed.press(MapTarget::label(a), L, px, py);
    ed.release(MapTarget::label(a), L, 101, 51);  // new top-left (1, 1): accepted
    EXPECT_FLOAT_EQ(d.labels[a].left, 1);
    EXPECT_FLOAT_EQ(d.labels[a].top, 1);
    EXPECT_FLOAT_EQ(m.sites[a].labelDx, 1 - 1000);
    EXPECT_FLOAT_EQ(m.sites[a].labelDy, 1 - 1000);
    EXPECT_EQ(host.messages.size(), 1u);
}

// Unlike a dragged icon, an armed move may put the site partly off the map: a press at 100, 50
// gives -237.5, -287.5 without a message.
TEST_F(MapEditorTest, DoubleClickMoveNearTheEdgeHasNoBorderTest)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {8});
    const int b = node(SiteKind::SITE, 3000, 1000, {4});
    drawLink(b, 4, a, 8);
    const float dx = m.sites[a].labelDx;
    ed.doubleClick(MapTarget::icon(a), L, ax(a, 0), ay(a, 0));
    ed.release(MapTarget::icon(a), L, ax(a, 0), ay(a, 0));
    // Either button completes the move. A right press must not be taken as a request for the link
    // editor here.
    backgroundPress(R, 100, 50);
    EXPECT_FLOAT_EQ(m.sites[a].x, 100 - 337.5f);
    EXPECT_FLOAT_EQ(m.sites[a].y, 50 - 337.5f);
    EXPECT_FLOAT_EQ(d.labels[a].left, 100 - 337.5f + dx);
    // The moved site is the far end of this link, so the second end of the line has to follow; the
    // first move test covers the starting end.
    EXPECT_FLOAT_EQ(d.lines[1].x2, ax(a, 8));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.linkEditors.empty());
}

TEST_F(MapEditorTest, SelectionAndRightPressWhileSelected)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {4, 6});
    const int b = node(SiteKind::SITE, 4000, 1000, {8, 6});
    drawLink(a, 4, b, 8);  // horizontal, y = 1337.5
    drawLink(a, 6, b, 6);  // horizontal, y = 1562.5
    const float y1 = d.lines[1].y1, y2 = d.lines[2].y1;

    backgroundPress(L, 2500, y1 + 10);
    EXPECT_EQ(st.mapMode, MapMode::LinkSelected);
    EXPECT_EQ(st.currentLink, 1);
    EXPECT_EQ(shown(1), kLinkSelected);
    EXPECT_TRUE(host.deleteLinkEnabled);

    // A left press on another link moves the selection.
    backgroundPress(L, 2500, y2 - 10);
    EXPECT_EQ(st.currentLink, 2);
    EXPECT_EQ(shown(1), kLinkGreen);
    EXPECT_EQ(shown(2), kLinkSelected);

    // A right press near link 1 clears the selection and opens the editor for link 1.
    host.duringLinkEditor = [&] { EXPECT_FALSE(host.deleteLinkEnabled); };
    backgroundPress(R, 2500, y1 - 10);
    ASSERT_EQ(host.linkEditors.size(), 1u);
    EXPECT_EQ(host.linkEditors[0].link, 1);
    EXPECT_EQ(host.linkEditors[0].mode, MapMode::EditingLink);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_EQ(st.currentLink, 0);
    EXPECT_EQ(shown(2), kLinkGreen);

    // A press on empty background only clears a selection.
    backgroundPress(L, 2500, y1 + 10);
    backgroundPress(L, 9000, 9000);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_EQ(shown(1), kLinkGreen) << "the line's own colour again";
    EXPECT_FALSE(host.deleteLinkEnabled);
    backgroundPress(R, 9000, 9000);
    EXPECT_EQ(host.linkEditors.size(), 1u);
    ASSERT_EQ(host.menus.size(), 1u) << "a right press away from links opens the map's menu";
    EXPECT_EQ(host.menus[0].first, ContextMenu::EmptyMap);
    EXPECT_FLOAT_EQ(host.menus[0].second.first, 9000);
}

// Choosing a link elsewhere (the network panel) leaves the map as a click near its line does,
// and does not break into another gesture.
TEST_F(MapEditorTest, SelectLinkIsAClickNearItsLine)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {4, 6});
    const int b = node(SiteKind::SITE, 4000, 1000, {8, 6});
    drawLink(a, 4, b, 8);
    drawLink(a, 6, b, 6);
    ed.setSelection({a, b});

    EXPECT_TRUE(ed.selectLink(2));
    EXPECT_EQ(st.mapMode, MapMode::LinkSelected);
    EXPECT_EQ(st.currentLink, 2);
    EXPECT_EQ(shown(2), kLinkSelected);
    EXPECT_TRUE(ed.selection().empty()) << "the nodes are let go, as by a click";
    EXPECT_EQ(host.selectionCount, 0);
    EXPECT_TRUE(host.deleteLinkEnabled);

    EXPECT_TRUE(ed.selectLink(1));  // moves the selection
    EXPECT_EQ(st.currentLink, 1);
    EXPECT_EQ(shown(2), kLinkGreen);

    for (int k : {0, 3, -1}) {
        EXPECT_FALSE(ed.selectLink(k)) << k;
        EXPECT_EQ(st.currentLink, 1) << k;
    }

    backgroundPress(L, 9000, 9000);
    clickIcon(a, 4);  // a line being drawn
    ASSERT_EQ(st.mapMode, MapMode::DrawingLink);
    EXPECT_FALSE(ed.selectLink(1));
    EXPECT_EQ(st.mapMode, MapMode::DrawingLink);
    EXPECT_FALSE(host.deleteLinkEnabled);
}

TEST_F(MapEditorTest, WithNoLinksPressesSelectNothing)
{
    node(SiteKind::SITE, 1000, 1000);
    backgroundPress(L, 1300, 1300);
    backgroundPress(R, 1300, 1300);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_TRUE(host.linkEditors.empty());
    EXPECT_FALSE(host.deleteLinkEnabled);
}

TEST_F(MapEditorTest, RightReleaseOpensTheDialogForKindAndSlot)
{
    struct Case {
        SiteKind kind;
        int slotUnderPointer;
        int expectedSlot;
    };
    const Case cases[] = {
        {SiteKind::SITE, 0, 0}, {SiteKind::SITE, 3, 3},  {SiteKind::MAP, 0, 0},
        {SiteKind::MAP, 8, 8},  {SiteKind::USER, 1, 0},  {SiteKind::GHOST, 6, 0},
        {SiteKind::TNC, 1, 0},  {SiteKind::DR200, 5, 0},
    };
    for (const Case& c : cases) {
        clearMap(m, d);
        host.nodeDialogs.clear();
        node(SiteKind::SITE, 5000, 5000);
        const int i = node(c.kind, 1000, 1000);
        clickIcon(i, c.slotUnderPointer, R);
        ASSERT_EQ(host.nodeDialogs.size(), 1u);
        EXPECT_EQ(host.nodeDialogs[0].site, i);
        EXPECT_EQ(host.nodeDialogs[0].slot, c.expectedSlot) << "kind " << int(c.kind);
        EXPECT_EQ(st.currentSite, 0);
        EXPECT_EQ(st.currentSlot, 0);
        EXPECT_EQ(st.mapMode, MapMode::Idle);
    }
}

TEST_F(MapEditorTest, OutsideIdleTheIconPressDialogsAndLinkStartAreIgnored)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {2});
    node(SiteKind::SITE, 4000, 1000, {4});
    for (MapMode mode : {MapMode::Building, MapMode::MovePending, MapMode::EditingLink}) {
        st.mapMode = mode;
        ed.press(MapTarget::icon(a), L, ax(a, 0), ay(a, 0));
        ed.release(MapTarget::icon(a), L, ax(a, 0), ay(a, 0));
        clickIcon(a, 2);
        clickIcon(a, 0, R);
        ed.press(MapTarget::label(a), L, d.labels[a].left + 1, d.labels[a].top + 1);
        EXPECT_EQ(st.mapMode, mode);
        EXPECT_TRUE(host.nodeDialogs.empty());
        EXPECT_EQ(lineCount(d), 0);
        EXPECT_EQ(m.mapDirty, 0);
        EXPECT_FALSE(st.dragFrameVisible());
    }
    // During a build, background presses change nothing either.
    st.mapMode = MapMode::Building;
    backgroundPress(L, 2000, 2000);
    EXPECT_EQ(st.mapMode, MapMode::Building);
    EXPECT_FLOAT_EQ(m.sites[a].x, 1000);
}

TEST_F(MapEditorTest, A501stLinkIsRefusedAndNothingChanges)
{
    const int a = node(SiteKind::SITE, 1000, 1000, {2});
    const int b = node(SiteKind::SITE, 4000, 1000, {4});
    for (int k = 1; k <= kMaxLinks; ++k) {
        m.links[k] = Link{static_cast<std::int16_t>(b), 4, static_cast<std::int16_t>(a), 2, 1, ""};
        addLineAtTop(d, 0, 0, 1, 1);
    }
    m.linkCount = kMaxLinks;
    m.mapDirty = 0;
    clickIcon(a, 2);
    EXPECT_EQ(st.mapMode, MapMode::Idle);
    EXPECT_EQ(st.currentLink, 0);
    EXPECT_EQ(lineCount(d), kMaxLinks);
    EXPECT_EQ(m.linkCount, kMaxLinks);
    EXPECT_EQ(m.mapDirty, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, linkTableFullMessage());
}

TEST_F(MapEditorTest, HoverFeedbackBySlotAndKind)
{
    const int s = node(SiteKind::SITE, 1000, 1000, {2});
    const int u = node(SiteKind::USER, 4000, 1000);
    ed.move(MapTarget::icon(s), ax(s, 2), ay(s, 2));
    EXPECT_EQ(st.hoverCallsign, m.sites[s].switches[2].callsign);
    EXPECT_EQ(st.hoverAddress, m.sites[s].switches[2].address);
    ASSERT_TRUE(st.slotMarkerVisible);
    EXPECT_FLOAT_EQ(st.slotMarker.width, 135);
    EXPECT_FLOAT_EQ(st.slotMarker.left + st.slotMarker.width / 2, ax(s, 2));
    EXPECT_FLOAT_EQ(st.slotMarker.top + st.slotMarker.height / 2, ay(s, 2));

    ed.move(MapTarget::icon(s), ax(s, 4), ay(s, 4));  // empty slot: empty labels, no marker
    EXPECT_EQ(st.hoverCallsign, "");
    EXPECT_FALSE(st.slotMarkerVisible);

    ed.move(MapTarget::icon(s), ax(s, 2), ay(s, 2));
    ed.move(MapTarget::icon(u), ax(u, 5), ay(u, 5));  // a user's corner: marker only
    EXPECT_TRUE(st.slotMarkerVisible);
    EXPECT_EQ(st.hoverCallsign, m.sites[s].switches[2].callsign);
    ed.move(MapTarget::icon(u), ax(u, 2), ay(u, 2));  // nothing changes on other slots
    EXPECT_TRUE(st.slotMarkerVisible);
    ed.move(MapTarget::icon(u), ax(u, 0), ay(u, 0));
    EXPECT_FALSE(st.slotMarkerVisible);
    EXPECT_EQ(st.hoverCallsign, "");

    ed.move(MapTarget::icon(s), ax(s, 2), ay(s, 2));
    ed.move(MapTarget::background(), 9000, 9000);
    EXPECT_FALSE(st.slotMarkerVisible);
    EXPECT_EQ(st.hoverAddress, "");
}

TEST_F(MapEditorTest, GhostAnimationFollowsTheRandomRule)
{
    const int g = node(SiteKind::GHOST, 1000, 1000);
    const int s = node(SiteKind::SITE, 3000, 1000);
    struct Case {
        double random;
        Picture expected;
    };
    const Case cases[] = {
        {10.0 / 40, Picture::Ghost1}, {0.0, Picture::Ghost1},       {35.0 / 40, Picture::Ghost2},
        {39.9 / 40, Picture::Ghost2}, {5.5 / 40, Picture::Ghost},   {30.0 / 40, Picture::Ghost1},
        {25.0 / 40, Picture::Ghost},  {34.99 / 40, Picture::Ghost},
    };
    for (const Case& c : cases) {
        ed.animateGhosts([&] { return c.random; });
        EXPECT_EQ(st.pictureOf(g, d.icons[g].picture), c.expected) << c.random;
        EXPECT_EQ(d.icons[g].picture, Picture::Ghost) << "the frame is the window's, not the map's";
        EXPECT_EQ(st.pictureOf(s, d.icons[s].picture), Picture::Site);
    }
}

}  // namespace
