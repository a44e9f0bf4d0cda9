// Out of memory in the build's pieces: the failing allocator (linked into this program) makes
// one allocation throw, which must come out as std::bad_alloc and leave nothing behind.
//
// The route search: one allocation of a search throws. What the search keeps between switches (the
// map's graph and distance bounds, the runs a site's switches share, each thread's scratch) must
// come out of that as if the search had never started: every later table is the one a search with
// memory enough gives. A build's worker meets a shortage, drops its switch and goes on with the
// next.

#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "compile/infotext.h"
#include "compile/routes.h"
#include "support/failingnew.h"
#include "support/files.h"
#include "support/mapbuilder.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

struct SwitchAt {
    int site;
    int slot;
};

// The ring with a chord across it.
testing::MapBuilder ringMap(int sites)
{
    testing::MapBuilder b = testing::switchRing(sites);
    b.link(1, 2, 1 + sites / 2, 2, 7);
    return b;
}

// Diamonds in a row whose two sides differ by less than the tie tolerance: the searches that
// remember what they met (near ties) have work.
testing::MapBuilder nearTieChain(int diamonds)
{
    testing::MapBuilder b;
    int n = 0;
    const auto site = [&] {
        const int s = b.site(SiteKind::SITE, "D" + std::to_string(++n));
        b.slot(s, 1, "K" + std::to_string(n), std::to_string(500000 + n));
        return s;
    };
    int hub = site();
    for (int d = 0; d < diamonds; ++d) {
        const int upper = site(), lower = site(), next = site();
        b.link(hub, 1, upper, 1, 0.001f);
        b.link(upper, 1, next, 1, 0.001f);
        b.link(hub, 1, lower, 1, 0.001f);
        b.link(lower, 1, next, 1, 0.001f + static_cast<float>(1 << d) * 1e-8f);
        hub = next;
    }
    return b;
}

std::vector<RouteTable> allTables(const NetworkModel& m, const std::vector<SwitchAt>& switches)
{
    std::vector<RouteTable> tables;
    for (const SwitchAt& s : switches)
        tables.push_back(computeRoutes(m, s.site, s.slot, {}, RouteEngine::Fast).table);
    return tables;
}

// Allocation k of computing every table of `m` in turn fails, for each k, wherever it falls
// (with `freshMap` also in the making of what the map shares); the switch it falls in is
// dropped and the next ones computed, as a build's worker does. Then every table is computed
// again and must be the one computed with memory enough.
void cutEachAllocation(const NetworkModel& m, bool freshMap, const char* name)
{
    std::vector<SwitchAt> switches;
    for (int site = 1; site <= m.siteCount; ++site)
        for (int slot = 1; slot <= kSlotsPerSite; ++slot)
            if (!m.sites[site].switches[slot].address.empty())
                switches.push_back({site, slot});
    const std::vector<RouteTable> expected = allTables(m, switches);
    const testing::MapBuilder other = ringMap(5);
    long k = 0;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        if (freshMap)  // another map first, so that this one's data is made again
            (void)computeRoutes(other.model(), 1, 1, {}, RouteEngine::Fast);
        testing::failAfter(k);
        for (const SwitchAt& s : switches) {
            try {
                (void)computeRoutes(m, s.site, s.slot, {}, RouteEngine::Fast);
            } catch (const std::bad_alloc&) {
            }
        }
        const bool failed = testing::disarm();
        const std::vector<RouteTable> got = allTables(m, switches);
        for (std::size_t n = 0; n < switches.size(); ++n)
            EXPECT_TRUE(got[n] == expected[n])
                << "switch " << switches[n].site << "/" << switches[n].slot;
        if (!failed || ::testing::Test::HasFailure())
            break;
    }
    std::cout << name << ": " << k << " allocations cut in turn"
              << (freshMap ? ", the map's data made anew each time" : "") << "\n";
}

TEST(RoutesOutOfMemory, AFailedSearchLeavesNothingThatChangesALaterTable)
{
    const struct {
        const char* name;
        testing::MapBuilder map;
    } maps[] = {{"ring", ringMap(6)}, {"near ties", nearTieChain(4)}};
    for (const auto& [name, b] : maps)
        for (const bool freshMap : {true, false}) {
            SCOPED_TRACE(name);
            cutEachAllocation(b.model(), freshMap, name);
        }
}

// A text named in another case than the file's is found by listing its folder; a shortage
// there is a std::bad_alloc like any other (the library's directory iterator ends the program
// instead when it fails as it opens the folder).
TEST(InfoTextOutOfMemory, FindingANameInAnotherCaseThrowsOrFindsIt)
{
    testing::ScratchDir dir;
    for (const char* name : {"DEFAULT.TXT", "OTHER.TXT", "THIRD.TXT"})
        testing::writeBytes(dir.path() / name, "Hi\r\n");
    long k = 0;
    for (bool failed = true; failed; ++k) {
        testing::failAfter(k);
        try {
            const ResolvedFile r = resolveInputFile(dir.str(), "default.txt");
            failed = testing::disarm();
            EXPECT_EQ(r.path, dir.file("DEFAULT.TXT")) << "allocation " << k;
        } catch (const std::bad_alloc&) {
            failed = testing::disarm();
        }
    }
    std::cout << k << " allocations cut in turn\n";
}

}  // namespace
}  // namespace kestrel
