#include "compile/routes_paths.h"

#include <mutex>

namespace kestrel::routes_detail {

struct DistanceCache::Bounds {
    struct Target {
        std::once_flag once;
        std::vector<double> toTarget;
    };
    std::vector<std::uint32_t> key;
    int stateCount = 0;
    // For every state v, the states (u, a) with a link step into v and that step's real cost.
    std::vector<int> first;
    std::vector<std::pair<int, double>> into;
    std::vector<std::unique_ptr<Target>> targets;

    void build(const NetworkModel& model, int siteCount, int linkCount);
    void compute(int t, std::vector<double>& h) const;
};

namespace {

std::mutex sharedMutex;
std::shared_ptr<DistanceCache::Bounds> shared;

std::vector<std::uint32_t> keyOf(const NetworkModel& model)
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
    return key;
}

}  // namespace

void DistanceCache::prepare(const NetworkModel& model)
{
    std::vector<std::uint32_t> key = keyOf(model);
    if (bounds_ && bounds_->key == key)
        return;
    std::lock_guard lock(sharedMutex);
    if (!shared || shared->key != key) {
        auto b = std::make_shared<Bounds>();
        b->key = std::move(key);
        b->build(model, usableSiteCount(model), usableLinkCount(model));
        shared = std::move(b);
    }
    bounds_ = shared;
}

void DistanceCache::clear()
{
    bounds_.reset();
    std::lock_guard lock(sharedMutex);
    shared.reset();
}

const std::vector<double>& DistanceCache::to(int t)
{
    Bounds::Target& target = *bounds_->targets[t];
    std::call_once(target.once, [&] { bounds_->compute(t, target.toTarget); });
    return target.toTarget;
}

void DistanceCache::Bounds::compute(int t, std::vector<double>& h) const
{
    h.assign(stateCount, kInfinityD);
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
        for (int e = first[v]; e < first[v + 1]; ++e) {
            const auto [u, cost] = into[e];
            if (d + cost < h[u]) {
                h[u] = d + cost;
                heap.emplace_back(h[u], u);
                std::push_heap(heap.begin(), heap.end(), order);
            }
        }
    }
}

void DistanceCache::Bounds::build(const NetworkModel& model, int siteCount, int linkCount)
{
    stateCount = (siteCount + 1) * kStatesPerSite;
    targets.clear();
    for (int t = 0; t <= siteCount; ++t)
        targets.push_back(std::make_unique<Target>());
    std::vector<std::vector<std::pair<int, double>>> into(stateCount);
    // A search only ever stands at a site having arrived by the slot of some link's end.
    std::vector<char> arrival(stateCount, 0);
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
    first.assign(stateCount + 1, 0);
    this->into.clear();
    for (int v = 0; v < stateCount; ++v) {
        first[v] = static_cast<int>(this->into.size());
        this->into.insert(this->into.end(), into[v].begin(), into[v].end());
    }
    first[stateCount] = static_cast<int>(this->into.size());
}

DistanceCache& threadDistanceCache()
{
    static thread_local DistanceCache cache;
    return cache;
}

}  // namespace kestrel::routes_detail
