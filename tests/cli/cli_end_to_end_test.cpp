// kestrel-netman-cli end to end: the real program, run as a user would run it, with its exit
// status, standard output and standard error checked.

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/commandtable.h"
#include "compile/buildclock.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "support/argvector.h"
#include "support/scratchdir.h"

extern char** environ;

namespace kestrel {
namespace {

namespace fs = std::filesystem;

fs::path golden(const std::string& c) { return fs::path(KESTREL_TEST_DATA) / "golden" / c; }

using testing::readBytes;
using testing::writeBytes;
using testing::ScratchDir;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Sends `signals` signals to the started program, `interruptAfterMs` apart (none when
// negative), then waits for it and collects what it wrote.
CliRun interruptAndCollect(pid_t pid, const std::string& outPath, const std::string& errPath,
                           int interruptAfterMs, int signal = SIGINT, int signals = 1)
{
    if (interruptAfterMs >= 0) {
        for (int k = 0; k < signals; ++k) {
            ::usleep(static_cast<useconds_t>(interruptAfterMs) * 1000);
            ::kill(pid, signal);
        }
    }
    CliRun r;
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = readBytes(outPath);
    r.err = readBytes(errPath);
    return r;
}

// The program started in the background, its standard output and error going to files.
struct StartedProgram {
    pid_t pid = -1;  // -1: it could not be started
    std::unique_ptr<ScratchDir> io = std::make_unique<ScratchDir>();
    std::string outPath = (io->path() / "out").string();
    std::string errPath = (io->path() / "err").string();
};

// Starts the program with the given arguments and extra environment entries ("NAME=value"; a
// bare "NAME" removes the variable).
StartedProgram startProgram(const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {})
{
    StartedProgram started;
    const std::string& outPath = started.outPath;
    const std::string& errPath = started.errPath;

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const std::string& x : env) {
            const std::string name = x.substr(0, x.find('='));
            if (entry.compare(0, name.size() + 1, name + "=") == 0)
                replaced = true;
        }
        if (!replaced)
            envStore.push_back(entry);
    }
    for (const std::string& x : env)
        if (x.find('=') != std::string::npos)
            envStore.push_back(x);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const testing::ArgVector argv(KESTREL_CLI_EXE, args);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    if (posix_spawn(&pid, KESTREL_CLI_EXE, &fa, nullptr, argv.data(), envp.data()) != 0)
        ADD_FAILURE() << "cannot start " << KESTREL_CLI_EXE;
    else
        started.pid = pid;
    posix_spawn_file_actions_destroy(&fa);
    return started;
}

// Runs the program (see startProgram), interrupting it as interruptAndCollect does.
CliRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  int interruptAfterMs = -1, int signal = SIGINT, int signals = 1)
{
    const StartedProgram p = startProgram(args, env);
    if (p.pid < 0)
        return {};
    return interruptAndCollect(p.pid, p.outPath, p.errPath, interruptAfterMs, signal, signals);
}

TEST(CliUsage, HelpAndUsageErrors)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"check", "--help"},
                                               {"upgrade", "--help"},
                                               {"build", "--help"},
                                               {"routes", "--help"}}) {
        const CliRun r = runProgram(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_NE(r.out.find("Usage: kestrel-netman-cli"), std::string::npos) << args[0];
    }
    const CliRun version = runProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kestrel-netman-cli ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');

    const CliRun build = runProgram({"build", "--help"});
    for (const char* opt : {"--out", "--time", "--engine", "--jobs"})
        EXPECT_NE(build.out.find(opt), std::string::npos) << opt;

    const std::string map = (golden("worked-example") / "network.map").string();
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"check"},
        {"check", map, "extra"},
        {"upgrade", map},
        {"build"},
        {"build", map, "--colour", "red"},
        {"build", map, "--time"},
        {"build", map, "--time", "1995-07-14"},
        {"build", map, "--time", "1995-02-30 10:00:00"},
        {"build", map, "--time", "1995-07-14 24:00:00"},
        {"build", map, "--engine", "quick"},
        {"build", map, "--jobs", "0"},
        {"build", map, "--jobs", "two"},
        {"build", map, "--out", "/nonexistent/folder"},
        {"routes", map},
        {"routes", map, "311001", "--engine", "slow"},
    };
    for (const auto& args : bad) {
        const CliRun r = runProgram(args);
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_TRUE(r.out.empty()) << shown;
        EXPECT_NE(r.err.find("kestrel-netman-cli: "), std::string::npos) << shown;
    }
}

TEST(CliCheck, PrintsLayoutCountsAndOptions)
{
    const CliRun r = runProgram({"check", (golden("mixed-network") / "network.map").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"layout: mapversion130\n", "sites: 11\n", "links: 13\n",
                             "maxQDifference: 6\n", "maxAlternateQ: 0\n", "maxQChangePercent: 0\n",
                             "maxSecondaryRoutes: 2\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(CliCheck, UnreadableMapPrintsTheReadersMessage)
{
    ScratchDir s;
    const fs::path bad = s.path() / "bad.map";
    writeBytes(bad, "mapversion130\r\n 2 \r\n");
    auto m = std::make_unique<NetworkModel>();
    const MapReadResult expected = readMapFile(bad.string(), *m);
    ASSERT_FALSE(expected.ok);
    const CliRun r = runProgram({"check", bad.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, expected.message + "\n");
    EXPECT_TRUE(r.out.empty());

    const CliRun missing = runProgram({"check", (s.path() / "none.map").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.map"), std::string::npos);
}

// A map that cannot be read is the same failure whichever command meets it.
TEST(CliExitStatus, UnreadableMapIsTwoInEveryCommand)
{
    ScratchDir s;
    writeBytes(s.path() / "broken.map", "mapversion130\r\n 2 \r\n");
    const std::string out = (s.path() / "out.map").string();
    for (const char* name : {"broken.map", "none.map"}) {
        const std::string map = (s.path() / name).string();
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"check", map},
                 {"check", map, "--format", "json"},
                 {"upgrade", map, out},
                 {"build", map, "--time", "1995-07-14 21:05:09"},
                 {"routes", map, "311001"},
                 {"verify", map},
                 {"diff", map, s.path().string()},
                 {"atlas", map, (fs::path(KESTREL_TEST_DATA) / "atlas" / "north.map").string()},
                 {"atlas", (fs::path(KESTREL_TEST_DATA) / "atlas" / "north.map").string(), map,
                  "--format", "json"}}) {
            const CliRun r = runProgram(args);
            EXPECT_EQ(r.status, kExitUnreadableMap) << args[0] << " " << name;
            EXPECT_NE(r.err.find(name), std::string::npos) << args[0] << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << args[0];
        }
    }
    EXPECT_FALSE(fs::exists(out));
}

// The table in the code is the one every help text, the manual page and the README show.
TEST(CliExitStatus, HelpManualPageAndReadmeListTheSameStatuses)
{
    const fs::path root = fs::path(KESTREL_TEST_DATA).parent_path().parent_path();
    const std::string manual = readBytes(root / "packaging" / "kestrel-netman-cli.1.in");
    const std::string readme = readBytes(root / "README.md");
    const std::size_t manualTable = manual.find(".SH EXIT STATUS");
    ASSERT_NE(manualTable, std::string::npos);
    const std::size_t readmeTable = readme.find("| exit status |");
    ASSERT_NE(readmeTable, std::string::npos);
    std::vector<std::string> manualRows;
    for (std::size_t at = manual.find(".TP\n.B ", manualTable);
         at != std::string::npos && at < manual.find(".SH", manualTable + 1);
         at = manual.find(".TP\n.B ", at + 1))
        manualRows.push_back(manual.substr(at + 7, manual.find('\n', at + 7) - at - 7));
    std::vector<std::string> readmeRows;
    for (std::size_t at = readme.find("\n| ", readmeTable);
         at != std::string::npos && readme.compare(at + 3, 1, "-") != 0;
         at = readme.find("\n| ", at + 1))
        if (std::isdigit(static_cast<unsigned char>(readme[at + 3])))
            readmeRows.push_back(readme.substr(at + 3, readme.find(' ', at + 3) - at - 3));
        else
            break;

    std::vector<std::string> table;
    for (const ExitStatusRow& row : kExitStatusTable)
        table.push_back(std::to_string(row.status));
    EXPECT_EQ(manualRows, table);
    EXPECT_EQ(readmeRows, table);

    const std::string help = exitStatusHelp();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"check", "--help"}, {"upgrade", "--help"}, {"build", "--help"},
             {"routes", "--help"}, {"verify", "--help"}, {"diff", "--help"},
             {"atlas", "--help"}}) {
        const CliRun r = runProgram(args);
        EXPECT_EQ(r.status, kExitOk) << args[0];
        const std::string& shown = r.out;
        ASSERT_GE(shown.size(), help.size()) << args[0];
        EXPECT_EQ(shown.substr(shown.size() - help.size()), help) << args[0];
    }
    for (const std::string& status : table)
        EXPECT_NE(help.find("\n  " + status + " "), std::string::npos) << status;
}

// A one-site map in the layout "mapversion120", as earlier versions wrote it.
std::string version120Map()
{
    std::string t;
    auto line = [&](const std::string& s) { t += s + "\r\n"; };
    line("mapversion120");
    line(" 1 ");
    line(" 0 ");
    for (int k = 0; k < 4; ++k)
        line(k == 3 ? " 2 " : " 0 ");
    for (int k = 0; k < 5; ++k)
        line(" 0 ");
    for (int k = 0; k < 4; ++k)
        line("");
    for (const char* s : {"OLDSITE", "3100", "", "SOMEWHERE"})
        line(s);
    line(" 150  500 ");
    line(" 0 ");
    line(" 900 ");
    for (const char* s : {"2", "900", "20", "OLD.TXT"})
        line(s);
    for (const char* n : {" 1 ", " 0 ", " 1.5 ", " 0 ", " 0 "})
        line(n);
    for (int k = 0; k < 3; ++k)
        line("");
    for (int j = 1; j <= 8; ++j) {
        for (int f = 0; f < 10; ++f)
            line(j == 1 && f == 0 ? "OLD1" : j == 1 && f == 1 ? "300001" : "");
        for (int f = 0; f < 3; ++f)
            line(" 0 ");
        for (int f = 0; f < 3; ++f)
            line("");
    }
    return t;
}

TEST(CliUpgrade, OldLayoutIsRewrittenInTheCurrentOne)
{
    ScratchDir s;
    const fs::path in = s.path() / "old.map";
    const fs::path out = s.path() / "new.map";
    writeBytes(in, version120Map());
    writeBytes(s.path() / "OLD.TXT", "Old site\r\n");  // the check reports a missing one
    const CliRun before = runProgram({"check", in.string()});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.out.find("layout: mapversion120 (old layout)"), std::string::npos)
        << before.out;

    const CliRun r = runProgram({"upgrade", in.string(), out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    auto m = std::make_unique<NetworkModel>();
    const MapReadResult back = readMapFile(out.string(), *m);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_FALSE(back.oldLayout());
    EXPECT_EQ(m->siteCount, 1);
    EXPECT_EQ(m->sites[1].name, "OLDSITE");
    EXPECT_EQ(m->sites[1].switches[1].address, "300001");
    EXPECT_EQ(m->maxSecondaryRoutes, 2);
    EXPECT_EQ(readBytes(out), mapFileText(*m));

    // A current map comes through unchanged; a failed read leaves the output alone.
    const fs::path same = s.path() / "same.map";
    const fs::path source = golden("mixed-network") / "network.map";
    EXPECT_EQ(runProgram({"upgrade", source.string(), same.string()}).status, 0);
    EXPECT_EQ(readBytes(same), readBytes(source));
    writeBytes(s.path() / "broken.map", "mapversion130\r\n");
    const CliRun bad = runProgram({"upgrade", (s.path() / "broken.map").string(), same.string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(readBytes(same), readBytes(source));
}

// The lines of messages.txt as the program prints them on standard error.
std::string expectedMessages(const std::string& c)
{
    return readBytes(golden(c) / "expected" / "messages.txt");
}

void expectSameFiles(const fs::path& want, const fs::path& got)
{
    std::vector<std::string> a, b;
    for (const auto& e : fs::directory_iterator(want))
        if (e.path().extension() == ".CNF")
            a.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(got))
        if (e.path().extension() == ".CNF")
            b.push_back(e.path().filename().string());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    for (const std::string& f : a)
        EXPECT_EQ(readBytes(want / f), readBytes(got / f)) << f;
}

TEST(CliBuild, GoldenFoldersWithFixedTime)
{
    struct Row {
        const char* folder;
        int status;
        const char* statusLine;
    };
    for (const Row& row : {Row{"worked-example", 0, "Build process complete\n"},
                           Row{"mixed-network", 0, "Build process complete\n"},
                           Row{"unsafe-address", 3, "Build process complete\n"},
                           Row{"abort-third-switch", 1, "Build process aborted\n"}}) {
        SCOPED_TRACE(row.folder);
        ScratchDir out;
        const CliRun r = runProgram({"build", (golden(row.folder) / "network.map").string(), "--out",
                              out.path().string(), "--time", "1995-07-14 21:05:09"});
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, row.statusLine);
        EXPECT_EQ(r.err, expectedMessages(row.folder));
        expectSameFiles(golden(row.folder) / "expected", out.path());
    }
}

TEST(CliBuild, SourceDateEpochFixesTheClockAndTheMapsFolderIsTheDefaultOutput)
{
    ScratchDir s;
    for (const char* f : {"network.map", "ALPHA.TXT"})
        fs::copy_file(golden("worked-example") / f, s.path() / f);
    const CliRun r = runProgram({"build", (s.path() / "network.map").string()},
                         {"SOURCE_DATE_EPOCH=805755909"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(s.path() / "311001.CNF"),
              readBytes(golden("worked-example") / "expected" / "311001.CNF"));

    const CliRun bad = runProgram({"build", (s.path() / "network.map").string()},
                           {"SOURCE_DATE_EPOCH=yesterday"});
    EXPECT_EQ(bad.status, 2);

    // Without either, the clock is the local time: the header carries today's date.
    fs::remove(s.path() / "311001.CNF");
    const CliRun now = runProgram({"build", (s.path() / "network.map").string()}, {"SOURCE_DATE_EPOCH"});
    EXPECT_EQ(now.status, 0) << now.err;
    const std::string text = readBytes(s.path() / "311001.CNF");
    const BuildClock c = localClockNow();
    EXPECT_NE(text.find("*  Generated " + clockDateText(c)), std::string::npos) << text.substr(0, 120);
}

TEST(CliBuild, UnreadableMapIsExitTwo)
{
    ScratchDir s;
    const CliRun r = runProgram({"build", (s.path() / "missing.map").string(), "--time",
                          "1995-07-14 21:05:09"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing.map"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
}

TEST(CliBuild, JobsAndEnginesGiveIdenticalOutput)
{
    const std::string map = (golden("mixed-network") / "network.map").string();
    ScratchDir reference;
    const CliRun ref = runProgram({"build", map, "--out", reference.path().string(), "--time",
                            "1995-07-14 21:05:09", "--engine", "exhaustive", "--jobs", "1"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    for (const char* jobs : {"1", "2", "4", "16"}) {
        for (const char* engine : {"fast", "exhaustive"}) {
            SCOPED_TRACE(std::string("jobs ") + jobs + " engine " + engine);
            ScratchDir out;
            const CliRun r = runProgram({"build", map, "--out=" + out.path().string(),
                                  "--time=1995-07-14 21:05:09", "--engine", engine, "--jobs",
                                  jobs});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, ref.out);
            EXPECT_EQ(r.err, ref.err);
            expectSameFiles(reference.path(), out.path());
        }
    }
}

TEST(CliRoutes, PrintsTheTableOfOneSwitch)
{
    const std::string map = (golden("worked-example") / "network.map").string();
    const std::string want =
        "Routes of ALPHA1 (311001), positions 1 to 2\n"
        "BRAVO\n"
        "  1  BRAVO2  Q 5\n"
        "  2  ALPHA5  Q 15\n"
        "  call delivered: ALPHA1 -> BRAVO2\n"
        "CHARLIE\n"
        "  1  BRAVO2  Q 8\n"
        "  2  ALPHA5  Q 12\n"
        "  call unbuilt: ALPHA1 -> BRAVO2\n"  // only ALPHA1 gets a file in this example
        "DELTA\n"
        "  1  BRAVO2  Q 12\n"
        "  2  ALPHA5  Q 16\n"
        "  call unbuilt: ALPHA1 -> BRAVO2\n";
    for (const char* engine : {"fast", "exhaustive"}) {
        const CliRun r = runProgram({"routes", map, "311001", "--engine", engine});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, want) << engine;
    }
    const CliRun none = runProgram({"routes", map, "999999"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("999999"), std::string::npos);
}

// A complete graph of 12 switches: the exhaustive search of even one switch takes far longer
// than the tests wait before pressing Ctrl+C. A negative Q factor on the first link makes the fast
// search hand over to the exhaustive one as well.
std::string writeDenseMap(const fs::path& folder, float firstQ, int switches = 12,
                          float otherQ = 1)
{
    auto m = std::make_unique<NetworkModel>();
    for (int k = 1; k <= switches; ++k) {
        EXPECT_TRUE(addSite(*m, SiteKind::SITE).ok);
        SwitchSlot& w = m->sites[k].switches[1];
        w.callsign = "K" + std::to_string(k);
        w.digiCall = w.callsign;
        w.address = std::to_string(400000 + k);
    }
    for (int a = 1; a <= switches; ++a)
        for (int b = a + 1; b <= switches; ++b) {
            Link& l = m->links[++m->linkCount];
            l.fromSite = static_cast<std::int16_t>(a);
            l.fromSlot = 1;
            l.toSite = static_cast<std::int16_t>(b);
            l.toSlot = 1;
            l.q = m->linkCount == 1 ? firstQ : otherQ;
        }
    const fs::path map = folder / "dense.map";
    EXPECT_TRUE(writeMapFile(map.string(), *m).ok);
    writeBytes(folder / "DEFAULT.TXT", "Hi\r\n");
    return map.string();
}

// What the folder holds besides the map and its text: after a stop, never a temporary or a
// partial file.
std::vector<std::string> writtenBesideTheMap(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "DEFAULT.TXT" && e.path().filename() != "dense.map")
            names.push_back(e.path().filename().string());
    return names;
}

TEST(CliStop, EverySignalStopsTheBuildAndTheCheckCleanlyWithExit130)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        {
            ScratchDir s;
            const std::string map = writeDenseMap(s.path(), 1);
            // The previous file of the switch being written must survive the stop.
            writeBytes(s.path() / "400001.CNF", "previous");
            const CliRun r = runProgram({"build", map, "--engine", "exhaustive", "--jobs", "2",
                                         "--time", "1995-07-14 21:05:09"},
                                        {}, 500, sig);
            EXPECT_EQ(r.status, 130) << r.err;
            EXPECT_EQ(r.out, "Build process aborted\n");
            EXPECT_NE(r.err.find("Fatal Error: 400001 Build stopped while writing '" +
                                 (s.path() / "400001.CNF").string() + "', the file was not changed"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(writtenBesideTheMap(s.path()), std::vector<std::string>{"400001.CNF"});
            EXPECT_EQ(readBytes(s.path() / "400001.CNF"), "previous");
        }
        {
            ScratchDir s;
            const std::string map = writeDenseMap(s.path(), -1);
            const CliRun r = runProgram({"check", map}, {}, 500, sig);
            EXPECT_EQ(r.status, 130) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "kestrel-netman-cli: check of " + map + " stopped\n");
            EXPECT_TRUE(writtenBesideTheMap(s.path()).empty());
        }
    }
}

// Whether a build holds the folder's lock now (probed without keeping it).
bool folderLocked(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also lets go of it when this probe took it
    return taken;
}

// Two real builds into one folder at once, and a third that will not wait. The first searches
// exhaustively (most of a second) and is held still while it has the folder, so the others
// start while it holds it; the second waits for it, says so, and then writes every file again;
// the third is refused and writes nothing. The time stamps differ and the information text repeats the time, so a file with
// parts from both builds would match neither build's own file.
TEST(CliRace, TwoBuildsIntoOneFolderNeverMixTheirFiles)
{
    ScratchDir s;
    const std::string map = writeDenseMap(s.path(), 1, 9);
    writeBytes(s.path() / "DEFAULT.TXT", "Built $u at $t\r\n");
    const std::string first = "1995-07-14 21:05:09", second = "2001-02-03 04:05:06";
    const auto filesOf = [](const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".CNF")
                files[e.path().filename().string()] = readBytes(e.path());
        return files;
    };
    // Each build's own files, built alone.
    std::map<std::string, std::string> own[2];
    for (int k = 0; k < 2; ++k) {
        ScratchDir alone;
        const CliRun r = runProgram({"build", map, "--out", alone.str(), "--time", k ? second : first});
        ASSERT_EQ(r.status, 0) << r.err;
        own[k] = filesOf(alone.path());
        ASSERT_EQ(own[k].size(), std::size_t{9});
    }
    ASSERT_NE(own[0].begin()->second, own[1].begin()->second);

    const StartedProgram a = startProgram(
        {"build", map, "--engine", "exhaustive", "--jobs", "1", "--time", first});
    ASSERT_GE(a.pid, 0);
    // Taken when the build has read its map and begun: the folder is locked.
    bool held = false;
    for (int tries = 0; tries < 5000 && !held; ++tries) {
        held = folderLocked(s.path());
        if (!held)
            ::usleep(1000);
    }
    ASSERT_TRUE(held) << "the first build never took the folder";
    // Held still while the others come, so they meet a taken folder however fast the machine.
    ::kill(a.pid, SIGSTOP);
    int ws = 0;
    ::waitpid(a.pid, &ws, WUNTRACED);
    const bool firstHolds = WIFSTOPPED(ws) && folderLocked(s.path());

    const CliRun refused = runProgram({"build", map, "--time", second, "--no-wait"});
    const StartedProgram b = startProgram({"build", map, "--time", second});
    // The second says it waits while the first is held.
    bool waiting = false;
    for (int tries = 0; b.pid >= 0 && tries < 10000 && !waiting; ++tries) {
        waiting = readBytes(b.errPath).find("Waiting") != std::string::npos;
        if (!waiting)
            ::usleep(1000);
    }
    ::kill(a.pid, SIGCONT);
    const CliRun ra = WIFSTOPPED(ws) ? interruptAndCollect(a.pid, a.outPath, a.errPath, -1)
                                     : CliRun{WIFEXITED(ws) ? WEXITSTATUS(ws) : -1,
                                              readBytes(a.outPath), readBytes(a.errPath)};
    ASSERT_GE(b.pid, 0);
    const CliRun rb = interruptAndCollect(b.pid, b.outPath, b.errPath, -1);
    ASSERT_TRUE(firstHolds) << "the first build ended before it could be held: the race needs "
                               "a slower map";
    EXPECT_TRUE(waiting);

    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.out, "Build process aborted\n");
    EXPECT_EQ(refused.err, "Fatal Error: another build is writing into '" + s.str() +
                               "'; nothing was written\n");
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(ra.out, "Build process complete\n");
    EXPECT_EQ(ra.err, "");
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(rb.out, "Build process complete\n");
    EXPECT_EQ(rb.err, "Waiting for another build into '" + s.str() + "' to finish\n");
    // The second wrote last, every file whole.
    const std::map<std::string, std::string> after = filesOf(s.path());
    EXPECT_EQ(after.size(), std::size_t{9});
    for (const auto& [name, bytes] : after) {
        EXPECT_TRUE(bytes == own[0].at(name) || bytes == own[1].at(name)) << name << " is mixed";
        EXPECT_EQ(bytes, own[1].at(name)) << name;
    }
    EXPECT_EQ(writtenBesideTheMap(s.path()).size(), after.size()) << "a temporary file is left";
}

// One switch whose search takes seconds: --progress shows the build moving on a pipe while
// that switch is written (the link its search is at), and only with --progress, with the jobs
// that run and, on a map whose
// near ties no Q box can type, that note; Ctrl+C still ends it.
TEST(CliProgress, ShownInsideALongSwitchOnAPipeOnlyWhenAsked)
{
    struct Row {
        const char* name;
        float firstQ, otherQ;
        bool nearTies;
    };
    for (const Row& row : {Row{"Q typed", 1, 1, false},
                           Row{"link 1 a hair above the others", 1.5e-7f, 0, true}})
        for (const bool asked : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (asked ? ", --progress" : ", no --progress"));
            ScratchDir s;
            const std::string map = writeDenseMap(s.path(), row.firstQ, 12, row.otherQ);
            std::vector<std::string> args = {"build", map, "--engine", "exhaustive", "--jobs",
                                             "1", "--time", "1995-07-14 21:05:09"};
            if (asked)
                args.push_back("--progress");
            const CliRun r = runProgram(args, {}, 2600);
            EXPECT_EQ(r.status, 130) << r.err;
            // Inside the switch, how far its route search has come.
            const bool shown = r.err.find("switch 1 of 12 (routes from link ") != std::string::npos;
            EXPECT_EQ(shown, asked) << r.err;
            EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no terminal control on a pipe";
            if (!asked)
                continue;
            EXPECT_NE(r.err.find(" s, 1 job"), std::string::npos) << "the jobs that run";
            const bool noted = r.err.find("; the map has near ties no Q box can type (link 1), "
                                          "which can make the route search very long "
                                          "(check: near-tie-q)\n") != std::string::npos;
            EXPECT_EQ(noted, row.nearTies) << r.err;
        }
}

// Runs the program with its standard error on a terminal (a pseudo-terminal, TERM=xterm),
// interrupted after `interruptAfterMs`: what it wrote there, and its exit status.
std::pair<std::string, int> onATerminal(const std::vector<std::string>& args, int interruptAfterMs)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {{}, -1};
    }
    const std::string slave = ::ptsname(master);
    const testing::ArgVector argv(KESTREL_CLI_EXE, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int tty = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        ::dup2(tty, 2);
        ::setenv("TERM", "xterm", 1);
        ::execv(KESTREL_CLI_EXE, argv.data());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string seen;
    const auto interruptAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(interruptAfterMs);
    bool interrupted = false;
    int ws = 0;
    for (;;) {
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        if (::waitpid(pid, &ws, WNOHANG) == pid)
            break;
        if (!interrupted && std::chrono::steady_clock::now() >= interruptAt) {
            ::kill(pid, SIGINT);
            interrupted = true;
        }
        ::usleep(5000);
    }
    ::close(master);
    return {seen, WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws)};
}

// A chain of `diamonds` diamonds of single-switch sites (a hub, two sides, the next hub), the Q
// of each of a diamond's links given by `q(d, k)` (k: hub-upper, upper-next, hub-lower,
// lower-next), written into `folder` as `name` with the default text.
std::string writeDiamondChain(const fs::path& folder, const std::string& name, int diamonds,
                              const std::function<float(int d, int k)>& q)
{
    auto m = std::make_unique<NetworkModel>();
    const auto site = [&] {
        EXPECT_TRUE(addSite(*m, SiteKind::SITE).ok);
        SwitchSlot& w = m->sites[m->siteCount].switches[1];
        w.callsign = "K" + std::to_string(m->siteCount);
        w.digiCall = w.callsign;
        w.address = std::to_string(500000 + m->siteCount);
        return m->siteCount;
    };
    const auto link = [&](int a, int b, float value) {
        Link& l = m->links[++m->linkCount];
        l.fromSite = static_cast<std::int16_t>(a);
        l.fromSlot = 1;
        l.toSite = static_cast<std::int16_t>(b);
        l.toSlot = 1;
        l.q = value;
    };
    int hub = site();
    for (int d = 0; d < diamonds; ++d) {
        const int upper = site(), lower = site(), next = site();
        link(hub, upper, q(d, 0));
        link(upper, next, q(d, 1));
        link(hub, lower, q(d, 2));
        link(lower, next, q(d, 3));
        hub = next;
    }
    const fs::path map = folder / name;
    EXPECT_TRUE(writeMapFile(map.string(), *m).ok);
    writeBytes(folder / "DEFAULT.TXT", "Hi\r\n");
    return map.string();
}

// Sides that differ by less than the tolerance, by another amount at every diamond: every path
// along the chain is a near tie with lists of its own, so each switch's route search goes on for
// longer than any test waits however fast the engine and the machine are (sides that differ by
// one amount everywhere finish within seconds).
std::string writeEndlessMap(const fs::path& folder)
{
    return writeDiamondChain(folder, "endless.map", 33, [](int d, int k) {
        return k == 3 ? 0.001f + static_cast<float>(1 << (d % 12)) * 1e-8f : 0.001f;
    });
}

// check and verify keep a progress line up to date on a terminal as build does: the switches
// done of all, the seconds and the jobs; Ctrl+C ends them.
TEST(CliProgress, CheckAndVerifyShowTheSwitchesDoneOnATerminal)
{
    ScratchDir s;
    const std::string map = writeEndlessMap(s.path());
    for (const char* command : {"check", "verify"}) {
        SCOPED_TRACE(command);
        const auto [seen, status] = onATerminal({command, map, "--jobs", "2"}, 2500);
        EXPECT_EQ(status, 130) << seen;
        EXPECT_NE(seen.find("\r\x1b[K0 of 100 switches done, "), std::string::npos) << seen;
        EXPECT_NE(seen.find(" s, 2 jobs"), std::string::npos) << seen;
    }
}

// Runs a build of `map` on every processor with the address space limited to `limitBytes`
// (as `ulimit -v` does), interrupting it after `interruptAfterMs`.
CliRun buildUnderMemoryLimit(const std::string& map, rlim_t limitBytes, int interruptAfterMs)
{
    ScratchDir io;
    const std::string outPath = (io.path() / "out").string();
    const std::string errPath = (io.path() / "err").string();
    CliRun r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{limitBytes, limitBytes};
        // Each malloc arena reserves 64 MB of address space up front: a few arenas keep the
        // limit about memory in use rather than about reservations.
        ::setenv("MALLOC_ARENA_MAX", "2", 1);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::setrlimit(RLIMIT_AS, &limit) != 0 || out < 0 || err < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            ::_exit(99);
        ::execl(KESTREL_CLI_EXE, KESTREL_CLI_EXE, "build", map.c_str(), "--time",
                "1995-07-14 21:05:09", static_cast<char*>(nullptr));
        ::_exit(98);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << KESTREL_CLI_EXE;
        return r;
    }
    return interruptAndCollect(pid, outPath, errPath, interruptAfterMs);
}

// On the endless chain of near ties memory must stay flat while the search runs, at any number
// of jobs.
TEST(CliStop, ANearTieChainBuildsInBoundedMemoryAndStopsCleanly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address space limit";
#endif
#endif
    ScratchDir s;
    const std::string map = writeEndlessMap(s.path());

    const CliRun r = buildUnderMemoryLimit(map, rlim_t{512} << 20, 2500);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.out, "Build process aborted\n");
    EXPECT_NE(r.err.find("Build stopped"), std::string::npos) << r.err;
    // Files finished before the stop stay, complete; nothing half-written or temporary.
    for (const std::string& name : writtenBesideTheMap(s.path())) {
        EXPECT_NE(name[0], '.') << name;
        if (name != "endless.map") {
            EXPECT_TRUE(readBytes(s.path() / name).ends_with("QUIT\r\n")) << name;
        }
    }
}

TEST(CliStop, ASecondSignalEndsTheBuildAtOnceAndLeavesNoTemporaryFile)
{
    ScratchDir s;
    const std::string map = writeDenseMap(s.path(), 1);
    // Either the first signal has stopped the build (exit 130) or the second ended it at once;
    // no temporary file is left either way.
    const CliRun r = runProgram({"build", map, "--engine", "exhaustive", "--jobs", "1", "--time",
                                 "1995-07-14 21:05:09"},
                                {}, 300, SIGTERM, 2);
    EXPECT_TRUE(r.status == 130 || r.status == 128 + SIGTERM) << r.status << r.err;
    EXPECT_TRUE(writtenBesideTheMap(s.path()).empty());
}

TEST(CliClock, ParsesOnlyRealDatesAndTimes)
{
    const auto c = parseClockText("2024-02-29 23:59:58");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(*c, (BuildClock{2024, 2, 29, 23, 59, 58}));
    for (const char* bad : {"2023-02-29 10:00:00", "2024-13-01 10:00:00", "2024-00-10 10:00:00",
                            "2024-01-01 10:60:00", "2024-01-01  10:00:0", "2024/01/01 10:00:00",
                            "", "2024-01-01T10:00:00"})
        EXPECT_FALSE(parseClockText(bad).has_value()) << bad;
    EXPECT_EQ(clockFromEpochText("805755909"), (BuildClock{1995, 7, 14, 21, 5, 9}));
    EXPECT_EQ(clockFromEpochText("0"), (BuildClock{1970, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(clockFromEpochText("-5").has_value());
    EXPECT_FALSE(clockFromEpochText("12x").has_value());
}

}  // namespace
}  // namespace kestrel
