/*
 * Flattens a map into a compact graph of arrival states and runs Dijkstra passes over it. Building
 * comes first: the link ends are numbered, then the arcs are laid out in one array. After that,
 * each pass reads the graph unchanged and works in one shared distance array and heap, which it
 * resets on entry, so one object can serve only one pass at a time. A whole-build run adds up what
 * its passes return, while a distance query makes a single pass and copies the shared array out
 * under sparse indices.
 */
#include "fair_floor.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <set>

#include "compile/routes_graph.h"

namespace kestrel::bench {

using routes_detail::kStatesPerSite;
namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
}

// Goes over the links twice, because an arc needs the numbers of both its ends and a site's
// arrival slots are known only once all links are seen. The model is kept by reference and read
// again in run(), so it must outlive this object.
FairFloor::FairFloor(const NetworkModel& model) : model_(model)
{
    siteCount_ = routes_detail::usableSiteCount(model);
    const int linkCount = routes_detail::usableLinkCount(model);
    const int states = (siteCount_ + 1) * kStatesPerSite;
    dense_.assign(states, -1);
    // Gives a (site, slot) pair the next dense number the first time it is met; later links ending
    // there find it set and change nothing.
    const auto number = [&](int site, int slot) {
        int& d = dense_[site * kStatesPerSite + slot];
        if (d < 0) {
            d = static_cast<int>(siteOf_.size());
            siteOf_.push_back(site);
            sparse_.push_back(site * kStatesPerSite + slot);
        }
    };
    for (int l = 1; l <= linkCount; ++l) {
        const Link& k = model.links[l];
        if (!routes_detail::linkUsable(k, siteCount_) || k.fromSite == k.toSite)
            continue;
        if (model.sites[k.fromSite].kind != SiteKind::USER)
            number(k.fromSite, k.fromSlot);
        if (model.sites[k.toSite].kind != SiteKind::USER)
            number(k.toSite, k.toSlot);
    }
    // Arcs in the search's order, out of every arrival state of a relaying site.
    std::vector<std::vector<Arc>> out(siteOf_.size());
    // One link direction becomes one arc for each numbered arrival slot of the site it leaves.
    // With links at slots 3 and 5, the link out of 5 costs its own Q after arriving at 5, but Q
    // plus the matrix factor after arriving at 3. The target always has a number, since the first
    // pass applied the same link filter and left out only users.
    const auto add = [&](int from, int exitSlot, int to, int toSlot, float q) {
        if (!isSwitchBearing(model.sites[from].kind) || model.sites[to].kind == SiteKind::USER)
            return;
        for (int a = 1; a <= kSlotsPerSite; ++a) {
            const int u = dense_[from * kStatesPerSite + a];
            if (u < 0)
                continue;
            out[u].push_back({dense_[to * kStatesPerSite + toSlot], to, q,
                              exitSlot == a ? 0.0 : static_cast<double>(model.sites[from].matrixQ)});
        }
    };
    for (int l = 1; l <= linkCount; ++l) {
        const Link& k = model.links[l];
        if (!routes_detail::linkUsable(k, siteCount_) || k.fromSite == k.toSite)
            continue;
        add(k.fromSite, k.fromSlot, k.toSite, k.toSlot, k.q);
        add(k.toSite, k.toSlot, k.fromSite, k.fromSlot, k.q);
    }
    // The extra last entry closes the range of the last state. States with 2, 0 and 3 arcs give 0,
    // 2, 2, 5.
    first_.assign(out.size() + 1, 0);
    for (std::size_t v = 0; v < out.size(); ++v) {
        first_[v] = static_cast<int>(arcs_.size());
        arcs_.insert(arcs_.end(), out[v].begin(), out[v].end());
    }
    first_[out.size()] = static_cast<int>(arcs_.size());
    best_.assign(siteOf_.size(), kInf);
}

// Returns the sum of the settled distances, and leaves them in best_ for distances() to read.
double FairFloor::dijkstra(int configured, int start, float q)
{
    // Values are >= 0, so their bits order as they do; the state rides in the low half.
    std::fill(best_.begin(), best_.end(), kInf);
    heap_.clear();
    const int seedSite = siteOf_[start];
    const auto key = [](float v, int state) {
        return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v)) << 32) |
               static_cast<std::uint32_t>(state);
    };
    best_[start] = q;
    heap_.push_back(key(q, start));
    double sum = 0;
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
        const std::uint64_t top = heap_.back();
        heap_.pop_back();
        const int u = static_cast<int>(top & 0xFFFFFFFFu);
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(top >> 32));
        // A state is pushed again only with a strictly smaller value, so just one of its entries
        // matches and it is summed once.
        if (value != best_[u])
            continue;  // an older, larger entry
        sum += value;
        // Arcs into the configured site are dropped below, so this holds only for a start at that
        // site, which run() filters out.
        if (siteOf_[u] == configured)
            continue;  // the configured site relays nothing
        for (int e = first_[u]; e < first_[u + 1]; ++e) {
            const Arc& arc = arcs_[e];
            if (arc.toSite == configured || arc.toSite == seedSite)
                continue;
            // Added in double and narrowed once per hop. Rounding after each addition could change
            // the last bits, and the benchmark compares these values with the engine's bit by bit.
            const float next =
                static_cast<float>(static_cast<double>(value) + arc.q + arc.extra);
            if (next < best_[arc.to]) {
                best_[arc.to] = next;
                heap_.push_back(key(next, arc.to));
                std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
            }
        }
    }
    return sum;
}

double FairFloor::run(const std::vector<std::pair<int, int>>& switches)
{
    runsDone_ = seedRuns_ = 0;
    double sum = 0;
    std::set<std::pair<int, std::uint32_t>> doneAtSite;
    int site = 0;
    for (const auto& [i, j] : switches) {
        // The configured site affects a pass too, so repeats count only within one site. The list
        // must be grouped by site for them to be found.
        if (i != site) {
            site = i;
            doneAtSite.clear();
        }
        for (const routes_detail::Seed& s : routes_detail::seedsOf(model_, i, j)) {
            const SiteKind kind = model_.sites[s.site].kind;
            if (kind == SiteKind::USER || s.site == i || !isSwitchBearing(kind))
                continue;  // users take nothing; ghosts and map interfaces only their seed
            const int start = dense_[s.site * kStatesPerSite + s.slot];
            ++seedRuns_;
            if (!doneAtSite.insert({start, std::bit_cast<std::uint32_t>(s.q)}).second)
                continue;
            ++runsDone_;
            sum += dijkstra(i, start, s.q);
        }
    }
    return sum;
}

std::vector<float> FairFloor::distances(int configured, int seedSite, int seedSlot, float q)
{
    std::vector<float> out((siteCount_ + 1) * kStatesPerSite, kInf);
    const int start = dense_[seedSite * kStatesPerSite + seedSlot];
    if (start < 0)
        return out;
    dijkstra(configured, start, q);
    // Pairs without a state, and states the pass never reached, stay at infinity.
    for (std::size_t v = 0; v < best_.size(); ++v)
        out[sparse_[v]] = best_[v];
    return out;
}

}  // namespace kestrel::bench
