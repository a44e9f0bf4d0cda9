#pragma once
// The fast route engine's view of a map: (site, arrival slot) states, links as arcs out of the
// relaying sites and their states in the search's order, the seeds of a switch, and the
// search's own step.

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "compile/routes_detail.h"

namespace kestrel::routes_detail {

inline constexpr int kStatesPerSite = kSlotsPerSite + 1;  // site * 9 + slot, slot 1..8
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
inline constexpr double kInfinityD = std::numeric_limits<double>::infinity();

// A link followed from a relaying site towards one of its ends.
struct Arc {
    int toSite;
    int toSlot;
    int toState;
    int exitSlot;  // the slot of the relaying site the link leaves from
    float q;
};

// A link followed out of one arrival state, the site's matrix Q-factor already chosen: 0 when
// the link leaves by the slot the search arrived at.
struct StateArc {
    int to;
    float q;
    float extra;
};

struct Seed {
    int hopSite, hopSlot;
    int site, slot;  // the switch the seed's search starts at
    float q;
    int bias;
};

// Zero or a positive normal number: the factors the engine can be exact for.
bool usableFactor(float q);

// The search's step along a link, with the same operations in the same order.
inline float stepQ(float q, const Arc& arc, int arrivalSlot, double matrixQ)
{
    double next = static_cast<double>(q) + arc.q;
    if (arc.exitSlot != arrivalSlot)
        next += matrixQ;
    return static_cast<float>(next);
}

// The same step out of an arrival state: adding an exact 0 changes nothing.
inline float stepQ(float q, const StateArc& arc)
{
    return static_cast<float>(static_cast<double>(q) + arc.q + arc.extra);
}

// The real cost of that step, unrounded.
inline double stepCost(const StateArc& arc)
{
    double cost = arc.q;
    cost += arc.extra;
    return cost;
}

inline bool gapSeparated(double upper, double lower, double tb)
{
    return lower <= upper + tb && upper > lower + tb;
}

// One map as the fast engine walks it, the same for every switch of the map, so it is built
// once and read by every thread. States are the (site, arrival slot) pairs a link ends at,
// numbered densely in site and slot order, so a site's states are one range. Links are arcs
// out of each relaying site in the order the search follows them (link index, the from end
// before the to end), and again out of each of its arrival states. Arcs into user sites
// (which take no entries and relay nothing) and self-loops are left out: the search never
// follows them usefully. Arcs into the configured switch's site are kept; the walks skip them.
class RouteGraph {
public:
    // False when the map has a factor or a slot the engine cannot be exact for.
    bool build(const NetworkModel& model);

    const Arc* begin(int s) const { return arcs.data() + first[s]; }
    const Arc* end(int s) const { return arcs.data() + first[s + 1]; }
    const StateArc* stateBegin(int v) const { return stateArcs.data() + stateFirst[v]; }
    const StateArc* stateEnd(int v) const { return stateArcs.data() + stateFirst[v + 1]; }
    // The dense state of (site, slot), -1 when no link ends there.
    int state(int site, int slot) const { return stateOf[site * kStatesPerSite + slot]; }

    int siteCount = 0;
    int stateCount = 0;
    std::vector<char> relay;        // switch-bearing
    std::vector<char> takesRoutes;  // anything but a user site
    std::vector<double> matrixQ;
    std::vector<int> siteStates;  // states of site s: siteStates[s] .. siteStates[s + 1]
    std::vector<int> siteOfState;
    std::vector<Arc> arcs;
    std::vector<int> first;
    std::vector<StateArc> stateArcs;
    std::vector<int> stateFirst;
    // Every factor is a whole number, and small enough that every walk value the passes compute
    // is an exact integer in single precision.
    bool wholeValues = false;
    // The reciprocal of a bucket width below every step's real cost (with room for the
    // rounding of the steps), for the first pass's bucket queue; 0 when some step costs
    // nothing.
    double perBucket = 0;

private:
    std::vector<int> stateOf;
};

// The seeds of the configured switch in the order the search starts them.
std::vector<Seed> seedsOf(const NetworkModel& model, int site, int slot);

// The next single above a finite value >= 0.
inline float nextSingleUp(float x)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) + 1);
}

}  // namespace kestrel::routes_detail
