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
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "compile/routes_detail.h"

namespace kestrel::routes_detail {
namespace {

constexpr int kStatesPerSite = kSlotsPerSite + 1;  // state = site * 9 + arrival slot (1..8)
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr double kInfinityD = std::numeric_limits<double>::infinity();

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

bool usableFactor(float q)
{
    // Zero or a positive normal number: the step function is then monotone and never
    // decreasing, and its rounding error is relative (no subnormal range).
    return q == 0 ? !std::signbit(q) : std::isfinite(q) && q >= FLT_MIN;
}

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
    bool build(const NetworkModel& model, int site)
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

using HeapItem = std::pair<float, int>;
struct HeapOrder {
    bool operator()(const HeapItem& x, const HeapItem& y) const { return x > y; }
};

// The next single above a finite value >= 0.
inline float nextSingleUp(float x)
{
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) + 1);
}

// Smallest walk values from one seed (first pass) and, for every state, a lower bound on the
// walk values other than the smallest (second pass).
class SeedPaths {
public:
    explicit SeedPaths(const RouteGraph& g)
        : best(g.stateCount), other(g.stateCount), pred(g.stateCount), g_(g),
          done_(g.stateCount)
    {
    }

    // Returns the number of states settled (the work done). Also keeps, per state, the
    // smallest value other than best[v] among the values the arcs bring from the settled best
    // values: the exact values the second pass starts from.
    // With Plain set only best is kept: the bare cost of a shortest-path pass, for comparison.
    template <bool Plain = false>
    int shortest(const Seed& seed)
    {
        std::fill(best.begin(), best.end(), kInfinity);
        if constexpr (!Plain) {
            std::fill(other.begin(), other.end(), kInfinity);
            std::fill(pred.begin(), pred.end(), -1);
        }
        std::fill(done_.begin(), done_.end(), 0);
        settled.clear();
        heap_.clear();
        seedSite_ = seed.site;
        const int start = seed.site * kStatesPerSite + seed.slot;
        best[start] = seed.q;
        push(seed.q, start);
        while (!heap_.empty()) {
            const auto [value, state] = pop();
            if (done_[state])
                continue;
            done_[state] = 1;
            settled.push_back(state);
            const int s = state / kStatesPerSite;
            if (!g_.relay[s])
                continue;
            const int a = state % kStatesPerSite;
            const double mq = g_.matrixQ[s];
            for (const Arc* arc = g_.begin(s); arc != g_.end(s); ++arc) {
                // No loop-free path from the seed comes back to the seed's site.
                if (arc->toSite == seedSite_)
                    continue;
                const int v = arc->toState;
                const float next = stepQ(value, *arc, a, mq);
                if constexpr (Plain) {
                    if (next < best[v]) {
                        best[v] = next;
                        push(next, v);
                    }
                } else if (next < best[v]) {
                    other[v] = best[v];  // infinite or a larger exact value
                    best[v] = next;
                    pred[v] = state;
                    push(next, v);
                } else if (next != best[v] && next < other[v]) {
                    other[v] = next;
                }
            }
        }
        return static_cast<int>(settled.size());
    }

    // other[v] <= every walk value at v that differs from best[v]. A walk value at v comes over
    // some arc u -> v either from best[u] (an exact value, kept by the first pass) or from a
    // value >= other[u], and is then >= step(other[u]); being different from best[v] it is
    // also >= the next single above best[v]. The caller only needs to know whether other[v]
    // is below upTo, so values from upTo on are not propagated: afterwards other[v] is exact
    // where it is below upTo, and where it is not the true bound is at least upTo too (every
    // step is monotone and never decreasing, so a value below upTo is only ever reached from
    // values below upTo). Returns the number of states settled.
    //
    // A label x at u with x >= best[u] + margin (see below) is not propagated either: along any
    // walk from u, x and best[u] grow alike up to the rounding of each step, at most 2^-22 of
    // a value below upTo per step and no more steps than sites, so whatever x leads to at v
    // stays more than 0.0001 above the walk's value from best[u], which is >= best[v]. Such a
    // value is gap-separated from every target's lowest value, so leaving it out can only make
    // a stored other[v] larger where the true bound is separated anyway.
    int otherValues(float upTo)
    {
        std::fill(done_.begin(), done_.end(), 0);
        heap_.clear();
        const double margin = 0.0001 + (g_.siteCount + 2) * 0x1p-22 * upTo;
        const auto worthPropagating = [&](float x, int v) {
            return x < upTo && static_cast<double>(x) < best[v] + margin;
        };
        for (int v : settled)
            if (worthPropagating(other[v], v))
                push(other[v], v);
        int work = 0;
        while (!heap_.empty()) {
            const auto [value, state] = pop();
            if (done_[state])
                continue;
            done_[state] = 1;
            ++work;
            const int s = state / kStatesPerSite;
            if (!g_.relay[s])
                continue;
            const int a = state % kStatesPerSite;
            const double mq = g_.matrixQ[s];
            for (const Arc* arc = g_.begin(s); arc != g_.end(s); ++arc) {
                if (arc->toSite == seedSite_)
                    continue;
                const int v = arc->toState;
                const float next = std::max(stepQ(value, *arc, a, mq), nextSingleUp(best[v]));
                if (next < other[v]) {
                    other[v] = next;
                    if (worthPropagating(next, v))
                        push(next, v);
                }
            }
        }
        return work;
    }

    // True when the Dijkstra walk to the state visits no site twice, i.e. is a path the search
    // follows.
    bool loopFree(int state, std::vector<int>& stamp, int mark) const
    {
        for (int v = state; v >= 0; v = pred[v]) {
            const int s = v / kStatesPerSite;
            if (stamp[s] == mark)
                return false;
            stamp[s] = mark;
        }
        return true;
    }

    std::vector<float> best;
    std::vector<float> other;
    std::vector<int> pred;
    std::vector<int> settled;

private:
    void push(float v, int state)
    {
        heap_.emplace_back(v, state);
        std::push_heap(heap_.begin(), heap_.end(), HeapOrder{});
    }
    HeapItem pop()
    {
        std::pop_heap(heap_.begin(), heap_.end(), HeapOrder{});
        const HeapItem top = heap_.back();
        heap_.pop_back();
        return top;
    }

    const RouteGraph& g_;
    std::vector<char> done_;
    std::vector<HeapItem> heap_;
    int seedSite_ = 0;
};

// Lower bounds on the real cost (sum of Q factors and matrix Q-factors paid) from each state to
// any state of a target, over walks through relaying sites. They only prune the windowed
// search, so they are taken over a graph that lets every switch site relay, the configured one
// included: fewer walks cannot be cheaper. That makes them the same for every switch of a map,
// and a build asks for the switches of one map in a row: the cache keeps them as long as the
// sites' kinds and matrix Q-factors and the links are exactly the same (compared in full, so a
// changed map can never reuse stale bounds).
class DistanceCache {
public:
    void prepare(const NetworkModel& model)
    {
        std::vector<std::uint32_t> key;
        const int siteCount = usableSiteCount(model);
        const int linkCount = usableLinkCount(model);
        key.reserve(1 + 2 * siteCount + 5 * linkCount);
        key.push_back(static_cast<std::uint32_t>(siteCount));
        for (int s = 1; s <= siteCount; ++s) {
            key.push_back(static_cast<std::uint32_t>(model.sites[s].kind));
            key.push_back(std::bit_cast<std::uint32_t>(model.sites[s].matrixQ));
        }
        for (int l = 1; l <= linkCount; ++l) {
            const Link& link = model.links[l];
            if (!linkUsable(link, siteCount))
                continue;
            key.push_back(static_cast<std::uint32_t>(link.fromSite));
            key.push_back(static_cast<std::uint32_t>(link.fromSlot));
            key.push_back(static_cast<std::uint32_t>(link.toSite));
            key.push_back(static_cast<std::uint32_t>(link.toSlot));
            key.push_back(std::bit_cast<std::uint32_t>(link.q));
        }
        if (key == key_)
            return;
        key_ = std::move(key);
        build(model, siteCount, linkCount);
    }

    void clear()
    {
        key_.clear();
        toTarget_.clear();
    }

    const std::vector<double>& to(int t)
    {
        std::vector<double>& h = toTarget_[t];
        if (!h.empty())
            return h;
        h.assign(stateCount_, kInfinityD);
        std::vector<std::pair<double, int>> heap;
        const auto order = [](const auto& x, const auto& y) { return x > y; };
        for (int a = 1; a <= kSlotsPerSite; ++a) {
            h[t * kStatesPerSite + a] = 0;
            heap.emplace_back(0.0, t * kStatesPerSite + a);
        }
        std::make_heap(heap.begin(), heap.end(), order);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), order);
            const auto [d, v] = heap.back();
            heap.pop_back();
            if (d > h[v])
                continue;
            for (int e = first_[v]; e < first_[v + 1]; ++e) {
                const auto [u, cost] = into_[e];
                if (d + cost < h[u]) {
                    h[u] = d + cost;
                    heap.emplace_back(h[u], u);
                    std::push_heap(heap.begin(), heap.end(), order);
                }
            }
        }
        return h;
    }

private:
    // For every state v, the states (u, a) with a link step into v and that step's real cost.
    void build(const NetworkModel& model, int siteCount, int linkCount)
    {
        stateCount_ = (siteCount + 1) * kStatesPerSite;
        toTarget_.assign(siteCount + 1, {});
        std::vector<std::vector<std::pair<int, double>>> into(stateCount_);
        // A search only ever stands at a site having arrived by the slot of some link's end.
        std::vector<char> arrival(stateCount_, 0);
        for (int l = 1; l <= linkCount; ++l) {
            const Link& link = model.links[l];
            if (linkUsable(link, siteCount)) {
                arrival[link.fromSite * kStatesPerSite + link.fromSlot] = 1;
                arrival[link.toSite * kStatesPerSite + link.toSlot] = 1;
            }
        }
        const auto step = [&](int u, int exitSlot, int v, int vSlot, float q) {
            const Site& site = model.sites[u];
            if (!isSwitchBearing(site.kind) || model.sites[v].kind == SiteKind::USER)
                return;
            for (int a = 1; a <= kSlotsPerSite; ++a) {
                if (!arrival[u * kStatesPerSite + a])
                    continue;
                double cost = q;
                if (exitSlot != a)
                    cost += site.matrixQ;
                into[v * kStatesPerSite + vSlot].emplace_back(u * kStatesPerSite + a, cost);
            }
        };
        for (int l = 1; l <= linkCount; ++l) {
            const Link& link = model.links[l];
            if (!linkUsable(link, siteCount) || link.fromSite == link.toSite)
                continue;
            step(link.fromSite, link.fromSlot, link.toSite, link.toSlot, link.q);
            step(link.toSite, link.toSlot, link.fromSite, link.fromSlot, link.q);
        }
        first_.assign(stateCount_ + 1, 0);
        into_.clear();
        for (int v = 0; v < stateCount_; ++v) {
            first_[v] = static_cast<int>(into_.size());
            into_.insert(into_.end(), into[v].begin(), into[v].end());
        }
        first_[stateCount_] = static_cast<int>(into_.size());
    }

    std::vector<std::uint32_t> key_;
    int stateCount_ = 0;
    std::vector<int> first_;
    std::vector<std::pair<int, double>> into_;
    std::vector<std::vector<double>> toTarget_;
};

DistanceCache& threadDistanceCache()
{
    static thread_local DistanceCache cache;
    return cache;
}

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
    std::vector<float> distinct;          // this round's arrival values, ascending
    bool overflow = false;                // more distinct values than kept
    bool finished = false;
};

// Distinct arrival values kept per window target. Past this the target's next round takes
// every arrival, which needs no split and so no values.
constexpr std::size_t kMaxDistinct = 4096;
std::atomic<std::size_t> distinctLimit{kMaxDistinct};

class FastEngine {
public:
    FastEngine(const NetworkModel& model, const RouteGraph& g, RouteTable& table, RouteHost* host)
        : model_(model), g_(g), table_(table), host_(host), paths_(g), stamp_(g.siteCount + 1, 0),
          onPath_(g.siteCount + 1, 0), distances_(threadDistanceCache())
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

    bool applySeed(const Seed& seed)
    {
        if (pollStop(paths_.shortest(seed)))
            return false;
        const double tb = tieTolerance(seed.bias);

        // Targets reached whose lists the seed can still change.
        reached_.clear();
        float highest = 0;
        for (int t = 1; t <= g_.siteCount; ++t) {
            if (!g_.takesRoutes[t])
                continue;
            float lowest = kInfinity;
            for (int a = 1; a <= kSlotsPerSite; ++a)
                lowest = std::min(lowest, paths_.best[t * kStatesPerSite + a]);
            if (!(lowest < kInfinity))
                continue;
            const double m = noOpThreshold(table_.routes[t], seed);
            if (m <= lowest + tb)
                continue;  // even the cheapest arrival changes nothing
            reached_.push_back({t, lowest, m});
            highest = std::max(highest, lowest);
        }
        if (reached_.empty())
            return true;
        // A value gap-separated from every target's lowest value, for either bias.
        const double clear = highest + 0.0002 + highest * 0x1p-20;
        float upTo = static_cast<float>(clear);
        if (upTo < clear)
            upTo = nextSingleUp(upTo);
        if (pollStop(paths_.otherValues(upTo)))
            return false;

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
        for (int a = 1; a <= kSlotsPerSite; ++a) {
            const int v = t * kStatesPerSite + a;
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
            onPath_[g_.configured] = 1;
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

    const std::vector<double>& distancesTo(int t)
    {
        if (!distancesReady_) {
            distances_.prepare(model_);
            distancesReady_ = true;
        }
        return distances_.to(t);
    }

    const NetworkModel& model_;
    const RouteGraph& g_;
    RouteTable& table_;
    RouteHost* host_;
    SeedPaths paths_;
    std::vector<int> stamp_;
    int mark_ = 0;
    std::vector<char> onPath_;
    DistanceCache& distances_;
    bool distancesReady_ = false;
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
    std::uint32_t work_ = 0;
    bool stopped_ = false;
};

}  // namespace

bool computeRoutesFast(const NetworkModel& model, int site, int slot,
                       const std::vector<int>& ghostList, RouteHost* host, RouteResult& result)
{
    RouteGraph graph;
    if (!graph.build(model, site))
        return false;
    FastEngine engine(model, graph, result.table, host);
    if (!engine.run(site, slot)) {
        result.stopped = true;
        return true;
    }
    applyRouteLimits(model, result.table);
    excludeGhosts(model, result.table, ghostList);
    return true;
}

void clearRouteCaches() { threadDistanceCache().clear(); }

void setDistinctArrivalLimit(std::size_t limit)
{
    distinctLimit.store(limit == 0 ? kMaxDistinct : limit, std::memory_order_relaxed);
}

double shortestPathsPerSeed(const NetworkModel& model, int site, int slot)
{
    RouteGraph graph;
    if (!graph.build(model, site))
        return 0;
    SeedPaths paths(graph);
    double sum = 0;
    for (const Seed& seed : seedsOf(model, site, slot)) {
        if (!graph.takesRoutes[seed.site])
            continue;
        paths.shortest<true>(seed);
        for (int v : paths.settled)
            sum += paths.best[v];
    }
    return sum;
}

}  // namespace kestrel::routes_detail
