// kestrel-netman-cli diff: one line per switch, --verbose, and the exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "../compile/cnf_testmaps.h"
#include "json_reader.h"
#include "cli/cli.h"
#include "cli/exitstatus.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

using testing::MapBuilder;
using testing::ScratchDir;
using testing::writeBytes;
namespace fs = std::filesystem;

// Tests the diff command, which compares the files a map would build now with those in a deployed
// folder. Most tests save a three-site chain, build it into a folder, change the model or the
// folder, and then run diff on both. Since the commands read the map from disk, a changed model
// has an effect only after it is written again. Build and diff both run in-process through one
// helper, which lets a test compare their messages and statuses directly.
struct DiffRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Unlike a helper tied to one command, this takes the command name as the first argument, because
// the tests need build as well as diff.
DiffRun run(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    DiffRun r;
    r.status = runCli(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A - B - C, each with its information text in the map's folder.
NetworkModel& saveChain(MapBuilder& b, const ScratchDir& dir)
{
    // Sites are numbered from 1, so A, B and C get the addresses 1001, 1002 and 1003; reports
    // label their switches A1, B1 and C1.
    for (const char* n : {"A", "B", "C"}) {
        const int s = b.site(SiteKind::SITE, n);
        b.slot(s, 1, std::string("Q") + n, std::to_string(1000 + s));
        b[s].defaultInfoFile = "INFO.TXT";
    }
    // A - B becomes link 1 and B - C link 2, which is why later tests reach the second as
    // links[2].
    b.link(1, 1, 2, 1, 1);
    b.link(2, 1, 3, 1, 1);
    writeBytes(dir.path() / "INFO.TXT", "Switch $c\r\n");
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(writeMapFile(dir.file("net.map"), b.model()).ok);
    // The reference points into b, so it is valid only while the caller's builder lives. Edits
    // through it stay in memory until writeMapFile is called again.
    return b.model();
}

TEST(CliDiff, NamesTheSwitchesWhoseFilesChangedAndExitsByTheResult)
{
    ScratchDir dir;
    MapBuilder b;
    NetworkModel& m = saveChain(b, dir);
    fs::create_directory(dir.path() / "deployed");
    const std::string deployed = dir.file("deployed");
    ASSERT_EQ(run({"build", dir.file("net.map"), "--out", deployed, "--time",
                   "1995-07-14 21:05:09"})
                  .status,
              kExitOk);

    // The time differs from the one used for the build, yet all files must count as unchanged: the
    // build time alone is no difference.
    const DiffRun same = run({"diff", dir.file("net.map"), deployed, "--time", "2001-01-02 03:04:05"});
    EXPECT_EQ(same.status, kExitOk) << same.err;
    EXPECT_EQ(same.out,
              "unchanged: 1001 A1\nunchanged: 1002 B1\nunchanged: 1003 C1\n"
              "3 unchanged, 0 changed, 0 new, 0 no longer built\n");

    // Link B - C gets dearer, so the routes of B and C change; A is no longer built.
    m.links[2].q = 4;
    // With this flag set the build leaves A's switch out, while its 1001.CNF from the first build
    // stays in the deployed folder.
    m.sites[1].switches[1].flag = 1;
    ASSERT_TRUE(writeMapFile(dir.file("net.map"), m).ok);
    const DiffRun changed = run({"diff", dir.file("net.map"), deployed, "--verbose"});
    EXPECT_EQ(changed.status, kExitFailed);
    // The brackets name the sections that differ, and with --verbose the line diff follows
    // straight after.
    EXPECT_NE(changed.out.find("changed: 1002 B1 (routes)\n--- "), std::string::npos)
        << changed.out;
    // Only the cost of the route to C moves, from 1 to 4, so the diff shows one line out and one
    // line in.
    EXPECT_NE(changed.out.find("\n-* c (Q =  1)\n+* c (Q =  4)\n"), std::string::npos)
        << changed.out;
    EXPECT_NE(changed.out.find("no longer built: 1001\n"), std::string::npos);
    EXPECT_NE(changed.out.find("0 unchanged, 2 changed, 0 new, 1 no longer built\n"),
              std::string::npos);
}

// The deployed folder's names are matched as the build matches them (case aside), and a name
// that is no file is said to be one, not taken for a file no longer built.
TEST(CliDiff, NamesMatchAsTheBuildMatchesThemAndNoFileIsNamedSo)
{
    ScratchDir dir;
    MapBuilder b;
    saveChain(b, dir);
    fs::create_directory(dir.path() / "deployed");
    const fs::path deployed = dir.path() / "deployed";
    ASSERT_EQ(run({"build", dir.file("net.map"), "--out", deployed.string(), "--time",
                   "1995-07-14 21:05:09"})
                  .status,
              kExitOk);
    // Two built files get other spellings of their extension; both must still be paired with their
    // switches, not reported as one new file and one left over.
    fs::rename(deployed / "1001.CNF", deployed / "1001.cnf");
    fs::rename(deployed / "1002.CNF", deployed / "1002.Cnf");
    // A folder with a file's name gets a line of its own and is left out of the closing counts.
    fs::create_directory(deployed / "3998.CNF");
    // No switch has the address 3999, so this file is the one counted as no longer built, and it
    // alone makes the status a failure.
    writeBytes(deployed / "3999.cnf", "old\r\n");
    const DiffRun r = run({"diff", dir.file("net.map"), deployed.string()});
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    EXPECT_EQ(r.out,
              "unchanged: 1001 A1\nunchanged: 1002 B1\nunchanged: 1003 C1\n"
              "no longer built: 3999\n"
              "not a file: 3998.CNF (a folder)\n"
              "3 unchanged, 0 changed, 0 new, 1 no longer built\n");
    // With both spellings there, the build's own name is the one compared.
    writeBytes(deployed / "1003.cnf", "stray\r\n");
    // With 3999 gone, the stray 1003.cnf is the only file left to be called no longer built. The
    // setup needs a file system that keeps names differing only in case apart.
    fs::remove(deployed / "3999.cnf");
    const DiffRun both = run({"diff", dir.file("net.map"), deployed.string()});
    // Had the stray been compared, its text would have made 1003 changed; unchanged shows that
    // 1003.CNF was used.
    EXPECT_NE(both.out.find("unchanged: 1003 C1\n"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("no longer built: 1003\n"), std::string::npos) << both.out;
}

TEST(CliDiff, JsonNamesEachFileItsChangeAndWithVerboseItsDiff)
{
    ScratchDir dir;
    MapBuilder b;
    NetworkModel& m = saveChain(b, dir);
    fs::create_directory(dir.path() / "deployed");
    const std::string deployed = dir.file("deployed");
    ASSERT_EQ(run({"build", dir.file("net.map"), "--out", deployed}).status, kExitOk);
    m.links[2].q = 4;
    m.sites[1].switches[1].flag = 1;
    ASSERT_TRUE(writeMapFile(dir.file("net.map"), m).ok);
    fs::create_directory(dir.path() / "deployed" / "3998.CNF");
    // Diff leaves the folder as it was, so both rounds expect the same entries and counts;
    // --verbose may only add the diff text.
    for (const bool verbose : {false, true}) {
        std::vector<std::string> args = {"diff", dir.file("net.map"), deployed, "--format=json"};
        if (verbose)
            args.push_back("--verbose");
        const DiffRun r = run(args);
        EXPECT_EQ(r.status, kExitFailed) << r.err;
        testing::Json doc;
        testing::JsonReader reader(r.out);
        ASSERT_TRUE(reader.parse(doc)) << reader.error() << "\n" << r.out;
        EXPECT_EQ(doc["format"].text, "kestrel-diff/1");
        EXPECT_EQ(doc["folder"].text, deployed);
        // Switches built now come first, 1002 and 1003, then the leftover 1001 at index 2. The
        // folder 3998.CNF is not among them but in notFiles.
        ASSERT_EQ(doc["files"].items.size(), 3u);
        const testing::Json& b1 = doc["files"].items[0];
        EXPECT_EQ(b1["address"].text, "1002");
        EXPECT_EQ(b1["change"].text, "changed");
        EXPECT_EQ(b1["switch"].text, "B1");
        EXPECT_EQ(b1["site"].number, 2);
        EXPECT_EQ(b1["slot"].number, 1);
        ASSERT_EQ(b1["sections"].items.size(), 1u);
        EXPECT_EQ(b1["sections"].items[0].text, "routes");
        // Without --verbose the member is absent altogether, not empty or null.
        EXPECT_EQ(b1.members.count("diff"), verbose ? 1u : 0u);
        if (verbose) {
            EXPECT_NE(b1["diff"].text.find("\n-* c (Q =  1)\n+* c (Q =  4)\n"), std::string::npos);
        }
        const testing::Json& gone = doc["files"].items[2];
        EXPECT_EQ(gone["change"].text, "no longer built");
        // A leftover file belongs to no switch of the present build, so its switch and site are
        // null.
        EXPECT_EQ(gone["switch"].type, testing::Json::Null);
        EXPECT_EQ(gone["site"].type, testing::Json::Null);
        EXPECT_EQ(doc["unchanged"].number, 0);
        EXPECT_EQ(doc["changed"].number, 2);
        EXPECT_EQ(doc["new"].number, 0);
        EXPECT_EQ(doc["noLongerBuilt"].number, 1);
        EXPECT_EQ(doc["notFiles"].items.size(), 1u);
        EXPECT_EQ(doc["notFiles"].items[0].text, "3998.CNF (a folder)");
    }
    const DiffRun bad = run({"diff", dir.file("net.map"), deployed, "--format", "xml"});
    EXPECT_EQ(bad.status, kExitUsage);
}

TEST(CliDiff, ErrorsAreStatusTwo)
{
    ScratchDir dir;
    MapBuilder b;
    saveChain(b, dir);
    // Removed after the map is saved, so the map still reads well but the build that diff needs
    // has to stop. The last row depends on this.
    fs::remove(dir.path() / "INFO.TXT");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"diff", dir.file("net.map")},
             {"diff", dir.file("net.map"), dir.file("none")},
             {"diff", dir.file("none.map"), dir.str()},
             {"diff", dir.file("net.map"), dir.str(), "--time", "yesterday"},
             {"diff", dir.file("net.map"), dir.str()}}) {  // the build stops: no INFO.TXT
        const DiffRun r = run(args);
        // Status 2 is kept for a comparison that could not be made; 1 means it was made and found
        // differences.
        EXPECT_EQ(r.status, kExitUsage) << args.back() << ": " << r.out;
        EXPECT_FALSE(r.err.empty());
    }
}

// A switch the build skips is one diff reports as skipped with the build's own line (a
// difference, status 1), not a file the build failed to write (status 2); the folder's old file
// of that name is left to it, not called no longer built. The second row's skip comes from a
// neighbour's value in a line of the file, which only the writer itself can tell.
TEST(CliDiff, SwitchesTheBuildSkipsAreReportedAsSkippedWithTheBuildsLine)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*spoil)(NetworkModel&);
        const char* line;
        const char* summary;
    };
    // The location belongs to B alone, so one switch is skipped and two stay unchanged. Link 2
    // joins B and C, so its digi spoils both files: two skipped, one unchanged.
    const Case cases[] = {
        {"own location", [](NetworkModel& m) { m.sites[2].location = "Hill\ttop"; },
         "skipped: 1002 B1: Error: 1002 the location of site 2 (B) holds a control character, "
         "switch skipped\n",
         "2 unchanged, 0 changed, 0 new, 0 no longer built, 1 skipped\n"},
        {"digi of its link", [](NetworkModel& m) { m.links[2].digi = "D\x01"; },
         "skipped: 1002 B1: Error: 1002 the digi of link 2 holds a control character, switch "
         "skipped\n",
         "1 unchanged, 0 changed, 0 new, 0 no longer built, 2 skipped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        MapBuilder b;
        NetworkModel& m = saveChain(b, dir);
        fs::create_directory(dir.path() / "deployed");
        const std::string deployed = dir.file("deployed");
        // The folder is filled before the map is spoiled, so it holds a 1002.CNF from when B could
        // still be built.
        ASSERT_EQ(run({"build", dir.file("net.map"), "--out", deployed}).status, kExitOk);
        c.spoil(m);
        ASSERT_TRUE(writeMapFile(dir.file("net.map"), m).ok);
        fs::create_directory(dir.path() / "again");
        // The spoiled map is built into a second folder to get the build's own messages without
        // touching the deployed files.
        const DiffRun build = run({"build", dir.file("net.map"), "--out", dir.file("again")});
        // For the same skip build has a status of its own, while diff reports an ordinary
        // difference.
        EXPECT_EQ(build.status, kExitSkipped);
        const DiffRun d = run({"diff", dir.file("net.map"), deployed});
        EXPECT_EQ(d.status, kExitFailed) << d.err;
        EXPECT_NE(d.out.find(c.line), std::string::npos) << d.out;
        const std::string line(c.line);
        // Cuts off the "skipped: 1002 B1: " prefix that diff adds; what remains, from "Error: " to
        // the newline, must appear word for word in the build's standard error.
        const std::string error = line.substr(line.find("Error: "));
        EXPECT_NE(build.err.find(error), std::string::npos) << build.err;
        // The old 1002.CNF is still in the deployed folder, but its switch is in the map and
        // merely skipped, so it must not be listed as a leftover.
        EXPECT_EQ(d.out.find("no longer built: 1002"), std::string::npos) << d.out;
        EXPECT_NE(d.out.find(c.summary), std::string::npos) << d.out;
        // The JSON report carries the same skip with the build's line and counts it.
        const DiffRun j = run({"diff", dir.file("net.map"), deployed, "--format", "json"});
        EXPECT_EQ(j.status, kExitFailed) << j.err;
        EXPECT_NE(j.out.find("\"change\": \"skipped\", \"switch\": \"B1\""), std::string::npos)
            << j.out;
        // The comparison stops before " holds", which is enough to identify the value at fault,
        // for example "Error: 1002 the digi of link 2".
        EXPECT_NE(j.out.find("\"message\": \"" + error.substr(0, error.find(" holds"))),
                  std::string::npos)
            << j.out;
        const std::string skipped(c.summary);
        // Takes the text after the last comma, "1 skipped" or "2 skipped", and the next line cuts
        // it at the space to get the number the JSON count must show.
        const std::string count = skipped.substr(skipped.rfind(", ") + 2);
        EXPECT_NE(j.out.find("\"skipped\": " + count.substr(0, count.find(' '))),
                  std::string::npos)
            << j.out;
    }
}

}  // namespace
}  // namespace kestrel
