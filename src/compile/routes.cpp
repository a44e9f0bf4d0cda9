#include "compile/routes.h"

#include <algorithm>

#include "compile/routes_detail.h"
#include "compile/routes_paths.h"

namespace kestrel {
namespace routes_detail {

int usableSiteCount(const NetworkModel& model)
{
    return std::clamp<int>(model.siteCount, 0, kMaxSites);
}

int usableLinkCount(const NetworkModel& model)
{
    return std::clamp<int>(model.linkCount, 0, kMaxLinks);
}

namespace {
bool isConfiguredSlot(const NetworkModel& model, int site, int slot, int linkSite, int linkSlot)
{
    if (linkSite != site)
        return false;
    if (linkSlot == slot)
        return true;
    return isSingleNode(model.sites[site].kind) && (linkSlot == 1 || linkSlot == 3);
}
}  // namespace

bool touchesAtFrom(const NetworkModel& model, const Link& l, int site, int slot)
{
    return isConfiguredSlot(model, site, slot, l.fromSite, l.fromSlot);
}

bool touchesAtTo(const NetworkModel& model, const Link& l, int site, int slot)
{
    return isConfiguredSlot(model, site, slot, l.toSite, l.toSlot);
}

void resetRouteTable(RouteTable& table, int siteCount)
{
    for (int s = 1; s <= siteCount; ++s)
        table.routes[s].fill(RouteEntry{});
}

void applyRouteLimits(const NetworkModel& model, RouteTable& table)
{
    // Options below 0.000001 mean "no limit"; the stand-in values are large enough never to bite.
    const double alternate = model.maxAlternateQ < 0.000001 ? 100000000.0 : model.maxAlternateQ;
    const double difference = model.maxQDifference < 0.000001 ? 100000000.0 : model.maxQDifference;
    const double percent =
        model.maxQChangePercent < 0.000001 ? 10000000.0 : 100.0 + model.maxQChangePercent;
    const int siteCount = usableSiteCount(model);
    for (int s = 1; s <= siteCount; ++s) {
        RouteList& list = table.routes[s];
        const double primary = list[1].q;
        for (int k = 2; k <= kRoutePositions; ++k) {
            const double q = list[k].q;
            // Only viaSite is cleared: the configuration writer still compares the slot.
            if (q > alternate || q > primary + difference || q > primary * 0.01 * percent)
                list[k].viaSite = 0;
        }
    }
}

void excludeGhosts(const NetworkModel& model, RouteTable& table, const std::vector<int>& ghostList)
{
    const int siteCount = usableSiteCount(model);
    for (int g : ghostList) {
        if (g < 1 || g > siteCount)
            continue;
        table.routes[g][1].viaSite = 0;
        table.routes[g][2].viaSite = 0;
    }
}

namespace {

// Depth-first enumeration of every loop-free path from each seed, recording at every site
// reached. Written to be read next to its description rather than to be fast.
class ExhaustiveSearch {
public:
    ExhaustiveSearch(const NetworkModel& model, RouteTable& table, RouteHost* host)
        : model_(model), table_(table), host_(host), siteCount_(usableSiteCount(model)),
          linkCount_(usableLinkCount(model))
    {
    }

    bool run(int site, int slot)
    {
        resetRouteTable(table_, siteCount_);
        onPath_.fill(false);
        onPath_[site] = true;  // no route ever passes back through the configured site
        if (host_)
            progress_.seeds = static_cast<int>(seedsOf(model_, site, slot).size());

        // Seeds on the configured switch itself.
        for (int l = 1; l <= linkCount_ && !stopped_; ++l) {
            const Link& link = model_.links[l];
            if (!linkUsable(link, siteCount_))
                continue;
            if (touchesAtFrom(model_, link, site, slot) && !onPath_[link.toSite]) {
                nextSeed();
                setFirstHop(link.toSite, link.toSlot);
                follow(l, link.toSite, link.toSlot, link.q, -1);
            }
            if (touchesAtTo(model_, link, site, slot) && !onPath_[link.fromSite]) {
                nextSeed();
                setFirstHop(link.fromSite, link.fromSlot);
                follow(l, link.fromSite, link.fromSlot, link.q, -1);
            }
        }

        // Seeds through the sibling switches of the site: the call is handed to the sibling,
        // which switches it on, so the site's matrix Q-factor is paid from the start. The bias
        // depends on which end of the link the sibling is stored at.
        if (!isSingleNode(model_.sites[site].kind)) {
            const double matrixQ = model_.sites[site].matrixQ;
            for (int e = 1; e <= kSlotsPerSite && !stopped_; ++e) {
                if (e == slot || model_.sites[site].switches[e].address.empty())
                    continue;
                setFirstHop(site, e);
                for (int l = 1; l <= linkCount_ && !stopped_; ++l) {
                    const Link& link = model_.links[l];
                    if (!linkUsable(link, siteCount_))
                        continue;
                    const float q = static_cast<float>(static_cast<double>(link.q) + matrixQ);
                    if (link.fromSite == site && link.fromSlot == e && !onPath_[link.toSite]) {
                        nextSeed();
                        follow(l, link.toSite, link.toSlot, q, -1);
                    }
                    if (link.toSite == site && link.toSlot == e && !onPath_[link.fromSite]) {
                        nextSeed();
                        follow(l, link.fromSite, link.fromSlot, q, +1);
                    }
                }
            }
        }
        return !stopped_;
    }

private:
    void nextSeed()
    {
        if (!host_)
            return;
        ++progress_.seed;
        host_->searchProgress(progress_);
    }

    void setFirstHop(int site, int slot)
    {
        firstHopSite_ = site;
        firstHopSlot_ = slot;
    }

    // One search call made for link l, highlighted while the host traces. Whether this level
    // highlighted is remembered here, so a trace switched on or off mid-search still unwinds
    // exactly the highlights it made.
    void follow(int l, int site, int arrivalSlot, float q, int bias)
    {
        const bool traced = host_ && host_->traceEnabled();
        if (traced)
            host_->traceEnter(l);
        searchRoutes(site, arrivalSlot, q, bias);
        if (traced)
            host_->traceLeave(l);
    }

    void searchRoutes(int s, int a, float q, int bias)
    {
        if (host_ && --untilPoll_ == 0) {
            untilPoll_ = kPollInterval;
            if (host_->stopRequested())
                stopped_ = true;
        }
        if (stopped_)
            return;

        onPath_[s] = true;
        const Site& site = model_.sites[s];
        if (site.kind != SiteKind::USER)
            recordRoute(table_.routes[s], firstHopSite_, firstHopSlot_, q, bias);
        if (isSwitchBearing(site.kind)) {
            for (int l = 1; l <= linkCount_ && !stopped_; ++l) {
                const Link& link = model_.links[l];
                if (!linkUsable(link, siteCount_))
                    continue;
                // Sums in double, handed on (and stored) in single precision.
                if (link.fromSite == s && !onPath_[link.toSite]) {
                    double next = static_cast<double>(q) + link.q;
                    if (link.fromSlot != a)
                        next += site.matrixQ;
                    follow(l, link.toSite, link.toSlot, static_cast<float>(next), bias);
                }
                if (link.toSite == s && !onPath_[link.fromSite]) {
                    double next = static_cast<double>(q) + link.q;
                    if (link.toSlot != a)
                        next += site.matrixQ;
                    follow(l, link.fromSite, link.fromSlot, static_cast<float>(next), bias);
                }
            }
        }
        onPath_[s] = false;
    }

    const NetworkModel& model_;
    RouteTable& table_;
    RouteHost* host_;
    const int siteCount_;
    const int linkCount_;
    std::array<bool, kMaxSites + 1> onPath_{};
    int firstHopSite_ = 0;
    int firstHopSlot_ = 0;
    std::uint32_t untilPoll_ = kPollInterval;
    bool stopped_ = false;
    SearchProgress progress_;
};

}  // namespace

RouteResult computeRoutesExhaustive(const NetworkModel& model, int site, int slot,
                                    const std::vector<int>& ghostList, RouteHost* host)
{
    RouteResult result;
    ExhaustiveSearch search(model, result.table, host);
    if (!search.run(site, slot)) {
        result.stopped = true;
        return result;
    }
    applyRouteLimits(model, result.table);
    excludeGhosts(model, result.table, ghostList);
    return result;
}

}  // namespace routes_detail

RouteResult computeRoutes(const NetworkModel& model, int site, int slot,
                          const std::vector<int>& ghostList, RouteEngine engine, RouteHost* host)
{
    if (site < 1 || site > routes_detail::usableSiteCount(model)) {
        // No such switch: nothing is reachable from it.
        RouteResult result;
        routes_detail::resetRouteTable(result.table, routes_detail::usableSiteCount(model));
        routes_detail::applyRouteLimits(model, result.table);
        return result;
    }
    // A trace shows the whole search, link by link, so it runs the exhaustive form.
    const bool tracing = host && host->traceEnabled();
    if (engine == RouteEngine::Fast && !tracing) {
        RouteResult result;
        if (routes_detail::computeRoutesFast(model, site, slot, ghostList, host, result))
            return result;
    }
    return routes_detail::computeRoutesExhaustive(model, site, slot, ghostList, host);
}

void prepareRoutes(const NetworkModel& model, RouteEngine engine)
{
    if (engine == RouteEngine::Fast)
        (void)routes_detail::threadRouteContext().prepare(model);
}

}  // namespace kestrel
