// The calls a failure loses, kept as stretches of the hand-over trees, against the whole walks:
// every single element and every two elements failed together, on small maps whose failures
// nest (a broken hand-over below another), reroute, end dead, or mend a loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "call_testmaps.h"
#include "cnf_testmaps.h"
#include "compile/callmodel.h"

namespace kestrel {
namespace {

using testing::chainOf;
using testing::MapBuilder;

// What `failed` loses, from whole walks under it: the pairs delivered without it that loop or
// end dead with it, in the order of walks().
std::vector<CallPair> lostByWholeWalks(const CallModel& calls, const Failures& failed)
{
    std::vector<CallPair> lost;
    for (const CallPath& b : calls.walks()) {
        if (b.end != CallEnd::Delivered || failed.siteFailed(b.from.site) ||
            failed.siteFailed(b.destination))
            continue;
        const CallEnd now = calls.walk(b.from, b.destination, failed).end;
        if (now == CallEnd::Loop || now == CallEnd::DeadEnd)
            lost.push_back({b.from, b.destination});
    }
    return lost;
}

std::string elementsText(const std::vector<NetworkElement>& elements)
{
    std::string text;
    for (const NetworkElement& e : elements)
        text += std::string(text.empty() ? "" : ", ") + elementKindName(e.kind) + " " +
                std::to_string(e.index);
    return text;
}

struct LostCase {
    const char* name;
    std::function<void(MapBuilder&)> build;
};

const LostCase kLostCases[] = {
    {"ChainWithASecondWayAcross",
     [](MapBuilder& b) {
         chainOf(b, 7);
         b.link(2, 1, 5, 1, 3);
     }},
    {"ThreeSiteLoop", [](MapBuilder& b) { b.model() = *testing::threeSiteLoop(); }},
    {"RingOfTwoSwitchSites", [](MapBuilder& b) { b = testing::switchRing(5); }},
    {"SiblingsTncAndGhostOnTheWay",
     [](MapBuilder& b) {
         chainOf(b, 3);
         b.slot(2, 5, "Q25", "1025");
         const int t = b.site(SiteKind::TNC, "T");
         b.slot(t, 1, "QT", "2001");
         b.slot(t, 3, "QT", "2001");
         const int e = b.site(SiteKind::SITE, "E");
         b.slot(e, 1, "QE", "1005");
         const int g = b.site(SiteKind::GHOST, "G");
         b[g].switches[6].address = "9001";
         b.link(2, 5, t, 1, 1);
         b.link(t, 3, e, 1, 1);
         b.link(e, 1, 1, 1, 2);
         b.link(e, 1, g, 6, 1);
     }},
    {"GridWithZeroQLinks",
     [](MapBuilder& b) {
         // 4 x 4 sites, Q factors 0 to 2 in a fixed pattern: ties, loops and second ways.
         for (int k = 1; k <= 16; ++k) {
             const int s = b.site(SiteKind::SITE, "N" + std::to_string(k));
             b.slot(s, 1, "Q" + std::to_string(k), std::to_string(3000 + k));
         }
         for (int r = 0; r < 4; ++r)
             for (int c = 0; c < 4; ++c) {
                 const int s = 1 + 4 * r + c;
                 if (c < 3)
                     b.link(s, 1, s + 1, 1, static_cast<float>((s * 7) % 3));
                 if (r < 3)
                     b.link(s, 1, s + 4, 1, static_cast<float>((s * 5 + 1) % 3));
             }
     }},
};

void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class LostCallsOf : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostCallsOf, OneAndTwoFailedElementsLoseWhatTheWholeWalksLose)
{
    MapBuilder b;
    GetParam().build(b);
    const NetworkModel& m = b.model();
    const CallModel calls(m, {.jobs = 1});
    std::vector<NetworkElement> elements;
    for (int l = 1; l <= m.linkCount; ++l)
        elements.push_back({ElementKind::Link, l});
    for (int s = 1; s <= m.siteCount; ++s)
        elements.push_back({ElementKind::Site, s});

    std::size_t lostSomewhere = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        for (std::size_t j = i; j < elements.size(); ++j) {
            std::vector<NetworkElement> failed{elements[i]};
            if (j != i)
                failed.push_back(elements[j]);
            const Failures f(m, failed);
            const std::vector<CallPair> want = lostByWholeWalks(calls, f);
            const LostCalls lost = calls.lostCalls(f);
            const std::vector<CallPair> listed = lost.list();
            ASSERT_EQ(listed, want) << elementsText(failed);
            ASSERT_EQ(lost.size(), want.size()) << elementsText(failed);
            lostSomewhere += !want.empty();

            // The first few are the head of the list, and walking it gives the list.
            for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, want.size() / 2})
                ASSERT_EQ(lost.first(n),
                          std::vector<CallPair>(want.begin(),
                                                want.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(n, want.size()))))
                    << elementsText(failed) << ", first " << n;
            ASSERT_EQ(std::vector<CallPair>(lost.begin(), lost.end()), want)
                << elementsText(failed);
        }
    }
    EXPECT_GT(lostSomewhere, 0u) << "no failure loses a call: the map shows nothing";

    // The ranking counts what the lists hold.
    for (const FailureImpact& f : calls.singleFailures(2))
        EXPECT_EQ(f.lost.size(), lostByWholeWalks(calls, Failures(m, {f.element})).size())
            << elementsText({f.element});
}

INSTANTIATE_TEST_SUITE_P(, LostCallsOf, ::testing::ValuesIn(kLostCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LostCalls, OutliveTheModelTheyCameFrom)
{
    LostCalls lost;
    {
        MapBuilder b;
        chainOf(b, 3);
        const CallModel calls(b.model());
        lost = calls.lostCalls(Failures(b.model(), {{ElementKind::Link, 1}}));
    }
    EXPECT_EQ(lost.list(), (std::vector<CallPair>{{{1, 1}, 2}, {{1, 1}, 3}, {{2, 1}, 1}, {{3, 1}, 1}}));
}

}  // namespace
}  // namespace kestrel
