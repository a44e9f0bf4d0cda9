// Any bytes as the recipe of a small network (fuzzed_map.h): the fast route search gives exactly
// the tables of the exhaustive one, bit for bit, for every switch, both as it is set and with
// the aids of a long replay round (reaches, remembered subtrees) from the first call. Searches
// that run past a work bound are not compared.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compile/cnfwriter.h"
#include "compile/routes.h"
#include "compile/routes_detail.h"
#include "fuzzed_map.h"
#include "model/network.h"

namespace {

using namespace kestrel;

constexpr int kPollBound = 200;  // about 800,000 search steps a table

struct BoundedHost : RouteHost {
    explicit BoundedHost(int b) : bound(b) {}
    int bound;
    int polls = 0;
    bool stopRequested() override { return ++polls > bound; }
};

bool sameBits(const RouteEntry& a, const RouteEntry& b)
{
    return a.viaSite == b.viaSite && a.viaSlot == b.viaSlot &&
           std::bit_cast<std::uint32_t>(a.q) == std::bit_cast<std::uint32_t>(b.q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NetworkModel& m = fuzz::runModel();
    fuzz::Recipe recipe(data, size);
    fuzz::makeNetwork(recipe, m);
    for (int i = 1; i <= m.siteCount; ++i) {
        if (!isSwitchBearing(m.sites[i].kind))
            continue;
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (m.sites[i].switches[j].address.empty())
                continue;
            const std::vector<int> ghosts = coveredGhosts(m, i, j);
            BoundedHost slowHost(kPollBound);
            const RouteResult slow = computeRoutes(m, i, j, ghosts, RouteEngine::Exhaustive,
                                                   &slowHost);
            if (slow.stopped)
                return 0;  // too long to compare; the rest of the network likely is too
            for (const std::uint32_t aidsAfter : {routes_detail::ReplayMemoLimits{}.after, 0u}) {
                routes_detail::setReplayMemoLimits(
                    {aidsAfter, routes_detail::ReplayMemoLimits{}.bytes});
                // The fast search counts its work in other units: it gets room to spare.
                BoundedHost fastHost(4 * kPollBound);
                const RouteResult fast =
                    computeRoutes(m, i, j, ghosts, RouteEngine::Fast, &fastHost);
                routes_detail::setReplayMemoLimits({});
                if (fast.stopped) {
                    std::fprintf(stderr, "routes: the fast search of site %d slot %d ran past the "
                                         "bound the exhaustive one kept\n", i, j);
                    std::abort();
                }
                for (int t = 0; t <= kMaxSites; ++t)
                    for (int k = 0; k <= kRoutePositions; ++k) {
                        const RouteEntry& a = slow.table.routes[t][k];
                        const RouteEntry& b = fast.table.routes[t][k];
                        if (!sameBits(a, b)) {
                            std::fprintf(stderr,
                                         "routes: site %d slot %d, destination %d position %d: "
                                         "exhaustive via %d/%d Q %.9g, fast%s via %d/%d Q %.9g\n",
                                         i, j, t, k, a.viaSite, a.viaSlot,
                                         static_cast<double>(a.q),
                                         aidsAfter == 0 ? " (aids from the first call)" : "",
                                         b.viaSite, b.viaSlot, static_cast<double>(b.q));
                            std::abort();
                        }
                    }
            }
        }
    }
    return 0;
}
