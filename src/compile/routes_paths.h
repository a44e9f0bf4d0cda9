#pragma once
// Shortest walks for the fast route engine: per seed (smallest values and a bound on the
// others) and, per target, lower bounds on the cost left from every state.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "compile/routes_graph.h"

namespace kestrel::routes_detail {

using HeapItem = std::pair<float, int>;
struct HeapOrder {
    bool operator()(const HeapItem& x, const HeapItem& y) const { return x > y; }
};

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
// and a build asks for the switches of one map in a row, on several threads at once: the
// bounds of the map last asked for are shared by every thread, each target's computed once by
// whichever thread first needs it. They are kept as long as the sites' kinds and matrix
// Q-factors and the links are exactly the same (compared in full, so a changed map can never
// reuse stale bounds).
class DistanceCache {
public:
    struct Bounds;

    void prepare(const NetworkModel& model);
    // Drops the bounds this thread and the program keep.
    void clear();
    const std::vector<double>& to(int t);

private:
    std::shared_ptr<Bounds> bounds_;
};

// The calling thread's handle on the shared bounds.
DistanceCache& threadDistanceCache();

}  // namespace kestrel::routes_detail
