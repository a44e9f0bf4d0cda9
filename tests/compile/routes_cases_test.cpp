// Hand-made maps for the rules of the route search, each run on both engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "compile/routes.h"
#include "support/mapbuilder.h"

using namespace kestrel;
using kestrel::testing::MapBuilder;

namespace {

// Each test builds a small map with MapBuilder, hands its model to computeRoutes and checks the
// returned table position by position. Nearly all of them loop over the two engines listed here,
// so the exhaustive search and the fast one answer to the same expectations. Sites and links are
// numbered from 1 in the order a builder adds them, and the expected lists and direct writes to
// the model rely on those numbers, so inserting a site or link changes what a test means. The
// later tests pass a RouteHost to watch the trace, the polls for a stop and the progress reports.
constexpr RouteEngine kEngines[] = {RouteEngine::Exhaustive, RouteEngine::Fast};

const char* engineName(RouteEngine e) { return e == RouteEngine::Fast ? "fast" : "exhaustive"; }

// The switch whose routes are computed. The defaults suit most maps, where site 1 slot 1 is
// configured, so a builder normally returns Switch{} and names the fields only when its case needs
// another slot or a ghost list.
struct Switch {
    int site = 1;
    int slot = 1;
    // Site numbers handed to computeRoutes as the ghosts this switch covers; left empty, no
    // destination loses entries for that reason.
    std::vector<int> ghosts;
};

// A destination's expected positions from 1 on; every later position must be empty.
struct Want {
    // Site number of the destination, used directly as the index into the table's routes.
    int site;
    std::vector<RouteEntry> positions;
};

// The casts are needed because brace initialisation refuses to narrow an int to the 16-bit fields.
// A via site of 0 stands for an entry that was cleared but kept its slot and Q.
RouteEntry hop(int site, int slot, float q)
{
    return RouteEntry{static_cast<std::int16_t>(site), static_cast<std::int16_t>(slot), q};
}

// The single-precision value the search stores for a path: double sums, rounded at every hop.
float step(float q, float add) { return static_cast<float>(static_cast<double>(q) + add); }

// One map with its expectations. Only the sites named in want are checked, so a destination left
// out may hold anything without failing the case.
struct Case {
    const char* name;
    // Fills the empty builder it is given and returns the switch to compute for. It runs once per
    // case, and both engines then work on that one map.
    std::function<Switch(MapBuilder&)> build;
    std::vector<Want> want;
};

// Two paths from site 1 to site 4, through sites 2 and 3; every link costs 1 but 3-4, which
// costs q34. The path through 3 is found second.
Switch diamond(MapBuilder& b, float q34)
{
    for (int n = 0; n < 4; ++n)
        b.numberedSite(SiteKind::SITE);
    // Link order decides search order: 1-2 is stored before 1-3, so the path through site 2
    // reaches site 4 first. Swapping these lines would reverse every tie that the cases using this
    // map expect.
    b.link(1, 1, 2, 1, 1);
    b.link(1, 1, 3, 1, 1);
    b.link(2, 1, 4, 1, 1);
    // Site 4 is reached with 1 + 1 = 2 through site 2 and with 1 + q34 through site 3, so q34
    // alone sets how far apart the two routes are.
    b.link(3, 1, 4, 1, q34);
    return Switch{};
}

// The same two paths leaving site 1 by its sibling switches 2 and 3. The links to the
// siblings are stored with the sibling at their "to" end, or at their "from" end.
Switch siblingDiamond(MapBuilder& b, float q34, bool siblingsAtFromEnd = false)
{
    // Switch 1/1 is the configured one and has no link of its own here, so every route must begin
    // at sibling 1/2 or 1/3 and carries that sibling as its first hop.
    b.numberedSite(SiteKind::SITE, {1, 2, 3});
    b.numberedSite(SiteKind::SITE);
    b.numberedSite(SiteKind::SITE);
    b.numberedSite(SiteKind::SITE);
    // The stored direction changes no path and no cost, only which route wins a near tie: with
    // siblings at the "to" end the earlier route stays ahead, at the "from" end the later one
    // passes it.
    if (siblingsAtFromEnd) {
        b.link(1, 2, 2, 1, 1);
        b.link(1, 3, 3, 1, 1);
    } else {
        b.link(2, 1, 1, 2, 1);
        b.link(3, 1, 1, 3, 1);
    }
    b.link(2, 1, 4, 1, 1);
    b.link(3, 1, 4, 1, q34);
    return Switch{};
}

// Builds the text for failure messages. Position numbers are printed with the entries, so a gap in
// the list stays visible.
std::string listText(const RouteList& list)
{
    std::string s;
    for (int k = 1; k <= kRoutePositions; ++k) {
        // Only a wholly default entry is skipped. One cleared by a limit still has its slot and Q,
        // differs from the default and is printed with via site 0.
        if (list[k] == RouteEntry{})
            continue;
        s += " [" + std::to_string(k) + "] " + std::to_string(list[k].viaSite) + "/" +
             std::to_string(list[k].viaSlot) + " " + std::to_string(list[k].q);
    }
    return s.empty() ? " (empty)" : s;
}

// Checks all kRoutePositions positions, not just those listed, so an unexpected extra route fails
// as surely as a missing one. The failure is non-fatal, and the caller goes on to its next site or
// engine.
void expectList(const RouteList& got, const Want& want, const std::string& where)
{
    for (int k = 1; k <= kRoutePositions; ++k) {
        // Positions count from 1 and the vector from 0: k = 2 reads positions[1]. With two entries
        // wanted, k = 3 and beyond compare against an empty entry.
        const RouteEntry expected =
            k <= static_cast<int>(want.positions.size()) ? want.positions[k - 1] : RouteEntry{};
        // No tolerance is applied, which is why expected values that are not exact in single
        // precision are written through step().
        if (!(got[k] == expected)) {
            ADD_FAILURE() << where << ": site " << want.site << " position " << k << " is "
                          << got[k].viaSite << "/" << got[k].viaSlot << " " << got[k].q
                          << ", expected " << expected.viaSite << "/" << expected.viaSlot << " "
                          << expected.q << "; list:" << listText(got);
            // One missing entry shifts all that follow, so further mismatches would only repeat
            // the first; the message already carries the whole list.
            return;
        }
    }
}

const std::vector<Case>& cases()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<Case> table = {
        {"user, ghost and map sites end a path; a user gets no entry",
         [](MapBuilder& b) {
             // The declarators are initialised from left to right, which gives s1 to s7 the site
             // numbers 1 to 7 that the expectations below use.
             const int s1 = b.numberedSite(SiteKind::SITE), u2 = b.numberedSite(SiteKind::USER),
                       g3 = b.numberedSite(SiteKind::GHOST), m4 = b.numberedSite(SiteKind::MAP),
                       s5 = b.numberedSite(SiteKind::SITE), s6 = b.numberedSite(SiteKind::SITE),
                       s7 = b.numberedSite(SiteKind::SITE);
             // Three arms leave site 1, each with a site of another kind in the middle and a plain
             // site behind it. Sites 5, 6 and 7 have no other link, so an entry there would mean
             // the search went on through the middle site.
             b.link(s1, 1, u2, 1, 1);
             b.link(u2, 3, s5, 1, 1);
             b.link(s1, 1, g3, 6, 1);
             b.link(g3, 6, s6, 1, 1);
             b.link(s1, 1, m4, 1, 1);
             b.link(m4, 1, s7, 1, 1);
             return Switch{};
         },
         {{2, {}}, {3, {hop(3, 6, 1)}}, {4, {hop(4, 1, 1)}}, {5, {}}, {6, {}}, {7, {}}}},

        {"leaving a site by another slot pays its matrix Q once",
         [](MapBuilder& b) {
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::SITE, {1, 2}, 0.5f);
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::SITE);
             b.link(1, 1, 2, 1, 1);
             // Arriving at and leaving site 2 by slot 1 adds no matrix Q: 1 + 2 = 3.
             b.link(2, 1, 3, 1, 2);
             // Leaving by slot 2 after arriving at slot 1 does: 1 + 0.5 + 3 = 4.5.
             b.link(2, 2, 4, 1, 3);
             return Switch{};
         },
         {{2, {hop(2, 1, 1)}}, {3, {hop(2, 1, 3)}}, {4, {hop(2, 1, 4.5f)}}}},

        {"routes through a sibling switch carry the site's matrix Q from the start",
         [](MapBuilder& b) {
             b.numberedSite(SiteKind::SITE, {1, 2}, 0.25f);
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::SITE);
             // The sibling's route starts from the matrix Q, 0.25 + 1 = 1.25. The next link has
             // the sibling at its other end and gives 0.25 + 2 = 2.25 in the same way.
             b.link(1, 2, 2, 1, 1);
             b.link(3, 1, 1, 2, 2);
             return Switch{};
         },
         {{2, {hop(1, 2, 1.25f)}}, {3, {hop(1, 2, 2.25f)}}}},

        {"no route passes back through the configured site",
         [](MapBuilder& b) {
             b.numberedSite(SiteKind::SITE, {1, 2});
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::SITE);
             b.link(1, 1, 2, 1, 1);
             // Site 3 hangs on the sibling alone. A path going out to site 2 and back through site
             // 1 would show as a second entry for site 3 with first hop 2/1.
             b.link(1, 2, 3, 1, 1);
             return Switch{};
         },
         {{1, {}}, {2, {hop(2, 1, 1)}}, {3, {hop(1, 2, 1)}}}},

        {"equal Q with bias -1: the later route goes ahead",
         [](MapBuilder& b) { return diamond(b, 1); },
         {{4, {hop(3, 1, 2), hop(2, 1, 2)}},
          {2, {hop(2, 1, 1), hop(3, 1, 3)}},
          {3, {hop(3, 1, 1), hop(2, 1, 3)}}}},

        {"bias -1: a later route worse by less than 0.0001 still goes ahead",
         [](MapBuilder& b) { return diamond(b, 1.00005f); },
         {{4, {hop(3, 1, step(1, 1.00005f)), hop(2, 1, 2)}}}},

        {"bias -1: a later route worse by more than 0.0001 stays behind",
         [](MapBuilder& b) { return diamond(b, 1.0002f); },
         {{4, {hop(2, 1, 2), hop(3, 1, step(1, 1.0002f))}}}},

        {"equal Q with bias +1 (sibling at the link's to end): the later route stays behind",
         [](MapBuilder& b) { return siblingDiamond(b, 1); },
         {{4, {hop(1, 2, 2), hop(1, 3, 2)}}}},

        {"bias +1: better by less than 0.0001 still stays behind",
         [](MapBuilder& b) { return siblingDiamond(b, 0.99995f); },
         {{4, {hop(1, 2, 2), hop(1, 3, step(1, 0.99995f))}}}},

        {"bias +1: better by more than 0.0001 goes ahead",
         [](MapBuilder& b) { return siblingDiamond(b, 0.9998f); },
         {{4, {hop(1, 3, step(1, 0.9998f)), hop(1, 2, 2)}}}},

        {"equal Q through siblings stored at the from end: bias -1, the later goes ahead",
         [](MapBuilder& b) { return siblingDiamond(b, 1, true); },
         {{4, {hop(1, 3, 2), hop(1, 2, 2)}}}},

        {"a better route replaces the older entry of its first hop, a worse one is not added",
         [](MapBuilder& b) {
             for (int n = 0; n < 5; ++n)
                 b.numberedSite(SiteKind::SITE);
             b.link(1, 1, 2, 1, 1);
             b.link(2, 1, 4, 1, 2);
             b.link(1, 1, 3, 1, 1);
             // This dear link is stored before the detour through site 5, so first hop 3 enters
             // site 4's list with 1 + 9 = 10 and is improved only later.
             b.link(3, 1, 4, 1, 9);
             b.link(3, 1, 5, 1, 0.5f);
             // The detour costs 1 + 0.5 + 0.5 = 2. It takes the place of the entry with 10 instead
             // of standing beside it, and so moves ahead of the route through site 2 with 3.
             b.link(5, 1, 4, 1, 0.5f);
             return Switch{};
         },
         {{4, {hop(3, 1, 2), hop(2, 1, 3)}},
          {2, {hop(2, 1, 1), hop(3, 1, 4)}},
          {3, {hop(3, 1, 1), hop(2, 1, 4)}},
          {5, {hop(3, 1, 1.5f), hop(2, 1, 3.5f)}}}},

        {"more than ten first hops: the ten best stay, a new best pushes the tenth out",
         [](MapBuilder& b) {
             b.numberedSite(SiteKind::SITE);
             for (int k = 1; k <= 12; ++k)
                 b.numberedSite(SiteKind::SITE);
             // Sites 2 to 13 are the twelve first hops, which makes the shared target site 14.
             const int t = b.numberedSite(SiteKind::SITE);
             for (int k = 1; k <= 12; ++k) {
                 b.link(1, 1, k + 1, 1, 1);
                 // Costs fall as k grows, so every new route arrives as the best: k = 1 gives 1 +
                 // 11 = 12, k = 11 gives 2 and k = 12 gives 1.5. The last two push out the routes
                 // with 12 and 11, leaving 1.5 to 10.
                 b.link(k + 1, 1, t, 1, k == 12 ? 0.5f : static_cast<float>(12 - k));
             }
             return Switch{};
         },
         {{14,
           {hop(13, 1, 1.5f), hop(12, 1, 2), hop(11, 1, 3), hop(10, 1, 4), hop(9, 1, 5),
            hop(8, 1, 6), hop(7, 1, 7), hop(6, 1, 8), hop(5, 1, 9), hop(4, 1, 10)}}}},

        {"a TNC's slots 1 and 3 are both its own, and it has no siblings",
         [](MapBuilder& b) {
             // The matrix Q of 5 is there to be noticed: if slots 1 and 3 counted as separate
             // switches, one of the two routes would cost 5 more and start at site 1.
             b.numberedSite(SiteKind::TNC, {1}, 5);
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::SITE);
             b.link(1, 3, 2, 1, 1);
             b.link(3, 1, 1, 1, 2);
             return Switch{};
         },
         {{2, {hop(2, 1, 1)}}, {3, {hop(3, 1, 2)}}}},

        {"a DR200 configured by slot 3 uses its slot 1 links too",
         [](MapBuilder& b) {
             b.numberedSite(SiteKind::DR200, {1}, 5);
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::SITE);
             b.link(1, 3, 2, 1, 1);
             b.link(3, 1, 1, 1, 2);
             // Configured by slot 3 although the site was created with slot 1 only; both links
             // must still count as the switch's own.
             return Switch{1, 3, {}};
         },
         {{2, {hop(2, 1, 1)}}, {3, {hop(3, 1, 2)}}}},

        {"ghosts the switch covers itself lose positions 1 and 2",
         [](MapBuilder& b) {
             b.numberedSite(SiteKind::SITE);
             b.numberedSite(SiteKind::GHOST);
             b.numberedSite(SiteKind::GHOST);
             b.numberedSite(SiteKind::SITE);
             b.link(1, 1, 2, 6, 1);
             b.link(1, 1, 4, 1, 1);
             // Gives ghost 2 a second route, 1 + 1 = 2 through site 4, so that both of the first
             // two positions have something to lose.
             b.link(4, 1, 2, 6, 1);
             b.link(4, 1, 3, 6, 1);
             // Only ghost 2 is covered. Its entries lose the via site but keep slot and Q, while
             // ghost 3, reached through the same site 4, keeps its route whole.
             return Switch{1, 1, {2}};
         },
         {{2, {hop(0, 6, 1), hop(0, 1, 2)}}, {3, {hop(4, 1, 2)}}}},
    };
    return table;
}

TEST(RouteCases, HandMadeMaps)
{
    for (const Case& c : cases()) {
        // A fresh builder for each case, since numbering has to start at site 1 again.
        MapBuilder b;
        const Switch sw = c.build(b);
        for (RouteEngine engine : kEngines) {
            const RouteResult r = computeRoutes(b.model(), sw.site, sw.slot, sw.ghosts, engine);
            EXPECT_FALSE(r.stopped);
            for (const Want& w : c.want)
                expectList(r.table.routes[w.site], w,
                           std::string(c.name) + " (" + engineName(engine) + ")");
        }
    }
}

// Three first hops reach site 5 with Q 2, 3 and 4.
MapBuilder limitMap(float base)
{
    // The spokes become links 1 to 3 and the links into site 5 become 4 to 6. With base 1 the sums
    // are 1 + 1, 1 + 2 and 1 + 3; with base 0 they are 0.25, 0.5 and 0.75 until the caller changes
    // them.
    MapBuilder b;
    for (int n = 0; n < 5; ++n)
        b.numberedSite(SiteKind::SITE);
    for (int k = 2; k <= 4; ++k)
        b.link(1, 1, k, 1, base);
    for (int k = 2; k <= 4; ++k)
        b.link(k, 1, 5, 1, static_cast<float>(k - 1) * (base == 0 ? 0.25f : 1));
    return b;
}

// Against the primary's 2, the second route is worse by 1 or 50 percent and the third by 2 or 100
// percent. The rows put each limit on and just under those figures, showing that a route exactly
// at a limit stays.
TEST(RouteCases, LimitsKeepAValueAtTheLimitAndClearOnlyViaSiteAbove)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Limit {
        const char* name;
        float alternate, difference, percent;
        // Whether the second and third routes are expected to keep their via site; the primary is
        // expected to survive in every row.
        bool keepSecond, keepThird;
    } limits[] = {
        {"no limits", 0, 0, 0, true, true},
        {"alternate Q at the second's value", 3, 0, 0, true, false},
        {"alternate Q just below the second's value", 2.9f, 0, 0, false, false},
        {"difference equal to the second's excess", 0, 1, 0, true, false},
        {"difference just below it", 0, 0.9f, 0, false, false},
        {"percentage equal to the second's excess", 0, 0, 50, true, false},
        {"percentage just below it", 0, 0, 49, false, false},
        {"percentage reaching the third", 0, 0, 100, true, true},
        {"limits below 0.000001 mean none", 0.0000009f, 0.0000009f, 0.0000009f, true, true},
        // A limit that is not a number clears nothing and leaves the others to bite.
        {"alternate Q not a number, difference just below", kNaN, 0.9f, 0, false, false},
        {"difference not a number, alternate Q just below", 2.9f, kNaN, 0, false, false},
        {"percentage not a number, difference just below", 0, 0.9f, kNaN, false, false},
        {"every limit not a number", kNaN, kNaN, kNaN, true, true},
    };
    for (const Limit& lim : limits) {
        // The limits are written into the model, so each row starts from its own map.
        MapBuilder b = limitMap(1);
        b.model().maxAlternateQ = lim.alternate;
        b.model().maxQDifference = lim.difference;
        b.model().maxQChangePercent = lim.percent;
        b.model().maxSecondaryRoutes = 1;  // all positions are examined whatever this is
        for (RouteEngine engine : kEngines) {
            const RouteResult r = computeRoutes(b.model(), 1, 1, {}, engine);
            // A cleared route is expected in its old position with via site 0 and its Q intact, so
            // the ones behind it do not move up.
            const Want w{5,
                         {hop(2, 1, 2), hop(lim.keepSecond ? 3 : 0, 1, 3),
                          hop(lim.keepThird ? 4 : 0, 1, 4)}};
            expectList(r.table.routes[5], w, std::string(lim.name) + " (" + engineName(engine) + ")");
        }
    }
}

TEST(RouteCases, NoPercentageLimitWithPrimaryQZeroClearsEverySecondaryAboveZero)
{
    // Primary Q 0 times the stand-in factor is still 0: only other routes of Q 0 survive.
    MapBuilder b = limitMap(0);  // site 5 reached via sites 2, 3 and 4 with Q 0, 0 and 0.75
    // Links 4 and 5 join sites 2 and 3 to site 5. At 0 they tie with each other, and link 6 alone
    // keeps its 0.75.
    b.model().links[4].q = 0;
    b.model().links[5].q = 0;
    for (RouteEngine engine : kEngines) {
        const RouteResult r = computeRoutes(b.model(), 1, 1, {}, engine);
        // Of the two equal routes the one found later, through site 3, leads. The third is cleared
        // although the test sets no limit, because 0.75 is above a bound of 0.
        expectList(r.table.routes[5], {5, {hop(3, 1, 0), hop(2, 1, 0), hop(0, 1, 0.75f)}},
                   engineName(engine));
    }
}

TEST(RouteCases, ASwitchOutsideTheMapHasNoRoutes)
{
    MapBuilder b = limitMap(1);
    for (RouteEngine engine : kEngines) {
        const RouteResult r = computeRoutes(b.model(), 9, 1, {}, engine);
        EXPECT_FALSE(r.stopped);
        // Runs over the table's whole range of sites, not just the five on this map, so a stray
        // write anywhere in the first position is caught.
        for (int s = 1; s <= kMaxSites; ++s)
            EXPECT_EQ(r.table.routes[s][1], RouteEntry{}) << s;
    }
}

// Every switch of a map, both engines, compared bit for bit.
void expectEnginesAgree(const NetworkModel& m, const std::string& what)
{
    for (int i = 1; i <= m.siteCount; ++i)
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (m.sites[i].switches[j].address.empty())
                continue;
            const RouteTable slow = computeRoutes(m, i, j, {}, RouteEngine::Exhaustive).table;
            const RouteTable fast = computeRoutes(m, i, j, {}, RouteEngine::Fast).table;
            // Comparing bytes is stricter than comparing numbers: a negative zero differs from
            // zero, and a NaN matches only a NaN with the same bits.
            EXPECT_EQ(std::memcmp(&slow, &fast, sizeof slow), 0)
                << what << ": switch " << i << "/" << j;
        }
}

// Two switches at one site, a diamond with near-equal sides and a chord: enough for negative
// values to open cheaper detours a shortest-path method would take.
MapBuilder oddValueMap()
{
    MapBuilder b;
    b.numberedSite(SiteKind::SITE, {1, 2}, 0.5f);
    for (int n = 0; n < 4; ++n)
        b.numberedSite(SiteKind::SITE);
    b.link(1, 1, 2, 1, 1);
    b.link(1, 2, 3, 1, 1.00003f);
    b.link(2, 1, 4, 1, 1);
    b.link(3, 1, 4, 1, 1);
    // This chord is link 5, which the test of odd values overwrites by number; a link added above
    // it would send those values elsewhere.
    b.link(2, 1, 3, 1, 2);
    b.link(4, 1, 5, 1, 1);
    return b;
}

TEST(RouteEngines, OddQValuesGiveTheExhaustiveTables)
{
    struct Odd {
        const char* name;
        bool onLink;  // link 5's Q, or site 2's matrix Q-factor
        float value;
    } odds[] = {
        {"negative link Q", true, -1.5f},
        {"negative zero link Q", true, -0.0f},
        {"subnormal link Q", true, 1e-40f},
        {"infinite link Q", true, std::numeric_limits<float>::infinity()},
        {"NaN link Q", true, std::numeric_limits<float>::quiet_NaN()},
        {"link Q near the single range's end", true, 3e38f},
        {"negative matrix Q", false, -0.75f},
        {"NaN matrix Q", false, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Odd& odd : odds) {
        MapBuilder b = oddValueMap();
        // With -1.5 on the chord, the path 1-2-3 comes to 1 - 1.5 = -0.5, less than its own first
        // hop. A search that counts on values growing along a path would settle sites too early.
        if (odd.onLink)
            b.model().links[5].q = odd.value;
        else
            b.model().sites[2].matrixQ = odd.value;
        // The tables are not spelled out for these values; the exhaustive engine's result is the
        // reference.
        expectEnginesAgree(b.model(), odd.name);
    }
}

TEST(RouteEngines, LinksWithEndsOutsideTheMapAreIgnored)
{
    struct Damage {
        const char* name;
        int fromSite, fromSlot, toSite, toSlot;
    } damages[] = {
        {"site 0", 0, 1, 2, 1},
        {"site beyond the count", 1, 1, 6, 1},
        {"negative site", -3, 1, 2, 1},
        {"slot 0", 1, 0, 2, 1},
        {"slot 9", 2, 1, 4, 9},
    };
    const MapBuilder base = oddValueMap();
    for (const Damage& d : damages) {
        MapBuilder b = base;
        // The map has five sites, so a link to site 6 would find a usable copy of site 5 there if
        // an engine failed to check the count.
        b.model().sites[6] = b.model().sites[5];  // stale data beyond siteCount
        // At 0.25 the damaged link is cheaper than the others, so following it would change the
        // table plainly.
        b.link(d.fromSite, d.fromSlot, d.toSite, d.toSlot, 0.25f);
        expectEnginesAgree(b.model(), d.name);
        // With a bad site number the table must equal that of the map without the link. Bad slots
        // name real sites and are held only to agreement between the engines.
        if (d.fromSite < 1 || d.toSite > b.model().siteCount) {
            MapBuilder without = base;
            const RouteTable plain = computeRoutes(without.model(), 1, 1, {}).table;
            EXPECT_TRUE(computeRoutes(b.model(), 1, 1, {}).table == plain) << d.name;
        }
    }
}

// Records the trace calls and checks that they nest; can switch the trace off or ask to stop.
class RecordingHost : public RouteHost {
public:
    bool trace = true;
    int traceOffAfterEnters = -1;  // switch the trace off after this many highlights
    bool stop = false;
    int polls = 0;
    std::vector<int> events;  // +link on enter, -link on leave
    // Links entered and not yet left, the latest at the back; empty again when every highlight has
    // been taken off.
    std::vector<int> open;
    bool nestingBroken = false;

    bool traceEnabled() override { return trace; }
    void traceEnter(int link) override
    {
        // Recorded before the count below, so the present highlight is included and a limit of 2
        // turns the trace off during the second one.
        events.push_back(link);
        open.push_back(link);
        if (traceOffAfterEnters >= 0 &&
            static_cast<int>(std::count_if(events.begin(), events.end(),
                                           [](int e) { return e > 0; })) >= traceOffAfterEnters)
            trace = false;
    }
    void traceLeave(int link) override
    {
        events.push_back(-link);
        // Only the link entered last may be left. A wrong one sets the flag and leaves the stack
        // untouched, and the flag is not cleared afterwards.
        if (open.empty() || open.back() != link)
            nestingBroken = true;
        else
            open.pop_back();
    }
    bool stopRequested() override
    {
        // Counted before answering, so that a test can tell whether the search asked again after
        // being told to stop.
        ++polls;
        return stop;
    }
};

MapBuilder triangle()
{
    MapBuilder b;
    for (int n = 0; n < 3; ++n)
        b.numberedSite(SiteKind::SITE);
    b.link(1, 1, 2, 1, 1);
    b.link(2, 1, 3, 1, 1);
    b.link(1, 1, 3, 1, 1);
    return b;
}

TEST(RouteTrace, HighlightsEveryLinkFollowedInSearchOrderProperlyNested)
{
    const MapBuilder b = triangle();
    const RouteTable plain = computeRoutes(b.model(), 1, 1, {}, RouteEngine::Exhaustive).table;
    for (RouteEngine engine : kEngines) {
        RecordingHost host;
        const RouteResult r = computeRoutes(b.model(), 1, 1, {}, engine, &host);
        // Link 1 leads to site 2 and link 2 on to site 3, then both are undone; link 3 leads to
        // site 3 and link 2 back to site 2. Links returning to site 1 are not followed, so they
        // leave no event.
        EXPECT_EQ(host.events, (std::vector<int>{1, 2, -2, -1, 3, 2, -2, -3})) << engineName(engine);
        EXPECT_FALSE(host.nestingBroken);
        EXPECT_TRUE(host.open.empty());
        EXPECT_TRUE(r.table == plain) << "tracing changed the routes";
    }
}

TEST(RouteTrace, NothingIsHighlightedWithTheTraceOff)
{
    MapBuilder b = triangle();
    for (RouteEngine engine : kEngines) {
        RecordingHost host;
        host.trace = false;
        computeRoutes(b.model(), 1, 1, {}, engine, &host);
        EXPECT_TRUE(host.events.empty()) << engineName(engine);
    }
}

TEST(RouteTrace, SwitchingTheTraceOffMidSearchStillRestoresWhatWasHighlighted)
{
    MapBuilder b = triangle();
    RecordingHost host;
    host.traceOffAfterEnters = 2;
    computeRoutes(b.model(), 1, 1, {}, RouteEngine::Exhaustive, &host);
    // The trace goes off as link 2 is entered. Both leaves still arrive, innermost first, and the
    // later start over link 3 is not shown.
    EXPECT_EQ(host.events, (std::vector<int>{1, 2, -2, -1}));
    EXPECT_FALSE(host.nestingBroken);
}

// A grid of single-switch sites: far too many loop-free paths to enumerate.
MapBuilder grid(int w, int h)
{
    MapBuilder b;
    for (int n = 0; n < w * h; ++n)
        b.numberedSite(SiteKind::SITE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sites are numbered row by row from 1: in a grid 3 wide, x = 1 and y = 1 give 5,
            // whose right neighbour is 6 and lower neighbour 8.
            const int s = y * w + x + 1;
            // Each site links only to the right and downwards, so no pair is joined twice and the
            // edges of the grid get no link beyond them.
            if (x + 1 < w)
                b.link(s, 1, s + 1, 1, 1);
            if (y + 1 < h)
                b.link(s, 1, s + w, 1, 1);
        }
    return b;
}

// A chain of diamonds whose two sides differ by far less than the tolerance: every one of the
// 2^n paths to the far end changes a list, so no engine can avoid enumerating them.
MapBuilder nearEqualDiamonds(int n)
{
    MapBuilder b;
    int join = b.numberedSite(SiteKind::SITE);
    for (int k = 0; k < n; ++k) {
        const int up = b.numberedSite(SiteKind::SITE), down = b.numberedSite(SiteKind::SITE),
                  next = b.numberedSite(SiteKind::SITE);
        b.link(join, 1, up, 1, 1);
        // One side of a diamond costs 2 and the other 2.00001, a tenth of the 0.0001 within which
        // order of arrival decides.
        b.link(join, 1, down, 1, 1.00001f);
        b.link(up, 1, next, 1, 1);
        b.link(down, 1, next, 1, 1);
        // The far corner starts the next diamond, so n diamonds take 3n + 1 sites: 100 for n = 33.
        join = next;
    }
    return b;
}

TEST(RouteStop, TheHostCanStopAPathologicalSearch)
{
    struct Map {
        const char* name;
        MapBuilder map;
    } maps[] = {{"grid 8 x 8", grid(8, 8)}, {"33 near-equal diamonds", nearEqualDiamonds(33)}};
    for (const Map& m : maps)
        for (RouteEngine engine : kEngines) {
            RecordingHost host;
            host.trace = false;
            host.stop = true;
            const RouteResult r = computeRoutes(m.map.model(), 1, 1, {}, engine, &host);
            // The fast engine is expected to finish the grid without a stop although the host
            // would grant one at once; the number of polls is not checked there.
            if (engine == RouteEngine::Fast && std::string(m.name).starts_with("grid")) {
                EXPECT_FALSE(r.stopped) << "a grid needs no long search";
                continue;
            }
            EXPECT_TRUE(r.stopped) << m.name << ", " << engineName(engine);
            // One poll means the first yes ends the whole search, not just the branch that asked.
            EXPECT_EQ(host.polls, 1) << m.name << ", " << engineName(engine);
        }
}

TEST(RouteStop, AHostThatNeverStopsGetsTheFullTable)
{
    const MapBuilder b = grid(3, 3);
    const RouteTable plain = computeRoutes(b.model(), 1, 1, {}, RouteEngine::Exhaustive).table;
    for (RouteEngine engine : kEngines) {
        RecordingHost host;
        host.trace = false;
        const RouteResult r = computeRoutes(b.model(), 1, 1, {}, engine, &host);
        EXPECT_FALSE(r.stopped);
        EXPECT_TRUE(r.table == plain) << engineName(engine);
    }
}

// The search tells its host at every seed and every replay round how far it has come: the
// seeds in order, from 1 to their number (the switch's links and its siblings' links), each
// round of a seed one further with as many destinations as the seed's replay has, the last
// leaving none open.
TEST(RouteProgress, EverySeedAndReplayRoundIsToldInOrder)
{
    // Overrides the progress call alone and relies on RouteHost's defaults for the rest, so
    // neither trace nor stop plays a part here.
    struct ProgressHost : RouteHost {
        std::vector<SearchProgress> told;
        void searchProgress(const SearchProgress& now) override { told.push_back(now); }
    };
    MapBuilder siblings;
    const int a = siblings.numberedSite(SiteKind::SITE, {1, 2}, 0.5f);
    const int b = siblings.numberedSite(SiteKind::SITE), c = siblings.numberedSite(SiteKind::SITE);
    siblings.link(a, 1, b, 1, 1);
    siblings.link(c, 1, a, 1, 2);
    // Starting from switch a/1, the seeds are its two links and this one of sibling a/2, three in
    // all. The link between b and c touches neither switch and is no seed.
    siblings.link(a, 2, c, 1, 1);
    siblings.link(b, 1, c, 1, 1);
    struct Map {
        const char* name;
        MapBuilder map;
        int seeds;
        bool rounds;  // the fast engine replays near ties
    } maps[] = {{"two links and a sibling's", siblings, 3, false},
                {"near-equal diamonds", nearEqualDiamonds(5), 2, true},
                {"grid 3 x 3", grid(3, 3), 2, false}};
    for (const Map& m : maps)
        for (RouteEngine engine : kEngines) {
            SCOPED_TRACE(std::string(m.name) + ", " + engineName(engine));
            ProgressHost host;
            ASSERT_FALSE(computeRoutes(m.map.model(), 1, 1, {}, engine, &host).stopped);
            ASSERT_FALSE(host.told.empty());
            int seed = 0;
            bool replayed = false;
            for (std::size_t k = 0; k < host.told.size(); ++k) {
                const SearchProgress& now = host.told[k];
                EXPECT_EQ(now.seeds, m.seeds);
                // Round 0 announces a seed. The running count must match its number, so a skipped,
                // repeated or misplaced seed fails here.
                if (now.round == 0) {
                    EXPECT_EQ(now.seed, ++seed) << "a new seed starts with no round";
                    EXPECT_EQ(now.settled + now.open, 0);
                    continue;
                }
                replayed = true;
                const SearchProgress& before = host.told[k - 1];
                EXPECT_EQ(now.seed, seed);
                EXPECT_EQ(now.round, before.round + 1);
                // The announcement carries no destinations, so the total can be compared only from
                // the second round on; from then on destinations may move from open to settled but
                // not come or go.
                if (before.round > 0) {
                    EXPECT_EQ(now.settled + now.open, before.settled + before.open);
                }
                // The seed's last report is the one followed by another announcement or by
                // nothing.
                const bool lastOfSeed = k + 1 == host.told.size() || host.told[k + 1].round == 0;
                if (lastOfSeed) {
                    EXPECT_EQ(now.open, 0) << "the seed is done once nothing is open";
                }
            }
            EXPECT_EQ(seed, m.seeds);
            // Replay rounds are expected in just one pairing, the fast engine on the near-equal
            // diamonds; the exhaustive engine reports seeds alone.
            EXPECT_EQ(replayed, m.rounds && engine == RouteEngine::Fast);
        }
}

}  // namespace
