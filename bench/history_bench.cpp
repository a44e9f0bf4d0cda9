// What one edit costs the undo history on the full-capacity map (100 sites, 500 links): the
// bytes the new step adds to the history (what it shares with the step before is not counted
// again) and the time of the edit with its step, for a site move, a dialog's Save and a site
// delete. Each edit is taken back between iterations, outside the timing.

#include <benchmark/benchmark.h>

#include <memory>

#include "mapgen.h"
#include "model/document.h"

namespace {

using namespace kestrel;
using bench::meshMap;
using bench::QUnits;

std::unique_ptr<Document> fullMap()
{
    auto doc = std::make_unique<Document>();
    const auto model = std::make_unique<NetworkModel>(meshMap(kMaxSites, kMaxLinks, QUnits::Whole));
    doc->adoptModel(*model);
    return doc;
}

template <class Edit>
void measure(benchmark::State& state, Edit edit)
{
    const auto doc = fullMap();
    std::size_t bytes = 0;
    for (auto _ : state) {
        edit(*doc);
        state.PauseTiming();
        bytes = stateBytes(doc->history().current(), doc->history().undoState());
        doc->undo();
        state.ResumeTiming();
    }
    state.counters["history_bytes_per_step"] = static_cast<double>(bytes);
    state.counters["sites"] = doc->model.siteCount;
    state.counters["links"] = doc->model.linkCount;
}

void BM_MoveOneSite(benchmark::State& state)
{
    measure(state, [](Document& d) { d.moveSite(50, d.model.sites[50].x + 150, 2000); });
}

void BM_DialogSave(benchmark::State& state)
{
    measure(state, [](Document& d) {
        Site edited = d.model.sites[50];
        edited.location = "Saved from the dialog";
        d.commitSite(50, edited, "Edit site");
    });
}

void BM_DeleteOneSite(benchmark::State& state)
{
    measure(state, [](Document& d) { d.deleteSite(50); });
}

}  // namespace

BENCHMARK(BM_MoveOneSite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DialogSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteOneSite)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
