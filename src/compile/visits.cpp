/*
 * Picks the switches a configuration build handles in two passes: one over the sites and slots
 * keeps what buildVisits accepts, and a second keeps those whose address can be a file name. The
 * second pass filters the first one's list, so both lists run by site, then by slot.
 */
#include "compile/visits.h"

#include "compile/cnfwriter.h"

namespace kestrel {

bool buildVisitsSite(const Site& site) { return site.noBuild == 0; }

bool buildVisits(const NetworkModel& model, int site, int slot)
{
    const SwitchSlot& sw = model.sites[site].switches[slot];
    return buildVisitsSite(model.sites[site]) && sw.flag == 0 && !sw.address.empty();
}

bool switchIsBuilt(const NetworkModel& model, int site, int slot)
{
    // The address is not empty by the time addressUsableAsFileName gets it, because buildVisits is
    // tested first.
    return buildVisits(model, site, slot) &&
           addressUsableAsFileName(model.sites[site].switches[slot].address);
}

std::vector<SwitchRef> buildVisitingOrder(const NetworkModel& model)
{
    std::vector<SwitchRef> order;
    for (int i = 1; i <= model.siteCount; ++i)
        for (int j = 1; j <= kSlotsPerSite; ++j)
            if (buildVisits(model, i, j))
                order.push_back({i, j});
    return order;
}

std::vector<SwitchRef> builtSwitches(const NetworkModel& model)
{
    std::vector<SwitchRef> out;
    for (const SwitchRef& r : buildVisitingOrder(model))
        if (switchIsBuilt(model, r.site, r.slot))
            out.push_back(r);
    return out;
}

}  // namespace kestrel
