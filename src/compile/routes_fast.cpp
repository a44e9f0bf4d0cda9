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
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "compile/routes_detail.h"
#include "compile/routes_graph.h"
#include "compile/routes_paths.h"

namespace kestrel::routes_detail {
namespace {

// A target whose list the seed's fold must be replayed for, over the arrivals in a window.
// The arrivals are folded into a copy of the list as they come, so nothing grows with their
// number: only their distinct values are kept, to find a split (a bounded number of them).
struct WindowTarget {
    int site;
    double lowest;     // smallest walk value (a lower bound on every arrival)
    double noOpFrom;   // with bias +1, M: an arrival q with M <= q + tb changes nothing
    double below;      // the window: arrivals below this are collected
    const std::vector<double>* toTarget;  // lower bounds on the cost left, per state
    RouteList folded{};                   // the list with this round's arrivals recorded
    std::vector<float> distinct{};        // this round's arrival values, ascending
    bool overflow = false;                // more distinct values than kept
    bool finished = false;
};

// Distinct arrival values kept per window target. Past this the target's next round takes
// every arrival, which needs no split and so no values.
constexpr std::size_t kMaxDistinct = 4096;
std::atomic<std::size_t> distinctLimit{kMaxDistinct};

class FastEngine {
public:
    FastEngine(const NetworkModel& model, RouteContext& context, const RouteGraph& g, int site,
               RouteTable& table, RouteHost* host)
        : model_(model), context_(context), g_(g), configured_(site), table_(table), host_(host),
          paths_(context.paths()), stamp_(g.siteCount + 1, 0), onPath_(g.siteCount + 1, 0)
    {
        // Every step of a path rounds its double sum to single precision, losing at most
        // 2^-24 of the value (plus 2^-52 in the double sums); no path has more steps than
        // the map has sites. One more 2^-24 covers the rounding of the bound itself and of the
        // distances it is built from.
        shrink_ = 1.0 - (g.siteCount + 1) * 0x1p-24;
    }

    bool run(int site, int slot)
    {
        resetRouteTable(table_, g_.siteCount);
        const unsigned switches = switchesAt(site);
        keepRuns_ = runsRepeat(site, switches);
        for (const Seed& seed : seedsOf(model_, site, slot)) {
            if (!g_.takesRoutes[seed.site])
                continue;  // a user records nothing and relays nothing
            if (!g_.relay[seed.site]) {
                // A ghost or a map interface: its own entry is the seed's only arrival.
                recordRoute(table_.routes[seed.site], seed.hopSite, seed.hopSlot, seed.q,
                            seed.bias);
                continue;
            }
            if (!applySeed(seed))
                return false;
        }
        if (keepRuns_ && slotIndexValid(slot))
            context_.finishSwitch(site, slot, switches);
        return true;
    }

private:
    bool pollStop(int work)
    {
        if (!host_)
            return false;
        work_ += work;
        if (work_ >= kPollInterval) {
            work_ = 0;
            if (host_->stopRequested())
                stopped_ = true;
        }
        return stopped_;
    }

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
        if (pollStop(context_.runSeed(seed, configured_, keepRuns_)))
            return false;
        const double tb = tieTolerance(seed.bias);

        // Targets reached whose lists the seed can still change.
        reached_.clear();
        for (int t = 1; t <= g_.siteCount; ++t) {
            if (!g_.takesRoutes[t] || t == configured_)
                continue;
            const float lowest = paths_.lowestAt(t);
            if (!(lowest < kInfinity))
                continue;
            const RouteList& list = table_.routes[t];
            if (!exceedsBeforeHop(list, seed, lowest + tb))
                continue;  // even the cheapest arrival changes nothing
            // Only bias +1 drops arrivals as no-ops (see fact 2).
            reached_.push_back(
                {t, lowest, seed.bias > 0 ? noOpThreshold(list, seed) : kInfinityD});
        }
        if (reached_.empty())
            return true;
        const float upTo = paths_.upTo;

        window_.clear();
        for (const Reached& r : reached_) {
            if (onlyLowestMatters(r.site, r.lowest, upTo, tb)) {
                recordRoute(table_.routes[r.site], seed.hopSite, seed.hopSlot, r.lowest,
                            seed.bias);
                continue;
            }
            // Start with room for a cluster of values up to 0.0002 wide above the lowest.
            // With bias -1 nothing is dropped as a no-op (see fact 2).
            const double lowest = r.lowest;
            const double noOpFrom = seed.bias > 0 ? r.noOpFrom : kInfinityD;
            window_.push_back({r.site, lowest, noOpFrom, lowest + 0.0003 + lowest * 0x1p-21,
                               &distancesTo(r.site)});
        }
        return window_.empty() || replayWindows(seed, window_);
    }

    // The fold at t is one recordRoute of the smallest value when a loop-free path reaches it
    // and every other value at t is the same or gap-separated from it.
    bool onlyLowestMatters(int t, float lowest, float upTo, double tb)
    {
        bool loopFreeBest = false;
        for (int v = g_.siteStates[t]; v < g_.siteStates[t + 1]; ++v) {
            const float b = paths_.best[v];
            if (!(b < kInfinity))
                continue;
            if (b != lowest && !gapSeparated(b, lowest, tb))
                return false;
            if (!gapSeparated(std::min(paths_.other[v], upTo), lowest, tb))
                return false;
            if (b == lowest && !loopFreeBest)
                loopFreeBest = paths_.loopFree(v, stamp_, ++mark_);
        }
        return loopFreeBest;
    }

    // Replays the fold for the targets whose values are not separated enough, widening a
    // target's window until it ends at a split of its values.
    //
    // Folding every arrival below the window gives the same list as folding only those below
    // a split inside it: the collected values split there too (fact 3 applied to them alone).
    bool replayWindows(const Seed& seed, std::vector<WindowTarget>& targets)
    {
        const double tb = tieTolerance(seed.bias);
        for (;;) {
            active_.clear();
            for (WindowTarget& t : targets)
                if (!t.finished) {
                    t.folded = table_.routes[t.site];
                    t.distinct.clear();
                    t.overflow = false;
                    active_.push_back(&t);
                }
            if (active_.empty())
                return true;
            activeAt_.assign(g_.siteCount + 1, nullptr);
            for (WindowTarget* t : active_)
                activeAt_[t->site] = t;
            tb_ = tb;
            seed_ = &seed;
            std::fill(onPath_.begin(), onPath_.end(), 0);
            onPath_[configured_] = 1;
            windowSearch(seed.site, seed.slot, seed.q);
            if (stopped_)
                return false;

            for (WindowTarget* t : active_) {
                // Everything at or above the window is a no-op, or there is no window: the
                // collected arrivals are the whole fold.
                bool whole = t->noOpFrom <= t->below + tb || t->below == kInfinityD;
                if (!whole && !t->overflow && !t->distinct.empty()) {
                    const std::vector<float>& v = t->distinct;
                    for (std::size_t c = 0; c + 1 < v.size() && !whole; ++c)
                        whole = gapSeparated(v[c + 1], v[c], tb);
                    whole = whole || gapSeparated(t->below, v.back(), tb);
                }
                if (whole) {
                    table_.routes[t->site] = t->folded;
                    t->finished = true;
                } else if (t->overflow) {
                    t->below = kInfinityD;
                } else {
                    t->below = t->lowest + 4 * (t->below - t->lowest);
                }
            }
        }
    }

    void collect(WindowTarget& t, float q)
    {
        recordRoute(t.folded, seed_->hopSite, seed_->hopSlot, q, seed_->bias);
        if (t.overflow || t.below == kInfinityD)
            return;
        const auto at = std::lower_bound(t.distinct.begin(), t.distinct.end(), q);
        if (at != t.distinct.end() && *at == q)
            return;
        if (t.distinct.size() >= distinctLimit_) {
            t.overflow = true;
            t.distinct = {};
            return;
        }
        t.distinct.insert(at, q);
    }

    // The exhaustive search's order, cut to the subtrees that can still bring a window target
    // an arrival below its window that is not a no-op.
    void windowSearch(int s, int a, float q)
    {
        if (pollStop(1))
            return;
        onPath_[s] = 1;
        if (WindowTarget* t = activeAt_[s])
            if (q < t->below && !(t->noOpFrom <= q + tb_))
                collect(*t, q);
        const double mq = g_.matrixQ[s];
        for (const Arc* arc = g_.begin(s); arc != g_.end(s) && !stopped_; ++arc) {
            if (onPath_[arc->toSite])
                continue;
            const float next = stepQ(q, *arc, a, mq);
            if (promising(arc->toState, next))
                windowSearch(arc->toSite, arc->toSlot, next);
        }
        onPath_[s] = 0;
    }

    // A lower bound on every arrival at t below the state reached with value q: the real cost
    // left is at least the distance to t, and rounding loses at most the factor shrink_.
    bool promising(int state, float q) const
    {
        for (const WindowTarget* t : active_) {
            if (onPath_[t->site])
                continue;
            const double left = (*t->toTarget)[state];
            if (left == kInfinityD)
                continue;
            const double bound = (static_cast<double>(q) + left) * shrink_;
            if (bound < t->below && !(t->noOpFrom <= bound + tb_))
                return true;
        }
        return false;
    }

    const std::vector<double>& distancesTo(int t) { return context_.distancesTo(t); }

    const NetworkModel& model_;
    RouteContext& context_;
    const RouteGraph& g_;
    int configured_;
    RouteTable& table_;
    RouteHost* host_;
    SeedPaths& paths_;
    std::vector<int> stamp_;
    int mark_ = 0;
    std::vector<char> onPath_;
    struct Reached {
        int site;
        float lowest;
        double noOpFrom;
    };
    std::vector<Reached> reached_;
    std::vector<WindowTarget> window_;
    std::vector<WindowTarget*> active_;
    std::vector<WindowTarget*> activeAt_;
    double tb_ = 0;
    const Seed* seed_ = nullptr;
    std::size_t distinctLimit_ = distinctLimit.load(std::memory_order_relaxed);
    double shrink_ = 1;
    bool keepRuns_ = false;
    std::uint32_t work_ = 0;
    bool stopped_ = false;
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

void setDistinctArrivalLimit(std::size_t limit)
{
    distinctLimit.store(limit == 0 ? kMaxDistinct : limit, std::memory_order_relaxed);
}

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
