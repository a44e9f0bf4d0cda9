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
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "compile/routes_detail.h"
#include "compile/routes_graph.h"
#include "compile/routes_memo.h"
#include "compile/routes_paths.h"

namespace kestrel::routes_detail {
namespace {

// The distinct values of a round's arrivals at one target: kept in arrival order, found through
// a small open-addressing table of their bits, and sorted only when the round asks for them.
class DistinctValues {
public:
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    bool contains(float q) const
    {
        if (slots_.empty())
            return std::find(values_.begin(), values_.end(), q) != values_.end();
        const std::uint32_t key = keyOf(q);
        for (std::size_t i = slotOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == key)
                return true;
            if (slots_[i] == 0)
                return false;
        }
    }
    // q must be new.
    void add(float q)
    {
        values_.push_back(q);
        if (slots_.empty() && values_.size() <= kFew)
            return;  // a few are looked through faster than hashed
        if (2 * values_.size() > slots_.size())
            grow();
        else
            place(keyOf(q));
    }
    void clear()
    {
        values_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }
    void release()
    {
        values_ = {};
        slots_ = {};
    }
    // Every value, ascending.
    const std::vector<float>& ascending()
    {
        std::sort(values_.begin(), values_.end());
        return values_;
    }

private:
    static constexpr std::size_t kFew = 16;
    // Arrival values are finite and >= 0 (and -0 is +0 here, as in a comparison), so their bits
    // plus one are never 0, which marks a free slot.
    static std::uint32_t keyOf(float q) { return std::bit_cast<std::uint32_t>(q + 0.0f) + 1; }
    std::size_t slotOf(std::uint32_t key) const
    {
        return (key * 0x9e3779b1u) >> (32 - std::countr_zero(slots_.size()));
    }
    void place(std::uint32_t key)
    {
        std::size_t i = slotOf(key);
        while (slots_[i] != 0)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = key;
    }
    void grow()
    {
        slots_.assign(std::max<std::size_t>(4 * kFew, 2 * slots_.size()), 0);
        for (float v : values_)
            place(keyOf(v));
    }
    std::vector<float> values_;
    std::vector<std::uint32_t> slots_;
};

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
    DistinctValues distinct{};            // this round's arrival values
    bool overflow = false;                // more distinct values than kept
    bool finished = false;
    int index = 0;   // its number among the round's targets
    int state = -1;  // the number of `folded` among the round's fold states; -1 until asked
};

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

class FastEngine {
public:
    FastEngine(const NetworkModel& model, RouteContext& context, const RouteGraph& g, int site,
               RouteTable& table, RouteHost* host)
        : model_(model), context_(context), g_(g), configured_(site), table_(table), host_(host),
          paths_(context.paths())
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
        if (slotIndexValid(slot))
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

        // Targets reached whose lists the seed can still change: where one recordRoute of the
        // lowest value is the whole effect it is made at once (a no-op when even that changes
        // nothing); the others are replayed.
        window_.clear();
        const std::uint8_t bit = SeedPaths::biasBit(seed.bias);
        for (const SeedPaths::SiteReach& r : paths_.reached) {
            RouteList& list = table_.routes[r.site];
            if (r.onlyLowest & bit) {
                recordRoute(list, seed.hopSite, seed.hopSlot, r.lowest, seed.bias);
                continue;
            }
            const double lowest = r.lowest;
            if (!exceedsBeforeHop(list, seed, lowest + tb))
                continue;  // even the cheapest arrival changes nothing
            // Start with room for a cluster of values up to 0.0002 wide above the lowest.
            // Only bias +1 drops arrivals as no-ops (see fact 2).
            const double noOpFrom = seed.bias > 0 ? noOpThreshold(list, seed) : kInfinityD;
            window_.push_back({r.site, lowest, noOpFrom, lowest + 0.0003 + lowest * 0x1p-21,
                               &distancesTo(r.site, seed)});
        }
        return window_.empty() || replayWindows(seed, window_);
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
                    t.index = static_cast<int>(active_.size());
                    active_.push_back(&t);
                }
            if (active_.empty())
                return true;
            activeAt_.assign(g_.siteCount + 1, nullptr);
            for (WindowTarget* t : active_)
                activeAt_[t->site] = t;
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
            if (stopped_)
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
        }
    }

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
        if (pollStop(1))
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
        for (const Arc* arc = g_.begin(s); arc != g_.end(s) && !stopped_; ++arc) {
            const int to = arc->toSite;
            if constexpr (Remember) {
                const float next = stepQ(q, *arc, a, mq);
                if (!promising(arc->toState, next, &here.looked))
                    continue;
                here.looked.add(to);
                if (!path_.contains(to))
                    windowSearch(to, arc->toSlot, next, here);
            } else if (!path_.contains(to)) {
                const float next = stepQ(q, *arc, a, mq);
                if (promising(arc->toState, next, nullptr))
                    windowSearch(to, arc->toSlot, next, here);
            }
        }
        path_.remove(s);

        if constexpr (Remember) {
            if (snapshot != kNoSnapshot) {
                if (!stopped_ && generation == generation_ && here.calls >= kMinRememberedCalls)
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

    // A lower bound on every arrival at t below the state reached with value q: the real cost
    // left is at least the distance to t, and rounding loses at most the factor shrink_.
    // With `looked` the targets on the path that the bound lets through are added to it.
    //
    // In a long round most calls are answered from the state's reach (see reachOf): no at once
    // when q is past it, yes when the target that reaches furthest takes q and is off the path.
    bool promising(int state, float q, SiteSet* looked)
    {
        if (longRound_) {
            const Reach& r = reachOf(state);
            if (!(q < r.upTo))
                return false;
            const WindowTarget& furthest = *active_[r.target];
            if (!path_.contains(furthest.site) && admits(furthest, state, q)) {
                if (looked)
                    looked->add(furthest.site);
                return true;
            }
        }
        for (const WindowTarget* t : active_) {
            if (!looked && path_.contains(t->site))
                continue;
            if (admits(*t, state, q)) {
                if (!looked)
                    return true;
                looked->add(t->site);
                if (!path_.contains(t->site))
                    return true;
            }
        }
        return false;
    }

    bool admits(const WindowTarget& t, int state, float q) const
    {
        const double left = (*t.toTarget)[state];
        if (left == kInfinityD)
            return false;
        const double bound = (static_cast<double>(q) + left) * shrink_;
        return bound < t.below && !(t.noOpFrom <= bound + tb_);
    }

    // The value below which some target of the round may still take something from a state,
    // whatever the path: admits(t, state, q) is false for every t when q >= upTo. It is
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
        for (std::size_t i = 0; i < active_.size(); ++i) {
            const WindowTarget& t = *active_[i];
            const double left = (*t.toTarget)[state];
            if (left == kInfinityD)
                continue;
            const double limit = std::min(t.below, t.noOpFrom - tb_) / shrink_;
            const double upTo = limit == kInfinityD
                                    ? kInfinityD
                                    : limit - left + 1e-9 * (std::abs(limit) + left);
            if (upTo > r.upTo) {
                r.upTo = upTo;
                r.target = static_cast<int>(i);
            }
        }
        return r;
    }

    // The engine holds the bounds it uses until it is done.
    const std::vector<double>& distancesTo(int t, const Seed& seed)
    {
        held_.push_back(context_.distancesTo(t, configured_, g_.state(seed.site, seed.slot)));
        return *held_.back();
    }

    const NetworkModel& model_;
    RouteContext& context_;
    const RouteGraph& g_;
    int configured_;
    RouteTable& table_;
    RouteHost* host_;
    SeedPaths& paths_;
    std::vector<WindowTarget> window_;
    std::vector<std::shared_ptr<const std::vector<double>>> held_;
    std::vector<WindowTarget*> active_;
    std::vector<WindowTarget*> activeAt_;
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

void setReplayMemoLimits(const ReplayMemoLimits& limits)
{
    memoAfter.store(limits.after, std::memory_order_relaxed);
    memoBytes.store(limits.bytes, std::memory_order_relaxed);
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
