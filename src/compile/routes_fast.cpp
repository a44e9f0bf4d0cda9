// The fast route engine: the same route tables as the exhaustive search, bit for bit, without
// enumerating every loop-free path.
//
// Why this can work. Write F for the first hop of a seed and b for its bias, tb = 0.0001 * b.
//
// (1) While one seed is searched, only arrivals at a site t change t's list, and all of them
//     carry the same F and b. So the seed's effect on t is the fold of recordRoute over the
//     values of the loop-free paths from the seed to t, in search order, starting from t's list
//     as the earlier seeds left it. Targets are independent of each other.
//
// (2) Inside that fold only F's entry moves: the other entries keep their order, and at most the
//     tenth falls off once. An arrival q changes the list only when some position up to F's
//     (all ten when F is absent) holds more than q + tb; call the largest such value M. If even
//     the smallest arrival is a no-op, the list never changes and all of them are. With bias +1
//     an arrival that changes the list lowers M (it is placed only ahead of a value more than
//     0.0001 above it), so an arrival that is a no-op against the list at the seed's start is
//     a no-op wherever it comes and can be dropped from the fold. Not so with bias -1: a route
//     up to 0.0001 worse overwrites F's entry in place, and M creeps up.
//
// (3) Write gap(q', y) := (y <= q' + tb && q' > y + tb); either half makes q' > y. Let an
//     arrival q' with gap(q', y) be followed by an arrival y. recordRoute(q') puts F at the
//     first position up to F's old one whose value exceeds q' + tb; y meets the same entries
//     before that position, and there finds F's new entry above y + tb, so y lands exactly
//     where it would have without q' (and the tenth entry falls off either way). So (q', y)
//     folds like (y) alone. Once y has placed F, every entry before F is at most y + tb and F
//     holds y, so a later q' with gap(q', y) is a no-op; if y changed nothing, the list is
//     unchanged and a larger q' changes nothing either. Hence, if the values of a fold split
//     at a threshold theta, with gap(q', y) for every value q' >= theta and y < theta, the
//     fold equals the fold of just the values below theta, in search order. gap is monotone
//     (easier for larger q', smaller y), so checking the pair around the split is enough. With
//     theta just above the smallest value mu and nothing else below it, the fold is one
//     recordRoute of mu.
//
// So per seed: a Dijkstra over (site, arrival slot) states gives, for every target, the
// smallest walk value D and a lower bound on every other walk value; walks include all
// loop-free paths. When the walk that reaches D is loop-free (so mu = D) and every other value
// is gap-separated from D, one recordRoute(D) is the whole effect. Otherwise a depth-first
// search in the exhaustive order, cut to the window of values below a threshold, collects the
// arrivals that matter and the threshold is checked afterwards (and widened if it was not a
// split).
//
// Dijkstra is exact here because every step is the same function the search applies,
// x -> single(double(x) + Q [+ matrix Q]), which is monotone and never decreases x when all Q
// factors are >= 0. Maps with a negative, negative-zero, subnormal or non-finite Q factor, or
// sums that could overflow, go to the exhaustive search.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "compile/routes_detail.h"
#include "compile/routes_graph.h"
#include "compile/routes_paths.h"
#include "compile/routes_window.h"

namespace kestrel::routes_detail {
namespace {

class FastEngine {
public:
    FastEngine(const NetworkModel& model, RouteContext& context, const RouteGraph& g, int site,
               RouteTable& table, RouteHost* host)
        : model_(model), context_(context), g_(g), configured_(site), table_(table),
          paths_(context.paths()), stop_{host, 0, false, {}},
          replay_(g, context.bounds(), site, table, stop_)
    {
    }

    bool run(int site, int slot)
    {
        resetRouteTable(table_, g_.siteCount);
        filled_.fill(0);
        const unsigned switches = switchesAt(site);
        keepRuns_ = runsRepeat(site, switches);
        // A run in another's order saves most of the heap's work, but not the buckets'.
        keepOrders_ = runsStartAlike(site, switches) && !paths_.takesBuckets();
        const std::vector<Seed> seeds = seedsOf(model_, site, slot);
        const int count = static_cast<int>(seeds.size());
        for (const Seed& seed : seeds) {
            stop_.progress = {stop_.progress.seed + 1, count, 0, 0, 0};
            stop_.tell();
            if (!g_.takesRoutes[seed.site])
                continue;  // a user records nothing and relays nothing
            if (!g_.relay[seed.site]) {
                // A ghost or a map interface: its own entry is the seed's only arrival.
                record(seed.site, seed, seed.q);
                continue;
            }
            if (!applySeed(seed))
                return false;
        }
        if (slotIndexValid(slot))
            context_.finishSwitch(site, slot, switches);
        return true;
    }

private:
    // A bit for the slot of every switch at the site.
    unsigned switchesAt(int site) const
    {
        unsigned switches = 0;
        for (int e = 1; e <= kSlotsPerSite; ++e)
            if (!model_.sites[site].switches[e].address.empty())
                switches |= 1u << e;
        return switches;
    }

    // A seed through a sibling switch is a seed of every switch of the site but that sibling,
    // and with no matrix Q-factor it starts as that sibling's own seed does.
    bool runsRepeat(int site, unsigned switches) const
    {
        const Site& s = model_.sites[site];
        if (isSingleNode(s.kind))
            return false;
        const int count = std::popcount(switches);
        return count >= 3 || (count == 2 && s.matrixQ == 0);
    }

    // With a matrix Q-factor, a seed through a sibling starts where that sibling's own seed
    // does, with another value.
    bool runsStartAlike(int site, unsigned switches) const
    {
        const Site& s = model_.sites[site];
        return !isSingleNode(s.kind) && std::popcount(switches) >= 2 && s.matrixQ != 0;
    }

    // The largest value at or before the seed's first hop in t's list (all ten when absent).
    double noOpThreshold(const RouteList& list, const Seed& seed) const
    {
        double m = -kInfinityD;
        for (int k = 1; k <= kRoutePositions; ++k) {
            m = std::max(m, static_cast<double>(list[k].q));
            if (list[k].viaSite == seed.hopSite && list[k].viaSlot == seed.hopSlot)
                break;
        }
        return m;
    }

    // noOpThreshold(list, seed) > limit, looking no further than needed.
    static bool exceedsBeforeHop(const RouteList& list, const Seed& seed, double limit)
    {
        for (int k = 1; k <= kRoutePositions; ++k) {
            if (static_cast<double>(list[k].q) > limit)
                return true;
            if (list[k].viaSite == seed.hopSite && list[k].viaSlot == seed.hopSlot)
                return false;
        }
        return false;
    }

    bool applySeed(const Seed& seed)
    {
        // Both passes, shared with the site's other switches.
        if (stop_(context_.runSeed(seed, configured_, keepRuns_, keepOrders_)))
            return false;
        const double tb = tieTolerance(seed.bias);

        // Targets reached whose lists the seed can still change: where one recordRoute of the
        // lowest value is the whole effect it is made at once (a no-op when even that changes
        // nothing); the others are replayed.
        window_.clear();
        const std::uint8_t bit = SeedPaths::biasBit(seed.bias);
        for (const SeedPaths::SiteReach& r : paths_.reached) {
            RouteList& list = table_.routes[r.site];
            if (r.onlyLowest & bit) {
                record(r.site, seed, r.lowest);
                continue;
            }
            const double lowest = r.lowest;
            if (!exceedsBeforeHop(list, seed, lowest + tb))
                continue;  // even the cheapest arrival changes nothing
            // Start with room for a cluster of values up to 0.0002 wide above the lowest.
            // Only bias +1 drops arrivals as no-ops (see fact 2).
            const double noOpFrom = seed.bias > 0 ? noOpThreshold(list, seed) : kInfinityD;
            window_.push_back({r.site, lowest, noOpFrom, lowest + 0.0003 + lowest * 0x1p-21});
        }
        if (window_.empty())
            return true;
        const bool done = replay_.replay(seed, window_, context_.runValues(), distances_);
        for (const WindowTarget& w : window_)
            recount(w.site);
        return done;
    }

    // recordRoute on site t's list, looking no further than its routes: the positions after
    // them are as the reset left them (RouteEntry{}, no first hop, kNoRouteQ), where the
    // route takes the first unless it is no better, and moving them on changes nothing.
    void record(int t, const Seed& seed, float q)
    {
        RouteList& list = table_.routes[t];
        const int n = filled_[t];
        const double limit = static_cast<double>(q) + tieTolerance(seed.bias);
        const auto holdsHop = [&](int k) {
            return list[k].viaSite == seed.hopSite && list[k].viaSlot == seed.hopSlot;
        };
        const auto place = [&](int k) {
            list[k].viaSite = static_cast<std::int16_t>(seed.hopSite);
            list[k].viaSlot = static_cast<std::int16_t>(seed.hopSlot);
            list[k].q = q;
        };
        for (int k = 1; k <= n; ++k) {
            if (static_cast<double>(list[k].q) > limit) {
                if (!holdsHop(k)) {
                    // The entry via the same first hop is taken out where it stands; without
                    // one the list grows by one (the tenth entry falls off).
                    int m = k + 1;
                    while (m <= n && !holdsHop(m))
                        ++m;
                    if (m > n)
                        filled_[t] = static_cast<std::uint8_t>(m = std::min(n + 1, kRoutePositions));
                    for (int p = m; p > k; --p)
                        list[p] = list[p - 1];
                }
                place(k);
                return;
            }
            // The list already holds an equal or better route via this first hop.
            if (holdsHop(k))
                return;
        }
        if (n < kRoutePositions && static_cast<double>(kNoRouteQ) > limit) {
            place(n + 1);
            filled_[t] = static_cast<std::uint8_t>(n + 1);
        }
    }

    // After a replay folded into site t's list.
    void recount(int t)
    {
        int n = kRoutePositions;
        while (n > 0 && table_.routes[t][n] == RouteEntry{})
            --n;
        filled_[t] = static_cast<std::uint8_t>(n);
    }

    // The engine holds the bounds it uses until it is done.
    const std::vector<double>& distancesTo(int t)
    {
        held_.push_back(context_.distancesTo(t));
        return *held_.back();
    }

    const NetworkModel& model_;
    RouteContext& context_;
    const RouteGraph& g_;
    int configured_;
    RouteTable& table_;
    SeedPaths& paths_;
    std::vector<WindowTarget> window_;
    // Per site, the positions of its list that hold routes; those after are as reset.
    std::array<std::uint8_t, kMaxSites + 1> filled_{};
    std::vector<std::shared_ptr<const std::vector<double>>> held_;
    bool keepRuns_ = false;
    bool keepOrders_ = false;
    StopPoll stop_;
    WindowReplay replay_;
    const MapDistances distances_ = [this](int t) -> const std::vector<double>& {
        return distancesTo(t);
    };
};

}  // namespace

bool computeRoutesFast(const NetworkModel& model, int site, int slot,
                       const std::vector<int>& ghostList, RouteHost* host, RouteResult& result)
{
    RouteContext& context = threadRouteContext();
    const RouteGraph* graph = context.prepare(model);
    if (!graph)
        return false;
    FastEngine engine(model, context, *graph, site, result.table, host);
    if (!engine.run(site, slot)) {
        result.stopped = true;
        return true;
    }
    applyRouteLimits(model, result.table);
    excludeGhosts(model, result.table, ghostList);
    return true;
}

void clearRouteCaches() { threadRouteContext().clear(); }

double shortestPathsPerSeed(const NetworkModel& model, int site, int slot)
{
    RouteContext& context = threadRouteContext();
    const RouteGraph* graph = context.prepare(model);
    if (!graph)
        return 0;
    SeedPaths& paths = context.paths();
    double sum = 0;
    for (const Seed& seed : seedsOf(model, site, slot)) {
        if (!graph->relay[seed.site])
            continue;
        paths.plainShortest(seed, site);
        for (int v : paths.settled)
            sum += paths.best[v];
    }
    return sum;
}

}  // namespace kestrel::routes_detail
