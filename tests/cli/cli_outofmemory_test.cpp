// Out of memory in every command: the allocation that fails is moved through each command's
// whole run (the failing allocator preloaded, armed from the environment), on the main thread
// or on whichever thread makes it; and threads that cannot be started. Every run ends with
// the command's own result or with "not enough memory" and the out-of-memory status, never a
// signal or a hang (the harness kills a run that takes too long, and fails it), and leaves no
// temporary file and no file half written.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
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

// `addressSpace` bytes at most when not 0.
ProgramRun runArmed(const std::string& exe, const std::vector<std::string>& args, Env env,
                    rlim_t addressSpace = 0)
{
    env.push_back({"LD_PRELOAD", KESTREL_FAILING_NEW});
    // The sanitizer's leak report is not what this measures: the shortage's own unwinding is.
    // Its runtime then comes second, after the allocator preloaded before it. A signal is
    // left to end the program as it would without the sanitizer.
    env.push_back(
        {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0:handle_segv=0:handle_abort=0"});
    return testing::runProgram(exe, args, env, std::chrono::seconds(60), addressSpace);
}

// How many allocations a run makes (of its main thread, or with `anyThread` of all): a number
// for each process, the program's and, for the picture export, its painter's, which counts on
// from the program's count at the fork. Empty when the program has the C++ runtime linked in.
std::vector<long> allocationCounts(const std::string& exe, const std::vector<std::string>& args,
                                   bool anyThread, const ScratchDir& io)
{
    const std::string count = io.file("count");
    Env env{{"KESTREL_ALLOCATIONS_FILE", count}};
    if (anyThread)
        env.push_back({"KESTREL_FAIL_ANY_THREAD", "1"});
    runArmed(exe, args, env);
    std::vector<long> counts;
    std::istringstream lines(readBytes(count));
    for (long each = 0; lines >> each;)
        if (each > 0)
            counts.push_back(each);
    fs::remove(count);
    std::sort(counts.begin(), counts.end());
    return counts;
}

// The whole run's: the largest process's.
long allocationsOf(const std::string& exe, const std::vector<std::string>& args, bool anyThread,
                   const ScratchDir& io)
{
    const std::vector<long> counts = allocationCounts(exe, args, anyThread, io);
    return counts.empty() ? 0 : counts.back();
}

struct Row {
    const char* name;
    std::vector<std::string> args;  // MAP stands for the map, DIR for its folder
    int status;                     // when memory suffices
    const char* exe = KESTREL_CLI_EXE;
    // The toolkit's painter waits for helper threads of its own: one that cannot be started
    // ends the run as out of memory does, where the command's own threads are only fewer.
    bool toolkitThreads = false;
    // Added to every run's environment.
    Env env = {};
};

// A PDF stamps its creation date: the same bytes in every run only at a fixed time.
const Env kFixedDate = {{"SOURCE_DATE_EPOCH", "805755909"}};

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
        const ProgramRun clean = testing::runProgram(row.exe, argsOf(row, map()), row.env);
        ASSERT_EQ(clean.status, row.status) << clean.err;
        after_ = filesOf(dir_.path());
        // What a complete run leaves; a run cut short leaves each file as it was or as this.
        for (const char* made : {"again.map", "net.svg", "net.png", "net.pdf"})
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
        checkFiles(at);
    }

    // Every file in the folder is as it was before the run or, with `doneAllowed`, as the
    // complete run leaves it, and no temporary file is left. Then puts the folder back as it
    // was before.
    void checkFiles(const std::string& at, bool doneAllowed = true)
    {
        for (const auto& [name, bytes] : filesOf(dir_.path())) {
            EXPECT_EQ(name.find(".saving-"), std::string::npos) << at << name;
            const auto was = before_.find(name);
            const auto done = after_.find(name);
            EXPECT_TRUE((was != before_.end() && was->second == bytes) ||
                        (doneAllowed && done != after_.end() && done->second == bytes))
                << at << name << " is neither the old file nor the new one";
        }
        for (const auto& [name, bytes] : filesOf(dir_.path()))
            if (!before_.count(name))
                fs::remove(dir_.path() / name);
        for (const auto& [name, bytes] : before_)
            writeBytes(dir_.path() / name, bytes);
    }

    // Allocation k failing, for a spread of k over the row's run after its map is read (the
    // export's: over its whole run, the toolkit's start included). False when the program
    // has the C++ runtime linked in, so that no allocator can be preloaded.
    bool sweep(const Row& row, bool anyThread, long points)
    {
        ScratchDir io;
        const long started =
            row.toolkitThreads
                ? 0
                : allocationsOf(row.exe, argsOf(row, dir_.file("none.map")), anyThread, io);
        const long total = allocationsOf(row.exe, argsOf(row, map()), anyThread, io);
        if (total == 0) {
            std::cout << row.name << ": the C++ runtime is linked in, no allocator preloaded\n";
            return false;
        }
        EXPECT_GT(total, started + 20);
        begin(row);
        messages_ = 0;
        const long step = std::max(1L, (total - started) / points);
        for (long k = started; k < total; k += step) {
            Env env = row.env;
            env.push_back({"KESTREL_FAIL_ALLOCATION", std::to_string(k)});
            if (anyThread)
                env.push_back({"KESTREL_FAIL_ANY_THREAD", "1"});
            const ProgramRun run = runArmed(row.exe, argsOf(row, map()), env);
            check(row, run,
                  std::string(row.name) + " failing allocation " + std::to_string(k) + " of " +
                      std::to_string(total) + (anyThread ? " of any thread" : "") + ":\n" +
                      run.err);
        }
        EXPECT_GT(messages_, 0) << "no run met the shortage: the case tests nothing";
        return true;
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
    int swept = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        swept += s.sweep(row, false, 16);
    }
    if (swept == 0)
        GTEST_SKIP() << "the C++ runtime is linked into the program: no allocator can be preloaded";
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
    rows.push_back({"export pdf",
                    {"--export", "DIR/net.pdf", "MAP"},
                    kExitOk,
                    KESTREL_GUI_EXE,
                    true,
                    kFixedDate});
    rows.push_back({"export png",
                    {"--export", "DIR/net.png", "MAP", "--scale", "4"},
                    kExitOk,
                    KESTREL_GUI_EXE,
                    true});
#endif
    return rows;
}

// A shortage met by a worker's thread, or by the thread that starts the others, is handed to
// the command's own thread: the command ends as it does for a shortage anywhere else. The
// export's painter, a process of its own, ends at a shortage on any of the toolkit's threads,
// and the program reports it.
TEST(OutOfMemory, AShortageOnAnyThreadEndsTheCommandTheSameWay)
{
    Shortages s;
    int swept = 0;
    for (const Row& row : threadedRows(s, true)) {
        SCOPED_TRACE(row.name);
        swept += s.sweep(row, true, 24);
    }
    if (swept == 0)
        GTEST_SKIP() << "the C++ runtime is linked into the program: no allocator can be preloaded";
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
            Env env = row.env;
            env.push_back({"KESTREL_FAIL_THREAD_START", std::to_string(allowed)});
            const ProgramRun run = runArmed(row.exe, s.argsOf(row, s.map()), env);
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

#ifdef KESTREL_GUI_EXE
// The export's painter ending by a signal at one of its allocations (a library that used the
// memory it was refused without looking, or gave up on it): the message names the signal, and
// only under a memory limit, and only for the signals such a failure gives, is it out of
// memory. The picture there before is kept either way, and no temporary file is left.
TEST(OutOfMemory, APainterEndedByASignalIsNamedAndTakenForAShortageOnlyUnderALimit)
{
    Shortages s;
    const Row row{"export pdf", {"--export", "DIR/net.pdf", "MAP"}, kExitOk, KESTREL_GUI_EXE, true};
    ScratchDir io;
    const std::vector<long> counts = allocationCounts(row.exe, s.argsOf(row, s.map()), false, io);
    if (counts.empty())
        GTEST_SKIP() << "the C++ runtime is linked into the program: no allocator can be preloaded";
    ASSERT_EQ(counts.size(), 2u) << "the program and its painter";
    // Well inside the painter's run, past all the program makes.
    const long k = (counts[0] + counts[1]) / 2;
    s.begin(row);
    struct Case {
        int signal;
        bool limited;
        int status;
        const char* says;
    } cases[] = {
        {SIGSEGV, false, kExitFailed,
         "kestrel-netman: the painter ended by signal 11 (Segmentation fault); nothing was "
         "written\n"},
        {SIGTERM, false, kExitFailed, "the painter ended by signal 15 (Terminated)"},
        {SIGSEGV, true, kExitNoMemory,
         "kestrel-netman: not enough memory: the painter ended by signal 11 (Segmentation "
         "fault) under a memory limit\n"},
        {SIGABRT, true, kExitNoMemory, "not enough memory: the painter ended by signal 6 (Abort"},
        {SIGTERM, true, kExitFailed, "the painter ended by signal 15 (Terminated)"},
    };
    for (const Case& c : cases) {
        const std::string at =
            "signal " + std::to_string(c.signal) + (c.limited ? " under a limit" : "") + ":\n";
#ifdef KESTREL_SANITIZED
        if (c.limited)
            continue;  // the sanitizers' shadow memory does not fit a limit
#endif
        const ProgramRun run = runArmed(row.exe, s.argsOf(row, s.map()),
                                        {{"KESTREL_FAIL_ALLOCATION", std::to_string(k)},
                                         {"KESTREL_RAISE_SIGNAL", std::to_string(c.signal)}},
                                        c.limited ? rlim_t(1) << 30 : 0);
        EXPECT_EQ(run.status, c.status) << at << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << at << run.err;
        EXPECT_EQ(run.out, "") << at;
        s.checkFiles(at + run.err, false);
    }
}
#endif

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
        std::vector<rlim_t> limits = {64, 86, 100, 115, 128, 143, 160, 192, 256};
        // The toolkit's start and the painter's fonts meet a shortage in a narrow band above
        // where the program can be loaded at all: closer steps there.
        if (row.toolkitThreads)
            limits.insert(limits.begin() + 1, {76, 78, 79, 80, 81, 82, 83, 84});
        for (const rlim_t mib : limits) {
            const ProgramRun run = testing::runProgram(row.exe, s.argsOf(row, s.map()), row.env,
                                                       std::chrono::seconds(60), mib << 20);
            // Below what the dynamic loader needs to map the desktop program's libraries, the
            // program never starts.
            if (run.status == 127 &&
                run.err.find("error while loading shared libraries") != std::string::npos) {
                std::cout << " " << mib << " MiB not loaded";
                continue;
            }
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
