#pragma once
// The fair floor of a build's route computation: what a plain Dijkstra pass per seed costs when
// it is made as cheap as it can be. The graph is built once per map (not timed), states are
// numbered densely (only the (site, arrival slot) pairs a link ends at), a 4-ary heap holds
// packed 64-bit keys, and a run that repeats exactly across the switches of one site (the same
// start state and value: the links of a sibling switch are seeds of every other switch there)
// is done once, so there is one run per distinct seed. Its distances are the fast engine's,
// bit for bit, which the benchmark checks before it times anything.

#include <cstdint>
#include <utility>
#include <vector>

#include "compile/routes_paths.h"
#include "model/network.h"

namespace kestrel::bench {

class FairFloor {
public:
    // With `buckets`, each run takes its states from the engine's bucket queue (buckets
    // narrower than the map's least step, each arc's bucket checked; the heap where that
    // order would not hold) instead of the heap: the same distances.
    explicit FairFloor(const NetworkModel& model, bool buckets = false);

    // Every seed run of the build's switches (site, slot); returns a checksum of the distances.
    double run(const std::vector<std::pair<int, int>>& switches);

    // The runs done and the seed runs they stand for, after run().
    long runsDone() const { return runsDone_; }
    long seedRuns() const { return seedRuns_; }

    // Smallest walk values from one start, indexed by site * 9 + arrival slot (infinity where
    // none), for comparing with the engine's own pass.
    std::vector<float> distances(int configured, int seedSite, int seedSlot, float q);

private:
    struct Arc {
        int to;       // dense state
        float q;
        float extra;  // the site's matrix Q-factor when the link leaves by another slot, else 0
    };
    void hold(int site, int start);
    void begin(int configured, int start, float q);
    double dijkstra(int configured, int start, float q);
    bool bucketed(int start, float q, double& sum);

    const NetworkModel& model_;
    int siteCount_ = 0;
    std::vector<int> dense_;         // site * 9 + slot -> dense state, or -1
    std::vector<int> siteOf_;        // dense state -> site
    std::vector<int> sparse_;        // dense state -> site * 9 + slot
    std::vector<int> first_;         // arcs of dense state v: first_[v] .. first_[v + 1]
    std::vector<Arc> arcs_;
    std::vector<int> siteFirst_;     // site s's states: siteStates_[siteFirst_[s] .. siteFirst_[s + 1]]
    std::vector<int> siteStates_;
    std::vector<float> best_;
    std::vector<int> touched_;       // states a run set, reset before the next
    // 4-ary, of packed keys, the engine's own (StateHeap::place and take on an array with room
    // for every push a run can make, its count in a register)
    std::vector<std::uint64_t> heap_;
    // The bucket queue, as the engine's: per entry the next in its bucket, per bucket its last
    // entry (-1 when empty); 0 per bucket when the map has a step that costs nothing.
    static constexpr std::size_t kBuckets = 4096;
    double perBucket_ = 0;
    bool bucketsFailed_ = false;
    std::vector<int> chain_;
    std::vector<int> heads_;
    long runsDone_ = 0;
    long seedRuns_ = 0;
};

}  // namespace kestrel::bench
