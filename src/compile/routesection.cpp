/*
 * Turns one switch's route table into an ordered series of visitor calls: the sibling blocks
 * first, then blocks of destinations with the same hops, one DNIC after another. The table doubles
 * as the work list: a destination's first viaSite is zeroed as it is handed out and later steps
 * skip it, so a walk uses the table up. writtenRouteLists runs the same walk over a copy with a
 * collecting visitor, so its lists follow the same grouping and order.
 */
#include "compile/routesection.h"

#include <algorithm>

#include "model/numbers.h"

namespace kestrel {

// Slots come back in ascending order, which also fixes the order of the sibling blocks; a
// single-node site gives an empty list.
std::vector<int> siblingSlots(const NetworkModel& model, int site, int slot)
{
    std::vector<int> slots;
    const Site& self = model.sites[site];
    if (isSingleNode(self.kind))
        return slots;
    for (int e = 1; e <= kSlotsPerSite; ++e)
        if (e != slot && !self.switches[e].address.empty())
            slots.push_back(e);
    return slots;
}

int lastWrittenPosition(const NetworkModel& model)
{
    // The lower bound keeps position 2 in play even for a setting of 0 (0 is raised to 1, giving
    // 2), and the upper one keeps the result within kRoutePositions.
    return std::clamp<int>(model.maxSecondaryRoutes, 1, kRoutePositions - 1) + 1;
}

namespace {

// Destinations with only a primary route via a sibling of the same DNIC text go under that
// sibling's "route to node" block; position 1 is cleared first so the passes skip them.
void walkSiblingBlocks(const NetworkModel& m, int i, int j, RouteTable& table,
                       RouteSectionVisitor& v)
{
    for (int e : siblingSlots(m, i, j)) {
        v.siblingBlock(e);
        for (int t = 1; t <= m.siteCount; ++t) {
            RouteList& r = table.routes[t];
            if (r[1].viaSite == i && r[1].viaSlot == e && r[2].viaSite == 0 &&
                m.sites[t].dnic == m.sites[i].dnic) {
                // Cleared before the call, so the visitor sees no site in position 1 and must take
                // the hop from siblingBlock.
                r[1].viaSite = 0;
                v.destination(t, r);
            }
        }
        v.blockEnd();
    }
}

// The remaining destinations, one DNIC per pass, grouped by their first hops in positions
// 1..S+1. A position cleared by a limit still carries its slot and takes part in the
// comparison like any other.
void walkPasses(const NetworkModel& m, int i, RouteTable& table, RouteSectionVisitor& v)
{
    const int last = lastWrittenPosition(m);
    auto sameHops = [&](const RouteList& a, const RouteList& b) {
        for (int k = 1; k <= last; ++k)
            if (a[k].viaSite != b[k].viaSite || a[k].viaSlot != b[k].viaSlot)
                return false;
        return true;
    };

    // Sections 5 and 6 of the file always leave the switch's own DNIC current.
    std::int32_t currentDnic = leadingDigitsValue(m.sites[i].dnic);
    bool first = true;
    for (;;) {
        bool wrote = false;
        for (int s = 1; s <= m.siteCount; ++s) {
            RouteList& rs = table.routes[s];
            // Zero means no DNIC is chosen yet: the first destination still waiting sets it for
            // the rest of the pass.
            if (rs[1].viaSite != 0 && currentDnic == 0) {
                currentDnic = leadingDigitsValue(m.sites[s].dnic);
                v.dnicSection(m.sites[s].dnic);
                wrote = true;
            }
            if (rs[1].viaSite == 0 || leadingDigitsValue(m.sites[s].dnic) != currentDnic)
                continue;
            // Cleared positions are left out, so an index in hops need not match the position in
            // the table.
            std::vector<RouteHop> hops{{rs[1].viaSite, rs[1].viaSlot}};
            for (int k = 2; k <= last; ++k)
                if (rs[k].viaSite != 0)
                    hops.push_back({rs[k].viaSite, rs[k].viaSlot});
            v.nodesBlock(hops);
            for (int t = s; t <= m.siteCount; ++t) {
                RouteList& rt = table.routes[t];
                if (!sameHops(rt, rs) || leadingDigitsValue(m.sites[t].dnic) != currentDnic)
                    continue;
                v.destination(t, rt);
                // The block's first destination keeps its hops until the loop ends, because rs is
                // what sameHops compares the later ones with.
                if (t != s) {
                    rt[1].viaSite = 0;
                    rt[2].viaSite = 0;
                }
            }
            v.blockEnd();
            rs[1].viaSite = 0;
            rs[2].viaSite = 0;
            wrote = true;
        }
        currentDnic = 0;
        // The first pass may find nothing under the switch's own DNIC while others still wait. A
        // later pass takes its DNIC from a waiting destination, so one that writes nothing proves
        // none is left.
        if (!first && !wrote)
            break;
        first = false;
    }
}

// Remembers the hops of the block last opened and copies them to each destination reported in it.
class ListCollector : public RouteSectionVisitor {
public:
    ListCollector(int site, std::vector<std::vector<RouteHop>>& lists)
        : site_(site), lists_(lists)
    {
    }
    void siblingBlock(int slot) override { open_ = {{site_, slot}}; }
    void nodesBlock(const std::vector<RouteHop>& hops) override { open_ = hops; }
    void destination(int t, const RouteList&) override { lists_[t] = open_; }

private:
    const int site_;
    std::vector<std::vector<RouteHop>>& lists_;
    std::vector<RouteHop> open_;
};

}  // namespace

void walkRouteSection(const NetworkModel& model, int site, int slot, RouteTable& table,
                      RouteSectionVisitor& visitor)
{
    walkSiblingBlocks(model, site, slot, table, visitor);
    walkPasses(model, site, table, visitor);
}

// The table is taken by value because the walk clears entries in it. Lists are indexed by site
// number from 1; entry 0 and destinations without a primary route stay empty.
std::vector<std::vector<RouteHop>> writtenRouteLists(const NetworkModel& model, int site,
                                                     int slot, RouteTable table)
{
    std::vector<std::vector<RouteHop>> lists(static_cast<std::size_t>(model.siteCount) + 1);
    ListCollector collect(site, lists);
    walkRouteSection(model, site, slot, table, collect);
    return lists;
}

}  // namespace kestrel
