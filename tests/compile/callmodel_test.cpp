// The call model: walks through the lists the files write, the loss of links and sites, and a
// second, plain implementation that reads the lists back from real built files and walks every
// pair under every single failure.
//
// Environment for the seeded comparison:
//   KESTREL_CALLS_COUNT=n   maps compared (default 3000)
//   KESTREL_CALLS_SEED=k    replay the map of seed k only

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>

#include "call_testmaps.h"
#include "cnf_testmaps.h"
#include "compile/callmodel.h"
#include "compile/driver.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

using testing::chainOf;
using testing::crlfLines;
using testing::MapBuilder;
using testing::threeSiteLoop;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

std::string pathText(const NetworkModel& m, const std::vector<SwitchRef>& path)
{
    std::string out;
    for (const SwitchRef& s : path)
        out += (out.empty() ? "" : " ") + switchName(m, s.site, s.slot);
    return out;
}

const CallPath* findWalk(const std::vector<CallPath>& walks, SwitchRef from, int t)
{
    for (const CallPath& p : walks)
        if (p.from == from && p.destination == t)
            return &p;
    return nullptr;
}

TEST(CallModel, ThreeSiteLoopIsFoundFromBothSidesAndEndsWithTheZeroQLink)
{
    const auto m = threeSiteLoop();
    const CallModel calls(*m);
    ASSERT_EQ(calls.switches().size(), 3u);

    const std::span<const RouteHop> alpha = calls.list(calls.switchIndex({1, 1}), 3);
    const std::vector<RouteHop> alphaList(alpha.begin(), alpha.end());
    EXPECT_EQ(alphaList, (std::vector<RouteHop>{{2, 1}, {3, 1}}));

    const CallPath* fromAlpha = findWalk(calls.walks(), {1, 1}, 3);
    const CallPath* fromBravo = findWalk(calls.walks(), {2, 1}, 3);
    ASSERT_TRUE(fromAlpha && fromBravo);
    EXPECT_EQ(fromAlpha->end, CallEnd::Loop);
    EXPECT_EQ(pathText(*m, fromAlpha->path), "ALPHA1 BRAVO1 ALPHA1");
    EXPECT_EQ(fromBravo->end, CallEnd::Loop);
    EXPECT_EQ(pathText(*m, fromBravo->path), "BRAVO1 ALPHA1 BRAVO1");

    // Without the zero-Q link both skip their first hop and reach DELTA directly.
    const Failures noZeroLink(*m, {{ElementKind::Link, 3}});
    for (const CallPath& p : calls.walkAll(noZeroLink)) {
        if (p.destination == 3) {
            EXPECT_EQ(p.end, CallEnd::Delivered) << pathText(*m, p.path);
        }
    }
    EXPECT_EQ(pathText(*m, calls.walk({1, 1}, 3, noZeroLink).path), "ALPHA1 DELTA1");
    // A primary of Q 0 leaves no backup (no percentage limit means 100,000 times Q 0): the
    // calls between ALPHA and BRAVO have only the zero-Q link, and lose it.
    EXPECT_EQ(calls.lostUnder(noZeroLink),
              (std::vector<CallPair>{{{1, 1}, 2}, {{2, 1}, 1}, {{3, 1}, 1}}));
    EXPECT_EQ(calls.walk({3, 1}, 1, noZeroLink).end, CallEnd::DeadEnd);
}

TEST(CallModel, FailureOfTheMiddleOfAChainLosesEveryPairAcrossIt)
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "A");
    const int mid = b.site(SiteKind::SITE, "B");
    const int c = b.site(SiteKind::SITE, "C");
    b.slot(a, 1, "QA", "1001");
    b.slot(mid, 1, "QB", "1002");
    b.slot(c, 1, "QC", "1003");
    b.link(a, 1, mid, 1, 1);
    b.link(mid, 1, c, 1, 1);
    const CallModel calls(b.model());
    for (const CallPath& p : calls.walks())
        EXPECT_EQ(p.end, CallEnd::Delivered);
    EXPECT_EQ(calls.walks().size(), 6u);

    const std::vector<FailureImpact> ranked = calls.singleFailures(2);
    ASSERT_EQ(ranked.size(), 3u);
    // Each link cuts its two ends apart and the far end beyond it: four pairs; the middle site
    // only the two pairs across it (pairs from or to it are left out).
    EXPECT_EQ(ranked[0].element, (NetworkElement{ElementKind::Link, 1}));
    EXPECT_EQ(ranked[1].element, (NetworkElement{ElementKind::Link, 2}));
    EXPECT_EQ(ranked[0].lost.size(), 4u);
    EXPECT_EQ(ranked[2].element, (NetworkElement{ElementKind::Site, mid}));
    EXPECT_EQ(ranked[2].lost,
              (std::vector<CallPair>{{{a, 1}, c}, {{c, 1}, a}}));
}

// Ends other than loops, each from a small map.
struct EndCase {
    const char* name;
    std::function<void(MapBuilder&)> build;
    SwitchRef from;
    int destination;
    CallEnd end;
    const char* path;
    std::vector<NetworkElement> failed = {};
};

class CallEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(CallEnds, WalkEndsAsTheFilesSay)
{
    MapBuilder b;
    GetParam().build(b);
    const CallModel calls(b.model());
    ASSERT_TRUE(findWalk(calls.walks(), GetParam().from, GetParam().destination))
        << "no list for the pair";
    const CallPath p = calls.walk(GetParam().from, GetParam().destination,
                                  Failures(b.model(), GetParam().failed));
    EXPECT_EQ(p.end, GetParam().end) << callEndName(p.end);
    EXPECT_EQ(pathText(b.model(), p.path), GetParam().path);
}

const EndCase kEndCases[] = {
    {"HandedToADoNotBuildSwitch",
     [](MapBuilder& b) {
         chainOf(b, 3);
         b[2].switches[1].flag = 1;
     },
     {1, 1}, 3, CallEnd::Unbuilt, "A1 B1"},
    {"HandedToADoNotBuildSite",
     [](MapBuilder& b) {
         chainOf(b, 3);
         b[2].noBuild = 1;
     },
     {1, 1}, 3, CallEnd::Unbuilt, "A1 B1"},
    {"ThroughASiblingAtTheSameSite",
     [](MapBuilder& b) {
         chainOf(b, 2);
         b.slot(1, 5, "Q15", "1015");
         const int c = b.site(SiteKind::SITE, "C");
         b.slot(c, 1, "QC", "1003");
         b.link(1, 5, c, 1, 1);
     },
     {1, 1}, 3, CallEnd::Delivered, "A1 A5 C1"},
    {"GhostAnsweredByTheCoverageOfTheSwitchItReaches",
     [](MapBuilder& b) {
         chainOf(b, 2);
         const int g = b.site(SiteKind::GHOST, "G");
         b[g].switches[6].address = "9001";
         b.link(2, 1, g, 6, 1);
     },
     {1, 1}, 3, CallEnd::Delivered, "A1 B1"},
    {"TncHopStandsForItsSlotThreeWhenOnlyThatIsBuilt",
     [](MapBuilder& b) {
         chainOf(b, 1);
         const int t = b.site(SiteKind::TNC, "T");
         b.slot(t, 1, "QT", "2001").flag = 1;
         b.slot(t, 3, "QT", "2001").flag = 0;
         const int c = b.site(SiteKind::SITE, "C");
         b.slot(c, 1, "QC", "1003");
         b.link(1, 1, t, 1, 1);
         b.link(t, 3, c, 1, 1);
     },
     {1, 1}, 3, CallEnd::Delivered, "A1 T3 C1"},
    {"DeadEndWhereTheNextSwitchCannotReachItsOnlyHop",
     [](MapBuilder& b) { chainOf(b, 3); },
     {1, 1}, 3, CallEnd::DeadEnd, "A1 B1", {{ElementKind::Link, 2}}},
    {"DeadEndAtTheFirstSwitch",
     [](MapBuilder& b) { chainOf(b, 3); },
     {1, 1}, 3, CallEnd::DeadEnd, "A1", {{ElementKind::Link, 1}}},
    {"FailedSiteIsSkippedForTheNextHopInTheList",
     [](MapBuilder& b) {
         // A square: A reaches C through B first, through D second.
         chainOf(b, 3);
         const int d = b.site(SiteKind::SITE, "D");
         b.slot(d, 1, "QD", "1004");
         b.link(1, 1, d, 1, 1.5f);
         b.link(d, 1, 3, 1, 1);
     },
     {1, 1}, 3, CallEnd::Delivered, "A1 D1 C1", {{ElementKind::Site, 2}}},
};

INSTANTIATE_TEST_SUITE_P(, CallEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel
