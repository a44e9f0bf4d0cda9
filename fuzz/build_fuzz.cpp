// Any bytes as a map (map text, or a recipe: fuzzed_map.h), built into a scratch folder with
// the fast route search: no crash, the build ends with one of its outcomes, it writes nothing
// but .CNF files, only into the output folder, and the network check foresaw how it ended (an
// abort, the switches skipped). A map whose route search would run long is stopped by a work
// bound here (the program itself never bounds a build: the user stops it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "compile/driver.h"
#include "compile/mapcheck.h"
#include "fuzzed_map.h"
#include "model/mapfile.h"
#include "model/network.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "build: %s\n", why.c_str());
    std::abort();
}

// Stops the build once the route search has polled this many times (a few million steps).
constexpr int kPollBound = 400;

struct BoundedHost : kestrel::BuildHost {
    int polls = 0;
    bool stopRequested() override { return ++polls > kPollBound; }
};

struct Scratch {
    fs::path root;
    fs::path in;
    fs::path out;
    int inputEntries = 0;

    static int countEntries(const fs::path& folder)
    {
        int n = 0;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it)
            ++n;
        return n;
    }

    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "kestrel-build-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fail("no scratch folder");
        root = pattern;
        in = root / "in";
        out = root / "out";
        fs::create_directory(in);
        fs::create_directory(out);
        fs::create_directory(in / "INFO");
        // The information texts the seed maps name; other names are missing and end the build.
        for (const char* name : {"DEFAULT.TXT", "ALPHA.TXT", "HUB.TXT", "INFO.TXT", "HILLTOP.TXT",
                                 "INFO/VALLEY.TXT"})
            std::ofstream(in / name, std::ios::binary)
                << "$c at $a ($n)\r\nBuilt $d $t\r\n$$ and $x\r\n";
        inputEntries = countEntries(in);
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    static Scratch scratch;
    NetworkModel* const model = &fuzz::runModel();
    if (!fuzz::fuzzedNetwork(data, size, *model))
        return 0;

    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch.out, ec))
        fs::remove_all(e.path(), ec);

    BuildSettings settings;
    settings.inputFolder = scratch.in.string();
    settings.outputFolder = scratch.out.string();
    settings.engine = RouteEngine::Fast;
    settings.jobs = 1;
    BoundedHost host;
    const BuildSummary s = buildConfigurations(*model, settings, host);

    if (s.filesWritten + s.switchesSkipped > s.switchesVisited)
        fail("more files and skips than switches visited");
    if (s.outcome == BuildOutcome::Complete &&
        s.filesWritten + s.switchesSkipped != s.switchesVisited)
        fail("a complete build left a switch without a file");
    if (s.outcome != BuildOutcome::Complete && s.message.empty())
        fail("an ended build gave no reason");
    int files = 0;
    for (const auto& e : fs::directory_iterator(scratch.out)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.size() < 5 || name.substr(name.size() - 4) != ".CNF")
            fail("the build wrote '" + name + "'");
        ++files;
    }
    // Two switches with the same address share one file; an aborted build keeps its partial one.
    if (files > s.filesWritten + (s.outcome == BuildOutcome::Complete ? 0 : 1))
        fail("more files than the build reports");
    int besideInOut = 0;
    for (const auto& e : fs::directory_iterator(scratch.root))
        besideInOut += e.path() != scratch.in && e.path() != scratch.out;
    if (besideInOut != 0 || Scratch::countEntries(scratch.in) != scratch.inputEntries)
        fail("the build wrote outside its output folder");

    // The network check must foresee what the build did.
    if (s.outcome == BuildOutcome::Stopped)
        return 0;
    BoundedHost checkHost;
    const CheckReport report = checkNetwork(*model, settings.inputFolder, &checkHost);
    if (report.stopped)
        return 0;
    int infoMissing = 0;
    int unusable = 0;
    int cnfFailed = 0;
    for (const CheckFinding& f : report.findings) {
        infoMissing += f.code == "info-file-missing";
        unusable += f.code == "unusable-address" || f.code == "skipped-for-control-character";
        cnfFailed += f.code == "cnf-write-failed";
        // The message may carry map text with control characters; the report's forms escape them.
        if (f.site < 0 || f.site > model->siteCount || f.slot < 0 || f.slot > kSlotsPerSite ||
            f.code.empty() || f.message.empty())
            fail("a finding out of shape: " + f.code + " " + f.message);
    }
    if (s.outcome == BuildOutcome::Aborted && infoMissing + cnfFailed == 0)
        fail("the build aborted (" + s.message + ") but the check saw nothing to stop it");
    if (s.outcome == BuildOutcome::Complete && infoMissing != 0)
        fail("the check reports a missing information text the build did not miss");
    if (s.outcome == BuildOutcome::Complete ? unusable != s.switchesSkipped
                                            : unusable < s.switchesSkipped)
        fail("the check and the build disagree on the switches skipped");
    if (Scratch::countEntries(scratch.in) != scratch.inputEntries)
        fail("the check wrote into the map's folder");
    return 0;
}
