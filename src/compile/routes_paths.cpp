#include "compile/routes_paths.h"

#include <mutex>

#include "compile/parallel.h"
#include "compile/threadown.h"

namespace kestrel::routes_detail {

namespace {

// A four-ary heap of (cost, state) for the distance bounds, least cost first; which of two
// equal costs comes first does not matter to them. Costs are >= 0, so their bits order as they
// do and compare as integers.
class CostHeap {
public:
    struct Item {
        std::uint64_t key;
        int state;
    };

    // On an array the caller has made room in, with a count of its own (see
    // StateHeap::place): put (cost, state) at position `at`, the count before it; take the
    // least of items[0..n] and put `last`, the item at n, in its place.
    static void place(Item* items, std::size_t at, double cost, int state)
    {
        const Item item{std::bit_cast<std::uint64_t>(cost), state};
        while (at > 0) {
            const std::size_t parent = (at - 1) / 4;
            if (items[parent].key <= item.key)
                break;
            items[at] = items[parent];
            at = parent;
        }
        items[at] = item;
    }
    static std::pair<double, int> take(Item* items, std::size_t n, Item last)
    {
        const Item top = items[0];
        std::size_t at = 0;
        while (n > 0) {
            const std::size_t child = 4 * at + 1;
            if (child >= n)
                break;
            std::size_t least = child;
            if (child + 4 <= n) {
                // Without branches, as in the seeds' heap.
                const std::size_t l01 = child + (items[child + 1].key < items[child].key);
                const std::size_t l23 = child + 2 + (items[child + 3].key < items[child + 2].key);
                least = items[l23].key < items[l01].key ? l23 : l01;
            } else {
                for (std::size_t c = child + 1; c < n; ++c)
                    if (items[c].key < items[least].key)
                        least = c;
            }
            if (last.key <= items[least].key)
                break;
            items[at] = items[least];
            at = least;
        }
        if (n > 0)
            items[at] = last;
        return {std::bit_cast<double>(top.key), top.state};
    }
};

}  // namespace

float SeedPaths::separatedUpTo()
{
    float highest = 0;
    for (int t = 1; t <= g_.siteCount; ++t) {
        if (!g_.takesRoutes[t])
            continue;
        const float lowest = lowest_[t] = lowestAt(t);
        if (lowest < kInfinity)
            highest = std::max(highest, lowest);
    }
    const double clear = highest + 0.0002 + highest * 0x1p-20;
    float upTo = static_cast<float>(clear);
    if (upTo < clear)
        upTo = nextSingleUp(upTo);
    return upTo;
}

int SeedPaths::otherValues(float upTo)
{
    heap_.clear();
    const double margin = 0.0001 + (g_.siteCount + 2) * 0x1p-22 * upTo;
    const auto worthPropagating = [&](float x, int v) {
        return x < upTo && static_cast<double>(x) < best[v] + margin;
    };
    // The start's other value is held down (see block).
    for (std::size_t k = 1; k < settled.size(); ++k)
        if (const int v = settled[k]; worthPropagating(other[v], v))
            heap_.push(other[v], v);
    int work = 0;
    while (!heap_.empty()) {
        const std::uint64_t top = heap_.pop();
        const float value = StateHeap::valueOf(top);
        const int state = StateHeap::stateOf(top);
        // As in the first pass, only the last value pushed for a state is current.
        if (value != other[state])
            continue;
        ++work;
        for (const StateArc* arc = g_.stateBegin(state); arc != g_.stateEnd(state); ++arc) {
            const int v = arc->to;
            const float next = std::max(stepQ(value, *arc), nextSingleUp(best[v]));
            if (next < other[v]) {
                other[v] = next;
                if (worthPropagating(next, v))
                    heap_.push(next, v);
            }
        }
    }
    return work;
}

void SeedPaths::markLoopFree()
{
    static_assert(kMaxSites < 128, "a walk's sites fit in two words");
    for (int v : settled) {
        const int s = g_.siteOfState[v];
        const std::uint64_t bit = std::uint64_t{1} << (s & 63);
        std::array<std::uint64_t, 2>& sites = walkSites_[v];
        const int p = pred[v];
        if (p < 0) {
            sites = {};
            loopFree_[v] = 1;
        } else {
            sites = walkSites_[p];
            loopFree_[v] = loopFree_[p] && !(sites[s >> 6] & bit);
        }
        sites[s >> 6] |= bit;
    }
}

std::uint8_t SeedPaths::onlyLowestFor(int t, float lowest) const
{
    // Every value there other than the lowest is at least the least of the states' other best
    // values and their other values (cut at upTo), and a larger value is separated wherever a
    // smaller one is (gapSeparated only gets easier as its first value grows): that least one
    // decides, for both biases.
    // Without branches (a site has few states, and which hold the lowest value is as good as
    // random): a state not reached has both values infinite, which changes nothing here.
    float least = upTo;
    bool loopFreeBest = false;
    for (int v = g_.siteStates[t]; v < g_.siteStates[t + 1]; ++v) {
        const float b = best[v];
        least = std::min(least, std::min(other[v], b != lowest ? b : kInfinity));
        loopFreeBest |= (b == lowest) & (loopFree_[v] != 0);
    }
    if (!loopFreeBest)
        return 0;
    return static_cast<std::uint8_t>(
        (gapSeparated(least, lowest, tieTolerance(-1)) ? biasBit(-1) : 0) |
        (gapSeparated(least, lowest, tieTolerance(+1)) ? biasBit(+1) : 0));
}

void SeedPaths::summarize(int seedSite, int configured)
{
    reached.clear();
    for (int t = 1; t <= g_.siteCount; ++t) {
        if (!g_.takesRoutes[t] || t == configured)
            continue;
        // Only the seed's site had states held below every value (see block).
        const float lowest = t == seedSite ? lowestAt(t) : lowest_[t];
        if (lowest < kInfinity)
            reached.push_back({t, lowest, onlyLowestFor(t, lowest)});
    }
}

void SeedPaths::save(Saved& s) const { s.reached = reached; }

void SeedPaths::restore(const Saved& s) { reached = s.reached; }

struct DistanceBounds::Target {
    OnceFlag once;
    std::vector<double> toTarget;
};

DistanceBounds::DistanceBounds(const RouteGraph& g) : g_(g)
{
    // The walks' arcs turned round: each holds the state it comes from, and its step.
    std::vector<int> count(g.stateCount + 1, 0);
    for (const StateArc& arc : g.stateArcs)
        ++count[arc.to];
    first_.assign(g.stateCount + 1, 0);
    for (int v = 0; v < g.stateCount; ++v)
        first_[v + 1] = first_[v] + count[v];
    into_.resize(g.stateArcs.size());
    intoArc_.resize(g.stateArcs.size());
    std::vector<int> fill(first_.begin(), first_.end() - 1);
    for (int u = 0; u < g.stateCount; ++u)
        for (const StateArc* arc = g.stateBegin(u); arc != g.stateEnd(u); ++arc) {
            intoArc_[fill[arc->to]] = static_cast<int>(arc - g.stateBegin(u));
            into_[fill[arc->to]++] = {u, arc->q, arc->extra};
        }
    for (int t = 0; t <= g.siteCount; ++t)
        targets_.push_back(std::make_unique<Target>());
}

DistanceBounds::~DistanceBounds() = default;

const DistanceBounds::Target& DistanceBounds::target(int t) const
{
    Target& target = *targets_[t];
    target.once.call([&] { compute(t, target); });
    return target;
}

const std::vector<double>& DistanceBounds::to(int t) const { return target(t).toTarget; }

void DistanceBounds::compute(int t, Target& target) const
{
    std::vector<double>& h = target.toTarget;
    h.assign(g_.stateCount, kInfinityD);
    // Every push is one of the target's states or improves a state over an arc into one
    // taken, each taken once: room for those is room enough. Kept per thread (a build makes
    // one of these per site), and never cleared: only items placed are read.
    std::vector<CostHeap::Item>& room = threadOwn<std::vector<CostHeap::Item>, struct BoundsHeap>();
    const std::size_t needed = into_.size() + (g_.siteStates[t + 1] - g_.siteStates[t]) + 1;
    if (room.size() < needed)
        room.resize(needed);
    CostHeap::Item* const heap = room.data();
    std::size_t queued = 0;
    for (int v = g_.siteStates[t]; v < g_.siteStates[t + 1]; ++v) {
        h[v] = 0;
        CostHeap::place(heap, queued++, 0.0, v);
    }
    while (queued > 0) {
        --queued;
        const auto [d, v] = CostHeap::take(heap, queued, heap[queued]);
        if (d > h[v])
            continue;
        for (int e = first_[v]; e < first_[v + 1]; ++e) {
            const int u = into_[e].to;
            const double cost = stepCost(into_[e]);
            if (d + cost < h[u]) {
                h[u] = d + cost;
                CostHeap::place(heap, queued++, h[u], u);
            }
        }
    }
}

// The seed runs made for the switches of one site, by start state and value. Each is made
// once, by the first thread that needs it; the others wait for it and take a copy.
struct SiteRuns {
    struct Run {
        OnceFlag once;
        SeedPaths::Saved saved;
        std::vector<float> best;  // the run's smallest values, for the near-tie replay
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Run>> runs;
    // By start state, empty until asked: the order of the first run from there to settle.
    std::vector<std::shared_ptr<const std::vector<int>>> orders;
    unsigned finished = 0;  // slots of the switches done since the runs were made
};

struct RouteContext::Shared {
    std::vector<std::uint32_t> key;
    bool usable = false;
    RouteGraph graph;
    std::unique_ptr<DistanceBounds> bounds;
    std::vector<SiteRuns> siteRuns;  // by configured site
};

namespace {

std::mutex sharedMutex;
std::shared_ptr<RouteContext::Shared> shared;

// What the graph and the bounds are made of, in a fixed order; keyMatches compares a model
// with a key without building another.
template <typename Visit>
void visitKey(const NetworkModel& model, Visit&& visit)
{
    const int siteCount = usableSiteCount(model);
    const int linkCount = usableLinkCount(model);
    visit(static_cast<std::uint32_t>(siteCount));
    for (int s = 1; s <= siteCount; ++s) {
        visit(static_cast<std::uint32_t>(model.sites[s].kind));
        visit(std::bit_cast<std::uint32_t>(model.sites[s].matrixQ));
    }
    for (int l = 1; l <= linkCount; ++l) {
        const Link& link = model.links[l];
        if (!linkUsable(link, siteCount))
            continue;
        visit(static_cast<std::uint32_t>(link.fromSite));
        visit(static_cast<std::uint32_t>(link.fromSlot));
        visit(static_cast<std::uint32_t>(link.toSite));
        visit(static_cast<std::uint32_t>(link.toSlot));
        visit(std::bit_cast<std::uint32_t>(link.q));
    }
}

bool keyMatches(const std::vector<std::uint32_t>& key, const NetworkModel& model)
{
    const std::uint32_t* at = key.data();
    const std::uint32_t* const end = at + key.size();
    bool same = true;
    visitKey(model, [&](std::uint32_t x) {
        same &= at != end && *at == x;
        at += at != end;
    });
    return same && at == end;
}

}  // namespace

const RouteGraph* RouteContext::prepare(const NetworkModel& model)
{
    if (!shared_ || !keyMatches(shared_->key, model)) {
        // This thread takes the map's data only together with its own paths for it: out of
        // memory between the two would leave a context that matches the map and has no paths.
        shared_.reset();
        paths_.reset();
        std::shared_ptr<Shared> taken;
        {
            std::lock_guard lock(sharedMutex);
            if (!shared || !keyMatches(shared->key, model)) {
                auto s = std::make_shared<Shared>();
                visitKey(model, [&](std::uint32_t x) { s->key.push_back(x); });
                s->usable = s->graph.build(model);
                if (s->usable) {
                    s->bounds = std::make_unique<DistanceBounds>(s->graph);
                    s->siteRuns = std::vector<SiteRuns>(s->graph.siteCount + 1);
                }
                shared = std::move(s);
            }
            taken = shared;
        }
        if (taken->usable)
            paths_ = std::make_unique<SeedPaths>(taken->graph);
        shared_ = std::move(taken);
    }
    return shared_->usable ? &shared_->graph : nullptr;
}

const DistanceBounds& RouteContext::bounds() const { return *shared_->bounds; }

std::shared_ptr<const std::vector<double>> RouteContext::distancesTo(int t)
{
    return {shared_, &shared_->bounds->to(t)};  // kept as long as the map's data
}

int RouteContext::walkInOrder(const Seed& seed, int configured)
{
    const int start = shared_->graph.state(seed.site, seed.slot);
    SiteRuns& site = shared_->siteRuns[configured];
    std::shared_ptr<const std::vector<int>> order;
    {
        std::lock_guard lock(site.mutex);
        if (!site.orders.empty())
            order = site.orders[start];
    }
    const int work = paths_->walk(seed, configured, order.get());
    if (!order) {
        auto made = std::make_shared<const std::vector<int>>(paths_->settled);
        std::lock_guard lock(site.mutex);
        if (site.orders.empty())
            site.orders.resize(shared_->graph.stateCount);
        if (!site.orders[start])
            site.orders[start] = std::move(made);
    }
    return work;
}

int RouteContext::runSeed(const Seed& seed, int configured, bool keep, bool orders)
{
    // Against a threshold that does not depend on the lists, so that the run can be kept.
    values_ = nullptr;
    heldValues_.reset();
    if (!keep) {
        const int work = orders ? walkInOrder(seed, configured) : paths_->walk(seed, configured);
        values_ = paths_->best.data();
        return work;
    }
    const int start = shared_->graph.state(seed.site, seed.slot);
    const std::uint32_t qBits = std::bit_cast<std::uint32_t>(seed.q);
    SiteRuns& site = shared_->siteRuns[configured];
    std::shared_ptr<SiteRuns::Run> run;
    {
        std::lock_guard lock(site.mutex);
        for (const auto& r : site.runs)
            if (r->saved.start == start && r->saved.qBits == qBits) {
                run = r;
                break;
            }
        if (!run) {
            run = site.runs.emplace_back(std::make_shared<SiteRuns::Run>());
            run->saved.start = start;
            run->saved.qBits = qBits;
        }
    }
    int work = 0;
    bool made = false;
    run->once.call([&] {
        work = orders ? walkInOrder(seed, configured) : paths_->walk(seed, configured);
        paths_->save(run->saved);
        run->best = paths_->best;
        made = true;
    });
    if (made) {
        values_ = paths_->best.data();
    } else {
        paths_->restore(run->saved);
        heldValues_ = std::shared_ptr<const std::vector<float>>(run, &run->best);
        values_ = run->best.data();
        work = 1;
    }
    return work;
}

void RouteContext::finishSwitch(int site, int slot, unsigned switches)
{
    SiteRuns& runs = shared_->siteRuns[site];
    std::lock_guard lock(runs.mutex);
    runs.finished |= 1u << slot;
    // Every switch there has had its runs: they are not asked for again in this build. A
    // thread still holding one keeps it alive until it is done with it.
    if ((runs.finished & switches) == switches) {
        runs.runs.clear();
        runs.orders.clear();
        runs.finished = 0;
    }
}

void RouteContext::clear()
{
    values_ = nullptr;
    heldValues_.reset();
    shared_.reset();
    paths_.reset();
    std::lock_guard lock(sharedMutex);
    shared.reset();
}

RouteContext& threadRouteContext()
{
    return threadOwn<RouteContext, RouteContext>();
}

}  // namespace kestrel::routes_detail
