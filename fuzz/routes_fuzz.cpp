// Any bytes as a map: the fast route search gives exactly the tables of the exhaustive one,
// bit for bit, for every switch, whatever the map holds (links to empty slots or to their own
// site, odd Q factors, old layouts). Searches that run past a work bound are not compared.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "build/cnfwriter.h"
#include "build/routes.h"
#include "fuzzed_map.h"
#include "model/mapfile.h"
#include "model/network.h"

namespace {

constexpr int kPollBound = 200;  // about 800,000 search steps a table

struct BoundedHost : kestrel::RouteHost {
    explicit BoundedHost(int b) : bound(b) {}
    int bound;
    int polls = 0;
    bool stopRequested() override { return ++polls > bound; }
};

bool sameBits(const kestrel::RouteEntry& a, const kestrel::RouteEntry& b)
{
    return a.viaSite == b.viaSite && a.viaSlot == b.viaSlot &&
           std::bit_cast<std::uint32_t>(a.q) == std::bit_cast<std::uint32_t>(b.q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    NetworkModel* const model = &fuzz::runModel();
    if (!fuzz::readFuzzedMap(data, size, *model).ok)
        return 0;
    for (int i = 1; i <= model->siteCount; ++i) {
        if (!isSwitchBearing(model->sites[i].kind))
            continue;
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (model->sites[i].switches[j].address.empty())
                continue;
            const std::vector<int> ghosts = coveredGhosts(*model, i, j);
            BoundedHost slowHost(kPollBound);
            const RouteResult slow =
                computeRoutes(*model, i, j, ghosts, RouteEngine::Exhaustive, &slowHost);
            if (slow.stopped)
                return 0;  // too long to compare; the rest of the map likely is too
            // The fast search counts its work in other units: it gets room to spare.
            BoundedHost fastHost(4 * kPollBound);
            const RouteResult fast = computeRoutes(*model, i, j, ghosts, RouteEngine::Fast, &fastHost);
            if (fast.stopped) {
                std::fprintf(stderr, "routes: the fast search of site %d slot %d ran past the "
                                     "bound the exhaustive one kept\n", i, j);
                std::abort();
            }
            for (int t = 0; t <= kMaxSites; ++t)
                for (int k = 0; k <= kRoutePositions; ++k)
                    if (!sameBits(slow.table.routes[t][k], fast.table.routes[t][k])) {
                        std::fprintf(stderr,
                                     "routes: site %d slot %d, destination %d position %d: "
                                     "exhaustive via %d/%d Q %.9g, fast via %d/%d Q %.9g\n",
                                     i, j, t, k, slow.table.routes[t][k].viaSite,
                                     slow.table.routes[t][k].viaSlot, slow.table.routes[t][k].q,
                                     fast.table.routes[t][k].viaSite,
                                     fast.table.routes[t][k].viaSlot, fast.table.routes[t][k].q);
                        std::abort();
                    }
        }
    }
    return 0;
}
