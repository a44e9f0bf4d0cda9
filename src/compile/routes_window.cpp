#include "compile/routes_window.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "compile/routes_memo.h"
#include "compile/routes_paths.h"

namespace kestrel::routes_detail {
namespace {

// Distinct arrival values kept per window target. Past this the target's next round takes
// every arrival, which needs no split and so no values.
constexpr std::size_t kMaxDistinct = 4096;
std::atomic<std::size_t> distinctLimit{kMaxDistinct};

std::atomic<std::uint32_t> memoAfter{ReplayMemoLimits{}.after};
std::atomic<std::size_t> memoBytes{ReplayMemoLimits{}.bytes};

// A subtree's effect is worth remembering only when replaying it saves more than looking it up.
constexpr std::uint32_t kMinRememberedCalls = 4;

// What a search call hands back to its caller about the subtree below it: what the memo needs
// to know to remember the caller's subtree in turn.
struct SubtreeTrace {
    SiteSet looked;   // sites looked at to see whether they were on the path
    SiteSet reached;  // targets (by site) that were brought arrivals
    std::uint32_t calls = 0;

    void add(const SiteSet& lookedAt, const SiteSet& reachedAt, std::uint32_t callCount)
    {
        looked |= lookedAt;
        reached |= reachedAt;
        calls = callCount > UINT32_MAX - calls ? UINT32_MAX : calls + callCount;
    }
};

}  // namespace

class WindowReplay::Search {
public:
    Search(const RouteGraph& g, const DistanceBounds& bounds, int configured, RouteTable& table,
           StopPoll& stop)
        : g_(g), bounds_(bounds), configured_(configured), table_(table), stop_(stop),
          need_(g.stateCount, kInfinityD), leadsAt_(g.stateCount, {0, 0})
    {
        // Every step of a path rounds its double sum to single precision, losing at most
        // 2^-24 of the value (plus 2^-52 in the double sums); no path has more steps than
        // the map has sites. One more 2^-24 covers the rounding of the bound itself and of the
        // distances it is built from.
        shrink_ = 1.0 - (g.siteCount + 1) * 0x1p-24;
    }

    // Replays the fold for the targets whose values are not separated enough, widening a
    // target's window until it ends at a split of its values.
    //
    // Folding every arrival below the window gives the same list as folding only those below
    // a split inside it: the collected values split there too (fact 3 applied to them alone).
    bool replayWindows(const Seed& seed, std::vector<WindowTarget>& targets, const float* best,
                       const MapDistances& distances)
    {
        const double tb = tieTolerance(seed.bias);
        best_ = best;
        distances_ = &distances;
        for (;;) {
            active_.clear();
            for (WindowTarget& t : targets)
                if (!t.finished) {
                    t.folded = table_.routes[t.site];
                    t.distinct.clear();
                    t.overflow = false;
                    t.index = static_cast<int>(active_.size());
                    active_.push_back(&t);
                }
            if (active_.empty())
                return true;
            activeAt_.assign(g_.siteCount + 1, nullptr);
            for (WindowTarget* t : active_)
                activeAt_[t->site] = t;
            probes_.clear();  // made when a long round needs them
            findNeeds(tb);
            tb_ = tb;
            seed_ = &seed;
            path_ = {};
            path_.add(configured_);
            // The windows change from round to round, and with them every subtree's effect.
            memoReady_ = false;
            roundCalls_ = 0;
            memoFrom_ = memoAfter_;
            memoOn_ = false;
            longRound_ = false;
            memoLooks_ = memoSaved_ = 0;
            if (++round_ == 0) {  // the stamps wrapped: none may look current
                std::fill(reach_.begin(), reach_.end(), Reach{});
                round_ = 1;
            }
            SubtreeTrace trace;
            windowSearch(seed.site, seed.slot, seed.q, trace);
            if (stop_.stopped)
                return false;

            for (WindowTarget* t : active_) {
                // Everything at or above the window is a no-op, or there is no window: the
                // collected arrivals are the whole fold.
                bool whole = t->noOpFrom <= t->below + tb || t->below == kInfinityD;
                if (!whole && !t->overflow && !t->distinct.empty()) {
                    const std::vector<float>& v = t->distinct.ascending();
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
            if (stop_.host) {
                SearchProgress& now = stop_.progress;
                ++now.round;
                now.open = static_cast<int>(std::count_if(
                    targets.begin(), targets.end(), [](const WindowTarget& t) { return !t.finished; }));
                now.settled = static_cast<int>(targets.size()) - now.open;
                stop_.tell();
            }
        }
    }

private:

    void collect(WindowTarget& t, float q)
    {
        recordRoute(t.folded, seed_->hopSite, seed_->hopSlot, q, seed_->bias);
        t.state = -1;
        if (t.overflow || t.below == kInfinityD)
            return;
        if (t.distinct.contains(q))
            return;
        if (t.distinct.size() >= distinctLimit_) {
            t.overflow = true;
            t.distinct.release();
            return;
        }
        t.distinct.add(q);
    }

    // The exhaustive search's order, cut to the subtrees that can still bring a window target
    // an arrival below its window that is not a no-op.
    //
    // Once the round is long enough, a subtree met again is replayed from its remembered effect
    // when it matches (see routes_memo.h). For that every call reports what it looked at to
    // its caller (Remember): an arc is then tested for promise before its end is looked up on
    // the path, so that ends nothing could be brought through do not make the effect depend on
    // the path. Calls made while the memo is off report nothing: no caller records then.
    void windowSearch(int s, int a, float q, SubtreeTrace& up)
    {
        if (stop_(1))
            return;
        if (memoOn_)
            judgeMemo();
        else if (roundCalls_ >= memoFrom_)
            startMemo();
        ++roundCalls_;
        if (memoOn_)
            searchBelow<true>(s, a, q, up);
        else
            searchBelow<false>(s, a, q, up);
    }

    template <bool Remember>
    void searchBelow(int s, int a, float q, SubtreeTrace& up)
    {
        // Without the memo nothing is traced: the caller's trace is handed on untouched.
        SubtreeTrace local;
        SubtreeTrace& here = Remember ? local : up;
        std::uint64_t key = 0;
        std::size_t snapshot = kNoSnapshot;
        std::uint32_t generation = 0;
        if constexpr (Remember) {
            here.looked.add(s);
            here.calls = 1;
            if (!room_.fit(folds_.bytes() + memo_.bytes()))
                forgetSubtrees();  // nothing is being looked up or replayed here
            key = SubtreeMemo::key(s, a, q);
            const SubtreeMemo::Effect* e =
                memo_.find(key, path_, [this](int i) { return stateOf(*active_[i]); });
            if (e) {
                for (const SubtreeMemo::Change& c : memo_.changes(*e)) {
                    WindowTarget& t = *active_[c.target];
                    t.folded = folds_.list(c.target, c.to);
                    t.state = c.to;
                }
                up.add(e->looked, e->reached, e->calls);
                memoSaved_ += e->calls - 1;
                return;
            }
            if (memo_.seenBefore(key)) {
                // Met before: remember what it does this time, from the lists it starts with.
                snapshot = snapshots_.size();
                generation = generation_;
                for (WindowTarget* t : active_)
                    snapshots_.push_back(stateOf(*t));
            }
        }

        path_.add(s);
        if (WindowTarget* t = activeAt_[s])
            if (q < t->below && !(t->noOpFrom <= q + tb_)) {
                collect(*t, q);
                if constexpr (Remember)
                    here.reached.add(s);
            }
        const double mq = g_.matrixQ[s];
        if constexpr (Remember) {
            for (const Arc* arc = g_.begin(s); arc != g_.end(s) && !stop_.stopped; ++arc) {
                const float next = stepQ(q, *arc, a, mq);
                if (!promising(arc->toState, next, &here.looked))
                    continue;
                here.looked.add(arc->toSite);
                if (!path_.contains(arc->toSite))
                    windowSearch(arc->toSite, arc->toSlot, next, here);
            }
        } else {
            // Only the arcs the round's backward pass found may lead anywhere (see findNeeds),
            // in the search's order.
            const auto [from, to] = leadsAt_[g_.state(s, a)];
            for (int k = from; k < to && !stop_.stopped; ++k) {
                const Arc& arc = g_.begin(s)[leads_[k].second];
                const float next = stepQ(q, arc, a, mq);
                if (!path_.contains(arc.toSite) && mayBring(arc.toState, next))
                    windowSearch(arc.toSite, arc.toSlot, next, here);
            }
        }
        path_.remove(s);

        if constexpr (Remember) {
            if (snapshot != kNoSnapshot) {
                if (!stop_.stopped && generation == generation_ && here.calls >= kMinRememberedCalls)
                    remember(key, here, snapshot);
                snapshots_.resize(snapshot);
            }
            up.add(here.looked, here.reached, here.calls);
        }
    }

    // On maps where subtrees seldom come back the memo costs more than it saves: when over a
    // stretch of calls its replays have saved fewer calls than it looked up, it rests for a
    // while. Recordings under way would miss what the search looks at meanwhile: they lapse.
    void judgeMemo()
    {
        if (++memoLooks_ < kMemoStretch)
            return;
        if (memoSaved_ < kMemoStretch) {
            memoOn_ = false;
            memoFrom_ = roundCalls_ + kMemoRest;
            ++generation_;
        }
        memoLooks_ = memoSaved_ = 0;
    }

    void remember(std::uint64_t key, const SubtreeTrace& trace, std::size_t snapshot)
    {
        changes_.clear();
        for (WindowTarget* t : active_)
            if (trace.reached.contains(t->site))
                changes_.push_back({t->index, snapshots_[snapshot + t->index], stateOf(*t)});
        SubtreeMemo::Effect e{};
        e.key = key;
        e.looked = trace.looked;
        e.onPath = path_ & trace.looked;
        e.reached = trace.reached;
        e.calls = trace.calls;
        memo_.store(e, changes_);
    }

    int stateOf(WindowTarget& t)
    {
        if (t.state < 0)
            t.state = folds_.intern(t.index, t.folded);
        return t.state;
    }

    // Short rounds, the most, are searched plainly: the aids pay only when states come back.
    void startMemo()
    {
        memoOn_ = true;
        longRound_ = true;
        makeProbes();
        if (reach_.empty())
            reach_.assign(g_.stateCount, Reach{});
        if (!memoReady_)
            forgetSubtrees();
        memoReady_ = true;
    }

    void forgetSubtrees()
    {
        memo_.reset();
        folds_.reset(active_.size());
        for (WindowTarget* t : active_)
            t->state = -1;
        ++generation_;  // effects being recorded started from numbers that are gone
    }

    // The test of the memo's rounds, which must know the targets on the path that an arc could
    // bring something: first mayBring, which does not depend on the path; then, per target, its
    // slack against the target's slackLimit and the map's distances. An arrival at the probe's
    // target below the state reached with value q is at least (q + left) * shrink_ (the real
    // cost left is at least the distance, and rounding loses at most that factor), and one is
    // collected only below the window and, with bias +1, below noOpFrom - tb. The test is made
    // on the other side, against that limit divided by shrink_ once per round (see
    // reachLimit), so it lets through everything the direct one would. The map's distances
    // may pass through the configured site, which the search never does, but the slack keeps
    // the search on walks nearly as cheap as the seed run's, which do not either.
    //
    // In a long round most calls are answered from the state's reach (see reachOf): no at once
    // when q is past it, yes when the target that reaches furthest takes q and is off the path.
    // With `looked` the targets on the path that the bound lets through are added to it.
    bool promising(int state, float q, SiteSet* looked)
    {
        if (!mayBring(state, q))
            return false;
        const double slack = slackOf(state, q);
        if (longRound_) {
            const Reach& r = reachOf(state);
            if (!(q < r.upTo))
                return false;
            const Probe& furthest = probes_[r.target];
            if (!path_.contains(furthest.site) && slack < furthest.slackBelow &&
                admits(furthest, state, q)) {
                if (looked)
                    looked->add(furthest.site);
                return true;
            }
        }
        for (const Probe& p : probes_) {
            if (!looked && path_.contains(p.site))
                continue;
            if (slack < p.slackBelow && admits(p, state, q)) {
                if (!looked)
                    return true;
                looked->add(p.site);
                if (!path_.contains(p.site))
                    return true;
            }
        }
        return false;
    }

    // The excess of value q at a state over the seed run's cheapest walk there (its slack).
    double slackOf(int state, float q) const { return static_cast<double>(q) - best_[state]; }

    // Whether a path that reaches the state with value q may still bring some target of the
    // round an arrival it collects, by its slack and the state's need (see findNeeds). It does
    // not depend on the path.
    bool mayBring(int state, float q) const { return slackOf(state, q) + need_[state] < 0; }

    // Per state, the least over the round's targets of the excess a path from there to the
    // target must add at least (over the steps' own excesses and the excess of the target's
    // state it ends at over the target's lowest value) less the target's slackLimit; +infinity
    // where that is not below 0 (a slack is never below 0, so nothing can be brought through
    // such a state). By the bound of slackLimit, a path that reaches a state with slack sigma
    // and brings an arrival the target collects has sigma + (the excess added) below the
    // target's slackLimit: below 0 once the limit is taken off.
    //
    // A Dijkstra backwards from the targets' states over the map's arcs between states the seed
    // run reached, cut at 0. A step's excess is the step from the cheapest value before it less
    // the cheapest value after it, never below 0 (the run took every arc out of every state it
    // reached). It looks only at the states from which some target is reached with less excess
    // than its window: the cheapest walks to the targets and the near ties beside them.
    //
    // On the way it keeps the arcs u -> v whose excess added to v's need stays below 0 (the
    // leads, by u in the order of u's arcs): a path at u has a slack of at least 0, so by the
    // same bound no other arc out of u can bring anything, and the search follows only those.
    void findNeeds(double tb)
    {
        for (int v : needed_) {
            need_[v] = kInfinityD;
            leadsAt_[v] = {0, 0};
        }
        needed_.clear();
        needHeap_.clear();
        leads_.clear();
        const auto lower = [this](int v, double k) {
            if (k < 0 && k < need_[v]) {
                if (need_[v] == kInfinityD)
                    needed_.push_back(v);
                need_[v] = k;
                needHeap_.push_back({k, v});
                std::push_heap(needHeap_.begin(), needHeap_.end(), std::greater<>());
            }
        };
        for (const WindowTarget* t : active_) {
            const double limit = slackLimit(*t, tb);
            for (int v = g_.siteStates[t->site]; v < g_.siteStates[t->site + 1]; ++v)
                if (best_[v] < kInfinity)
                    lower(v, (static_cast<double>(best_[v]) - t->lowest) - limit);
        }
        while (!needHeap_.empty()) {
            std::pop_heap(needHeap_.begin(), needHeap_.end(), std::greater<>());
            const auto [k, v] = needHeap_.back();
            needHeap_.pop_back();
            if (k > need_[v])
                continue;
            // A block of arcs at a time: first, without branches, which bring a need below 0
            // (few do; from a state the run did not reach, best is infinite and so is the
            // need), then those.
            const double after = best_[v];
            const StateArc* const end = bounds_.intoEnd(v);
            for (const StateArc* block = bounds_.intoBegin(v); block < end; block += 64) {
                const int n = static_cast<int>(std::min<std::ptrdiff_t>(64, end - block));
                std::array<double, 64> k2;
                std::uint64_t open = 0;
                for (int i = 0; i < n; ++i) {
                    k2[i] = k + (static_cast<double>(stepQ(best_[block[i].to], block[i])) - after);
                    open |= std::uint64_t{k2[i] < 0} << i;
                }
                for (; open != 0; open &= open - 1) {
                    const int i = std::countr_zero(open);
                    leads_.push_back({block[i].to, bounds_.placeOf(block + i)});
                    lower(block[i].to, k2[i]);
                }
            }
        }
        // Every lead starts at a state whose need is below 0, so in needed_.
        std::sort(leads_.begin(), leads_.end());
        for (std::size_t k = 0; k < leads_.size();) {
            const int u = leads_[k].first;
            const std::size_t from = k;
            while (k < leads_.size() && leads_[k].first == u)
                ++k;
            leadsAt_[u] = {static_cast<int>(from), static_cast<int>(k)};
        }
    }

    // The probes for the memo's rounds, with the map's distances to each target.
    void makeProbes()
    {
        if (!probes_.empty())
            return;
        for (WindowTarget* t : active_) {
            if (!t->toTarget)
                t->toTarget = &(*distances_)(t->site);
            probes_.push_back(
                {t->toTarget->data(), reachLimit(*t, tb_), slackLimit(*t, tb_), t->site});
        }
    }

    // A target as the bound sees it: its distances and the limit the sum of a value and a
    // distance must stay below.
    struct Probe {
        const double* left;
        double limit;
        double slackBelow;  // see slackLimit
        int site;
    };

    static bool admits(const Probe& p, int state, float q)
    {
        // An infinite distance never passes, not even an infinite limit.
        return static_cast<double>(q) + p.left[state] < p.limit;
    }

    // min(below, noOpFrom - tb) / shrink_, widened by a billionth of itself: far more than the
    // few units in the last place that the operations of the direct test and of this one can
    // differ by.
    double reachLimit(const WindowTarget& t, double tb) const
    {
        const double limit = std::min(t.below, t.noOpFrom - tb) / shrink_;
        return limit + 1e-9 * std::abs(limit);
    }

    // The excess over the seed run's cheapest walk to a state from which an arrival at t may
    // still be collected. The remaining steps of a path from the state to t, taken from its
    // value q and from the cheapest value b there, give the arrival x and a walk value at t,
    // which is at least t's lowest; each step is monotone and keeps the difference up to the
    // rounding of both sums (at most 3 * 2^-24 of the larger each step, no more steps than
    // sites). So x >= lowest + (q - b) - steps * 3 * 2^-24 * x, and a collected x is below
    // min(below, noOpFrom - tb).
    double slackLimit(const WindowTarget& t, double tb) const
    {
        const double limit = std::min(t.below, t.noOpFrom - tb);
        return limit - t.lowest + 3 * (g_.siteCount + 1) * 0x1p-24 * limit;
    }

    // The value below which some target of the round may still take something from a state,
    // whatever the path: admits(p, state, q) is false for every probe when q >= upTo. It is
    // widened by a billionth of the magnitudes involved, far more than the few units in the
    // last place that the double operations here and in admits can differ by.
    struct Reach {
        double upTo = 0;
        int target = 0;  // the target with the largest value below which it may take something
        std::uint32_t round = 0;
    };
    const Reach& reachOf(int state)
    {
        Reach& r = reach_[state];
        if (r.round == round_)
            return r;
        r = Reach{-kInfinityD, 0, round_};
        for (std::size_t i = 0; i < probes_.size(); ++i) {
            const Probe& p = probes_[i];
            const double left = p.left[state];
            if (left == kInfinityD)
                continue;
            const double upTo = p.limit == kInfinityD
                                    ? kInfinityD
                                    : p.limit - left + 1e-9 * (p.limit + left);
            if (upTo > r.upTo) {
                r.upTo = upTo;
                r.target = static_cast<int>(i);
            }
        }
        return r;
    }

    const RouteGraph& g_;
    const DistanceBounds& bounds_;
    int configured_;
    RouteTable& table_;
    StopPoll& stop_;
    std::vector<WindowTarget*> active_;
    std::vector<WindowTarget*> activeAt_;
    std::vector<Probe> probes_;  // the active targets', in the same order, in long rounds
    const float* best_ = nullptr;  // the seed run's values
    const MapDistances* distances_ = nullptr;
    std::vector<double> need_;  // see findNeeds
    std::vector<int> needed_;   // the states whose need is finite
    std::vector<std::pair<double, int>> needHeap_;
    std::vector<std::pair<int, int>> leads_;    // (state, place of the arc among its arcs)
    std::vector<std::pair<int, int>> leadsAt_;  // per state, its leads' range in leads_
    double tb_ = 0;
    const Seed* seed_ = nullptr;
    std::size_t distinctLimit_ = distinctLimit.load(std::memory_order_relaxed);
    static constexpr std::size_t kNoSnapshot = SIZE_MAX;
    SiteSet path_;  // the sites on the path searched
    std::vector<Reach> reach_;  // per state, from the first long round
    std::uint32_t round_ = 0;
    FoldStates folds_;
    SubtreeMemo memo_;
    std::vector<int> snapshots_;  // the fold states each remembering call started from
    std::vector<SubtreeMemo::Change> changes_;
    std::uint32_t generation_ = 0;
    std::uint32_t roundCalls_ = 0;
    bool memoOn_ = false;
    bool memoReady_ = false;  // the memo is empty and sized for this round's targets
    bool longRound_ = false;  // the round has made enough calls for the aids to pay
    static constexpr std::uint32_t kMemoStretch = 1u << 12;
    static constexpr std::uint32_t kMemoRest = 1u << 16;
    std::uint32_t memoFrom_ = 0;  // the round's call from which the memo is on again
    std::uint32_t memoLooks_ = 0;
    std::uint64_t memoSaved_ = 0;
    std::uint32_t memoAfter_ = memoAfter.load(std::memory_order_relaxed);
    MemoRoom room_{memoBytes.load(std::memory_order_relaxed)};
    double shrink_ = 1;
};

WindowReplay::WindowReplay(const RouteGraph& g, const DistanceBounds& bounds, int configured,
                           RouteTable& table, StopPoll& stop)
    : search_(std::make_unique<Search>(g, bounds, configured, table, stop))
{
}

WindowReplay::~WindowReplay() = default;

bool WindowReplay::replay(const Seed& seed, std::vector<WindowTarget>& targets,
                          const float* best, const MapDistances& distances)
{
    return search_->replayWindows(seed, targets, best, distances);
}

void setDistinctArrivalLimit(std::size_t limit)
{
    distinctLimit.store(limit == 0 ? kMaxDistinct : limit, std::memory_order_relaxed);
}

void setReplayMemoLimits(const ReplayMemoLimits& limits)
{
    memoAfter.store(limits.after, std::memory_order_relaxed);
    memoBytes.store(limits.bytes, std::memory_order_relaxed);
}

}  // namespace kestrel::routes_detail
