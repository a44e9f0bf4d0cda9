#include "compile/routes_paths.h"

#include <mutex>

namespace kestrel::routes_detail {

float SeedPaths::separatedUpTo() const
{
    float highest = 0;
    for (int t = 1; t <= g_.siteCount; ++t) {
        if (!g_.takesRoutes[t])
            continue;
        const float lowest = lowestAt(t);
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

void SeedPaths::save(Saved& s) const
{
    s.upTo = upTo;
    s.states.clear();
    s.states.reserve(settled.size());
    for (int v : settled)
        s.states.push_back({v, best[v], other[v], pred[v]});
}

void SeedPaths::restore(const Saved& s)
{
    reset();
    for (const Saved::State& x : s.states) {
        best[x.v] = x.best;
        other[x.v] = x.other;
        pred[x.v] = x.pred;
        settled.push_back(x.v);
    }
    upTo = s.upTo;
}

struct DistanceBounds::Target {
    std::once_flag once;
    std::vector<double> toTarget;
};

DistanceBounds::DistanceBounds(const RouteGraph& g) : g_(g)
{
    // The walks' arcs turned round, with the cost each step pays (no rounding to single).
    std::vector<int> count(g.stateCount + 1, 0);
    for (const StateArc& arc : g.stateArcs)
        ++count[arc.to];
    first_.assign(g.stateCount + 1, 0);
    for (int v = 0; v < g.stateCount; ++v)
        first_[v + 1] = first_[v] + count[v];
    into_.resize(g.stateArcs.size());
    std::vector<int> fill(first_.begin(), first_.end() - 1);
    for (int u = 0; u < g.stateCount; ++u)
        for (const StateArc* arc = g.stateBegin(u); arc != g.stateEnd(u); ++arc) {
            double cost = arc->q;
            cost += arc->extra;
            into_[fill[arc->to]++] = {u, cost};
        }
    for (int t = 0; t <= g.siteCount; ++t)
        targets_.push_back(std::make_unique<Target>());
}

const std::vector<double>& DistanceBounds::to(int t) const
{
    Target& target = *targets_[t];
    std::call_once(target.once, [&] { compute(t, target.toTarget); });
    return target.toTarget;
}

void DistanceBounds::compute(int t, std::vector<double>& h) const
{
    h.assign(g_.stateCount, kInfinityD);
    std::vector<std::pair<double, int>> heap;
    const auto order = [](const auto& x, const auto& y) { return x > y; };
    for (int v = g_.siteStates[t]; v < g_.siteStates[t + 1]; ++v) {
        h[v] = 0;
        heap.emplace_back(0.0, v);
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
}

// The seed runs made for the switches of one site, by start state and value. Each is made
// once, by the first thread that needs it; the others wait for it and take a copy.
struct SiteRuns {
    struct Run {
        std::once_flag once;
        SeedPaths::Saved saved;
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Run>> runs;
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
        paths_.reset();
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
            shared_ = shared;
        }
        if (shared_->usable)
            paths_ = std::make_unique<SeedPaths>(shared_->graph);
    }
    return shared_->usable ? &shared_->graph : nullptr;
}

const std::vector<double>& RouteContext::distancesTo(int t) const
{
    return shared_->bounds->to(t);
}

int RouteContext::runSeed(const Seed& seed, int configured, bool keep)
{
    // Against a threshold that does not depend on the lists, so that the run can be kept.
    if (!keep)
        return paths_->walk(seed, configured);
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
    std::call_once(run->once, [&] {
        work = paths_->walk(seed, configured);
        paths_->save(run->saved);
        made = true;
    });
    if (!made) {
        paths_->restore(run->saved);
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
        runs.finished = 0;
    }
}

void RouteContext::clear()
{
    shared_.reset();
    paths_.reset();
    std::lock_guard lock(sharedMutex);
    shared.reset();
}

RouteContext& threadRouteContext()
{
    static thread_local RouteContext context;
    return context;
}

}  // namespace kestrel::routes_detail
