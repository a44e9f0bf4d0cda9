#pragma once
// Shortest walks for the fast route engine: per seed (smallest values and a bound on the
// others) and, per target, lower bounds on the cost left from every state; and the per-thread
// context that keeps the map's graph, the buffers and the seed runs of the site being built.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "compile/routes_graph.h"

namespace kestrel::routes_detail {

// A heap of (value, state) pairs packed into one word: values are >= 0 and finite, so their
// bits order as they do, and the state rides in the low half, which keeps the order of the
// pairs. Four children a node: half the levels of a binary heap, and the children of a node
// share a cache line.
class StateHeap {
public:
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void push(float value, int state)
    {
        const std::uint64_t item = itemOf(value, state);
        if (size_ == items_.size())
            grow();
        place(items_.data(), size_++, item);
    }
    // The smallest pair, removed.
    std::uint64_t pop() { return take(items_.data(), --size_); }

    // The same on a heap held by the caller in an array it has made room in and a count of its
    // own, which the compiler can keep in a register where a store through the array could
    // otherwise be one to the count: put `item` at position `at` (the count before it), and
    // take the smallest of items[0..n] (n the count after it).
    static void place(std::uint64_t* items, std::size_t at, std::uint64_t item)
    {
        while (at > 0) {
            const std::size_t parent = (at - 1) / 4;
            if (items[parent] <= item)
                break;
            items[at] = items[parent];
            at = parent;
        }
        items[at] = item;
    }
    static std::uint64_t take(std::uint64_t* items, std::size_t n)
    {
        const std::uint64_t top = items[0];
        const std::uint64_t last = items[n];
        std::size_t at = 0;
        for (;;) {
            const std::size_t child = 4 * at + 1;
            std::size_t least;
            std::uint64_t low;
            if (child + 4 <= n) {
                // Without branches: which child is least is as good as random. The pairs are
                // all different, so which of two equal ones wins never matters.
                const std::size_t l01 = child + (items[child + 1] < items[child]);
                const std::size_t l23 = child + 2 + (items[child + 3] < items[child + 2]);
                const std::uint64_t low01 = items[l01];
                const std::uint64_t low23 = items[l23];
                least = low23 < low01 ? l23 : l01;
                low = low23 < low01 ? low23 : low01;
            } else if (child < n) {
                least = child;
                for (std::size_t c = child + 1; c < n; ++c)
                    if (items[c] < items[least])
                        least = c;
                low = items[least];
            } else {
                break;
            }
            if (last <= low)
                break;
            items[at] = low;
            at = least;
        }
        items[at] = last;
        return top;
    }
    static std::uint64_t itemOf(float value, int state)
    {
        return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value)) << 32 |
               static_cast<std::uint32_t>(state);
    }
    static float valueOf(std::uint64_t item)
    {
        return std::bit_cast<float>(static_cast<std::uint32_t>(item >> 32));
    }
    static int stateOf(std::uint64_t item) { return static_cast<int>(item & 0xFFFFFFFFu); }

private:
    void grow() { items_.resize(std::max<std::size_t>(64, 2 * items_.size())); }

    std::vector<std::uint64_t> items_;
    std::size_t size_ = 0;
};

// Smallest walk values from one seed (first pass) and, for every state, a lower bound on the
// walk values other than the smallest (second pass). Buffers are kept from run to run; only
// the states a run reached are reset.
class SeedPaths {
public:
    explicit SeedPaths(const RouteGraph& g)
        : best(g.stateCount, kInfinity), other(g.stateCount, kInfinity), pred(g.stateCount, -1),
          g_(g), loopFree_(g.stateCount, 0), walkSites_(g.stateCount),
          lowest_(g.siteCount + 1, kInfinity), orderAt_(g.stateCount, -1)
    {
        settled.reserve(g.stateCount);
    }

    // Both passes for one seed: the smallest values, then the other values below a threshold
    // gap-separated from every site's lowest value (kept in upTo). Returns the work done.
    //
    // On a map of whole numbers every value is an exact integer, so a value other than a
    // state's best is at least 1 above it, gap-separated from every lowest value that is not
    // above it: the other values then cannot decide anything and are not kept.
    //
    // `order`, where given, is the order in which a run from the same start and for the same
    // configured site settled its states, with another start value: the first pass then
    // follows it without a heap, and walks the usual way only where it turns out not to be
    // an order this run settles in (see follow).
    int walk(const Seed& seed, int configured, const std::vector<int>* order = nullptr)
    {
        int work;
        if (g_.wholeValues) {
            work = order ? follow<Pass::WithPredecessors>(seed, configured, *order) : 0;
            followed = work > 0;
            if (work == 0)
                work = bucketed<Pass::WithPredecessors>(seed, configured);
            inBuckets = !followed && work > 0;
            if (work == 0)
                work = shortest<Pass::WithPredecessors>(seed, configured);
            upTo = separatedUpTo();
        } else {
            work = order ? follow<Pass::WithOthers>(seed, configured, *order) : 0;
            followed = work > 0;
            if (work == 0)
                work = bucketed<Pass::WithOthers>(seed, configured);
            inBuckets = !followed && work > 0;
            if (work == 0)
                work = shortest<Pass::WithOthers>(seed, configured);
            upTo = separatedUpTo();
            work += otherValues(upTo);
        }
        unblock();
        markLoopFree();
        summarize(seed.site, configured);
        interrupted_ = false;
        return work;
    }

    // The first pass alone, keeping only best: the bare cost of a shortest-path pass.
    int plainShortest(const Seed& seed, int configured)
    {
        const int work = shortest<Pass::Plain>(seed, configured);
        unblock();
        interrupted_ = false;
        return work;
    }

    // The smallest value of any state of site t, infinity when none was reached.
    float lowestAt(int t) const
    {
        float lowest = kInfinity;
        for (int v = g_.siteStates[t]; v < g_.siteStates[t + 1]; ++v)
            lowest = std::min(lowest, best[v]);
        return lowest;
    }

    // A site that takes routes (the configured one apart) and that the last walk reached: its
    // smallest value and, per bias, whether one recordRoute of it is the seed's whole effect on
    // the site's list (a loop-free walk reaches it and every other value there is the same or
    // gap-separated from it). Neither depends on the lists, so a kept run keeps them.
    struct SiteReach {
        int site;
        float lowest;
        std::uint8_t onlyLowest;  // biasBit(bias) set when it holds for that bias
    };
    static std::uint8_t biasBit(int bias) { return bias > 0 ? 2 : 1; }

    // What a run (both passes) left that a later seed with the same start needs: its sites'
    // summaries, all the fast engine reads of a run.
    struct Saved {
        int start = -1;
        std::uint32_t qBits = 0;
        std::vector<SiteReach> reached;
    };
    void save(Saved& s) const;
    void restore(const Saved& s);

    std::vector<float> best;
    std::vector<float> other;
    std::vector<int> pred;
    std::vector<int> settled;  // every state the last run reached, in the order settled, from
                               // the start
    float upTo = 0;            // other values are exact below this (see otherValues)
    bool followed = false;     // the last walk's first pass followed the order it was given
    bool inBuckets = false;    // it took its states from the bucket queue (see bucketed)
    // The first pass takes the heap from now on, as after a run that did not keep to the
    // buckets' order.
    void keepToTheHeap() { bucketsFailed_ = true; }
    // Whether the next first pass takes the bucket queue, unless it is given an order.
    bool takesBuckets() const { return g_.perBucket > 0 && !bucketsFailed_; }
    std::vector<SiteReach> reached;  // by site, after walk

private:
    // Walks never enter the configured site (it relays nothing) nor come back to the seed's
    // site (no loop-free path does). Rather than test every arc, the states there hold a
    // value below every step's, so that no arc improves them; the start keeps its value and
    // only its other value is held down.
    static constexpr float kBlocked = -1.0f;
    void block(int site, int start)
    {
        for (int v = g_.siteStates[site]; v < g_.siteStates[site + 1]; ++v) {
            other[v] = kBlocked;
            if (v != start) {
                best[v] = kBlocked;
                blocked_.push_back(v);
            }
        }
    }
    void unblock()
    {
        for (int v : blocked_)
            best[v] = other[v] = kInfinity;
        blocked_.clear();
        if (!settled.empty() && other[settled.front()] == kBlocked)
            other[settled.front()] = kInfinity;
    }

    // The buffers reset and the start's value set, with the sites walks never enter held down;
    // returns the start state.
    int begin(const Seed& seed, int configured)
    {
        reset();
        interrupted_ = true;  // until the run is complete
        const int start = g_.state(seed.site, seed.slot);
        best[start] = seed.q;
        block(seed.site, start);
        if (configured != seed.site)
            block(configured, -1);
        return start;
    }

    // Returns the number of states settled (the work done). Also keeps, per state, the
    // smallest value other than best[v] among the values the arcs bring from the settled best
    // values: the exact values the second pass starts from.
    // The passes that keep only best, or best and pred.
    enum class Pass { Plain, WithPredecessors, WithOthers };
    template <Pass Kind>
    int shortest(const Seed& seed, int configured)
    {
        const int start = begin(seed, configured);
        // Every push improves a state over an arc out of a state settled, each settled once:
        // room for one more than the arcs is room enough.
        if (walkHeap_.size() < g_.stateArcs.size() + 1)
            walkHeap_.resize(g_.stateArcs.size() + 1);
        std::uint64_t* const heap = walkHeap_.data();
        std::size_t queued = 0;
        StateHeap::place(heap, queued++, StateHeap::itemOf(seed.q, start));
        // Plain pointers: the stores through them cannot change the graph's arrays, which the
        // compiler would otherwise have to reload after each.
        float* const bestAt = best.data();
        float* const otherAt = other.data();
        int* const predAt = pred.data();
        const StateArc* const arcs = g_.stateArcs.data();
        const int* const arcsFrom = g_.stateFirst.data();
        while (queued > 0) {
            const std::uint64_t top = StateHeap::take(heap, --queued);
            const float value = StateHeap::valueOf(top);
            const int state = StateHeap::stateOf(top);
            // A value is pushed only when it improves the state, so only the last one pushed
            // is current; the older, larger ones are passed over.
            if (value != bestAt[state])
                continue;
            settled.push_back(state);
            const StateArc* const end = arcs + arcsFrom[state + 1];
            for (const StateArc* arc = arcs + arcsFrom[state]; arc != end; ++arc) {
                const int v = arc->to;
                const float next = stepQ(value, *arc);
                if constexpr (Kind != Pass::WithOthers) {
                    if (next < bestAt[v]) {
                        bestAt[v] = next;
                        if constexpr (Kind == Pass::WithPredecessors)
                            predAt[v] = state;
                        StateHeap::place(heap, queued++, StateHeap::itemOf(next, v));
                    }
                } else {
                    const float b = bestAt[v];
                    const float o = otherAt[v];
                    if (next < b) {
                        otherAt[v] = b;  // infinite or a larger exact value
                        bestAt[v] = next;
                        predAt[v] = state;
                        StateHeap::place(heap, queued++, StateHeap::itemOf(next, v));
                    } else {
                        // other[v] is above best[v] (or both are held down); no branch.
                        otherAt[v] = next != b && next < o ? next : o;
                    }
                }
            }
        }
        return static_cast<int>(settled.size());
    }

    // The first pass again with a bucket queue instead of the heap: bucket k holds the values
    // v with floor((v - start value) / width) = k, the width below the map's smallest step
    // (RouteGraph::bucketWidth), so that every arc out of a state leads into a later bucket
    // than the state's. Then when a bucket is reached every state in it has its final value
    // (anything that could still improve it comes from a state in the same or a later bucket,
    // whose arcs lead further on still, and the bucket number only grows with the value), and
    // its states are taken in any order: the smallest values are the heap's, bit for bit, and
    // so are the other values, the least of what the arcs bring from them that differs. The
    // predecessors may differ where values tie, and are then as good (see follow). Each arc's
    // bucket is checked rather than trusted to the width's margin over rounding: returns the
    // states settled, or 0 when an arc led into its own bucket or an earlier one, or past the
    // last bucket, leaving the buffers to be reset whole (the heap's pass follows).
    template <Pass Kind>
    int bucketed(const Seed& seed, int configured)
    {
        if (g_.perBucket == 0 || bucketsFailed_)
            return 0;
        const int start = begin(seed, configured);
        // As in the heap's pass: one entry a push, one more than the arcs.
        if (walkHeap_.size() < g_.stateArcs.size() + 1)
            walkHeap_.resize(g_.stateArcs.size() + 1);
        if (chain_.size() < g_.stateArcs.size() + 1)
            chain_.resize(g_.stateArcs.size() + 1);
        std::uint64_t* const items = walkHeap_.data();
        int* const chain = chain_.data();
        int* const heads = heads_.data();
        float* const bestAt = best.data();
        float* const otherAt = other.data();
        int* const predAt = pred.data();
        const StateArc* const arcs = g_.stateArcs.data();
        const int* const arcsFrom = g_.stateFirst.data();
        const double from = seed.q;
        const double perBucket = g_.perBucket;
        items[0] = StateHeap::itemOf(seed.q, start);
        chain[0] = -1;
        heads[0] = 0;
        int used = 1;
        int queued = 1;
        bool inOrder = true;
        for (std::size_t k = 0; queued > 0 && inOrder; ++k) {
            // The bucket's entries, the last pushed first; nothing is pushed into it meanwhile.
            int e = heads[k];
            heads[k] = -1;
            while (e >= 0) {
                const std::uint64_t item = items[e];
                e = chain[e];
                --queued;
                const float value = StateHeap::valueOf(item);
                const int state = StateHeap::stateOf(item);
                if (value != bestAt[state])
                    continue;  // an older, larger value
                settled.push_back(state);
                const StateArc* const end = arcs + arcsFrom[state + 1];
                for (const StateArc* arc = arcs + arcsFrom[state]; arc != end; ++arc) {
                    const int v = arc->to;
                    const float next = stepQ(value, *arc);
                    const float b = bestAt[v];
                    if (next < b) {
                        if constexpr (Kind == Pass::WithOthers)
                            otherAt[v] = b;  // infinite or a larger exact value
                        bestAt[v] = next;
                        predAt[v] = state;
                        const double at = (static_cast<double>(next) - from) * perBucket;
                        const std::size_t j =
                            at < kBuckets ? static_cast<std::size_t>(at) : kBuckets;
                        inOrder = inOrder && j > k && j < kBuckets;
                        items[used] = StateHeap::itemOf(next, v);
                        chain[used] = heads[j];
                        heads[j] = used++;
                        ++queued;
                    } else if constexpr (Kind == Pass::WithOthers) {
                        // other[v] is above best[v] (or both are held down); no branch.
                        const float o = otherAt[v];
                        otherAt[v] = next != b && next < o ? next : o;
                    }
                }
            }
        }
        if (!inOrder) {
            // Rounding or a long walk on this map: the heap from now on.
            std::fill(heads_.begin(), heads_.end(), -1);
            bucketsFailed_ = true;
            unblock();
            return 0;  // interrupted_ stays set: the next run resets everything
        }
        return static_cast<int>(settled.size());
    }

    // The first pass again, its states taken in a given order instead of from a heap, each
    // following its arcs as it is taken (the same updates, so the same values). When no
    // arc improves a state already taken, every state was taken with its final value, and
    // that value is one of a walk's: no arc can improve any, so they are the smallest values,
    // bit for bit (each step being monotone), and the other values, the least of what the arcs
    // bring from them that differs, do not depend on the order either. The predecessors may
    // differ where values tie, and are then as good: the walk to every state along them still
    // has its smallest value. Returns the states settled, or 0 when the order is not one of
    // this run (a state taken before any arc reached it, or improved after), leaving the
    // buffers to be reset whole.
    template <Pass Kind>
    int follow(const Seed& seed, int configured, const std::vector<int>& order)
    {
        const int start = g_.state(seed.site, seed.slot);
        if (order.empty() || order.front() != start)
            return 0;
        begin(seed, configured);
        int* const at = orderAt_.data();
        const int n = static_cast<int>(order.size());
        for (int k = 0; k < n; ++k)
            at[order[k]] = k;
        float* const bestAt = best.data();
        float* const otherAt = other.data();
        int* const predAt = pred.data();
        const StateArc* const arcs = g_.stateArcs.data();
        const int* const arcsFrom = g_.stateFirst.data();
        bool taken = true;
        for (int k = 0; k < n && taken; ++k) {
            const int state = order[k];
            const float value = bestAt[state];
            taken = value < kInfinity;  // the order is of states this run reaches
            settled.push_back(state);
            const StateArc* const end = arcs + arcsFrom[state + 1];
            for (const StateArc* arc = arcs + arcsFrom[state]; arc != end; ++arc) {
                const int v = arc->to;
                const float next = stepQ(value, *arc);
                const float b = bestAt[v];
                if (next < b) {
                    // A state not in the order (at -1) cannot be reached either; a state
                    // taken already would have been taken too early.
                    taken = taken && at[v] > k;
                    if constexpr (Kind == Pass::WithOthers)
                        otherAt[v] = b;
                    bestAt[v] = next;
                    predAt[v] = state;
                } else if constexpr (Kind == Pass::WithOthers) {
                    const float o = otherAt[v];
                    otherAt[v] = next != b && next < o ? next : o;
                }
            }
        }
        for (int v : order)
            at[v] = -1;
        if (!taken) {
            unblock();
            return 0;  // interrupted_ stays set: the next run resets everything
        }
        return static_cast<int>(settled.size());
    }

    // A value gap-separated from the lowest value of every site the last run reached, for
    // either bias: the second pass needs other values only below it. Keeps each site's
    // lowest value in lowest_.
    float separatedUpTo();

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
    int otherValues(float upTo);

private:
    // Only the states the last run reached hold values, unless it was cut short (out of
    // memory): values it set on states not yet settled, or a state held down and not yet
    // noted as such, would then stay and bar or bend every later run on this thread.
    void reset()
    {
        if (interrupted_) {
            std::fill(best.begin(), best.end(), kInfinity);
            std::fill(other.begin(), other.end(), kInfinity);
            std::fill(pred.begin(), pred.end(), -1);
            blocked_.clear();
            interrupted_ = false;
        } else {
            for (int v : settled) {
                best[v] = other[v] = kInfinity;
                pred[v] = -1;
            }
        }
        settled.clear();
    }

    // One pass in the order settled, a state's predecessor before it, with the sites of each
    // state's walk as a set: whether the Dijkstra walk to a state visits no site twice, i.e. is
    // a path the search follows.
    void markLoopFree();

    // Fills reached from both passes.
    void summarize(int seedSite, int configured);
    std::uint8_t onlyLowestFor(int t, float lowest) const;

    const RouteGraph& g_;
    StateHeap heap_;                     // the second pass's
    std::vector<std::uint64_t> walkHeap_;  // the first pass's (see StateHeap::place), or
                                           // its bucket entries (see bucketed)
    // The bucket queue: per entry, the next in its bucket; per bucket, its last entry (-1
    // when empty, as every run leaves them). The last bucket stands for everything beyond.
    static constexpr std::size_t kBuckets = 4096;
    std::vector<int> chain_;
    std::vector<int> heads_ = std::vector<int>(kBuckets + 1, -1);
    bool bucketsFailed_ = false;  // a run's arcs did not keep to the buckets' order
    std::vector<int> blocked_;
    bool interrupted_ = false;  // a run began and has not ended
    std::vector<char> loopFree_;
    std::vector<std::array<std::uint64_t, 2>> walkSites_;
    // Per site, lowestAt(t) right after the first pass (the held states below every value).
    std::vector<float> lowest_;
    std::vector<int> orderAt_;  // in follow, each state's place in the order, else -1

};

// Lower bounds on the real cost (sum of Q factors and matrix Q-factors paid) from each state to
// any state of a target, over walks through relaying sites, by the graph's state numbering.
// They only prune the windowed search in its long rounds, where the memo needs to know which
// targets a call may still reach; they are taken over walks that may pass through every switch
// site (the search never passes through the configured one, but the seed run's values, which
// cut the search first, keep it on walks that do not either), so they are the same for every
// switch of the map and each target's are computed once, by whichever thread first needs them.
// The arcs turned round serve the replay's own backward pass (see routes_window.cpp).
class DistanceBounds {
public:
    explicit DistanceBounds(const RouteGraph& g);
    ~DistanceBounds();
    // Over every walk.
    const std::vector<double>& to(int t) const;
    // The arcs into state v, each with the state it comes from in `to` and its step; and, for
    // each, its place among the arcs out of that state (the same as among its site's arcs).
    const StateArc* intoBegin(int v) const { return into_.data() + first_[v]; }
    const StateArc* intoEnd(int v) const { return into_.data() + first_[v + 1]; }
    int placeOf(const StateArc* in) const { return intoArc_[in - into_.data()]; }

private:
    struct Target;
    const Target& target(int t) const;
    void compute(int t, Target& target) const;

    const RouteGraph& g_;
    // For every state v, the steps into v from states u (in `to`).
    std::vector<int> first_;
    std::vector<StateArc> into_;
    std::vector<int> intoArc_;
    std::vector<std::unique_ptr<Target>> targets_;
};

// One calling thread's hold on the map it last worked on. A build asks for every switch of one
// map in a row, on several threads at once: the map's graph and distance bounds are built once
// and shared by every thread, kept as long as the sites' kinds and matrix Q-factors and the
// links are exactly the same (compared in full, so a changed map can never reuse stale ones).
// The thread keeps its walk buffers for the map. The seed runs made for the switches of one
// site are shared too: a sibling switch's links are seeds of every other switch there, with
// the same start and value, so each such run is made once, by whichever thread first needs it,
// and kept until every switch of the site has been done.
class RouteContext {
public:
    struct Shared;

    // The map's graph, or nullptr when the engine cannot be exact for the map.
    const RouteGraph* prepare(const NetworkModel& model);
    // Lower bounds on the cost left to site t, by state, over every walk (after prepare). They
    // stay valid while the caller holds the handle.
    std::shared_ptr<const std::vector<double>> distancesTo(int t);
    // The map's bounds, whose arcs the near-tie replay walks backwards (after prepare).
    const DistanceBounds& bounds() const;
    // The walks of one seed of a switch at the configured site (after prepare): both passes,
    // or what an earlier run with the same start and value left. Keep says whether another
    // switch of the site can have a seed with the same start and value; orders whether one
    // can have a seed with the same start and another value (a sibling's link with and
    // without the site's matrix Q-factor), whose run then follows the order in which the
    // first such run settled its states. Returns the work done.
    int runSeed(const Seed& seed, int configured, bool keep, bool orders);
    // The smallest value per state of the last runSeed's run, walked here or kept from the
    // run it was taken from (paths() then holds only its summaries); valid until the next.
    const float* runValues() const { return values_; }
    // The switch (site, slot) is done; switches has a bit for the slot of every switch there.
    // When every one is, the runs kept for the site are dropped.
    void finishSwitch(int site, int slot, unsigned switches);
    SeedPaths& paths() { return *paths_; }
    // Drops what this thread and the program keep.
    void clear();

private:
    int walkInOrder(const Seed& seed, int configured);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<SeedPaths> paths_;
    const float* values_ = nullptr;
    std::shared_ptr<const std::vector<float>> heldValues_;  // a kept run's, while in use
};

// The calling thread's context.
RouteContext& threadRouteContext();

}  // namespace kestrel::routes_detail
