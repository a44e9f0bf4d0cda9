// Near ties no dialog can type: which Q values a five-character Q box gives, and which links
// the check names.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compile/neartie.h"
#include "support/mapbuilder.h"

namespace kestrel {
namespace {

using testing::MapBuilder;

TEST(NearTie, QValuesAFiveCharacterBoxCanGive)
{
    struct Row {
        float q;
        bool typable;
    };
    for (const Row& row : {Row{0, true}, Row{1, true}, Row{2.5f, true}, Row{0.001f, true},
                           Row{0.0001f, true},  // ".0001"
                           Row{0.00001f, true},  // "1e-5"
                           Row{0.5001f, true}, Row{12345, true}, Row{99999, true},
                           Row{1e30f, true}, Row{-0.5f, true}, Row{0.333f, true},
                           Row{123456, false}, Row{0.00101f, false}, Row{1.0f / 3, false},
                           Row{0.001f + 1e-8f, false}, Row{0.50000006f, false},
                           Row{3.14159f, false}, Row{0.123456f, false},
                           Row{std::numeric_limits<float>::infinity(), false},
                           Row{std::nanf(""), false}}) {
        SCOPED_TRACE(row.q);
        EXPECT_EQ(qTypable(row.q), row.typable);
    }
}

// A chain of `count` diamonds: hub, upper and lower sites, next hub. Returns the lower second
// links, those that take `lowerQ(d)`.
std::vector<int> diamondChain(MapBuilder& b, int count, float side, float (*lowerQ)(int))
{
    std::vector<int> lowers;
    // The hub is shared: each diamond ends where the next begins, so four of them make 1 + 4 * 3 =
    // 13 sites and 16 links.
    int hub = b.numberedSite(SiteKind::SITE);
    for (int d = 0; d < count; ++d) {
        const int upper = b.numberedSite(SiteKind::SITE);
        const int lower = b.numberedSite(SiteKind::SITE);
        const int next = b.numberedSite(SiteKind::SITE);
        b.link(hub, 1, upper, 1, side);
        b.link(upper, 1, next, 1, side);
        b.link(hub, 1, lower, 1, side);
        lowers.push_back(b.link(lower, 1, next, 1, lowerQ(d)));
        hub = next;
    }
    return lowers;
}

TEST(NearTie, TheLinksOfNearTiesNoBoxCanTypeAreNamed)
{
    // `side` goes to three links of each diamond and `lowerQ` to the fourth. `named` tells whether
    // those fourth links are expected or an empty list.
    struct Row {
        const char* name;
        float side;
        float (*lowerQ)(int);
        bool named;
    };
    for (const Row& row : {
             // For the four diamonds 1 << d gives 1, 2, 4 and 8, so the lower links lie by
             // different small amounts above 0.001.
             Row{"sides 10^-8 apart", 0.001f,
                 [](int d) { return 0.001f + static_cast<float>(1 << d) * 1e-8f; }, true},
             Row{"exact ties", 0.1f, [](int) { return 0.1f; }, false},
             Row{"typed sides 0.0001 apart", 0.001f, [](int) { return 0.0011f; }, false},
             Row{"untypable sides far apart", 1, [](int) { return 1.2345678f; }, false},
         }) {
        SCOPED_TRACE(row.name);
        MapBuilder b;
        const std::vector<int> lowers = diamondChain(b, 4, row.side, row.lowerQ);
        // Order counts too. Links with a typable Q are not named, even when they are part of the
        // near tie.
        EXPECT_EQ(untypableNearTieLinks(b.model()), row.named ? lowers : std::vector<int>{});
    }
}

}  // namespace
}  // namespace kestrel
