#pragma once
// Pieces shared by the two route engines (and the benchmarks). Not part of the public API.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compile/routes.h"

namespace kestrel::routes_detail {

// How often (in search calls) a host is asked whether to stop.
inline constexpr std::uint32_t kPollInterval = 4096;

// The ordering tolerance of a seed, applied in double precision: with bias -1 a route within
// 0.0001 of an entry goes ahead of it, with bias +1 it must be better by more than 0.0001.
inline double tieTolerance(int bias) { return 0.0001 * bias; }

// Sites and links the engines look at. The counts are clamped to the tables' capacity, and a
// link with an end outside 1..siteCount is skipped: the map invariants rule both out, but a
// damaged model must not make the search read outside its tables.
int usableSiteCount(const NetworkModel& model);
int usableLinkCount(const NetworkModel& model);
inline bool linkUsable(const Link& l, int siteCount)
{
    return l.fromSite >= 1 && l.fromSite <= siteCount && l.toSite >= 1 && l.toSite <= siteCount;
}

// True when link l touches the configured switch (site, slot) at the given end. A TNC or DR200
// is one node whose slots 1 and 3 are the same switch.
bool touchesAtFrom(const NetworkModel& model, const Link& l, int site, int slot);
bool touchesAtTo(const NetworkModel& model, const Link& l, int site, int slot);

// Records a route of value q with first hop (hopSite, hopSlot) and the given bias in one list.
// Inline: the engines call it once per seed and target.
inline void recordRoute(RouteList& list, int hopSite, int hopSlot, float q, int bias)
{
    const double limit = static_cast<double>(q) + tieTolerance(bias);
    const auto holdsHop = [&](int k) {
        return list[k].viaSite == hopSite && list[k].viaSlot == hopSlot;
    };
    for (int k = 1; k <= kRoutePositions; ++k) {
        if (static_cast<double>(list[k].q) > limit) {
            if (!holdsHop(k)) {
                // An older, worse entry via the same first hop is taken out where it stands;
                // otherwise the list grows by one and the tenth entry falls off.
                int m = k + 1;
                while (m <= kRoutePositions && !holdsHop(m))
                    ++m;
                const int last = m <= kRoutePositions ? m : kRoutePositions;
                for (int p = last; p > k; --p)
                    list[p] = list[p - 1];
            }
            list[k].viaSite = static_cast<std::int16_t>(hopSite);
            list[k].viaSlot = static_cast<std::int16_t>(hopSlot);
            list[k].q = q;
            return;
        }
        // The list already holds an equal or better route via this first hop.
        if (holdsHop(k))
            return;
    }
}

// Every position of sites 1..siteCount empty.
void resetRouteTable(RouteTable& table, int siteCount);

// The build options' trimming of positions 2..10, then the ghosts the switch covers itself.
void applyRouteLimits(const NetworkModel& model, RouteTable& table);
void excludeGhosts(const NetworkModel& model, RouteTable& table, const std::vector<int>& ghostList);

// The enumeration of every loop-free path; the reference for the fast engine.
RouteResult computeRoutesExhaustive(const NetworkModel& model, int site, int slot,
                                    const std::vector<int>& ghostList, RouteHost* host);

// The fast engine. Returns false, touching nothing, when the map is one it cannot guarantee
// identical results for; the caller then runs the exhaustive search.
bool computeRoutesFast(const NetworkModel& model, int site, int slot,
                       const std::vector<int>& ghostList, RouteHost* host, RouteResult& result);

// The fast engine keeps the graph and the lower bounds on distances of the map it last worked
// on, since a build asks for every switch of one map in a row. This drops them, so that a
// measurement pays for them once per build as a build does.
void clearRouteCaches();

// The number of distinct arrival values the fast engine keeps per target while it replays a
// near tie; past it the target takes every arrival instead. Lowered by the tests to reach
// that way on small maps; 0 restores the default.
void setDistinctArrivalLimit(std::size_t limit);

// Once a round of a replay has made `after` search calls, the windowed search remembers the
// effect of every subtree it meets again, in tables of at most about `bytes` that are emptied
// when full. Lowered by the tests to take that way on small maps; ReplayMemoLimits{} restores
// the defaults.
struct ReplayMemoLimits {
    std::uint32_t after = 1024;
    std::size_t bytes = std::size_t{8} << 20;
};
void setReplayMemoLimits(const ReplayMemoLimits& limits);

// Runs only the shortest-path pass of the fast engine for every seed of the switch and returns a
// checksum of the distances: the benchmarks' measure of the engine's own pass.
double shortestPathsPerSeed(const NetworkModel& model, int site, int slot);

}  // namespace kestrel::routes_detail
