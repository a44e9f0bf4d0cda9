/*
 * Checks that a network model's counts, numbers and link ends are in range, and returns the first
 * broken rule as text. The order matters: the counts are checked first because the loops over
 * sites and links use them as bounds, and link ends are then compared with the checked site count.
 * The model is only read.
 */
#include "model/invariants.h"

#include <cmath>

namespace kestrel {

namespace {

std::string siteText(int i) { return "site " + std::to_string(i); }
std::string linkText(int i) { return "link " + std::to_string(i); }

bool slotInRange(int slot) { return slot >= 1 && slot <= kSlotsPerSite; }

}  // namespace

std::string modelInvariantViolation(const NetworkModel& m)
{
    if (m.siteCount < 0 || m.siteCount > kMaxSites)
        return "the site count " + std::to_string(m.siteCount) + " is outside 0.." +
               std::to_string(kMaxSites);
    if (m.linkCount < 0 || m.linkCount > kMaxLinks)
        return "the link count " + std::to_string(m.linkCount) + " is outside 0.." +
               std::to_string(kMaxLinks);
    if (!std::isfinite(m.maxQDifference) || !std::isfinite(m.maxQChangePercent) ||
        !std::isfinite(m.maxAlternateQ))
        return "a build option is not a finite number";
    // A stored 0 is read as 1; other values outside 1..9 are kept and clamped where used.
    if (m.maxSecondaryRoutes == 0)
        return "the number of secondary routes is 0";
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        // An enum can hold a number that names no enumerator, so the kind is compared as an int.
        const int kind = static_cast<int>(s.kind);
        if (kind < 0 || kind >= kSiteKindCount)
            return siteText(i) + " has the kind " + std::to_string(kind);
        for (float v : {s.matrixQ, s.labelDx, s.labelDy, s.x, s.y})
            if (!std::isfinite(v))
                return siteText(i) + " holds a number that is not finite";
    }
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        // The bound is the live count, not the table size: with siteCount 3, a link to site 4 is
        // reported even if the table has room for it. With no sites, every link fails.
        if (l.fromSite < 1 || l.fromSite > m.siteCount || l.toSite < 1 || l.toSite > m.siteCount)
            return linkText(i) + " ends at a site outside 1.." + std::to_string(m.siteCount);
        if (!slotInRange(l.fromSlot) || !slotInRange(l.toSlot))
            return linkText(i) + " ends at a slot outside 1.." + std::to_string(kSlotsPerSite);
        if (!std::isfinite(l.q))
            return linkText(i) + " has a Q factor that is not finite";
    }
    return {};
}

}  // namespace kestrel
