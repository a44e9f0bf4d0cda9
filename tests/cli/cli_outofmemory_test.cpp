// Out of memory in every command: the allocation that fails is moved through each command's
// whole run (the failing allocator preloaded, armed from the environment), on the main thread
// or on whichever thread makes it; and threads that cannot be started. Every run ends with
// the command's own result or with "not enough memory" and the out-of-memory status, never a
// signal or a hang (the harness kills a run that takes too long, and fails it), and leaves no
// temporary file and no file half written.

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
    testing::MapBuilder b = testing::switchRing(6);
    b[2].switches[2].infoFile = "default.txt";  // found by listing the folder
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

using Env = std::vector<std::pair<std::string, std::string>>;

ProgramRun runArmed(const std::string& exe, const std::vector<std::string>& args, Env env)
{
    env.push_back({"LD_PRELOAD", KESTREL_FAILING_NEW});
    // The sanitizer's leak report is not what this measures: the shortage's own unwinding is.
    // Its runtime then comes second, after the allocator preloaded before it.
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"});
    return testing::runProgram(exe, args, env);
}

// How many allocations a run makes (of its main thread, or with `anyThread` of all).
long allocationsOf(const std::string& exe, const std::vector<std::string>& args, bool anyThread,
                   const ScratchDir& io)
{
    const std::string count = io.file("count");
    Env env{{"KESTREL_ALLOCATIONS_FILE", count}};
    if (anyThread)
        env.push_back({"KESTREL_FAIL_ANY_THREAD", "1"});
    runArmed(exe, args, env);
    const long n = std::atol(readBytes(count).c_str());
    fs::remove(count);
    return n;
}

struct Row {
    const char* name;
    std::vector<std::string> args;  // MAP stands for the map, DIR for its folder
    int status;                     // when memory suffices
    const char* exe = KESTREL_CLI_EXE;
    // The toolkit's painter waits for helper threads of its own: one that cannot be started
    // ends the run as out of memory does, where the command's own threads are only fewer.
    bool toolkitThreads = false;
};

// A folder with the ring's map, DEFAULT.TXT and the files deployed from it; each row is run
// in it time after time, and what every run leaves is held to what the row's complete run
// leaves and what was there before.
class Shortages {
public:
    Shortages()
    {
        saveRing(dir_.path());
        fs::create_directory(dir_.path() / "deployed");
        EXPECT_EQ(testing::runProgram(KESTREL_CLI_EXE,
                                      {"build", map(), "--out", deployed(), "--time", kFixedTime})
                      .status,
                  0);
    }
    std::string map() const { return dir_.file("net.map"); }
    std::string deployed() const { return dir_.file("deployed"); }

    std::vector<std::string> argsOf(const Row& row, const std::string& mapName) const
    {
        std::vector<std::string> args = row.args;
        for (std::string& a : args) {
            if (a == "MAP")
                a = mapName;
            else if (a.starts_with("DIR/"))
                a = dir_.file(a.substr(4));
        }
        return args;
    }

    // Runs the row once with memory enough and makes the folder the one every run starts in:
    // the files a row writes are there, each with other bytes.
    void begin(const Row& row)
    {
        const ProgramRun clean = testing::runProgram(row.exe, argsOf(row, map()));
        ASSERT_EQ(clean.status, row.status) << clean.err;
        after_ = filesOf(dir_.path());
        // What a complete run leaves; a run cut short leaves each file as it was or as this.
        for (const char* made : {"again.map", "net.svg", "net.png"})
            fs::remove(dir_.path() / made);
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().extension() == ".CNF")
                writeBytes(e.path(), "old");
        before_ = filesOf(dir_.path());
    }

    // Holds a run to the rules; `own` is whether it may end with the row's own status.
    // Then puts the folder back as it was before.
    void check(const Row& row, const ProgramRun& run, const std::string& at, bool own = true)
    {
        if (own)
            EXPECT_TRUE(run.status == row.status || run.status == kExitNoMemory) << at;
        else
            EXPECT_EQ(run.status, kExitNoMemory) << at;
        EXPECT_EQ(run.err.find("std::bad_alloc"), std::string::npos) << at;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << at;
        if (run.status == kExitNoMemory) {
            ++messages_;
            EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << at;
        }
        for (const auto& [name, bytes] : filesOf(dir_.path())) {
            EXPECT_EQ(name.find(".saving-"), std::string::npos) << at << name;
            const auto was = before_.find(name);
            const auto done = after_.find(name);
            EXPECT_TRUE((was != before_.end() && was->second == bytes) ||
                        (done != after_.end() && done->second == bytes))
                << at << name << " is neither the old file nor the new one";
        }
        for (const auto& [name, bytes] : filesOf(dir_.path()))
            if (!before_.count(name))
                fs::remove(dir_.path() / name);
        for (const auto& [name, bytes] : before_)
            writeBytes(dir_.path() / name, bytes);
    }

    // Allocation k failing, for a spread of k over the row's run after its map is read.
    void sweep(const Row& row, bool anyThread, long points)
    {
        ScratchDir io;
        const long started =
            allocationsOf(row.exe, argsOf(row, dir_.file("none.map")), anyThread, io);
        const long total = allocationsOf(row.exe, argsOf(row, map()), anyThread, io);
        if (total == 0)
            GTEST_SKIP() << "the C++ runtime is linked into the program: no allocator can be "
                            "preloaded";
        ASSERT_GT(total, started + 20);
        begin(row);
        messages_ = 0;
        const long step = std::max(1L, (total - started) / points);
        for (long k = started; k < total; k += step) {
            Env env{{"KESTREL_FAIL_ALLOCATION", std::to_string(k)}};
            if (anyThread)
                env.push_back({"KESTREL_FAIL_ANY_THREAD", "1"});
            const ProgramRun run = runArmed(row.exe, argsOf(row, map()), env);
            check(row, run,
                  std::string(row.name) + " failing allocation " + std::to_string(k) + " of " +
                      std::to_string(total) + (anyThread ? " of any thread" : "") + ":\n" +
                      run.err);
        }
        EXPECT_GT(messages_, 0) << "no run met the shortage: the case tests nothing";
    }

    ScratchDir dir_;
    std::map<std::string, std::string> before_, after_;
    int messages_ = 0;
};

TEST(OutOfMemory, EveryCommandEndsWithTheMessageOrItsOwnResult)
{
    Shortages s;
    const std::vector<Row> rows = {
        {"check", {"check", "MAP"}, kExitOk},
        {"check json", {"check", "MAP", "--format", "json"}, kExitOk},
        {"build", {"build", "MAP", "--time", kFixedTime, "--jobs", "4"}, kExitOk},
        {"build on one thread", {"build", "MAP", "--time", kFixedTime, "--jobs", "1"}, kExitOk},
        {"diff", {"diff", "MAP", s.deployed(), "--time", kFixedTime}, kExitOk},
        {"verify", {"verify", "MAP", "--jobs", "4"}, kExitOk},
        {"routes", {"routes", "MAP", "310011"}, kExitOk},
        {"upgrade", {"upgrade", "MAP", "DIR/again.map"}, kExitOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s.sweep(row, false, 16);
    }
}

// The commands that start threads, and with `exports` the headless picture export.
std::vector<Row> threadedRows(const Shortages& s, bool exports)
{
    std::vector<Row> rows = {
        {"build", {"build", "MAP", "--time", kFixedTime, "--jobs", "4"}, kExitOk},
        {"check", {"check", "MAP"}, kExitOk},
        {"verify", {"verify", "MAP", "--jobs", "4"}, kExitOk},
        {"diff", {"diff", "MAP", s.deployed(), "--time", kFixedTime}, kExitOk},
    };
    if (!exports)
        return rows;
#ifdef KESTREL_GUI_EXE
    rows.push_back(
        {"export svg", {"--export", "DIR/net.svg", "MAP"}, kExitOk, KESTREL_GUI_EXE, true});
    rows.push_back({"export png",
                    {"--export", "DIR/net.png", "MAP", "--scale", "4"},
                    kExitOk,
                    KESTREL_GUI_EXE,
                    true});
#endif
    return rows;
}

// A shortage met by a worker's thread, or by the thread that starts the others, is handed to
// the command's own thread: the command ends as it does for a shortage anywhere else. (Not the
// export: a shortage on one of the toolkit's own helper threads ends the program there, out of
// reach of anything the export can catch.)
TEST(OutOfMemory, AShortageOnAnyThreadEndsTheCommandTheSameWay)
{
    Shortages s;
    for (const Row& row : threadedRows(s, false)) {
        SCOPED_TRACE(row.name);
        s.sweep(row, true, 24);
    }
}

// Threads that cannot be started (a process limit, or no memory for their stacks): the
// command does its work on fewer, or on its own thread alone, with the same result. The
// picture export, whose painter cannot do without the helpers it asks for, ends as out of
// memory instead of waiting for them for ever.
TEST(OutOfMemory, ThreadsThatCannotStartLeaveTheResultAsItIs)
{
    Shortages s;
    int exportsEndedShort = 0;
    for (const Row& row : threadedRows(s, true)) {
        SCOPED_TRACE(row.name);
        s.begin(row);
        for (const int allowed : {0, 1, 2, 3}) {
            const ProgramRun run =
                runArmed(row.exe, s.argsOf(row, s.map()),
                         {{"KESTREL_FAIL_THREAD_START", std::to_string(allowed)}});
            const std::string at = std::string(row.name) + " with " + std::to_string(allowed) +
                                   " threads started:\n" + run.err;
            if (run.status == row.status) {
                EXPECT_EQ(filesOf(s.dir_.path()), s.after_) << at;
            } else {
                EXPECT_TRUE(row.toolkitThreads) << at;
                exportsEndedShort += run.status == kExitNoMemory;
            }
            s.check(row, run, at);
        }
    }
#ifdef KESTREL_GUI_EXE
    EXPECT_GT(exportsEndedShort, 0) << "the painter asked for no helper: the case tests nothing";
#endif
}

// Real limits on the address space (`ulimit -v`), a spread of them from where the program can
// barely start to where it has room: threads that get no stack, allocations that fail on any
// thread, at any point. Every command and the export ends with its own result or the
// out-of-memory message and status, never a signal or a hang, and leaves nothing behind.
TEST(OutOfMemory, UnderAddressSpaceLimitsEveryCommandEndsWithItsResultOrTheMessage)
{
#ifdef KESTREL_SANITIZED
    // Their shadow memory is reserved as terabytes of address space at start: a sanitized
    // program cannot start under any of these limits. The packager's build runs this.
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address space limit";
#else
    Shortages s;
    std::vector<Row> rows = threadedRows(s, true);
    rows.push_back({"routes", {"routes", "MAP", "310011"}, kExitOk});
    rows.push_back({"upgrade", {"upgrade", "MAP", "DIR/again.map"}, kExitOk});
    rows.push_back({"build on every processor", {"build", "MAP", "--time", kFixedTime}, kExitOk});
    int ownResults = 0, shortages = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s.begin(row);
        std::cout << row.name << ":";
        for (const rlim_t mib : {64, 86, 100, 115, 128, 143, 160, 192, 256}) {
            const ProgramRun run = testing::runProgram(row.exe, s.argsOf(row, s.map()), {},
                                                       std::chrono::seconds(60), mib << 20);
            std::cout << " " << mib << " MiB " << run.status;
            s.check(row, run,
                    std::string(row.name) + " under " + std::to_string(mib) + " MiB:\n" + run.err);
            ownResults += run.status == row.status;
            shortages += run.status == kExitNoMemory;
        }
        std::cout << "\n";
    }
    EXPECT_GT(ownResults, 0) << "no limit left room for the work";
    EXPECT_GT(shortages, 0) << "no limit was short: the case tests nothing";
#endif
}

}  // namespace
}  // namespace kestrel
