// The call model: route tables of every built switch, every call walked, and the loss of every
// single link and site, on the largest map there is and on a random mesh.

#include <benchmark/benchmark.h>

#include <memory>

#include "compile/callmodel.h"
#include "full_map.h"
#include "mapgen.h"

namespace kestrel {
namespace {

std::shared_ptr<const NetworkModel> fullMap()
{
    static const std::shared_ptr<const NetworkModel> m = testing::fullCapacityMap();
    return m;
}

std::shared_ptr<const NetworkModel> mesh()
{
    static const std::shared_ptr<const NetworkModel> m =
        std::make_shared<NetworkModel>(bench::meshMap(100, 500, bench::QUnits::Whole));
    return m;
}

// What verify does: tables, walks and the failure analysis. Argument: threads (0 = all).
void BM_VerifyWithFailures(benchmark::State& state, std::shared_ptr<const NetworkModel> (*map)())
{
    const int jobs = static_cast<int>(state.range(0));
    std::size_t pairs = 0;
    for (auto _ : state) {
        const CallModel calls(map(), {.jobs = jobs});
        const auto failures = calls.singleFailures(jobs);
        benchmark::DoNotOptimize(failures.data());
        pairs = calls.walks().size();
    }
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK_CAPTURE(BM_VerifyWithFailures, full_map, fullMap)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VerifyWithFailures, mesh, mesh)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The failure analysis alone, on tables computed once: what the weak-spot view redoes.
void BM_SingleFailures(benchmark::State& state)
{
    const CallModel calls(fullMap(), {.jobs = 0});
    const int jobs = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(calls.singleFailures(jobs).data());
}
BENCHMARK(BM_SingleFailures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One failed link, as a click in the weak-spot view: only the pairs using it are walked again.
void BM_OneClickedFailure(benchmark::State& state)
{
    const CallModel calls(fullMap(), {.jobs = 0});
    const Failures failed(*fullMap(), {{ElementKind::Link, 1}});
    for (auto _ : state)
        benchmark::DoNotOptimize(calls.lostUnder(failed).data());
}
BENCHMARK(BM_OneClickedFailure)->Unit(benchmark::kMicrosecond);

// The calls of one switch, as the route view walks them when a switch is chosen.
void BM_RoutesOfOneSwitch(benchmark::State& state)
{
    const CallModel calls(fullMap(), {.jobs = 0});
    const SwitchRef from = calls.switches().front();
    for (auto _ : state)
        for (int t = 1; t <= fullMap()->siteCount; ++t)
            benchmark::DoNotOptimize(calls.walk(from, t, {}).path.data());
}
BENCHMARK(BM_RoutesOfOneSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
