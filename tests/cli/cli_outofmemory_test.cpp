// Out of memory in every command: the allocation that fails is moved through each command's
// whole run (the failing allocator preloaded, armed from the environment). Every run ends with
// the command's own result or with "not enough memory" and the out-of-memory status, never a
// signal or a hang, and leaves no temporary file and no file half written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "childprocess.h"
#include "cli/exitstatus.h"
#include "model/mapfile.h"
#include "support/mapbuilder.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

constexpr const char* kFixedTime = "1995-07-14 21:05:09";

// A few sites in a ring with two switches each, so that the route search and the worker
// threads have work; one switch names its text in another case than the file's.
void saveRing(const fs::path& folder)
{
    testing::MapBuilder b;
    int first = 0, prev = 0;
    for (int k = 1; k <= 6; ++k) {
        const int s = b.site(SiteKind::SITE, "S" + std::to_string(k));
        b.slot(s, 1, "Q" + std::to_string(k) + "A", std::to_string(310000 + 10 * k + 1));
        b.slot(s, 2, "Q" + std::to_string(k) + "B", std::to_string(310000 + 10 * k + 2))
            .infoFile = k == 2 ? "default.txt" : "";  // found by listing the folder
        if (prev)
            b.link(prev, 1, s, 1, static_cast<float>(k));
        else
            first = s;
        prev = s;
    }
    b.link(prev, 1, first, 1, 1);
    writeBytes(folder / "DEFAULT.TXT", "Hi $t\r\n");
    const WriteResult w = writeMapFile((folder / "net.map").string(), b.model());
    ASSERT_TRUE(w.ok) << w.message;
}

// Every file in the folder (and below it) with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = readBytes(e.path());
    return files;
}

ProgramRun runArmed(const std::vector<std::string>& args, const std::string& fail,
                    const std::string& countFile = {})
{
    std::vector<std::pair<std::string, std::string>> env{{"LD_PRELOAD", KESTREL_FAILING_NEW}};
    if (!fail.empty())
        env.push_back({"KESTREL_FAIL_ALLOCATION", fail});
    if (!countFile.empty())
        env.push_back({"KESTREL_ALLOCATIONS_FILE", countFile});
    // The sanitizer's leak report is not what this measures: the shortage's own unwinding is.
    // Its runtime then comes second, after the allocator preloaded before it.
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"});
    return testing::runProgram(KESTREL_CLI_EXE, args, env);
}

long allocationsOf(const std::vector<std::string>& args, const ScratchDir& io)
{
    const std::string count = io.file("count");
    runArmed(args, {}, count);
    const long n = std::atol(readBytes(count).c_str());
    fs::remove(count);
    return n;
}

TEST(OutOfMemory, EveryCommandEndsWithTheMessageOrItsOwnResult)
{
    ScratchDir dir;
    saveRing(dir.path());
    const std::string map = dir.file("net.map");
    const fs::path deployed = dir.path() / "deployed";
    fs::create_directory(deployed);
    ASSERT_EQ(testing::runProgram(KESTREL_CLI_EXE, {"build", map, "--out", deployed.string(),
                                                    "--time", kFixedTime})
                  .status,
              0);
    struct Row {
        const char* name;
        std::vector<std::string> args;  // MAP stands for the map
        int status;                     // when memory suffices
    };
    const std::vector<Row> rows = {
        {"check", {"check", "MAP"}, kExitOk},
        {"check json", {"check", "MAP", "--format", "json"}, kExitOk},
        {"build", {"build", "MAP", "--time", kFixedTime, "--jobs", "4"}, kExitOk},
        {"build on one thread", {"build", "MAP", "--time", kFixedTime, "--jobs", "1"}, kExitOk},
        {"diff", {"diff", "MAP", deployed.string(), "--time", kFixedTime}, kExitOk},
        {"verify", {"verify", "MAP", "--jobs", "4"}, kExitOk},
        {"routes", {"routes", "MAP", "310011"}, kExitOk},
        {"upgrade", {"upgrade", "MAP", dir.file("again.map")}, kExitOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto with = [&](const std::string& mapName) {
            std::vector<std::string> args = row.args;
            std::replace(args.begin(), args.end(), std::string("MAP"), mapName);
            return args;
        };
        ScratchDir io;
        // Up to the map's reading the run is the same for a missing map; after it, the work.
        const long started = allocationsOf(with(dir.file("none.map")), io);
        const long total = allocationsOf(with(map), io);
        if (total == 0)
            GTEST_SKIP() << "the C++ runtime is linked into the program: no allocator can be "
                            "preloaded";
        ASSERT_GT(total, started + 20);
        const ProgramRun clean = testing::runProgram(KESTREL_CLI_EXE, with(map));
        ASSERT_EQ(clean.status, row.status) << clean.err;
        const std::map<std::string, std::string> after = filesOf(dir.path());
        // What a complete run leaves; a run cut short leaves each file as it was or as this.
        fs::remove(dir.path() / "again.map");
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".CNF")
                writeBytes(e.path(), "old");
        const std::map<std::string, std::string> before = filesOf(dir.path());

        int messages = 0;
        const long step = std::max(1L, (total - started) / 16);
        for (long k = started; k < total; k += step) {
            const ProgramRun run = runArmed(with(map), std::to_string(k));
            const std::string at = std::string(row.name) + " failing allocation " +
                                   std::to_string(k) + " of " + std::to_string(total) + ":\n" +
                                   run.err;
            EXPECT_TRUE(run.status == row.status || run.status == kExitNoMemory) << at;
            EXPECT_EQ(run.err.find("std::bad_alloc"), std::string::npos) << at;
            if (run.status == kExitNoMemory) {
                ++messages;
                EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << at;
            }
            for (const auto& [name, bytes] : filesOf(dir.path())) {
                EXPECT_EQ(name.find(".saving-"), std::string::npos) << at << name;
                const auto was = before.find(name);
                const auto done = after.find(name);
                EXPECT_TRUE((was != before.end() && was->second == bytes) ||
                            (done != after.end() && done->second == bytes))
                    << at << name << " is neither the old file nor the new one";
            }
            // Back to the state before, for the next run.
            for (const auto& [name, bytes] : filesOf(dir.path()))
                if (!before.count(name))
                    fs::remove(dir.path() / name);
            for (const auto& [name, bytes] : before)
                writeBytes(dir.path() / name, bytes);
        }
        EXPECT_GT(messages, 0) << "no run met the shortage: the case tests nothing";
    }
}

}  // namespace
}  // namespace kestrel
