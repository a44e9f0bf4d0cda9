/*
 * Exercises the edits that must keep a network model and its drawing in step: deleting links and
 * sites, clearing or shrinking a map, and the slot and line geometry behind hit tests. A test
 * typically builds a small map, runs one operation and compares model and drawing with values
 * worked out beforehand. Sites, links, icons, labels and lines are numbered from 1, and one index
 * names both a record and its drawn element, so a deletion has to renumber both sides alike. Two
 * helpers recheck the whole drawing from the model: line styles from the links' shared ends, line
 * ends from the slot anchors.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>


#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "support/scratchdir.h"

using namespace kestrel;

namespace {

// A model with its drawing, built the way the map editor builds it.
struct Map {
    NetworkModel m;
    Drawing d;

    // Returns the 1-based index that links and drawing elements use for this site. A failed add is
    // reported by EXPECT, which does not stop the test.
    int site(SiteKind kind, float x, float y)
    {
        const AddResult r = addSite(m, kind, x, y);
        EXPECT_TRUE(r.ok);
        addSiteElements(m, d, r.index);
        // Gives each of the eight slots its own address: site 2, slot 3 gets "310023". As s stays
        // below 10, no two slots of a map get the same one.
        for (int s = 1; s <= 8; ++s)
            m.sites[r.index].switches[s].address = "3100" + std::to_string(r.index * 10 + s);
        return r.index;
    }

    // Stores a link and its line as a completed drawing gesture does.
    int link(int fromSite, int fromSlot, int toSite, int toSlot, const std::string& digi = "")
    {
        // The new link goes one past the current count, as index 0 is not a link. The count itself
        // is raised further down, once the record and its line are in place.
        const int n = m.linkCount + 1;
        m.links[n] = Link{static_cast<std::int16_t>(fromSite), static_cast<std::int16_t>(fromSlot),
                          static_cast<std::int16_t>(toSite), static_cast<std::int16_t>(toSlot), 1,
                          digi};
        // The line must land at the same index as the link. If the two drifted apart, styles and
        // deletions would reach the wrong line.
        EXPECT_EQ(addLineAtTop(d, anchorX(m, fromSite, fromSlot), anchorY(m, fromSite, fromSlot),
                               anchorX(m, toSite, toSlot), anchorY(m, toSite, toSlot)),
                  n);
        // Raised before styling, so that the new link already counts as part of the table when its
        // style is worked out.
        m.linkCount = static_cast<std::int16_t>(n);
        styleLink(m, d, n, n, 0);
        return n;
    }
};

// True when the two links have an end in common, meaning the same site and the same slot.
// Direction does not matter, so all four pairings of ends are compared; two links at one site but
// at different slots do not share.
bool shares(const Link& a, const Link& b)
{
    auto eq = [](int s1, int t1, int s2, int t2) { return s1 == s2 && t1 == t2; };
    return eq(a.fromSite, a.fromSlot, b.fromSite, b.fromSlot) ||
           eq(a.fromSite, a.fromSlot, b.toSite, b.toSlot) ||
           eq(a.toSite, a.toSlot, b.fromSite, b.fromSlot) ||
           eq(a.toSite, a.toSlot, b.toSite, b.toSlot);
}

// The style every line must have, derived from the links alone.
void expectStylesFollowRule(const NetworkModel& m, const Drawing& d)
{
    // Fatal, because the loop below indexes the lines by link number. An ASSERT leaves just this
    // helper, so a caller that must stop as well has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(lineCount(d), m.linkCount);
    for (int k = 1; k <= m.linkCount; ++k) {
        bool shared = false;
        // A link trivially shares both ends with itself, so v == k is left out; otherwise each
        // line would come out thick.
        for (int v = 1; v <= m.linkCount; ++v)
            shared = shared || (v != k && shares(m.links[k], m.links[v]));
        const int width = shared ? 3 : 1;
        // A digi decides the colour before sharing does, while the width depends on sharing alone.
        // A link with a digi at a shared slot is therefore purple and 3 wide, and without a shared
        // end purple and 1 wide.
        const std::uint32_t color =
            !m.links[k].digi.empty() ? kLinkPurple : shared ? kLinkRed : kLinkGreen;
        EXPECT_EQ(d.lines[k].width, width) << "link " << k;
        EXPECT_EQ(d.lines[k].color, color) << "link " << k;
    }
}

// Checks that each line still runs from its link's from-anchor to its to-anchor, in that order. It
// reads as many lines as there are links, so the drawing must hold at least that many.
void expectLinesAtAnchors(const NetworkModel& m, const Drawing& d)
{
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& l = m.links[k];
        EXPECT_FLOAT_EQ(d.lines[k].x1, anchorX(m, l.fromSite, l.fromSlot)) << "link " << k;
        EXPECT_FLOAT_EQ(d.lines[k].y1, anchorY(m, l.fromSite, l.fromSlot)) << "link " << k;
        EXPECT_FLOAT_EQ(d.lines[k].x2, anchorX(m, l.toSite, l.toSlot)) << "link " << k;
        EXPECT_FLOAT_EQ(d.lines[k].y2, anchorY(m, l.toSite, l.toSlot)) << "link " << k;
    }
}

}  // namespace

TEST(LinkStyles, ThreeLinksAtOneSlotThinOutOneDeletionAtATime)
{
    Map map;
    const int a = map.site(SiteKind::SITE, 1000, 1000);
    const int b = map.site(SiteKind::SITE, 3000, 1000);
    const int c = map.site(SiteKind::SITE, 3000, 3000);
    const int e = map.site(SiteKind::SITE, 5000, 1000);
    map.link(a, 4, b, 8);
    map.link(c, 2, b, 8);
    map.link(b, 8, e, 8, "DIGI1");
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(map.d.lines[k].width, 3);
    EXPECT_EQ(map.d.lines[1].color, kLinkRed);
    EXPECT_EQ(map.d.lines[2].color, kLinkRed);
    EXPECT_EQ(map.d.lines[3].color, kLinkPurple);

    // The former links 2 and 3 move down to 1 and 2. They still meet at b8, so both stay thick,
    // and the purple moves along with the digi.
    ASSERT_EQ(deleteLink(map.m, map.d, 1), 1);
    EXPECT_EQ(map.d.lines[1].width, 3);
    EXPECT_EQ(map.d.lines[1].color, kLinkRed);
    EXPECT_EQ(map.d.lines[2].color, kLinkPurple);

    // Leaves just the DIGI1 link, now number 1. With nobody left at b8 it turns thin but stays
    // purple.
    ASSERT_EQ(deleteLink(map.m, map.d, 1), 1);
    ASSERT_EQ(map.m.linkCount, 1);
    EXPECT_EQ(map.d.lines[1].width, 1);
    EXPECT_EQ(map.d.lines[1].color, kLinkPurple);
    expectLinesAtAnchors(map.m, map.d);
}

TEST(LinkStyles, DeletingAnEndSharedWithTwoDifferentLinksRestylesBoth)
{
    Map map;
    const int a = map.site(SiteKind::SITE, 1000, 1000);
    const int b = map.site(SiteKind::SITE, 3000, 1000);
    const int c = map.site(SiteKind::SITE, 3000, 3000);
    const int e = map.site(SiteKind::SITE, 5000, 1000);
    map.link(b, 2, c, 2);  // shares b2 with the middle link
    map.link(b, 2, e, 4);  // the one deleted
    map.link(e, 4, a, 1);  // shares e4 with the middle link
    map.link(a, 1, c, 5);  // keeps link 3 thick through a1
    // Link 1 loses its only partner at b2 and must turn thin. The old link 3 becomes link 2, loses
    // its partner at e4, yet still meets the old link 4 at a1 and stays thick.
    ASSERT_EQ(deleteLink(map.m, map.d, 2), 1);
    expectStylesFollowRule(map.m, map.d);
    EXPECT_EQ(map.d.lines[1].width, 1);
    EXPECT_EQ(map.d.lines[2].width, 3);
}

// Forty fixed seeds, one map each; KESTREL_TEST_SEED=<seed> replays the one a failure names.
TEST(LinkStyles, RandomAdditionsAndDeletionsKeepTheStyleRule)
{
    std::vector<unsigned> seeds;
    // The variable replaces the whole seed list with one seed. Text that does not start with a
    // number parses as 0, so seed 0 runs.
    if (const char* env = std::getenv("KESTREL_TEST_SEED"))
        seeds.push_back(static_cast<unsigned>(std::strtoul(env, nullptr, 10)));
    else
        for (unsigned k = 1; k <= 40; ++k)
            seeds.push_back(k);
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("KESTREL_TEST_SEED=" + std::to_string(seed));
        // The standard fixes the mt19937 sequence for a given seed, and results are reduced with %
        // rather than a distribution, so a replay draws the same numbers.
        std::mt19937 rng(seed);
        Map map;
        // From 2 to 6 sites; at least two are needed so that a link can join different sites.
        const int sites = 2 + static_cast<int>(rng() % 5);
        for (int i = 0; i < sites; ++i)
            map.site(SiteKind::SITE, 500.0f + 1200.0f * i, 500.0f + 700.0f * (i % 3));
        for (int step = 0; step < 60; ++step) {
            // With links present, about one step in three deletes, so the table tends to grow
            // while numbers keep shifting.
            if (map.m.linkCount > 0 && rng() % 3 == 0) {
                deleteLink(map.m, map.d, 1 + static_cast<int>(rng() % map.m.linkCount));
            } else {
                const int s1 = 1 + static_cast<int>(rng() % sites);
                int s2 = 1 + static_cast<int>(rng() % sites);
                // Takes the next site, wrapping at the end: with 4 sites, 4 becomes 1 and 2
                // becomes 3. With two or more sites the result always differs from s1.
                if (s2 == s1)
                    s2 = s1 % sites + 1;
                const int t1 = 1 + static_cast<int>(rng() % 8);
                const int t2 = 1 + static_cast<int>(rng() % 8);
                // A link between the same two ends counts as a duplicate in either direction. Such
                // a step adds nothing, but the styles are checked all the same.
                bool duplicate = false;
                for (int k = 1; k <= map.m.linkCount; ++k) {
                    const Link& l = map.m.links[k];
                    duplicate = duplicate ||
                                (l.fromSite == s1 && l.fromSlot == t1 && l.toSite == s2 &&
                                 l.toSlot == t2) ||
                                (l.fromSite == s2 && l.fromSlot == t2 && l.toSite == s1 &&
                                 l.toSlot == t1);
                }
                if (!duplicate)
                    map.link(s1, t1, s2, t2, rng() % 4 == 0 ? "RELAY" : "");
            }
            // Checked after each step, so a failure names the first step that broke the rule
            // rather than the end of a long run.
            ASSERT_NO_FATAL_FAILURE(expectStylesFollowRule(map.m, map.d)) << "step " << step;
        }
        // Drawing the same model afresh gives the same styles.
        Drawing fresh;
        showMap(map.m, fresh);
        expectStylesFollowRule(map.m, fresh);
        expectLinesAtAnchors(map.m, map.d);
    }
}

TEST(DeleteLink, OnlyLinkAndEmptyTable)
{
    Map map;
    const int a = map.site(SiteKind::SITE, 1000, 1000);
    const int b = map.site(SiteKind::SITE, 3000, 1000);
    map.link(a, 4, b, 8);
    // Cleared so that the 1 expected below can come from the deletion alone.
    map.m.mapDirty = 0;
    EXPECT_EQ(deleteLink(map.m, map.d, 1), 1);
    EXPECT_EQ(map.m.linkCount, 0);
    EXPECT_EQ(lineCount(map.d), 0);
    // A Line entry left in the z-order would refer to a line that no longer exists.
    for (const ElementRef& r : map.d.zOrder)
        EXPECT_NE(r.type, ElementType::Line);
    EXPECT_EQ(map.m.mapDirty, 1);

    map.m.mapDirty = 0;
    EXPECT_EQ(deleteLink(map.m, map.d, 1), 0);
    EXPECT_EQ(map.m.mapDirty, 1) << "set even when there was nothing to delete";
}

TEST(DeleteLink, IndexBeyondTheTableDeletesNothing)
{
    Map map;
    const int a = map.site(SiteKind::SITE, 1000, 1000);
    const int b = map.site(SiteKind::SITE, 3000, 1000);
    map.link(a, 4, b, 8);
    map.link(a, 2, b, 2);
    const Link second = map.m.links[2];
    // Index 3 is one past the last link and 0 is one before the first; both must return 0 and
    // leave the table alone.
    EXPECT_EQ(deleteLink(map.m, map.d, 3), 0);
    EXPECT_EQ(deleteLink(map.m, map.d, 0), 0);
    EXPECT_EQ(map.m.linkCount, 2);
    EXPECT_EQ(map.m.links[2], second);
    EXPECT_EQ(lineCount(map.d), 2);
}

TEST(DeleteSite, MiddleSiteRenumbersLinksIconsAndLabels)
{
    Map map;
    for (int i = 1; i <= 5; ++i)
        map.site(SiteKind::SITE, 1000.0f * i, 500.0f * i);
    // Marks site 5 in the model and in the drawing separately, so that its move to number 4 can be
    // followed on both sides.
    map.m.sites[5].name = "FIFTH";
    map.d.labels[5].text = "FIFTH";
    map.link(1, 4, 3, 8);  // goes with site 3
    map.link(2, 4, 4, 8);
    map.link(3, 2, 5, 2);  // goes with site 3
    map.link(4, 6, 5, 6);
    map.link(1, 6, 5, 7);
    const IconElement icon4 = map.d.icons[4], icon5 = map.d.icons[5];
    const LabelElement label5 = map.d.labels[5];
    const auto zBefore = map.d.zOrder.size();
    map.m.mapDirty = 0;

    deleteSite(map.m, map.d, 3);

    EXPECT_EQ(map.m.mapDirty, 1);
    ASSERT_EQ(map.m.siteCount, 4);
    ASSERT_EQ(map.m.linkCount, 3);
    // The surviving links keep their order, and site numbers above 3 drop by one: 2-4 becomes 2-3,
    // 4-5 becomes 3-4 and 1-5 becomes 1-4. Slots do not change.
    const Link expected[] = {{2, 4, 3, 8, 1, ""}, {3, 6, 4, 6, 1, ""}, {1, 6, 4, 7, 1, ""}};
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(map.m.links[k], expected[k - 1]) << "link " << k;
    EXPECT_EQ(map.m.sites[4].name, "FIFTH");
    // The place freed at the end must be blank again, not a second copy of the site that moved
    // down.
    EXPECT_EQ(map.m.sites[5], map.m.blankSite);
    ASSERT_EQ(iconCount(map.d), 4);
    // Four labels plus the unused element at index 0.
    ASSERT_EQ(map.d.labels.size(), 5u);
    EXPECT_FLOAT_EQ(map.d.icons[3].left, icon4.left);
    EXPECT_FLOAT_EQ(map.d.icons[3].top, icon4.top);
    EXPECT_FLOAT_EQ(map.d.icons[4].left, icon5.left);
    EXPECT_EQ(map.d.labels[4].text, label5.text);
    EXPECT_FLOAT_EQ(map.d.labels[4].left, label5.left);
    // Two lines went with the site's links, and two more entries with its icon and label.
    EXPECT_EQ(map.d.zOrder.size(), zBefore - 2 - 2);
    expectLinesAtAnchors(map.m, map.d);  // the lines did not move: the icons kept their places
    expectStylesFollowRule(map.m, map.d);
}

TEST(DeleteSite, LastSiteRenumbersNothing)
{
    Map map;
    for (int i = 1; i <= 3; ++i)
        map.site(SiteKind::SITE, 1000.0f * i, 1000);
    map.link(1, 4, 2, 8);
    map.link(2, 4, 3, 8);
    map.link(1, 2, 3, 2);
    deleteSite(map.m, map.d, 3);
    ASSERT_EQ(map.m.siteCount, 2);
    // Links 2-3 and 1-3 go with site 3; the link 1-2 keeps its number and its ends.
    ASSERT_EQ(map.m.linkCount, 1);
    EXPECT_EQ(map.m.links[1], (Link{1, 4, 2, 8, 1, ""}));
    EXPECT_EQ(map.d.lines[1].width, 1);
    EXPECT_EQ(iconCount(map.d), 2);
}

TEST(SlotGeometry, SlotAtPointOnAndAroundTheGridLines)
{
    NetworkModel m;
    addSite(m, SiteKind::SITE);  // 675 x 675
    addSite(m, SiteKind::TNC);   // 525 x 360
    struct Case {
        int site;
        float x, y;
        int slot;
    };
    const float w = 675, w3 = w / 3, w23 = 2 * w / 3;
    // The icon is split into thirds each way, with slot 0 in the middle and 1 to 8 clockwise from
    // the top left. A point exactly on a grid line belongs to the middle band: on site 1 the lines
    // are at 225 and 450, so at the top edge x = 225 gives slot 2 and 224.5 gives slot 1. Site 2
    // is not square, which shows that height has its own thirds: y = 241 is past 240 and gives
    // slot 7.
    const Case cases[] = {
        {1, w / 2, w / 2, 0}, {1, 0, 0, 1},     {1, w3, 0, 2},      {1, w3 - 0.5f, 0, 1},
        {1, w23, 0, 2},       {1, w23 + 0.5f, 0, 3}, {1, w, w / 2, 4}, {1, w23, w23, 0},
        {1, w23 + 1, w23 + 1, 5}, {1, w / 2, w, 6}, {1, 0, w, 7},  {1, 0, w / 2, 8},
        {1, w3, w3, 0},       {2, 100, 100, 1}, {2, 100, 180, 8}, {2, 100, 241, 7}, {2, 400, 10, 3},
        {2, 262, 180, 0},     {2, 262, 250, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slotAtPoint(m, c.site, c.x, c.y), c.slot)
            << "site " << c.site << " at " << c.x << "," << c.y;
}

TEST(SlotGeometry, AnchorOffsetsByKind)
{
    NetworkModel m;
    addSite(m, SiteKind::USER);  // 690 x 660
    const float w = 690, h = 660;
    // Each anchor is the centre of its cell, at 1/6, 1/2 or 5/6 of the width and height: 115, 345
    // or 575 across and 110, 330 or 550 down. The arrays are indexed by slot, 0 being the centre.
    const float ex[9] = {w / 2, w / 6, w / 2, w * 5 / 6, w * 5 / 6, w * 5 / 6, w / 2, w / 6, w / 6};
    const float ey[9] = {h / 2, h / 6, h / 6, h / 6, h / 2, h * 5 / 6, h * 5 / 6, h * 5 / 6, h / 2};
    for (int s = 0; s <= 8; ++s) {
        EXPECT_FLOAT_EQ(slotOffsetX(m, 1, s), ex[s]) << "slot " << s;
        EXPECT_FLOAT_EQ(slotOffsetY(m, 1, s), ey[s]) << "slot " << s;
    }
    // Slot numbers outside 0 to 8 give an offset of 0.
    EXPECT_EQ(slotOffsetX(m, 1, 9), 0);
    EXPECT_EQ(slotOffsetY(m, 1, -1), 0);
}

TEST(FindLinkNear, ToleranceIsATenthOfTheFirstIconWidth)
{
    Map map;
    map.site(SiteKind::SITE, 1000, 1000);  // 675 wide: tolerance 67.5
    map.site(SiteKind::SITE, 4000, 1000);
    map.link(1, 4, 2, 8);  // horizontal at y = 1337.5, x from 1562.5 to 4112.5
    const float y = map.d.lines[1].y1;
    EXPECT_EQ(findLinkNear(map.m, map.d, 2500, y), 1);
    EXPECT_EQ(findLinkNear(map.m, map.d, 2500, y + 67), 1);
    EXPECT_EQ(findLinkNear(map.m, map.d, 2500, y - 67), 1);
    EXPECT_EQ(findLinkNear(map.m, map.d, 2500, y + 68), 0);
    // The tolerance widens the extent at the ends too: 67 left of the line's start is within 67.5,
    // 68 is not.
    EXPECT_EQ(findLinkNear(map.m, map.d, 1562.5f - 67, y), 1) << "inside the horizontal extent";
    EXPECT_EQ(findLinkNear(map.m, map.d, 1562.5f - 68, y), 0) << "beyond the horizontal extent";

    // With a narrower first icon the same point is out of reach.
    map.m.sites[1].kind = SiteKind::DR200;  // 495 wide: tolerance 49.5
    EXPECT_EQ(findLinkNear(map.m, map.d, 2500, y + 50), 0);
}

TEST(FindLinkNear, DrawnRightToLeftSteepLinesAndTies)
{
    Map map;
    map.site(SiteKind::SITE, 4000, 1000);
    map.site(SiteKind::SITE, 1000, 1000);
    map.site(SiteKind::SITE, 1000, 5000);
    map.link(1, 8, 2, 4);  // right to left
    // Here x1 is 4112.5 and x2 is 1562.5, so the extent check has to cope with ends in descending
    // order.
    EXPECT_EQ(findLinkNear(map.m, map.d, 3000, map.d.lines[1].y1 + 30), 1);

    // A steep line is found on its extension beyond its end: only x is bounded.
    map.link(2, 6, 3, 2);
    const LineElement steep = map.d.lines[2];
    // Both ends lie at x = 1337.5, so there is no finite slope to work with. The point is 10 to
    // the right and 3000 below the lower end, and still matches.
    EXPECT_EQ(findLinkNear(map.m, map.d, steep.x1 + 10, steep.y2 + 3000), 2);

    // Two identical lines: the lower index wins.
    map.m.links[3] = map.m.links[2];
    // Link, line and count are extended by hand to get an exact copy at index 3.
    map.d.lines.push_back(map.d.lines[2]);
    map.m.linkCount = 3;
    EXPECT_EQ(findLinkNear(map.m, map.d, steep.x1 + 10, (steep.y1 + steep.y2) / 2), 2);

    // Without sites there is no first icon to take a tolerance from; the answer must still be 0.
    NetworkModel empty;
    Drawing none;
    EXPECT_EQ(findLinkNear(empty, none, 0, 0), 0);
}

TEST(ClearMap, EmptiesModelAndDrawingButKeepsSecondaryRoutes)
{
    Map map;
    map.site(SiteKind::SITE, 1000, 1000);
    map.site(SiteKind::SITE, 3000, 1000);
    map.link(1, 4, 2, 8);
    // Four different non-zero values, so that a reset to 0 can be told from a setting left alone.
    map.m.maxQDifference = 3;
    map.m.maxQChangePercent = 4;
    map.m.maxAlternateQ = 5;
    map.m.maxSecondaryRoutes = 7;
    clearMap(map.m, map.d);
    EXPECT_EQ(map.m.siteCount, 0);
    EXPECT_EQ(map.m.linkCount, 0);
    EXPECT_EQ(map.m.maxQDifference, 0);
    EXPECT_EQ(map.m.maxQChangePercent, 0);
    EXPECT_EQ(map.m.maxAlternateQ, 0);
    EXPECT_EQ(map.m.maxSecondaryRoutes, 7);
    EXPECT_EQ(map.m.mapDirty, 0);
    EXPECT_EQ(iconCount(map.d), 0);
    EXPECT_EQ(lineCount(map.d), 0);
    EXPECT_TRUE(map.d.zOrder.empty());
}

class ReduceMapTest : public ::testing::Test {
protected:
    // Must stay declared above folder: members are initialised in declaration order, and folder
    // reads its path from scratch. GoogleTest builds a new fixture for each test, so the tests do
    // not share this object.
    kestrel::testing::ScratchDir scratch;
    const std::filesystem::path folder = scratch.path();
};

TEST_F(ReduceMapTest, TwiceGivesNineSixteenthsAndLeavesTheMapUnchanged)
{
    Map map;
    map.site(SiteKind::SITE, 1000, 2000);
    map.site(SiteKind::GHOST, 4000, 3200);
    map.link(1, 6, 2, 6, "RELAY");
    map.m.currentFileName = "/somewhere/net.map";
    map.m.maxSecondaryRoutes = 3;
    map.m.maxQDifference = 2.5f;
    // Taken before shrinking, because label offsets must come through unscaled while positions
    // shrink.
    const float dx = map.m.sites[1].labelDx, dy = map.m.sites[1].labelDy;

    ASSERT_TRUE(reduceMap(map.m, map.d, folder.string()).ok);
    EXPECT_FLOAT_EQ(map.m.sites[1].x, 750);
    EXPECT_FLOAT_EQ(map.m.sites[1].y, 1500);
    // Each pass multiplies positions by 3/4, so two give 9/16: x goes from 1000 to 750 to 562.5.
    // The second pass also shows that a map already reduced can be reduced again.
    ASSERT_TRUE(reduceMap(map.m, map.d, folder.string()).ok);

    EXPECT_FLOAT_EQ(map.m.sites[1].x, 1000 * 0.5625f);
    EXPECT_FLOAT_EQ(map.m.sites[1].y, 2000 * 0.5625f);
    EXPECT_FLOAT_EQ(map.m.sites[2].x, 4000 * 0.5625f);
    EXPECT_FLOAT_EQ(map.m.sites[2].y, 3200 * 0.5625f);
    EXPECT_FLOAT_EQ(map.m.sites[1].labelDx, dx);
    EXPECT_FLOAT_EQ(map.m.sites[1].labelDy, dy);
    EXPECT_EQ(map.m.mapDirty, 0);
    EXPECT_EQ(map.m.positionScale, 1);
    // The map keeps its own file name; the scratch file used on the way must not replace it.
    EXPECT_EQ(map.m.currentFileName, "/somewhere/net.map");
    EXPECT_EQ(map.m.maxSecondaryRoutes, 3);
    EXPECT_FLOAT_EQ(map.m.maxQDifference, 2.5f);
    ASSERT_EQ(map.m.linkCount, 1);
    EXPECT_EQ(map.m.links[1].digi, "RELAY");
    ASSERT_EQ(iconCount(map.d), 2);
    // The drawing has to follow the new positions: icons sit at the shrunken site, labels at the
    // shrunken site plus the old offset.
    EXPECT_FLOAT_EQ(map.d.icons[1].left, map.m.sites[1].x);
    EXPECT_FLOAT_EQ(map.d.labels[1].left, map.m.sites[1].x + dx);
    EXPECT_EQ(map.d.lines[1].color, kLinkPurple);
    expectLinesAtAnchors(map.m, map.d);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the scratch file is removed";
}

TEST_F(ReduceMapTest, UnwritableFolderIsReportedAndChangesNothing)
{
    Map map;
    map.site(SiteKind::SITE, 1000, 2000);
    map.m.mapDirty = 1;
    const NetworkModel before = map.m;
    // The folder is never created, so the scratch file cannot be written there.
    const std::string missing = (folder / "no-such-folder").string();
    const ReduceResult r = reduceMap(map.m, map.d, missing);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("no-such-folder"), std::string::npos) << r.message;
    // After the failure the site, its position, the dirty mark and the icon must be as they were,
    // so the user's map survives a failed reduction.
    EXPECT_EQ(map.m.siteCount, 1);
    EXPECT_FLOAT_EQ(map.m.sites[1].x, 1000);
    EXPECT_EQ(map.m.mapDirty, 1);
    EXPECT_EQ(iconCount(map.d), 1);
}
