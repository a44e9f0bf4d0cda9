#pragma once
// The fast route engine's view of a map: (site, arrival slot) states, links as arcs out of the
// relaying sites in the search's order, the seeds of a switch, and the search's own step.

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "compile/routes_detail.h"

namespace kestrel::routes_detail {

inline constexpr int kStatesPerSite = kSlotsPerSite + 1;  // state = site * 9 + arrival slot (1..8)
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

inline bool gapSeparated(double upper, double lower, double tb)
{
    return lower <= upper + tb && upper > lower + tb;
}

// Links as arcs out of each relaying site, in the order the search follows them (link index,
// the from end before the to end). Arcs into the configured site, into user sites (which take
// no entries and relay nothing) and self-loops are left out: the search never follows them
// usefully.
class RouteGraph {
public:
    // False when the map has a factor or a slot the engine cannot be exact for.
    bool build(const NetworkModel& model, int site);

    const Arc* begin(int s) const { return arcs.data() + first[s]; }
    const Arc* end(int s) const { return arcs.data() + first[s + 1]; }

    int siteCount = 0;
    int configured = 0;
    int stateCount = 0;
    std::vector<char> relay;
    std::vector<char> takesRoutes;
    std::vector<double> matrixQ;
    std::vector<Arc> arcs;
    std::vector<int> first;
};

// The seeds of the configured switch in the order the search starts them.
std::vector<Seed> seedsOf(const NetworkModel& model, int site, int slot);

// The next single above a finite value >= 0.
inline float nextSingleUp(float x)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) + 1);
}

}  // namespace kestrel::routes_detail
