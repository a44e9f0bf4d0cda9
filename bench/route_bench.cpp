// Route computation for a whole build: every switch the build writes, one thread.
//
//   Exhaustive/grid:N      the reference search on N x N grids (its cost grows exponentially)
//   FullBuild/<map>        the default engine, computeRoutes for every built switch
//   FullBuild/diamonds:K   the default engine on a chain of K near-tie diamonds
//   FullBuild/unevenDiamonds:K  the same on a chain whose near ties all differ
//   ShortestPaths/<map>    the engine's own shortest-path pass, once per seed of every built
//                          switch, with nothing else
//   FairFloor/<map>        the same distances from a plain Dijkstra per distinct seed made as
//                          cheap as it can be, its graph made once per map (bench/fair_floor.h):
//                          the floor the engine is measured against
//   FairFloorBuckets/<map> the same Dijkstra taking its states from the engine's bucket queue
//                          instead of the heap: what the engine's first pass would cost alone

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "compile/routes.h"
#include "compile/routes_detail.h"
#include "compile/routes_graph.h"
#include "compile/routes_paths.h"
#include "fair_floor.h"
#include "mapgen.h"

using namespace kestrel;
using kestrel::bench::QUnits;

namespace {

struct NamedMap {
    std::string name;
    NetworkModel model;
};

const std::vector<NamedMap>& maps()
{
    static const std::vector<NamedMap> all = [] {
        std::vector<NamedMap> v;
        for (QUnits u : {QUnits::Whole, QUnits::Tenths}) {
            const std::string suffix = u == QUnits::Whole ? "/whole" : "/tenths";
            v.push_back({"grid6x6" + suffix, bench::gridMap(6, 6, u)});
            v.push_back({"grid10x10" + suffix, bench::gridMap(10, 10, u)});
            v.push_back({"random100x230" + suffix, bench::meshMap(100, 230, u)});
            v.push_back({"dense100x500" + suffix, bench::meshMap(100, 500, u)});
        }
        return v;
    }();
    return all;
}

void fullBuild(benchmark::State& state, const NetworkModel& model, RouteEngine engine)
{
    const auto switches = bench::builtSwitches(model);
    for (auto _ : state) {
        // Each iteration is a build from scratch: nothing kept from the previous one.
        routes_detail::clearRouteCaches();
        for (const auto& [site, slot] : switches) {
            RouteResult r = computeRoutes(model, site, slot, {}, engine);
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["switches"] = static_cast<double>(switches.size());
    state.counters["links"] = model.linkCount;
}

void shortestPaths(benchmark::State& state, const NetworkModel& model)
{
    const auto switches = bench::builtSwitches(model);
    for (auto _ : state)
        for (const auto& [site, slot] : switches)
            benchmark::DoNotOptimize(routes_detail::shortestPathsPerSeed(model, site, slot));
    state.counters["switches"] = static_cast<double>(switches.size());
}

// The fair floor computes the engine's distances bit for bit, or its figure means nothing.
bool floorMatchesEngine(const NetworkModel& model, bool buckets)
{
    bench::FairFloor floor(model, buckets);
    routes_detail::RouteGraph graph;
    if (!graph.build(model))
        return false;
    routes_detail::SeedPaths paths(graph);
    for (const auto& [site, slot] : bench::builtSwitches(model)) {
        for (const routes_detail::Seed& seed : routes_detail::seedsOf(model, site, slot)) {
            if (!graph.relay[seed.site])
                continue;
            paths.plainShortest(seed, site);
            const std::vector<float> d = floor.distances(site, seed.site, seed.slot, seed.q);
            for (int s = 1; s <= graph.siteCount; ++s)
                for (int a = 1; a <= kSlotsPerSite; ++a) {
                    const int v = graph.state(s, a);
                    const float mine = v < 0 ? routes_detail::kInfinity : paths.best[v];
                    if (std::bit_cast<std::uint32_t>(d[s * routes_detail::kStatesPerSite + a]) !=
                        std::bit_cast<std::uint32_t>(mine))
                        return false;
                }
        }
    }
    return true;
}

void fairFloor(benchmark::State& state, const NetworkModel& model, bool buckets)
{
    if (!floorMatchesEngine(model, buckets)) {
        state.SkipWithError("the fair floor's distances differ from the engine's");
        return;
    }
    const auto switches = bench::builtSwitches(model);
    long runs = 0, seedRuns = 0;
    bench::FairFloor floor(model, buckets);  // the graph once per map
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor.run(switches));
        runs = floor.runsDone();
        seedRuns = floor.seedRuns();
    }
    state.counters["switches"] = static_cast<double>(switches.size());
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["repeats"] = seedRuns ? 1.0 - static_cast<double>(runs) / seedRuns : 0;
}

void exhaustiveGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const NetworkModel model = bench::gridMap(n, n, QUnits::Whole);
    fullBuild(state, model, RouteEngine::Exhaustive);
}
// Near ties everywhere. The sides of a diamond bring the same few values to the next hub, so
// the search below it is replayed rather than repeated: the cost grows with K, not 2^K.
void diamondChain(benchmark::State& state)
{
    const NetworkModel model = bench::diamondChain(static_cast<int>(state.range(0)));
    fullBuild(state, model, RouteEngine::Fast);
}
BENCHMARK(diamondChain)
    ->Name("FullBuild/diamonds")
    ->DenseRange(8, 32, 8)
    ->Unit(benchmark::kMillisecond);

// Near ties that differ from path to path: little comes back, and the cost still grows with the
// number of paths.
void unevenDiamondChain(benchmark::State& state)
{
    const NetworkModel model = bench::unevenDiamondChain(static_cast<int>(state.range(0)));
    fullBuild(state, model, RouteEngine::Fast);
}
BENCHMARK(unevenDiamondChain)
    ->Name("FullBuild/unevenDiamonds")
    ->DenseRange(8, 14, 3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(exhaustiveGrid)->Name("Exhaustive/grid")->DenseRange(3, 5)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const NamedMap& m : maps()) {
        benchmark::RegisterBenchmark(("FullBuild/" + m.name).c_str(),
                                     [&m](benchmark::State& s) {
                                         fullBuild(s, m.model, RouteEngine::Fast);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ShortestPaths/" + m.name).c_str(),
                                     [&m](benchmark::State& s) { shortestPaths(s, m.model); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FairFloor/" + m.name).c_str(),
                                     [&m](benchmark::State& s) { fairFloor(s, m.model, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FairFloorBuckets/" + m.name).c_str(),
                                     [&m](benchmark::State& s) { fairFloor(s, m.model, true); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
