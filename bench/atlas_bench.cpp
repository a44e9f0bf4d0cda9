// The atlas check on twenty neighbouring maps at the format's limit (100 sites each, 2,000 in
// all, 500 links each), in a ring: from the models in memory, and from the files as the
// command line reads them.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "compile/atlas.h"
#include "model/mapfile.h"
#include "support/atlasmaps.h"

namespace kestrel {
namespace {

constexpr int kRegions = 20;

const testing::NeighbouringMaps& ring()
{
    // 98 real sites and two interfaces per map; 490 links inside, up to ten across.
    static const testing::NeighbouringMaps maps = testing::neighbouringMaps(
        {.regions = kRegions, .ring = true, .sitesPerRegion = 98, .linksPerRegion = 490,
         .maxBorderLinks = 5},
        20);
    return maps;
}

// The ring written as files once, in a fresh folder under $TMPDIR, removed at the end.
struct RingFiles {
    std::filesystem::path dir;
    std::vector<std::string> files;
    RingFiles()
    {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kestrel-atlas-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            return;
        dir = templ;
        const testing::NeighbouringMaps& maps = ring();
        for (std::size_t n = 0; n < maps.models.size(); ++n) {
            files.push_back((dir / maps.files[n]).string());
            if (!writeMapFile(files.back(), *maps.models[n]).ok)
                files.clear();
        }
    }
    ~RingFiles()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

const std::vector<std::string>& ringFiles()
{
    static const RingFiles ring;
    return ring.files;
}

void counters(benchmark::State& state, const AtlasReport& r)
{
    state.counters["sites"] = 0;
    for (const auto& m : ring().models)
        state.counters["sites"] += m->siteCount;
    state.counters["slots"] = r.slotsChecked;
    state.counters["findings"] = static_cast<double>(r.findings.size());
}

void BM_AtlasInMemory(benchmark::State& state)
{
    const std::vector<AtlasMap> maps = ring().atlas();
    AtlasReport r;
    for (auto _ : state) {
        r = checkAtlas(maps);
        benchmark::DoNotOptimize(r.findings.data());
    }
    counters(state, r);
}
BENCHMARK(BM_AtlasInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// What `kestrel-netman-cli atlas` does between reading its arguments and printing.
void BM_AtlasFromFiles(benchmark::State& state)
{
    const std::vector<std::string>& files = ringFiles();
    if (files.size() != static_cast<std::size_t>(kRegions)) {
        state.SkipWithError("cannot write the maps");
        return;
    }
    AtlasReport r;
    for (auto _ : state) {
        std::vector<std::unique_ptr<NetworkModel>> models;
        std::vector<AtlasMap> maps;
        for (const std::string& f : files) {
            models.push_back(std::make_unique<NetworkModel>());
            if (!readMapFile(f, *models.back()).ok) {
                state.SkipWithError("cannot read a map");
                return;
            }
            maps.push_back({f, models.back().get()});
        }
        r = checkAtlas(maps);
        benchmark::DoNotOptimize(r.findings.data());
    }
    counters(state, r);
}
BENCHMARK(BM_AtlasFromFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
