#include "compile/routes_graph.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace kestrel::routes_detail {

bool usableFactor(float q)
{
    // The step function is then monotone and never decreasing, and its rounding error is
    // relative (no subnormal range).
    return q == 0 ? !std::signbit(q) : std::isfinite(q) && q >= FLT_MIN;
}

bool RouteGraph::build(const NetworkModel& model)
{
    siteCount = usableSiteCount(model);
    const int linkCount = usableLinkCount(model);
    double total = 0;
    for (int s = 1; s <= siteCount; ++s) {
        if (!usableFactor(model.sites[s].matrixQ))
            return false;
        total += model.sites[s].matrixQ;
    }
    relay.assign(siteCount + 1, 0);
    takesRoutes.assign(siteCount + 1, 0);
    matrixQ.assign(siteCount + 1, 0);
    for (int s = 1; s <= siteCount; ++s) {
        const SiteKind kind = model.sites[s].kind;
        relay[s] = isSwitchBearing(kind);
        takesRoutes[s] = kind != SiteKind::USER;
        matrixQ[s] = model.sites[s].matrixQ;
    }
    // The states: every end of a link between two sites at a site that takes routes.
    stateOf.assign((siteCount + 1) * kStatesPerSite, -1);
    for (int l = 1; l <= linkCount; ++l) {
        const Link& link = model.links[l];
        if (!linkUsable(link, siteCount))
            continue;
        if (!slotIndexValid(link.fromSlot) || !slotIndexValid(link.toSlot) ||
            !usableFactor(link.q))
            return false;
        total += link.q;
        if (link.fromSite == link.toSite)
            continue;
        if (takesRoutes[link.fromSite])
            stateOf[link.fromSite * kStatesPerSite + link.fromSlot] = 0;
        if (takesRoutes[link.toSite])
            stateOf[link.toSite * kStatesPerSite + link.toSlot] = 0;
    }
    // A loop-free path uses every link and every matrix Q-factor at most once; far below
    // the single-precision range its sums cannot overflow on the way.
    if (total > 1e36)
        return false;
    siteStates.assign(siteCount + 2, 0);
    siteOfState.clear();
    std::vector<int> slotOfState;
    for (int s = 1; s <= siteCount; ++s) {
        siteStates[s] = static_cast<int>(siteOfState.size());
        for (int a = 1; a <= kSlotsPerSite; ++a) {
            int& v = stateOf[s * kStatesPerSite + a];
            if (v < 0)
                continue;
            v = static_cast<int>(siteOfState.size());
            siteOfState.push_back(s);
            slotOfState.push_back(a);
        }
    }
    siteStates[siteCount + 1] = static_cast<int>(siteOfState.size());
    stateCount = static_cast<int>(siteOfState.size());

    std::vector<std::vector<Arc>> out(siteCount + 1);
    for (int l = 1; l <= linkCount; ++l) {
        const Link& link = model.links[l];
        if (!linkUsable(link, siteCount) || link.fromSite == link.toSite)
            continue;
        if (relay[link.fromSite] && takesRoutes[link.toSite])
            out[link.fromSite].push_back({link.toSite, link.toSlot,
                                          state(link.toSite, link.toSlot), link.fromSlot, link.q});
        if (relay[link.toSite] && takesRoutes[link.fromSite])
            out[link.toSite].push_back({link.fromSite, link.fromSlot,
                                        state(link.fromSite, link.fromSlot), link.toSlot, link.q});
    }
    arcs.clear();
    first.assign(siteCount + 2, 0);
    for (int s = 1; s <= siteCount; ++s) {
        first[s] = static_cast<int>(arcs.size());
        arcs.insert(arcs.end(), out[s].begin(), out[s].end());
    }
    first[siteCount + 1] = static_cast<int>(arcs.size());

    stateArcs.clear();
    stateFirst.assign(stateCount + 1, 0);
    for (int v = 0; v < stateCount; ++v) {
        stateFirst[v] = static_cast<int>(stateArcs.size());
        const int s = siteOfState[v];
        const float mq = model.sites[s].matrixQ;
        for (const Arc* arc = begin(s); arc != end(s); ++arc)
            stateArcs.push_back(
                {arc->toState, arc->q, arc->exitSlot == slotOfState[v] ? 0.0f : mq});
    }
    stateFirst[stateCount] = static_cast<int>(stateArcs.size());

    // A shortest walk settles each state once, so it takes at most stateCount steps after its
    // seed (itself one step); each step adds at most the largest link Q and matrix Q-factor.
    double step = 0;
    bool whole = true;
    for (int s = 1; s <= siteCount; ++s) {
        whole = whole && std::floor(matrixQ[s]) == matrixQ[s];
        double largest = 0;
        for (const Arc* arc = begin(s); arc != end(s); ++arc) {
            whole = whole && std::floor(arc->q) == arc->q;
            largest = std::max(largest, static_cast<double>(arc->q));
        }
        step = std::max(step, largest + matrixQ[s]);
    }
    for (int l = 1; l <= linkCount; ++l)  // seeds' links may lead into user sites
        whole = whole && std::floor(model.links[l].q) == model.links[l].q;
    wholeValues = whole && step * (stateCount + 2) < 0x1p24;
    double leastStep = kInfinityD;
    for (const StateArc& arc : stateArcs)
        leastStep = std::min(leastStep, stepCost(arc));
    perBucket = leastStep > 0 && leastStep < kInfinityD ? 1 / (leastStep * 0.875) : 0;
    return true;
}

// The seeds of the configured switch in the order the search starts them: its own links in
// link order, then each sibling switch's in slot and link order.
std::vector<Seed> seedsOf(const NetworkModel& model, int site, int slot)
{
    std::vector<Seed> seeds;
    const int siteCount = usableSiteCount(model);
    const int linkCount = usableLinkCount(model);
    const bool siblings = !isSingleNode(model.sites[site].kind);
    const double matrixQ = model.sites[site].matrixQ;
    // Collecting by slot gives slot order, and link order within a slot, from a single pass over
    // the links.
    std::array<std::vector<Seed>, kSlotsPerSite + 1> through;
    for (int l = 1; l <= linkCount; ++l) {
        const Link& link = model.links[l];
        if (!linkUsable(link, siteCount))
            continue;
        if (touchesAtFrom(model, link, site, slot) && link.toSite != site)
            seeds.push_back({link.toSite, link.toSlot, link.toSite, link.toSlot, link.q, -1});
        if (touchesAtTo(model, link, site, slot) && link.fromSite != site)
            seeds.push_back(
                {link.fromSite, link.fromSlot, link.fromSite, link.fromSlot, link.q, -1});
        if (!siblings)
            continue;
        // Summed in double and rounded once, as stepQ does: a link of 10 behind a matrix of 5
        // seeds with 15.
        const float q = static_cast<float>(static_cast<double>(link.q) + matrixQ);
        const auto sibling = [&](int e) {
            // The range check comes first because it guards the index into switches; a slot with
            // an empty address counts as having no sibling.
            return slotIndexValid(e) && e != slot && !model.sites[site].switches[e].address.empty();
        };
        if (link.fromSite == site && link.toSite != site && sibling(link.fromSlot))
            through[link.fromSlot].push_back({site, link.fromSlot, link.toSite, link.toSlot, q, -1});
        if (link.toSite == site && link.fromSite != site && sibling(link.toSlot))
            through[link.toSlot].push_back(
                {site, link.toSlot, link.fromSite, link.fromSlot, q, +1});
    }
    for (int e = 1; e <= kSlotsPerSite; ++e)
        seeds.insert(seeds.end(), through[e].begin(), through[e].end());
    return seeds;
}

}  // namespace kestrel::routes_detail
