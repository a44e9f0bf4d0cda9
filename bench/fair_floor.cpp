/*
 * Adds up the least path values from each switch's seeds to every state they reach, over a compact
 * graph built once from the model. A state is a site together with the slot a walk arrived on,
 * because crossing to another slot costs extra. The constructor numbers the states and packs the
 * arcs; run and distances then call dijkstra, which prepares the values with begin and searches by
 * buckets or, failing that, with a heap. Searches share best_, touched_ and heap_, so one object
 * can do only one at a time.
 */
#include "fair_floor.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <set>

#include "compile/routes_graph.h"
#include "compile/routes_paths.h"

namespace kestrel::bench {

using routes_detail::kStatesPerSite;
namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
}

FairFloor::FairFloor(const NetworkModel& model, bool buckets) : model_(model)
{
    siteCount_ = routes_detail::usableSiteCount(model);
    const int linkCount = routes_detail::usableLinkCount(model);
    const int states = (siteCount_ + 1) * kStatesPerSite;
    dense_.assign(states, -1);
    // Gives a state its number the first time a link end needs it; -1 in dense_ means no usable
    // link ends there. siteOf_ and sparse_ grow together, so both can be indexed by that number.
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
    // One link direction becomes an arc from each numbered arrival slot of the site it leaves.
    // With q 1 and matrixQ 5, leaving by slot 3 costs 1 after arriving on slot 3, but 6 after
    // arriving on slot 2. The target is already numbered, as the first pass took the same links.
    const auto add = [&](int from, int exitSlot, int to, int toSlot, float q) {
        if (!isSwitchBearing(model.sites[from].kind) || model.sites[to].kind == SiteKind::USER)
            return;
        for (int a = 1; a <= kSlotsPerSite; ++a) {
            const int u = dense_[from * kStatesPerSite + a];
            if (u < 0)
                continue;
            out[u].push_back({dense_[to * kStatesPerSite + toSlot], q,
                              exitSlot == a ? 0.0f : model.sites[from].matrixQ});
        }
    };
    for (int l = 1; l <= linkCount; ++l) {
        const Link& k = model.links[l];
        if (!routes_detail::linkUsable(k, siteCount_) || k.fromSite == k.toSite)
            continue;
        add(k.fromSite, k.fromSlot, k.toSite, k.toSlot, k.q);
        add(k.toSite, k.toSlot, k.fromSite, k.fromSlot, k.q);
    }
    // The arcs of state v lie from first_[v] up to first_[v + 1]; the additional last entry closes
    // the range of the last state.
    first_.assign(out.size() + 1, 0);
    for (std::size_t v = 0; v < out.size(); ++v) {
        first_[v] = static_cast<int>(arcs_.size());
        arcs_.insert(arcs_.end(), out[v].begin(), out[v].end());
    }
    first_[out.size()] = static_cast<int>(arcs_.size());
    best_.assign(siteOf_.size(), kInf);
    // Dense states are numbered as met, not by site: the states of a site are found by a scan
    // once here.
    siteFirst_.assign(static_cast<std::size_t>(siteCount_) + 2, 0);
    // A counting sort: counts go one place up, so that the running sum leaves each site's start in
    // its own place. Two states at site 1 and three at site 2 give 0, 0, 2, 5: site 1 owns 0 to 1,
    // site 2 owns 2 to 4.
    for (std::size_t v = 0; v < siteOf_.size(); ++v)
        ++siteFirst_[siteOf_[v] + 1];
    for (int site = 1; site <= siteCount_ + 1; ++site)
        siteFirst_[site] += siteFirst_[site - 1];
    siteStates_.resize(siteOf_.size());
    // A copy serves as the write positions, since siteFirst_ must keep the starts for hold.
    std::vector<int> fill(siteFirst_.begin(), siteFirst_.end() - 1);
    for (std::size_t v = 0; v < siteOf_.size(); ++v)
        siteStates_[fill[siteOf_[v]]++] = static_cast<int>(v);
    if (buckets) {
        double least = std::numeric_limits<double>::infinity();
        for (const Arc& arc : arcs_)
            least = std::min(least, static_cast<double>(arc.q) + arc.extra);
        // A bucket is 7/8 as wide as the cheapest arc, so each arc leads to a later bucket with
        // some room for rounding. With a cheapest arc of 4 the width is 3.5, and a step from
        // distance 0 lands at 4 / 3.5, in bucket 1.
        if (least > 0 && least < std::numeric_limits<double>::infinity())
            perBucket_ = 1 / (least * 0.875);
        chain_.resize(arcs_.size() + 1);
        heads_.assign(kBuckets + 1, -1);
    }
}

// Walks never enter the configured site nor come back to the seed's: their states hold a value
// below every step's, so that no arc improves them, instead of a test on every arc.
void FairFloor::hold(int site, int start)
{
    for (int k = siteFirst_[site]; k < siteFirst_[site + 1]; ++k) {
        const int v = siteStates_[k];
        if (v != start) {
            best_[v] = -1.0f;
            // Held states are listed as well, so that the next begin frees them.
            touched_.push_back(v);
        }
    }
}

// Resets only what the last search touched, which keeps many short searches cheap on a large
// graph. The start must be a numbered state, as it is used as an index unchecked.
void FairFloor::begin(int configured, int start, float q)
{
    for (int v : touched_)
        best_[v] = kInf;
    touched_.clear();
    best_[start] = q;
    touched_.push_back(start);
    hold(siteOf_[start], start);
    // No state is numbered -1, so the whole configured site is held. If the start lies there, this
    // is skipped, or its value q would be overwritten.
    if (configured != siteOf_[start])
        hold(configured, -1);
}

// The run from the bucket queue; false when an arc led into its own bucket or an earlier one,
// or past the last (the heap's run follows).
bool FairFloor::bucketed(int start, float q, double& sum)
{
    std::uint64_t* const items = heap_.data();
    int* const chain = chain_.data();
    int* const heads = heads_.data();
    float* const best = best_.data();
    const Arc* const arcs = arcs_.data();
    const int* const first = first_.data();
    const double from = q;
    // Each bucket is a linked list through the item array: heads holds its newest entry, chain the
    // next one, and -1 ends it.
    items[0] = routes_detail::StateHeap::itemOf(q, start);
    chain[0] = -1;
    heads[0] = 0;
    int used = 1;
    int queued = 1;
    bool inOrder = true;
    for (std::size_t k = 0; queued > 0 && inOrder; ++k) {
        int e = heads[k];
        heads[k] = -1;
        while (e >= 0) {
            const std::uint64_t item = items[e];
            e = chain[e];
            --queued;
            const int u = routes_detail::StateHeap::stateOf(item);
            const float value = routes_detail::StateHeap::valueOf(item);
            if (value != best[u])
                continue;  // an older, larger entry
            // No arc leads back into an open bucket, so this value is final and the order within
            // the bucket does not matter. An entry is queued only for a strictly smaller value, so
            // just one per state matches best and is added.
            sum += value;
            for (const Arc* arc = arcs + first[u], *end = arcs + first[u + 1]; arc != end; ++arc) {
                // Summed in double and rounded to float once; the heap's run does the same, so
                // both reach the same values.
                const float next =
                    static_cast<float>(static_cast<double>(value) + arc->q + arc->extra);
                if (next < best[arc->to]) {
                    if (best[arc->to] == kInf)
                        touched_.push_back(arc->to);
                    best[arc->to] = next;
                    // Buckets count from the seed's value: with q 2 and width 3.5, a value of 9
                    // goes to bucket 2. Anything past the end goes to the spare list at kBuckets,
                    // which ends the attempt.
                    const double at = (static_cast<double>(next) - from) * perBucket_;
                    const std::size_t j = at < kBuckets ? static_cast<std::size_t>(at) : kBuckets;
                    inOrder = inOrder && j > k && j < kBuckets;
                    items[used] = routes_detail::StateHeap::itemOf(next, arc->to);
                    chain[used] = heads[j];
                    heads[j] = used++;
                    ++queued;
                }
            }
        }
    }
    if (!inOrder) {
        // Entries may still be queued here. A completed run needs no such clearing, since it
        // empties each list as it opens it.
        std::fill(heads_.begin(), heads_.end(), -1);
        bucketsFailed_ = true;
    }
    return inOrder;
}

// Returns the sum of the final values of all reached states, the start's q included: q 2 and a
// single arc of 3 give 2 + 5 = 7. The arrays need one entry for the start and at most one per arc,
// because each state is expanded once.
double FairFloor::dijkstra(int configured, int start, float q)
{
    // Values are >= 0, so their bits order as they do; the state rides in the low half.
    if (heap_.size() < arcs_.size() + 1)
        heap_.resize(arcs_.size() + 1);
    begin(configured, start, q);
    if (perBucket_ > 0 && !bucketsFailed_) {
        double sum = 0;
        if (bucketed(start, q, sum))
            return sum;
        // The abandoned attempt left partial values in best_, which would stop the heap's run from
        // expanding those states.
        begin(configured, start, q);
    }
    std::uint64_t* const heap = heap_.data();
    std::size_t queued = 0;
    routes_detail::StateHeap::place(heap, queued++, routes_detail::StateHeap::itemOf(q, start));
    float* const best = best_.data();
    const Arc* const arcs = arcs_.data();
    const int* const first = first_.data();
    double sum = 0;
    while (queued > 0) {
        const std::uint64_t top = routes_detail::StateHeap::take(heap, --queued);
        const int u = routes_detail::StateHeap::stateOf(top);
        const float value = routes_detail::StateHeap::valueOf(top);
        if (value != best[u])
            continue;  // an older, larger entry
        sum += value;
        for (const Arc* arc = arcs + first[u], *end = arcs + first[u + 1]; arc != end; ++arc) {
            const float next =
                static_cast<float>(static_cast<double>(value) + arc->q + arc->extra);
            if (next < best[arc->to]) {
                if (best[arc->to] == kInf)
                    touched_.push_back(arc->to);
                best[arc->to] = next;
                routes_detail::StateHeap::place(heap, queued++,
                                                routes_detail::StateHeap::itemOf(next, arc->to));
            }
        }
    }
    return sum;
}

double FairFloor::run(const std::vector<std::pair<int, int>>& switches)
{
    runsDone_ = seedRuns_ = 0;
    double sum = 0;
    // Switches of one site often share a seed, and the same start and q give the same sum, so it
    // is added once per site. Two switches with one common seed count 2 in seedRuns_ and 1 in
    // runsDone_. A site's switches must be adjacent in the list, as the set is cleared whenever
    // the site changes.
    std::set<std::pair<int, std::uint32_t>> doneAtSite;
    int site = 0;
    for (const auto& [i, j] : switches) {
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

// The result is indexed by site * kStatesPerSite + slot, not by state number, with infinity
// wherever no walk arrives.
std::vector<float> FairFloor::distances(int configured, int seedSite, int seedSlot, float q)
{
    std::vector<float> out((siteCount_ + 1) * kStatesPerSite, kInf);
    const int start = dense_[seedSite * kStatesPerSite + seedSlot];
    if (start < 0)
        return out;
    dijkstra(configured, start, q);
    for (std::size_t v = 0; v < best_.size(); ++v)
        out[sparse_[v]] = best_[v] < 0 ? kInf : best_[v];  // held states: reached by no walk
    return out;
}

}  // namespace kestrel::bench
