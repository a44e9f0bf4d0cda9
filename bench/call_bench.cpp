// The call model: route tables of every built switch, every call walked, and the loss of every
// single link and site (counted, and listed as reports list them), on the largest map there
// is, on a random mesh and on chains.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "compile/callmodel.h"
#include "compile/driver.h"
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

// n single-switch sites in a row: the sparse shape whose paths are longest (100 is the limit).
std::shared_ptr<const NetworkModel> chainOf(int n)
{
    auto m = std::make_shared<NetworkModel>();
    for (int i = 1; i <= n; ++i) {
        addSite(*m, SiteKind::SITE, 150.0f + 140 * (i % 10), 500.0f + 900 * (i / 10));
        Site& s = m->sites[i];
        s.name = "S" + std::to_string(i);
        SwitchSlot& w = s.switches[1];
        w.address = std::to_string(100000 + i);
        w.callsign = "K" + std::to_string(i);
        w.digiCall = w.callsign;
        w.infoFile = "INFO.TXT";
    }
    for (int i = 1; i < n; ++i) {
        Link& l = m->links[i];
        l.fromSite = static_cast<std::int16_t>(i);
        l.fromSlot = 1;
        l.toSite = static_cast<std::int16_t>(i + 1);
        l.toSlot = 1;
        l.q = 1;
    }
    m->linkCount = n - 1;
    return m;
}

std::shared_ptr<const NetworkModel> mapOfSize(int n)
{
    if (n == 0)
        return fullMap();
    static std::map<int, std::shared_ptr<const NetworkModel>> chains;
    auto& m = chains[n];
    if (!m)
        m = chainOf(n);
    return m;
}

// The folder the maps' information text is read from and the builds write into.
const std::string& folder()
{
    static const std::string path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            std::abort();
        std::ofstream(templ + "/INFO.TXT") << "Switch $c\r\n";
        return templ;
    }();
    return path;
}

// Against each other: the build of a map as the command line runs it, the failure analysis on
// tables already made, and the whole of verify (tables from the trial files, walks, failures).
// Arguments: 0 for the full map, else a chain of that many sites; then the threads (0 = one
// per processor).
void BM_Build(benchmark::State& state)
{
    const auto m = mapOfSize(static_cast<int>(state.range(0)));
    BuildSettings s;
    s.inputFolder = folder();
    s.outputFolder = folder();
    s.jobs = static_cast<int>(state.range(1));
    s.modelFixed = true;
    s.loopWorks = true;
    BuildHost quiet;
    for (auto _ : state)
        if (buildConfigurations(*m, s, quiet).outcome != BuildOutcome::Complete)
            state.SkipWithError("the build failed");
}
BENCHMARK(BM_Build)
    ->ArgsProduct({{0, 25, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FailureAnalysis(benchmark::State& state)
{
    const CallModel calls(mapOfSize(static_cast<int>(state.range(0))),
                          {.jobs = 0, .inputFolder = folder()});
    const int jobs = static_cast<int>(state.range(1));
    std::size_t lost = 0;
    for (auto _ : state) {
        const auto failures = calls.singleFailures(jobs);
        lost = 0;
        for (const FailureImpact& f : failures)
            lost += f.lost.size();
    }
    state.counters["pairs"] = static_cast<double>(calls.walks().size());
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_FailureAnalysis)
    ->ArgsProduct({{0, 25, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a report adds to the failure analysis: the first three lost calls of each failure, as
// the text report shows them, or every one (--all, JSON), made from the counted failures.
// Arguments: the map as above; 0 for the first three, 1 for all.
void BM_LostLists(benchmark::State& state)
{
    const CallModel calls(mapOfSize(static_cast<int>(state.range(0))),
                          {.jobs = 0, .inputFolder = folder()});
    const auto failures = calls.singleFailures(0);
    const bool all = state.range(1) != 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = 0;
        for (const FailureImpact& f : failures)
            listed += (all ? f.lost.list() : f.lost.first(3)).size();
    }
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_LostLists)
    ->ArgsProduct({{0, 25, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WholeVerify(benchmark::State& state)
{
    const auto m = mapOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const CallModel calls(m, {.jobs = 0, .inputFolder = folder()});
        benchmark::DoNotOptimize(calls.singleFailures(0).data());
    }
}
BENCHMARK(BM_WholeVerify)->Arg(0)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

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
