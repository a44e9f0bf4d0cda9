// The build driver: visiting order, what the host is told, the abort and stop paths, and that
// worker threads never change a byte of the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "compile/driver.h"
#include "cnf_testmaps.h"
#include "support/affinity.h"

namespace kestrel {
namespace {

using testing::crlfLines;
using testing::MapBuilder;
using testing::readBytes;
using testing::RecordingHost;
using testing::rowOfFour;
using testing::ScratchDir;
using testing::writeBytes;

BuildSettings settingsFor(const ScratchDir& dir, int jobs = 1,
                          RouteEngine engine = RouteEngine::Exhaustive)
{
    BuildSettings s;
    s.inputFolder = dir.str();
    s.outputFolder = dir.str();
    s.clock = [] { return testing::workedExampleClock(); };
    s.engine = engine;
    s.jobs = jobs;
    return s;
}

std::vector<std::string> cnfFilesIn(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".CNF")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Everything in the folder that is neither a .CNF file nor an information text: a build must
// leave nothing of its own behind (no staging folder, no temporary file), however it ends.
std::vector<std::string> leftoversIn(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() != ".CNF" && e.path().extension() != ".TXT")
            names.push_back(e.path().filename().string());
    return names;
}

bool complete(const std::string& bytes)
{
    return bytes.size() >= 6 && bytes.compare(bytes.size() - 6, 6, "QUIT\r\n") == 0;
}

// Sites in every role the visiting order cares about.
std::unique_ptr<NetworkModel> visitingMap()
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "A");
    b.slot(a, 3, "A3", "A3");
    b.slot(a, 1, "A1", "A1");
    b.slot(a, 2, "A2", "A2").flag = 1;  // do not build this switch
    const int u = b.site(SiteKind::USER, "U");
    b[u].switches[6].callsign = "UCALL";
    const int off = b.site(SiteKind::SITE, "OFF");
    b.slot(off, 1, "OFF1", "OFF1");
    b[off].noBuild = 1;
    const int c = b.site(SiteKind::SITE, "C");
    b.slot(c, 8, "C8", "C8");
    b[c].switches[4].callsign = "NOADDRESS";  // no address: not a switch
    const int t = b.site(SiteKind::TNC, "T");
    b.slot(t, 1, "T1", "T1");
    b.slot(t, 3, "T1", "T1").flag = 1;  // the TNC's copy
    b.link(a, 1, c, 8, 1);
    b.link(c, 8, t, 1, 1);
    b.link(u, 1, a, 3, 1);
    for (int s = 1; s <= b.model().siteCount; ++s)
        b[s].defaultInfoFile = "INFO.TXT";
    return b.take();
}

TEST(BuildDriver, VisitsSitesAndSlotsInOrderAndTellsTheHost)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
    auto m = visitingMap();
    RecordingHost host;
    const BuildSummary s = buildConfigurations(*m, settingsFor(dir), host);
    EXPECT_EQ(s.outcome, BuildOutcome::Complete);
    EXPECT_EQ(s.filesWritten, 4);
    const std::vector<std::string> want = {
        "started",
        "frame:1",
        "progress:1/4", "status: Building .CNF file for A1", "events",
        "progress:2/4", "status: Building .CNF file for A3", "events",
        "frame:0",
        "frame:4",
        "progress:3/4", "status: Building .CNF file for C8", "events",
        "frame:0",
        "frame:5",
        "progress:4/4", "status: Building .CNF file for T1", "events",
        "frame:0",
        "frame:0",
        "status:Build process complete",
        "ended",
    };
    EXPECT_EQ(host.events, want);
    EXPECT_EQ(cnfFilesIn(dir),
              (std::vector<std::string>{"A1.CNF", "A3.CNF", "C8.CNF", "T1.CNF"}));
    for (const std::string& f : cnfFilesIn(dir))
        EXPECT_TRUE(complete(readBytes(dir.path() / f))) << f;
}

// The predicates others rely on (the check, the call model) say exactly what the build does.
TEST(BuildDriver, BuiltSwitchPredicateMatchesTheFilesTheBuildWrites)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
    auto m = visitingMap();
    m->sites[4].switches[2].address = "../C2";  // visited, then skipped
    m->sites[4].switches[2].callsign = "C2";
    RecordingHost host;
    const BuildSummary s = buildConfigurations(*m, settingsFor(dir), host);
    ASSERT_EQ(s.outcome, BuildOutcome::Complete);

    std::vector<std::string> built;
    int visited = 0;
    for (int i = 1; i <= m->siteCount; ++i)
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            visited += buildVisits(*m, i, j) ? 1 : 0;
            if (switchIsBuilt(*m, i, j))
                built.push_back(cnfFileName(m->sites[i].switches[j].address));
            EXPECT_TRUE(!switchIsBuilt(*m, i, j) || buildVisits(*m, i, j)) << i << "," << j;
        }
    std::sort(built.begin(), built.end());
    EXPECT_EQ(built, cnfFilesIn(dir));
    EXPECT_EQ(visited, s.switchesVisited);
    EXPECT_EQ(static_cast<int>(buildVisitingOrder(*m).size()), s.switchesVisited);
    EXPECT_EQ(s.switchesSkipped, 1);
}

TEST(BuildDriver, MapWithoutSitesCompletesAndWritesNothing)
{
    ScratchDir dir;
    NetworkModel* m = new NetworkModel;
    std::unique_ptr<NetworkModel> owner(m);
    RecordingHost host;
    const BuildSummary s = buildConfigurations(*m, settingsFor(dir), host);
    EXPECT_EQ(s.outcome, BuildOutcome::Complete);
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"started", "frame:0", "status:Build process complete",
                                        "ended"}));
    EXPECT_TRUE(cnfFilesIn(dir).empty());
}

TEST(BuildDriver, MissingInformationTextOnTheThirdSwitchAbortsTheBuild)
{
    // With workers the fourth file is ready before the third fails; it must not appear.
    for (int jobs : {1, 3, 0}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        auto m = rowOfFour("THIRD.TXT");
        RecordingHost host;
        const BuildSummary s = buildConfigurations(*m, settingsFor(dir, jobs), host);
        EXPECT_EQ(s.outcome, BuildOutcome::Aborted);
        EXPECT_EQ(s.filesWritten, 2);
        EXPECT_EQ(s.failedFile, "THIRD.TXT");
        EXPECT_EQ(cnfFilesIn(dir),
                  (std::vector<std::string>{"100001.CNF", "100002.CNF", "100003.CNF"}));
        EXPECT_TRUE(complete(readBytes(dir.path() / "100001.CNF")));
        EXPECT_TRUE(complete(readBytes(dir.path() / "100002.CNF")));
        const auto third = crlfLines(readBytes(dir.path() / "100003.CNF"));
        ASSERT_FALSE(third.empty());
        EXPECT_EQ(third.back(), "Text");
        ASSERT_GE(host.events.size(), 4u);
        const std::vector<std::string> tail(host.events.end() - 4, host.events.end());
        EXPECT_EQ(tail, (std::vector<std::string>{
                            "frame:0", "status:Build process aborted",
                            "message:Fatal Error: 100003 File not found 'THIRD.TXT'", "ended"}));
        EXPECT_EQ(host.status, kBuildAborted);
        EXPECT_EQ(leftoversIn(dir), std::vector<std::string>{});
    }
}

int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Rebuilding into a folder that holds the files of an earlier build: each file is replaced
// whole by a rename (a hard link to the old file keeps the old bytes), an abort leaves the
// files after it as they were, and the build keeps no file open afterwards.
TEST(BuildDriver, RebuildReplacesTheEarlierFilesUpToWhereItEnds)
{
    const std::vector<std::string> names = {"100001.CNF", "100002.CNF", "100003.CNF",
                                            "100004.CNF"};
    struct Row {
        const char* thirdInfo;
        std::vector<bool> replaced;  // by position in `names`
    };
    const Row rows[] = {{"INFO.TXT", {true, true, true, true}},
                        {"THIRD.TXT", {true, true, true, false}}};
    for (const Row& row : rows)
        for (int jobs : {1, 3, 0}) {
            SCOPED_TRACE(std::string(row.thirdInfo) + ", jobs " + std::to_string(jobs));
            ScratchDir dir;
            writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
            for (const std::string& n : names)
                writeBytes(dir.path() / n, "old " + n + "\r\n");
            std::filesystem::create_hard_link(dir.path() / names[1], dir.path() / "KEEP.TXT");
            auto m = rowOfFour(row.thirdInfo);
            const int before = openDescriptors();
            RecordingHost host;
            buildConfigurations(*m, settingsFor(dir, jobs), host);
            EXPECT_EQ(openDescriptors(), before);
            for (std::size_t k = 0; k < names.size(); ++k) {
                const std::string bytes = readBytes(dir.path() / names[k]);
                if (row.replaced[k])
                    EXPECT_EQ(bytes.rfind("*  NODEWARD", 0), 0u) << names[k];
                else
                    EXPECT_EQ(bytes, "old " + names[k] + "\r\n");
            }
            EXPECT_EQ(readBytes(dir.path() / "KEEP.TXT"), "old 100002.CNF\r\n");
            EXPECT_EQ(leftoversIn(dir), std::vector<std::string>{});
        }
}

TEST(BuildDriver, UnsafeAddressIsSkippedAndTheBuildGoesOn)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
    auto m = rowOfFour("INFO.TXT");
    m->sites[2].switches[1].address = "../100002";
    RecordingHost host;
    const BuildSummary s = buildConfigurations(*m, settingsFor(dir, 2), host);
    EXPECT_EQ(s.outcome, BuildOutcome::Complete);
    EXPECT_EQ(s.filesWritten, 3);
    EXPECT_EQ(s.switchesSkipped, 1);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{
                  "Error: ../100002 address can not be used as a file name, switch skipped"});
    EXPECT_EQ(cnfFilesIn(dir),
              (std::vector<std::string>{"100001.CNF", "100003.CNF", "100004.CNF"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "100002.CNF"));
}

TEST(BuildDriver, ATargetThatIsNoFileSkipsOnlyThatSwitch)
{
    // With workers the later files are ready before this one comes up: the switch is still
    // skipped with its own message, and nothing else changes.
    for (int jobs : {1, 3, 0}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        std::filesystem::create_directory(dir.path() / "100002.CNF");
        auto m = rowOfFour("INFO.TXT");
        RecordingHost host;
        const BuildSummary s = buildConfigurations(*m, settingsFor(dir, jobs), host);
        EXPECT_EQ(s.outcome, BuildOutcome::Complete);
        EXPECT_EQ(s.filesWritten, 3);
        EXPECT_EQ(s.switchesSkipped, 1);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "100003.CNF"));
        EXPECT_NE(std::find(host.messages.begin(), host.messages.end(),
                            "Error: 100002 the file '" + dir.file("100002.CNF") +
                                "' is a folder, switch skipped"),
                  host.messages.end());
        EXPECT_EQ(host.status, kBuildComplete);
        EXPECT_EQ(leftoversIn(dir), std::vector<std::string>{});
    }
}

TEST(BuildDriver, RepeatedAddressLeavesTheLaterSwitchsFileWhateverTheJobs)
{
    std::string want;
    for (int jobs : {1, 2, 0}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        auto m = rowOfFour("INFO.TXT");
        // The second and the fourth switch share an address; their files differ by callsign.
        m->sites[4].switches[1].address = m->sites[2].switches[1].address;
        m->sites[2].switches[1].callsign = "EARLIER";
        m->sites[4].switches[1].callsign = "LATER";
        RecordingHost host;
        const BuildSummary s = buildConfigurations(*m, settingsFor(dir, jobs), host);
        EXPECT_EQ(s.outcome, BuildOutcome::Complete);
        const std::string bytes = readBytes(dir.path() / "100002.CNF");
        EXPECT_NE(bytes.find("LATER"), std::string::npos);
        EXPECT_EQ(bytes.find("EARLIER"), std::string::npos);
        if (want.empty())
            want = bytes;
        EXPECT_EQ(bytes, want);
        EXPECT_EQ(leftoversIn(dir), std::vector<std::string>{});
    }
}

// Stops once a given file is complete on disk, so the stop falls between two switches.
class StopAfterFileHost : public RecordingHost {
public:
    explicit StopAfterFileHost(std::filesystem::path p) : file_(std::move(p)) {}
    bool stopRequested() override
    {
        std::error_code ec;
        return std::filesystem::is_regular_file(file_, ec) && complete(readBytes(file_));
    }

private:
    std::filesystem::path file_;
};

TEST(BuildDriver, StopBetweenSwitchesEndsLikeAnAbort)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
    auto m = rowOfFour("INFO.TXT");
    StopAfterFileHost host(dir.path() / "100001.CNF");
    const BuildSummary s = buildConfigurations(*m, settingsFor(dir), host);
    EXPECT_EQ(s.outcome, BuildOutcome::Stopped);
    EXPECT_EQ(host.status, kBuildAborted);
    EXPECT_EQ(cnfFilesIn(dir), std::vector<std::string>{"100001.CNF"});
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), "Fatal Error: 100002 Build stopped before '" +
                                        dir.file("100002.CNF") + "' was written");
}

// A complete graph: the exhaustive search of one switch visits far more paths than the search
// asks the host about, so a stop request lands in the middle of it.
std::unique_ptr<NetworkModel> completeGraph(int sites)
{
    MapBuilder b;
    for (int k = 1; k <= sites; ++k) {
        const int s = b.site(SiteKind::SITE, "K" + std::to_string(k));
        b.slot(s, 1, "K" + std::to_string(k), "2000" + std::to_string(10 + k));
        b[s].defaultInfoFile = "INFO.TXT";
    }
    for (int x = 1; x <= sites; ++x)
        for (int y = x + 1; y <= sites; ++y)
            b.link(x, 1, y, 1, static_cast<float>(1 + (x * 7 + y * 3) % 5));
    return b.take();
}

// Asks to stop once the file of the first switch is about to be written, from its poll
// `firstPoll` on (1: the first).
class StopInSearchHost : public RecordingHost {
public:
    explicit StopInSearchHost(int firstPoll = 1) : firstPoll_(firstPoll) {}
    bool armed = false;
    int polls = 0;
    void processEvents() override
    {
        RecordingHost::processEvents();
        armed = true;
    }
    bool stopRequested() override
    {
        if (armed)
            ++polls;
        return armed && polls >= firstPoll_;
    }

private:
    int firstPoll_;
};

TEST(BuildDriver, StopDuringTheRouteSearchNamesTheFileBeingWritten)
{
    struct Row {
        int jobs;
        bool loopWorks;  // then the loop's thread takes the second poll inside a search of its own
        int firstPoll;
    };
    for (const Row row : {Row{1, false, 1}, Row{1, false, 2}, Row{4, false, 1}, Row{4, true, 1},
                          Row{4, true, 2}}) {
        SCOPED_TRACE("jobs " + std::to_string(row.jobs) + (row.loopWorks ? ", loop works" : "") +
                     ", stop from poll " + std::to_string(row.firstPoll));
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        auto m = completeGraph(10);
        StopInSearchHost host(row.firstPoll);
        BuildSettings settings = settingsFor(dir, row.jobs, RouteEngine::Exhaustive);
        settings.modelFixed = row.loopWorks;
        settings.loopWorks = row.loopWorks;
        const BuildSummary s = buildConfigurations(*m, settings, host);
        EXPECT_EQ(s.outcome, BuildOutcome::Stopped);
        EXPECT_EQ(host.status, kBuildAborted);
        EXPECT_GE(host.polls, 1);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages.back(), "Fatal Error: 200011 Build stopped while writing '" +
                                            dir.file("200011.CNF") + "', the file was not changed");
        // Nothing half-written is put in place, and no temporary file is left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// The route search's progress reaches the host on the build's own thread, for the switch the
// build is at, whichever thread searches: inline, or ahead on a worker (held up at its first
// report until the build has passed that report on, so the build waits for it), with the
// loop's thread working ahead too or not.
TEST(BuildDriver, SearchProgressReachesTheHostOnTheBuildsThreadForTheSwitchItIsAt)
{
    struct ProgressHost : RecordingHost {
        std::thread::id buildThread = std::this_thread::get_id();
        int switchAt = 0;
        std::vector<std::pair<int, SearchProgress>> told;
        std::atomic<int> toldCount{0};
        bool offThread = false;
        void progress(int n, int total) override
        {
            RecordingHost::progress(n, total);
            switchAt = n;
        }
        void searchProgress(const SearchProgress& now) override
        {
            offThread = offThread || std::this_thread::get_id() != buildThread;
            told.emplace_back(switchAt, now);
            ++toldCount;
        }
    };
    struct Row {
        int jobs;
        bool loopWorks;
    };
    for (const Row row : {Row{1, false}, Row{4, false}, Row{4, true}}) {
        SCOPED_TRACE("jobs " + std::to_string(row.jobs) + (row.loopWorks ? ", loop works" : ""));
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        constexpr int kSites = 6;
        auto m = completeGraph(kSites);
        ProgressHost host;
        std::atomic<bool> heldOnce{false};
        setAheadProgressHook([&](const SearchProgress&) {
            // The loop's own thread, working ahead, is never held: it is the one that passes on.
            if (std::this_thread::get_id() == host.buildThread || heldOnce.exchange(true))
                return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (host.toldCount.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        BuildSettings settings = settingsFor(dir, row.jobs, RouteEngine::Fast);
        settings.modelFixed = row.loopWorks;
        settings.loopWorks = row.loopWorks;
        const BuildSummary s = buildConfigurations(*m, settings, host);
        setAheadProgressHook({});
        EXPECT_EQ(s.outcome, BuildOutcome::Complete);
        if (!row.loopWorks) {
            EXPECT_EQ(heldOnce.load(), row.jobs > 1) << "the switches were written ahead";
        }
        ASSERT_FALSE(host.told.empty());
        EXPECT_FALSE(host.offThread);
        std::vector<int> lastSeed(kSites + 1, 0);
        for (const auto& [at, now] : host.told) {
            ASSERT_TRUE(at >= 1 && at <= kSites);
            EXPECT_EQ(now.seeds, kSites - 1) << "every switch of the graph has a link to each other";
            EXPECT_GE(now.seed, std::max(1, lastSeed[at])) << "switch " << at;
            lastSeed[at] = now.seed;
        }
        if (row.jobs == 1) {
            for (int at = 1; at <= kSites; ++at)
                EXPECT_EQ(lastSeed[at], kSites - 1) << "inline, every seed of switch " << at;
        }
    }
}

// Holds the loop up at its first switch, so that the workers finish (and may put in place)
// every other file first; then stops when the loop comes to site `stopAt` (0: never).
class LateLoopHost : public RecordingHost {
public:
    explicit LateLoopHost(int stopAt) : stopAt_(stopAt) {}
    void frameSite(int site) override
    {
        RecordingHost::frameSite(site);
        armed_ = armed_ || (stopAt_ > 0 && site == stopAt_);
    }
    void processEvents() override
    {
        RecordingHost::processEvents();
        if (!waited_) {
            waited_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    bool stopRequested() override { return armed_; }

private:
    int stopAt_;
    bool armed_ = false;
    bool waited_ = false;
};

std::map<std::string, std::string> folderBytes(const ScratchDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files[e.path().filename().string()] =
            e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string()
                           : readBytes(e.path());
    return files;
}

// Where nothing can change the model, workers put files in place before the loop comes to
// them. However the build ends, the folder and what the host is told must be those of a build
// on one thread: files of switches the build did not come to are put back (the older file, or
// none), and two symbolic links that make two names one file skip both switches alike.
TEST(BuildDriver, FilesPlacedAheadOfTheLoopAreThoseOfABuildOnOneThread)
{
    struct Row {
        const char* what;
        const char* thirdInfo;
        int stopAt;
        bool earlierFiles;
        bool link;  // 100001.CNF and 100003.CNF are symbolic links to one file
    };
    const Row rows[] = {
        {"complete, fresh folder", "INFO.TXT", 0, false, false},
        {"complete, rebuild", "INFO.TXT", 0, true, false},
        {"stopped at the third, fresh folder", "INFO.TXT", 3, false, false},
        {"stopped at the second, rebuild", "INFO.TXT", 2, true, false},
        {"aborted at the third, fresh folder", "THIRD.TXT", 0, false, false},
        {"aborted at the third, rebuild", "THIRD.TXT", 0, true, false},
        {"complete, rebuild through a link", "INFO.TXT", 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::map<std::string, std::string> want;
        std::vector<std::string> wantEvents;
        for (int jobs : {1, 0, -1}) {  // -1: all processors, the loop's thread among them
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            ScratchDir dir;
            writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
            if (row.earlierFiles)
                for (int k = 1; k <= 4; ++k)
                    if (!(row.link && (k == 1 || k == 3)))
                        writeBytes(dir.path() / ("10000" + std::to_string(k) + ".CNF"),
                                   "old " + std::to_string(k) + "\r\n");
            auto m = rowOfFour(row.thirdInfo);
            if (row.link) {
                writeBytes(dir.path() / "deployed.cnf", "old\r\n");
                std::filesystem::create_symlink("deployed.cnf", dir.path() / "100001.CNF");
                std::filesystem::create_symlink("deployed.cnf", dir.path() / "100003.CNF");
                // The first file is the last one ready, so that the third one, which goes
                // through the link to the same file, would be put in place before it.
                writeBytes(dir.path() / "INFO.TXT", std::string(1 << 20, 'x') + "\r\n");
                writeBytes(dir.path() / "BIG.TXT", std::string(12 << 20, 'x') + "\r\n");
                m->sites[1].switches[1].infoFile = "BIG.TXT";
            }
            BuildSettings settings = settingsFor(dir, std::max(jobs, 0), RouteEngine::Fast);
            settings.modelFixed = true;
            settings.loopWorks = jobs < 0;
            const int before = openDescriptors();
            LateLoopHost host(row.stopAt);
            buildConfigurations(*m, settings, host);
            EXPECT_EQ(openDescriptors(), before);
            if (row.link) {
                EXPECT_EQ(readBytes(dir.path() / "deployed.cnf"), "old\r\n")
                    << "a file two switches' links share is neither one's";
            }
            // Messages name the folder, which differs from build to build.
            for (std::string& e : host.events)
                for (auto at = e.find(dir.str()); at != std::string::npos;
                     at = e.find(dir.str(), at))
                    e.replace(at, dir.str().size(), "FOLDER");
            if (jobs == 1) {
                want = folderBytes(dir);
                wantEvents = host.events;
                continue;
            }
            EXPECT_EQ(folderBytes(dir), want);
            EXPECT_EQ(host.events, wantEvents);
        }
    }
}

// A seeded random map small enough for the exhaustive search: several switches per site,
// every kind of site, equal and fractional Q factors.
std::unique_ptr<NetworkModel> randomMap(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MapBuilder b;
    const int sites = pick(6, 10);
    std::vector<std::pair<int, int>> ends;  // (site, slot) that links may use
    for (int k = 1; k <= sites; ++k) {
        const int roll = pick(0, 9);
        const SiteKind kind = roll < 6   ? SiteKind::SITE
                              : roll < 7 ? SiteKind::TNC
                              : roll < 8 ? SiteKind::USER
                              : roll < 9 ? SiteKind::GHOST
                                         : SiteKind::MAP;
        const int s = b.site(kind, "N" + std::to_string(k), pick(0, 3) == 0 ? "3101" : "3100");
        b[s].matrixQ = static_cast<float>(pick(0, 4)) * 0.5f;
        b[s].defaultInfoFile = "INFO.TXT";
        if (kind == SiteKind::USER) {
            b[s].switches[6].callsign = "U" + std::to_string(k);
            ends.push_back({s, 1});
        } else if (kind == SiteKind::GHOST) {
            b[s].switches[6].address = std::to_string(900 + k);
            ends.push_back({s, 6});
        } else if (kind == SiteKind::TNC) {
            b.slot(s, 1, "T" + std::to_string(k), std::to_string(100 * k + 1));
            b.slot(s, 3, "T" + std::to_string(k), std::to_string(100 * k + 1)).flag = 1;
            ends.push_back({s, 1});
            ends.push_back({s, 3});
        } else {
            const int n = pick(1, 3);
            for (int j = 1; j <= n; ++j) {
                const int slot = j * 2;
                b.slot(s, slot, "C" + std::to_string(k) + "-" + std::to_string(j),
                       std::to_string(100 * k + slot));
                ends.push_back({s, slot});
            }
        }
    }
    const int links = pick(sites, sites + 6);
    for (int l = 0; l < links; ++l) {
        const auto a = ends[pick(0, static_cast<int>(ends.size()) - 1)];
        const auto c = ends[pick(0, static_cast<int>(ends.size()) - 1)];
        if (a.first == c.first)
            continue;
        const SiteKind ka = b[a.first].kind, kc = b[c.first].kind;
        if (!isSwitchBearing(ka) && !isSwitchBearing(kc))
            continue;
        const float q = pick(0, 3) == 0 ? 0.5f * pick(1, 8) : static_cast<float>(pick(1, 4));
        b.link(a.first, a.second, c.first, c.second, q, pick(0, 5) == 0 ? "DIGI" : "");
    }
    b.model().maxSecondaryRoutes = static_cast<std::int16_t>(pick(1, 3));
    return b.take();
}

struct BuildOutput {
    std::map<std::string, std::string> files;
    std::vector<std::string> events;
    int jobs = 0;      // as the summary tells
    int switches = 0;  // visited
};

// How the command line builds, and how the window does.
enum class Caller { Window, CommandLine };

BuildOutput buildInto(const NetworkModel& m, int jobs, RouteEngine engine, RecordingHost& host,
                      Caller caller = Caller::Window)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hello from $n\r\n");
    BuildSettings settings = settingsFor(dir, jobs, engine);
    settings.modelFixed = caller == Caller::CommandLine;
    settings.loopWorks = caller == Caller::CommandLine;
    const BuildSummary summary = buildConfigurations(m, settings, host);
    EXPECT_EQ(leftoversIn(dir), std::vector<std::string>{});
    BuildOutput out;
    out.jobs = summary.jobs;
    out.switches = summary.switchesVisited;
    out.events = host.events;
    for (const std::string& f : cnfFilesIn(dir))
        out.files[f] = readBytes(dir.path() / f);
    return out;
}

// The fast engine's builds at each number of jobs, from the window and from the command line,
// against `want`; the last of each pair of them (the command line's) is returned.
std::vector<BuildOutput> expectSameOutput(const NetworkModel& m, const BuildOutput& want,
                                          std::initializer_list<int> jobsList)
{
    std::vector<BuildOutput> last;
    for (int jobs : jobsList)
        for (Caller caller : {Caller::Window, Caller::CommandLine}) {
            SCOPED_TRACE("jobs " + std::to_string(jobs) +
                         (caller == Caller::CommandLine ? ", command line" : ", window"));
            RecordingHost host;
            BuildOutput got = buildInto(m, jobs, RouteEngine::Fast, host, caller);
            EXPECT_EQ(got.files, want.files);
            EXPECT_EQ(got.events, want.events);
            if (caller == Caller::CommandLine)
                last.push_back(std::move(got));
        }
    return last;
}

TEST(BuildDriver, OutputIsTheSameForEveryNumberOfJobsAndBothEngines)
{
    for (std::uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("random map seed " + std::to_string(seed));
        auto m = randomMap(seed);
        RecordingHost reference;
        const BuildOutput want = buildInto(*m, 1, RouteEngine::Exhaustive, reference);
        ASSERT_FALSE(want.files.empty());
        expectSameOutput(*m, want, {1, 2, 3, 8, 0});
    }
}

// On fewer processors than the machine has, the default takes those it may run on, and the
// files are still those of any other number of jobs.
TEST(BuildDriver, DefaultJobsFollowTheAffinityMaskAndChangeNoFile)
{
    testing::NarrowAffinity narrow(2);
    ASSERT_TRUE(narrow.ok());
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("random map seed " + std::to_string(seed));
        auto m = randomMap(seed);
        RecordingHost reference;
        const BuildOutput want = buildInto(*m, 1, RouteEngine::Fast, reference);
        ASSERT_FALSE(want.files.empty());
        for (const BuildOutput& got : expectSameOutput(*m, want, {2, 0}))
            EXPECT_EQ(got.jobs, std::min<int>(narrow.granted(), got.switches));
    }
}

// Changes build options when the second switch comes up, as the options dialog may do while a
// build runs.
class OptionsChangingHost : public RecordingHost {
public:
    explicit OptionsChangingHost(NetworkModel& m) : model_(m) {}
    void progress(int n, int total) override
    {
        RecordingHost::progress(n, total);
        if (n == 2) {
            model_.maxSecondaryRoutes = 3;
            model_.maxAlternateQ = 2.5f;  // this one changes the route tables themselves
        }
    }

private:
    NetworkModel& model_;
};

TEST(BuildDriver, OptionsChangedDuringTheBuildApplyToTheSwitchesAfterwards)
{
    // Every switch of a complete graph of five has backups through all its neighbours.
    auto base = completeGraph(5);
    auto changedAll = std::make_unique<NetworkModel>(*base);
    changedAll->maxSecondaryRoutes = 3;
    changedAll->maxAlternateQ = 2.5f;

    RecordingHost h1, h3;
    const BuildOutput one = buildInto(*base, 1, RouteEngine::Fast, h1);
    const BuildOutput three = buildInto(*changedAll, 1, RouteEngine::Fast, h3);
    ASSERT_NE(one.files.at("200012.CNF"), three.files.at("200012.CNF"));

    for (int jobs : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        auto m = std::make_unique<NetworkModel>(*base);
        OptionsChangingHost host(*m);
        const BuildOutput got = buildInto(*m, jobs, RouteEngine::Fast, host);
        EXPECT_EQ(got.files.at("200011.CNF"), one.files.at("200011.CNF"));
        for (const char* f : {"200012.CNF", "200013.CNF", "200014.CNF", "200015.CNF"})
            EXPECT_EQ(got.files.at(f), three.files.at(f)) << f;
    }
}

class TracingHost : public RecordingHost {
public:
    int entered = 0;
    int depth = 0;
    int maxDepth = 0;
    bool traceEnabled() override { return true; }
    void traceEnter(int) override
    {
        ++entered;
        maxDepth = std::max(maxDepth, ++depth);
    }
    void traceLeave(int) override { --depth; }
};

TEST(BuildDriver, TraceSeesTheSearchOfEveryFileWhateverTheJobs)
{
    auto m = randomMap(7);
    RecordingHost plain;
    const BuildOutput want = buildInto(*m, 1, RouteEngine::Fast, plain);
    TracingHost host;
    const BuildOutput got = buildInto(*m, 4, RouteEngine::Fast, host);
    EXPECT_EQ(got.files, want.files);
    EXPECT_GT(host.entered, 0);
    EXPECT_EQ(host.depth, 0);
}

}  // namespace
}  // namespace kestrel
