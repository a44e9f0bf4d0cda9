// Route computation for a whole build: every switch the build writes, one thread.
//
//   Exhaustive/grid:N      the reference search on N x N grids (its cost grows exponentially)
//   FullBuild/<map>        the default engine, computeRoutes for every built switch
//   FullBuild/diamonds:K   the default engine on a chain of K near-tie diamonds
//   ShortestPaths/<map>    one shortest-path pass per seed of every built switch: the floor
//                          any engine that looks at each seed's shortest paths pays

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compile/routes.h"
#include "compile/routes_detail.h"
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

void exhaustiveGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const NetworkModel model = bench::gridMap(n, n, QUnits::Whole);
    fullBuild(state, model, RouteEngine::Exhaustive);
}
// Near ties everywhere: the cost the engine cannot avoid grows with the number of paths.
void diamondChain(benchmark::State& state)
{
    const NetworkModel model = bench::diamondChain(static_cast<int>(state.range(0)));
    fullBuild(state, model, RouteEngine::Fast);
}
BENCHMARK(diamondChain)->Name("FullBuild/diamonds")->DenseRange(8, 16, 4)->Unit(benchmark::kMillisecond);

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
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
