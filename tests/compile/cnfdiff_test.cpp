// Comparing configuration files: sections, the stamp line, the unified diff, a map against a
// folder of deployed files, and the count of files a build really changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "cnf_testmaps.h"
#include "compile/buildclock.h"
#include "compile/cnfchanges.h"
#include "compile/cnfdiff.h"
#include "compile/driver.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

using testing::MapBuilder;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;
namespace fs = std::filesystem;

// Two networks that share nothing: A - B and C - D. A ghost covered by A gives A a Coverage
// block.
std::unique_ptr<NetworkModel> twoPairs()
{
    // Sites are numbered from 1 in the order they are added, so A to D are sites 1 to 4 and G is
    // site 5. The tests index m->sites with these numbers.
    MapBuilder b;
    for (const char* n : {"A", "B", "C", "D"}) {
        const int s = b.site(SiteKind::SITE, n);
        // The address is 1000 plus the site number, so A's file is 1001.CNF and D's is 1004.CNF.
        // Expected addresses and file names below rely on this.
        b.slot(s, 1, std::string("Q") + n, std::to_string(1000 + s));
        // A test that builds this map must first write INFO.TXT into its input folder, or the
        // build aborts.
        b[s].defaultInfoFile = "INFO.TXT";
    }
    // Links are numbered from 1 in the order they are made: links[1] is A - B and links[2] is C -
    // D. The tests change Q factors through these numbers, so a new link belongs after these.
    b.link(1, 1, 2, 1, 1);
    b.link(3, 1, 4, 1, 1);
    const int g = b.site(SiteKind::GHOST, "G");
    // The ghost's address shows up in the Coverage block of 1001.CNF. No 1099.CNF is built: the
    // map yields four files, not five.
    b[g].switches[6].address = "1099";
    b.link(1, 1, g, 6, 1);
    return b.take();
}

// Settings that read from `in` and stamp files with a fixed time. The output folder is left unset,
// so a test that writes files has to set it itself.
BuildSettings at(const ScratchDir& in, const char* time)
{
    BuildSettings s;
    s.inputFolder = in.str();
    // The text is parsed once, here, and the result is dereferenced unchecked, so `time` must be
    // in the form parseClockText accepts. The lambda holds its own copy and can outlive this call.
    s.clock = [c = *parseClockText(time)] { return c; };
    return s;
}

TEST(CnfDiff, RebuildAtAnotherTimeIsUnchangedAndAQEditNamesTheSwitchesItChanges)
{
    ScratchDir in, deployed;
    writeBytes(in.path() / "INFO.TXT", "Switch $c\r\n");
    auto m = twoPairs();
    // The deployed files carry a 1995 stamp while the comparisons below format theirs with a 2001
    // one, so the stamp line differs in each pair of files.
    BuildSettings first = at(in, "1995-07-14 21:05:09");
    first.outputFolder = deployed.str();
    BuildHost quiet;
    ASSERT_EQ(buildConfigurations(*m, first, quiet).outcome, BuildOutcome::Complete);

    const CnfFolderDiff same = diffAgainstFolder(*m, at(in, "2001-01-02 03:04:05"), deployed.str());
    ASSERT_TRUE(same.ok) << same.error;
    EXPECT_FALSE(same.anyDifference());
    EXPECT_EQ(same.files.size(), 4u);

    // Raising the Q factor from 1 to 2 can only reach C and D, because no link joins them to A and
    // B. That is why 1001 and 1002 must stay unchanged.
    m->links[2].q = 2;  // C - D
    const CnfFolderDiff edited = diffAgainstFolder(*m, at(in, "2001-01-02 03:04:05"), deployed.str());
    ASSERT_TRUE(edited.ok) << edited.error;
    std::vector<std::pair<std::string, CnfChange>> got;
    for (const CnfComparison& c : edited.files)
        got.emplace_back(c.address, c.change);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, CnfChange>>{
                       {"1001", CnfChange::Unchanged},
                       {"1002", CnfChange::Unchanged},
                       {"1003", CnfChange::Changed},
                       {"1004", CnfChange::Changed}}));
    // Entry 2 is 1003. A new Q factor alters its route lines and must not be reported under Nodes
    // or another section.
    EXPECT_EQ(edited.files[2].sections, std::vector<CnfSection>{CnfSection::Routes});

    // A switch no longer built leaves its deployed file behind; a missing file is new.
    m->sites[2].switches[1].flag = 1;
    // Site 2 is now flagged not to be built, so 1002.CNF is the leftover, and removing 1003.CNF
    // makes that one new.
    fs::remove(deployed.path() / "1003.CNF");
    const CnfFolderDiff moved = diffAgainstFolder(*m, at(in, "2001-01-02 03:04:05"), deployed.str());
    ASSERT_TRUE(moved.ok);
    // Still four entries: the three switches being built (1001, 1003, 1004) come first, then the
    // leftover 1002, which therefore moves from index 1 to index 3.
    ASSERT_EQ(moved.files.size(), 4u);
    EXPECT_EQ(moved.files[1].change, CnfChange::New);
    EXPECT_EQ(moved.files[1].address, "1003");
    EXPECT_EQ(moved.files[3].change, CnfChange::NoLongerBuilt);
    EXPECT_EQ(moved.files[3].address, "1002");
    // Site numbers start at 1, so 0 marks an entry that has no built switch behind it.
    EXPECT_EQ(moved.files[3].site, 0);
}

TEST(CnfDiff, AFailedBuildOrAMissingFolderIsAnError)
{
    ScratchDir in, deployed;  // no INFO.TXT: the build aborts
    const auto m = twoPairs();
    const CnfFolderDiff aborted = diffAgainstFolder(*m, at(in, "2001-01-02 03:04:05"), deployed.str());
    EXPECT_FALSE(aborted.ok);
    EXPECT_NE(aborted.error.find("INFO.TXT"), std::string::npos) << aborted.error;
    // The input folder still lacks INFO.TXT here, yet the error has to name the folder that does
    // not exist.
    const CnfFolderDiff nowhere =
        diffAgainstFolder(*m, at(in, "2001-01-02 03:04:05"), deployed.file("none"));
    EXPECT_FALSE(nowhere.ok);
    EXPECT_NE(nowhere.error.find("none"), std::string::npos);
    // Nothing was written into the folder compared with.
    EXPECT_TRUE(fs::is_empty(deployed.path()));
}

// The files a build formats in memory are those a build writes into a folder, byte for byte,
// and a build that would end early gives the message the build ends with.
TEST(CnfDiff, TheBuildInMemoryIsTheBuildIntoAFolder)
{
    std::vector<fs::path> maps;
    for (const auto& e : fs::directory_iterator(fs::path(KESTREL_TEST_DATA) / "golden"))
        if (e.is_directory())
            maps.push_back(e.path() / "network.map");
    // The examples folder is found relative to the test data: two levels up, then down into
    // "examples".
    const fs::path examples =
        fs::path(KESTREL_TEST_DATA).parent_path().parent_path() / "examples";
    for (const auto& e : fs::directory_iterator(examples))
        if (e.path().extension() == ".map")
            maps.push_back(e.path());
    // A directory iterator gives its entries in no particular order; sorting keeps the runs and
    // their traces in a stable one.
    std::sort(maps.begin(), maps.end());
    // Guards against a wrong path or an emptied folder, which would leave the loop below with
    // little or nothing to check.
    ASSERT_GE(maps.size(), 5u);
    for (const fs::path& map : maps) {
        SCOPED_TRACE(map.string());
        auto m = std::make_unique<NetworkModel>();
        ASSERT_TRUE(readMapFile(map.string(), *m).ok);
        // One thread, then 0, which leaves the number of jobs to the build's default.
        for (int jobs : {1, 0}) {
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            ScratchDir out;
            BuildSettings settings;
            // Each map's information texts are looked up beside the map itself.
            settings.inputFolder = map.parent_path().string();
            settings.outputFolder = out.str();
            settings.clock = [] { return *parseClockText("1995-07-14 21:05:09"); };
            settings.jobs = jobs;
            BuildHost quiet;
            const BuildSummary written = buildConfigurations(*m, settings, quiet);
            const CnfBuildInMemory formatted = buildInMemory(*m, settings);
            // A build that ended early can leave a partial file behind, so the folder is not
            // compared then. What must agree is the message.
            if (written.outcome != BuildOutcome::Complete) {
                EXPECT_FALSE(formatted.ok);
                EXPECT_EQ(formatted.error, written.message);
                continue;
            }
            ASSERT_TRUE(formatted.ok) << formatted.error;
            std::map<std::string, std::string> files;
            for (const auto& f : fs::directory_iterator(out.path()))
                files[f.path().filename().string()] = readBytes(f.path());
            // Both maps go from file name to bytes, so a missing file, an extra one or a single
            // differing byte fails here.
            EXPECT_EQ(formatted.files, files);
            EXPECT_TRUE(fs::is_empty(out.path()) == files.empty());
        }
    }
}

// A whole file, built from the example of the two pairs, and the same with one line replaced.
struct SectionCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Must occur in the 1001.CNF built from twoPairs(). The first occurrence is the one replaced.
    const char* from;
    const char* to;
    // The one section the edit may be reported in; a second section in the result fails the test.
    CnfSection section;
};

class CnfSections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(CnfSections, AnEditIsFoundInItsSection)
{
    ScratchDir in, out;
    writeBytes(in.path() / "INFO.TXT", "Switch $c\r\n");
    BuildSettings s = at(in, "1995-07-14 21:05:09");
    s.outputFolder = out.str();
    BuildHost quiet;
    ASSERT_EQ(buildConfigurations(*twoPairs(), s, quiet).outcome, BuildOutcome::Complete);
    const std::string file = readBytes(out.path() / "1001.CNF");
    std::string edited = file;
    // This variable hides the helper at() for the rest of the test, so settings have to be made
    // above it.
    const std::size_t at = edited.find(GetParam().from);
    // Replacing at npos would throw std::out_of_range. Stopping here prints the whole file
    // instead, which shows how its format has moved away from the table.
    ASSERT_NE(at, std::string::npos) << GetParam().from << "\n" << file;
    edited.replace(at, std::strlen(GetParam().from), GetParam().to);
    EXPECT_EQ(changedCnfSections(file, edited), std::vector<CnfSection>{GetParam().section});
}

// The strings follow from twoPairs(): 1099 is the ghost covering A, "Switch QA" is INFO.TXT with
// $c replaced by A's callsign, and Q = 1 is the link to B. The Coverage row includes the heading
// so that the match is tied to that block. Lines after the routes, such as WRITE, have no section
// of their own and count as Routes.
const SectionCase kSectionCases[] = {
    {"Header", "Default L3W 2\r\n", "Default L3W 3\r\n", CnfSection::Header},
    {"Coverage", "Coverage\r\n1099\r\n", "Coverage\r\n1098\r\n", CnfSection::Coverage},
    {"Text", "Switch QA\r\n", "Switch QX\r\n", CnfSection::Text},
    {"Nodes", "node B1\r\n", "node B2\r\n", CnfSection::Nodes},
    {"Routes", "* b (Q =  1)\r\n", "* b (Q =  2)\r\n", CnfSection::Routes},
    {"Trailer", "WRITE 1001.TBL\r\n", "WRITE 1002.TBL\r\n", CnfSection::Routes},
};

INSTANTIATE_TEST_SUITE_P(, CnfSections, ::testing::ValuesIn(kSectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CnfDiff, OnlyTheStampLineIsIgnored)
{
    // The two texts differ in their second line alone, which is where the stamp stands.
    const std::string a = "*  head\r\n*  Generated 07-14-1995 21:05:09\r\nx\r\n";
    const std::string b = "*  head\r\n*  Generated 01-02-2001 03:04:05\r\nx\r\n";
    EXPECT_TRUE(sameCnfIgnoringStamp(a, b));
    EXPECT_TRUE(changedCnfSections(a, b).empty());
    // Line ends are part of the file the switch reads.
    EXPECT_FALSE(sameCnfIgnoringStamp(a, "*  head\n*  Generated 07-14-1995 21:05:09\nx\n"));
    EXPECT_FALSE(changedCnfSections(a, "*  head\n*  Generated 07-14-1995 21:05:09\nx\n").empty());
    // Line 2 only: a stamp-like line elsewhere still counts.
    EXPECT_FALSE(sameCnfIgnoringStamp(a + "*  Generated 1\r\n", b + "*  Generated 2\r\n"));
}

TEST(CnfDiff, UnifiedDiffShowsChangesWithThreeLinesOfContext)
{
    std::string before, after;
    for (int k = 1; k <= 12; ++k) {
        before += "line " + std::to_string(k) + "\r\n";
        after += (k == 6 ? std::string("changed 6") : "line " + std::to_string(k)) + "\r\n";
    }
    after += "added\r\n";
    EXPECT_EQ(unifiedCnfDiff(before, after, "old", "new"),
              "--- old\n+++ new\n"
              "@@ -3,7 +3,7 @@\n line 3\n line 4\n line 5\n-line 6\n+changed 6\n line 7\n line 8\n"
              " line 9\n"
              "@@ -10,3 +10,4 @@\n line 10\n line 11\n line 12\n+added\n");
    // Equal texts still give the two name lines, so an empty result is not the sign of "no
    // difference".
    EXPECT_EQ(unifiedCnfDiff(before, before, "old", "new"), "--- old\n+++ new\n");
    EXPECT_EQ(unifiedCnfDiff("", "a\r\n", "old", "new"), "--- old\n+++ new\n@@ -0,0 +1,1 @@\n+a\n");
}

TEST(CnfDiff, ChangedFileCountComparesWithWhatWasThereBefore)
{
    ScratchDir in, out;
    writeBytes(in.path() / "INFO.TXT", "Switch $c\r\n");
    auto m = twoPairs();
    BuildHost quiet;
    BuildSettings s = at(in, "1995-07-14 21:05:09");
    s.outputFolder = out.str();
    ASSERT_EQ(buildConfigurations(*m, s, quiet).outcome, BuildOutcome::Complete);
    // A file missing before the second build has to be counted as added, not as changed.
    fs::remove(out.path() / "1004.CNF");

    m->links[1].q = 3;  // A - B: files 1001 and 1002
    // Has to be taken before the rebuild, which overwrites the files it is compared with. It holds
    // three files because 1004.CNF is gone.
    const CnfSnapshot before = snapshotCnfFiles(*m, out.str());
    EXPECT_EQ(before.size(), 3u);
    // With a new time 1003.CNF is rewritten with another stamp, and it must still count as
    // unchanged.
    s.clock = [c = *parseClockText("2001-01-02 03:04:05")] { return c; };
    ASSERT_EQ(buildConfigurations(*m, s, quiet).outcome, BuildOutcome::Complete);
    const CnfChangeCount n = countChangedFiles(*m, out.str(), before);
    EXPECT_EQ(n.changed, 2);
    EXPECT_EQ(n.added, 1);
    EXPECT_EQ(n.unchanged, 1);
}

// Stops once the given number of switches has been visited.
class StopAtHost : public BuildHost {
public:
    explicit StopAtHost(int stopAt) : stopAt_(stopAt) {}
    void progress(int n, int) override { visited_ = n; }
    // A limit of 0 never stops. With 3, the request is raised once the third switch has been
    // announced; the cases below expect that file to be written and the fourth not.
    bool stopRequested() override { return stopAt_ > 0 && visited_ >= stopAt_; }

private:
    int stopAt_;
    int visited_ = 0;
};

// The build that compares as it writes counts exactly what reading the folder before and
// after counts, in every way a build can end, on one thread and with files written ahead.
TEST(CnfDiff, ChangedFileCountFromTheBuildEqualsReadingTheFolder)
{
    using Edit = std::function<void(NetworkModel&, const fs::path& out)>;
    struct Case {
        const char* what;
        bool filled;  // the folder holds a build of the map at another time
        Edit edit;    // then this, before the counted build
        int stopAt;   // 0: not stopped
        CnfChangeCount want;  // changed, added, unchanged (one thread)
    };
    const Edit none = [](NetworkModel&, const fs::path&) {};
    // A file the build never reached counts as unchanged if it exists and is not counted if it
    // does not. When D takes C's address, 1004.CNF belongs to no switch and drops out, which
    // leaves 1001 and 1002 unchanged and 1003 changed: {1, 0, 2}.
    const std::vector<Case> cases = {
        {"first build", false, none, 0, {0, 4, 0}},
        {"rebuild", true, none, 0, {0, 0, 4}},
        {"a link and a missing file", true,
         [](NetworkModel& m, const fs::path& out) {
             // Changes 1001 and 1002; the removed 1004 is added again and 1003 stays as it was,
             // hence {2, 1, 1}.
             m.links[1].q = 3;
             fs::remove(out / "1004.CNF");
         },
         0, {2, 1, 1}},
        {"old file differs only in line ends", true,
         [](NetworkModel&, const fs::path& out) {
             // Dropping each CR leaves the text the same but not the bytes, and line ends count,
             // so this file is changed.
             std::string b = readBytes(out / "1002.CNF");
             b.erase(std::remove(b.begin(), b.end(), '\r'), b.end());
             writeBytes(out / "1002.CNF", b);
         },
         0, {1, 0, 3}},
        {"skipped switch keeps its old file", true,
         [](NetworkModel& m, const fs::path&) { m.sites[2].switches[1].callsign = "Q\tB"; }, 0,
         {0, 0, 4}},
        {"skipped switch with no old file", true,
         [](NetworkModel& m, const fs::path& out) {
             // The tab in the callsign makes the build skip the switch. With no file before or
             // after, it appears in none of the three counts.
             m.sites[2].switches[1].callsign = "Q\tB";
             fs::remove(out / "1002.CNF");
         },
         0, {0, 0, 3}},
        {"aborted on a missing text: partial file", true,
         [](NetworkModel& m, const fs::path&) { m.sites[3].defaultInfoFile = "MISSING.TXT"; }, 0,
         {1, 0, 3}},
        // Written ahead, a file whose text is missing is not put in place before its turn.
        {"aborted at the first of two missing texts", true,
         [](NetworkModel& m, const fs::path&) {
             // The build ends at 1001, whose partial file counts as changed. 1003 must keep its
             // old bytes even if a worker had already met its missing text.
             m.sites[1].defaultInfoFile = "MISSING.TXT";
             m.sites[3].defaultInfoFile = "MISSING.TXT";
         },
         0, {1, 0, 3}},
        {"stopped half-way", true, [](NetworkModel& m, const fs::path&) { m.links[1].q = 3; }, 3,
         {2, 0, 2}},
        {"stopped half-way, first build", false, none, 3, {0, 3, 0}},
        {"two switches of one address", true,
         [](NetworkModel& m, const fs::path&) { m.sites[4].switches[1].address = "1003"; }, 0,
         {1, 0, 2}},
        {"two switches of one new address", false,
         [](NetworkModel& m, const fs::path&) { m.sites[4].switches[1].address = "1003"; }, 0,
         {0, 3, 0}},
        {"old file too large to be ours", true,
         [](NetworkModel&, const fs::path& out) {
             // One byte over the limit: the old file is treated as if it had not been there, so
             // its replacement counts as added.
             fs::resize_file(out / "1001.CNF", kMaxCnfFileBytes + 1);
         },
         0, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        for (int jobs : {1, 4}) {
            SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs));
            // Fresh folders for each run, since both the edit and the build alter what is in them.
            ScratchDir in, out;
            writeBytes(in.path() / "INFO.TXT", "Switch $c\r\n");
            auto m = twoPairs();
            BuildSettings s = at(in, "1995-07-14 21:05:09");
            s.outputFolder = out.str();
            s.jobs = jobs;
            BuildHost quiet;
            if (c.filled) {
                ASSERT_EQ(buildConfigurations(*m, s, quiet).outcome, BuildOutcome::Complete);
            }
            // Runs after the first build, so that an edit can remove or damage the files that
            // build wrote.
            c.edit(*m, out.path());
            s.clock = [t = *parseClockText("2001-01-02 03:04:05")] { return t; };
            // Set for the counted build alone; the build that fills the folder has nothing to
            // compare with.
            s.compareWithPrevious = true;

            const CnfSnapshot before = snapshotCnfFiles(*m, out.str());
            // Like the full snapshot, this must be taken between the edit and the build. It serves
            // the count that relies on the build's summary, while `before` serves the one that
            // reads the folder again.
            const CnfSnapshot shared = snapshotSharedCnfFiles(*m, out.str());
            StopAtHost host(c.stopAt);
            const BuildSummary built = buildConfigurations(*m, s, host);
            const CnfChangeCount read = countChangedFiles(*m, out.str(), before);
            const CnfChangeCount told = countChangedFiles(*m, out.str(), shared, built);
            // The two counts must agree in each run, including a stopped build with four jobs,
            // where the exact numbers are not fixed.
            EXPECT_EQ(told.changed, read.changed);
            EXPECT_EQ(told.added, read.added);
            EXPECT_EQ(told.unchanged, read.unchanged);
            // Files written ahead may be put in place before a stop is seen.
            if (jobs == 1 || c.stopAt == 0) {
                EXPECT_EQ(read.changed, c.want.changed);
                EXPECT_EQ(read.added, c.want.added);
                EXPECT_EQ(read.unchanged, c.want.unchanged);
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
