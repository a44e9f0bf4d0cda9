/*
 * Tests the function that reports the first broken rule of a model as a sentence, or an empty
 * string when the model is sound. Sound models come first: an empty one, a small built one and one
 * read from the example map. Then the small one is damaged in one place at a time, and the
 * sentence must name that place. A last test limits the check to entries within the counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "model/invariants.h"
#include "model/mapfile.h"
#include "model/network.h"

using namespace kestrel;

namespace {

// Two switch sites joined by one link: a model every invariant holds for.
std::unique_ptr<NetworkModel> smallNetwork()
{
    auto m = std::make_unique<NetworkModel>();
    addSite(*m, SiteKind::SITE);
    addSite(*m, SiteKind::USER);
    m->sites[1].switches[2].address = "311001";
    m->links[1] = {1, 2, 2, 1, 1.5f, ""};
    m->linkCount = 1;
    return m;
}

}  // namespace

TEST(ModelInvariants, HoldForFreshBuiltAndReadModels)
{
    EXPECT_EQ(modelInvariantViolation(*std::make_unique<NetworkModel>()), "");
    EXPECT_EQ(modelInvariantViolation(*smallNetwork()), "");
    auto example = std::make_unique<NetworkModel>();
    ASSERT_TRUE(readMapFile(KESTREL_TEST_DATA "/../../examples/example.map", *example).ok);
    EXPECT_EQ(modelInvariantViolation(*example), "");
}

TEST(ModelInvariants, EachBrokenInvariantIsNamed)
{
    // Neither value is a finite number, and both must be reported wherever the model holds a
    // float.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* expected;  // part of the sentence
        std::function<void(NetworkModel&)> damage;
    } cases[] = {
        {"site count 101", [](NetworkModel& m) { m.siteCount = 101; }},
        {"site count -1", [](NetworkModel& m) { m.siteCount = -1; }},
        {"link count 501", [](NetworkModel& m) { m.linkCount = 501; }},
        {"build option", [=](NetworkModel& m) { m.maxAlternateQ = inf; }},
        {"secondary routes is 0", [](NetworkModel& m) { m.maxSecondaryRoutes = 0; }},
        {"site 2 has the kind 6", [](NetworkModel& m) { m.sites[2].kind = SiteKind{6}; }},
        {"site 1 holds", [=](NetworkModel& m) { m.sites[1].matrixQ = nan; }},
        {"site 2 holds", [=](NetworkModel& m) { m.sites[2].y = -inf; }},
        {"link 1 ends at a site", [](NetworkModel& m) { m.links[1].toSite = 3; }},
        {"link 1 ends at a site", [](NetworkModel& m) { m.links[1].fromSite = 0; }},
        {"link 1 ends at a slot", [](NetworkModel& m) { m.links[1].fromSlot = 0; }},
        {"link 1 ends at a slot", [](NetworkModel& m) { m.links[1].toSlot = 9; }},
        {"link 1 has a Q factor", [=](NetworkModel& m) { m.links[1].q = nan; }},
    };
    for (const Case& c : cases) {
        // A new model for each case, so the damage under test is the only one and can't be hidden
        // by another found earlier.
        auto m = smallNetwork();
        c.damage(*m);
        EXPECT_NE(modelInvariantViolation(*m).find(c.expected), std::string::npos)
            << c.expected << ": got '" << modelInvariantViolation(*m) << "'";
    }
}

// With two sites and one link, site 3 and link 2 are the first entries beyond the counts. Their
// bad values must go unreported as long as the counts stay as they are.
TEST(ModelInvariants, EntriesAboveTheCountsAreNotLookedAt)
{
    auto m = smallNetwork();
    m->sites[3].kind = SiteKind{9};
    m->links[2].fromSite = 77;
    EXPECT_EQ(modelInvariantViolation(*m), "");
}
