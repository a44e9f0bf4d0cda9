#include "compile/routes_graph.h"

#include <cfloat>
#include <cmath>

namespace kestrel::routes_detail {

bool usableFactor(float q)
{
    // The step function is then monotone and never decreasing, and its rounding error is
    // relative (no subnormal range).
    return q == 0 ? !std::signbit(q) : std::isfinite(q) && q >= FLT_MIN;
}

bool RouteGraph::build(const NetworkModel& model, int site)
{
    siteCount = usableSiteCount(model);
    const int linkCount = usableLinkCount(model);
    configured = site;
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
        relay[s] = isSwitchBearing(kind) && s != site;
        takesRoutes[s] = kind != SiteKind::USER && s != site;
        matrixQ[s] = model.sites[s].matrixQ;
    }
    std::vector<std::vector<Arc>> out(siteCount + 1);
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
        if (relay[link.fromSite] && takesRoutes[link.toSite])
            out[link.fromSite].push_back(
                {link.toSite, link.toSlot, link.toSite * kStatesPerSite + link.toSlot,
                 link.fromSlot, link.q});
        if (relay[link.toSite] && takesRoutes[link.fromSite])
            out[link.toSite].push_back(
                {link.fromSite, link.fromSlot, link.fromSite * kStatesPerSite + link.fromSlot,
                 link.toSlot, link.q});
    }
    // A loop-free path uses every link and every matrix Q-factor at most once; far below
    // the single-precision range its sums cannot overflow on the way.
    if (total > 1e36)
        return false;
    first.assign(siteCount + 2, 0);
    for (int s = 1; s <= siteCount; ++s) {
        first[s] = static_cast<int>(arcs.size());
        arcs.insert(arcs.end(), out[s].begin(), out[s].end());
    }
    first[siteCount + 1] = static_cast<int>(arcs.size());
    stateCount = (siteCount + 1) * kStatesPerSite;
    return true;
}

// The seeds of the configured switch in the order the search starts them.
std::vector<Seed> seedsOf(const NetworkModel& model, int site, int slot)
{
    std::vector<Seed> seeds;
    const int siteCount = usableSiteCount(model);
    const int linkCount = usableLinkCount(model);
    for (int l = 1; l <= linkCount; ++l) {
        const Link& link = model.links[l];
        if (!linkUsable(link, siteCount))
            continue;
        if (touchesAtFrom(model, link, site, slot) && link.toSite != site)
            seeds.push_back({link.toSite, link.toSlot, link.toSite, link.toSlot, link.q, -1});
        if (touchesAtTo(model, link, site, slot) && link.fromSite != site)
            seeds.push_back(
                {link.fromSite, link.fromSlot, link.fromSite, link.fromSlot, link.q, -1});
    }
    if (isSingleNode(model.sites[site].kind))
        return seeds;
    const double matrixQ = model.sites[site].matrixQ;
    for (int e = 1; e <= kSlotsPerSite; ++e) {
        if (e == slot || model.sites[site].switches[e].address.empty())
            continue;
        for (int l = 1; l <= linkCount; ++l) {
            const Link& link = model.links[l];
            if (!linkUsable(link, siteCount))
                continue;
            const float q = static_cast<float>(static_cast<double>(link.q) + matrixQ);
            if (link.fromSite == site && link.fromSlot == e && link.toSite != site)
                seeds.push_back({site, e, link.toSite, link.toSlot, q, -1});
            if (link.toSite == site && link.toSlot == e && link.fromSite != site)
                seeds.push_back({site, e, link.fromSite, link.fromSlot, q, +1});
        }
    }
    return seeds;
}

}  // namespace kestrel::routes_detail
