// Any bytes as the recipe of a small network: the fast route search gives exactly the tables of
// the exhaustive one, bit for bit, for every switch. The recipe reaches what drawn maps rarely
// hold: links to empty slots or within one site, Q factors that are negative, negative zero,
// subnormal, huge or equal to within the search's tolerance, odd route limits. Searches that run
// past a work bound are not compared.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "build/cnfwriter.h"
#include "build/routes.h"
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

// Takes the recipe byte by byte; zeros once it is used up.
class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    int byte() { return at_ < size_ ? data_[at_++] : 0; }
    int below(int n) { return byte() % n; }

    // Mostly values from a table of the cases that matter, sometimes any 32 bits.
    float q()
    {
        static const float table[] = {1.0f,    2.0f,    0.5f,   0.1f,    0.2f,     0.3f,
                                      1.0001f, 0.9999f, 0.0f,   -0.0f,   -1.0f,    0.00005f,
                                      1e-40f,  1e30f,   3e38f,  10.0f,   100.0f,   7.25f,
                                      1.00005f, 0.00001f, 1e7f, 0.0001f, 2.0001f, 4.0f};
        const int pick = byte();
        if (pick < 240)
            return table[pick % std::size(table)];
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits = bits << 8 | static_cast<std::uint32_t>(byte());
        const float f = std::bit_cast<float>(bits);
        return f == f ? f : 1.0f;  // the map reader never yields NaN
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void makeNetwork(Recipe& r, NetworkModel& m)
{
    resetModel(m);
    const int sites = 2 + r.below(11);
    for (int i = 1; i <= sites; ++i) {
        addSite(m, static_cast<SiteKind>(r.below(kSiteKindCount)));
        Site& s = m.sites[i];
        s.matrixQ = r.below(3) == 0 ? r.q() : 0.0f;
        const int used = r.byte();  // one bit a slot: occupied
        for (int j = 1; j <= kSlotsPerSite; ++j)
            if (used >> (j - 1) & 1)
                s.switches[j].address = "3100" + std::to_string(i * 10 + j);
        if (s.kind == SiteKind::GHOST || s.kind == SiteKind::USER)
            s.switches[6].address = "3100" + std::to_string(i * 10 + 6);
    }
    const int links = r.below(31);
    for (int l = 1; l <= links; ++l) {
        Link& k = m.links[l];
        k.fromSite = static_cast<std::int16_t>(1 + r.below(sites));
        k.fromSlot = static_cast<std::int16_t>(1 + r.below(kSlotsPerSite));
        k.toSite = static_cast<std::int16_t>(1 + r.below(sites));
        k.toSlot = static_cast<std::int16_t>(1 + r.below(kSlotsPerSite));
        k.q = r.q();
        m.linkCount = static_cast<std::int16_t>(l);
    }
    const int limits = r.byte();
    m.maxQDifference = limits & 1 ? r.q() : 0.0f;
    m.maxAlternateQ = limits & 2 ? r.q() : 0.0f;
    m.maxQChangePercent = limits & 4 ? r.q() * 10 : 0.0f;
    m.maxSecondaryRoutes = static_cast<std::int16_t>(r.below(12) - 1);
    if (m.maxSecondaryRoutes == 0)
        m.maxSecondaryRoutes = 1;  // as the map reader has it
}

bool sameBits(const RouteEntry& a, const RouteEntry& b)
{
    return a.viaSite == b.viaSite && a.viaSlot == b.viaSlot &&
           std::bit_cast<std::uint32_t>(a.q) == std::bit_cast<std::uint32_t>(b.q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    NetworkModel& m = fuzz::runModel();
    Recipe recipe(data, size);
    makeNetwork(recipe, m);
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
            // The fast search counts its work in other units: it gets room to spare.
            BoundedHost fastHost(4 * kPollBound);
            const RouteResult fast = computeRoutes(m, i, j, ghosts, RouteEngine::Fast, &fastHost);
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
                                     "exhaustive via %d/%d Q %.9g, fast via %d/%d Q %.9g\n",
                                     i, j, t, k, a.viaSite, a.viaSlot, static_cast<double>(a.q),
                                     b.viaSite, b.viaSlot, static_cast<double>(b.q));
                        std::abort();
                    }
                }
        }
    }
    return 0;
}
