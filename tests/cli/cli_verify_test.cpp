// kestrel-netman-cli verify: what it prints for loops, dead ends and failures, the JSON form with
// exactly its keys, --fail, and the exit statuses.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../compile/call_testmaps.h"
#include "../compile/cnf_testmaps.h"
#include "cli/cli.h"
#include "cli/exitstatus.h"
#include "json_reader.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

using testing::Json;
using testing::JsonReader;
using testing::MapBuilder;
using testing::ScratchDir;

// Holds one run's exit status and both output streams, so a test can check each of them and show
// the text when a check fails.
struct VerifyRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command in this process through runCli, with string streams in place of the standard
// ones. Callers pass only what follows the word verify, so an empty list tests the bare command.
VerifyRun verify(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"verify"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out, err;
    VerifyRun r;
    r.status = runCli(all, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// ALPHA and BRAVO hand calls for DELTA to each other over their zero-Q link (link 3).
std::string saveLoopMap(const ScratchDir& dir)
{
    const std::string path = dir.file("loop.map");
    EXPECT_TRUE(writeMapFile(path, *testing::threeSiteLoop()).ok);
    return path;
}

// A - B - C in a row.
std::string saveChainMap(const ScratchDir& dir)
{
    MapBuilder b;
    // The links below name the sites by the literals 1 to 3, so they rely on the builder numbering
    // sites from 1 in the order of creation. Site A gets callsign QA and address 1001, site C gets
    // QC and 1003.
    for (const char* n : {"A", "B", "C"}) {
        const int s = b.site(SiteKind::SITE, n);
        b.slot(s, 1, std::string("Q") + n, std::to_string(1000 + s));
    }
    // There is no link from A to C, so B is the only way between the ends; the --fail test depends
    // on that.
    b.link(1, 1, 2, 1, 1);
    b.link(2, 1, 3, 1, 1);
    const std::string path = dir.file("chain.map");
    EXPECT_TRUE(writeMapFile(path, b.model()).ok);
    return path;
}

// Comparing the whole set catches an extra key as well as an absent one, which looking up single
// keys would not.
std::set<std::string> keysOf(const Json& j)
{
    std::set<std::string> keys;
    for (const auto& [k, v] : j.members)
        keys.insert(k);
    return keys;
}

// A parse error is reported with the reader's message and the text, but the test goes on with
// whatever was read up to then.
Json parsed(const std::string& text)
{
    Json j;
    JsonReader reader(text);
    EXPECT_TRUE(reader.parse(j)) << reader.error() << "\n" << text;
    return j;
}

// Three sites with one switch each give 3 x 2 = 6 ordered pairs. The calls of ALPHA and BRAVO for
// DELTA loop, which leaves 4 delivered.
TEST(CliVerify, TextListsTheLoopWithItsPathAndTheFailuresThatLoseCalls)
{
    ScratchDir dir;
    const VerifyRun r = verify({saveLoopMap(dir)});
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    EXPECT_NE(r.out.find(": 6 pairs, 4 delivered, 2 loops, 0 dead ends, 0 unbuilt\n"),
              std::string::npos)
        << r.out;
    // The path of a loop ends with the switch that came up again, so two switches show as three
    // names.
    EXPECT_NE(r.out.find("loop: ALPHA1 (1001) for DELTA: ALPHA1 -> BRAVO1 -> ALPHA1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("loop: BRAVO1 (1002) for DELTA: BRAVO1 -> ALPHA1 -> BRAVO1\n"),
              std::string::npos);
    // The two pairs that loop already are not losses of the link; the 3 come out of the 4 that are
    // delivered while nothing has failed.
    EXPECT_NE(r.out.find("link 3 ALPHA1 - BRAVO1: 3 pairs lost\n  ALPHA1 (1001) for BRAVO\n"),
              std::string::npos)
        << r.out;
}

TEST(CliVerify, JsonHasExactlyItsKeys)
{
    ScratchDir dir;
    const VerifyRun r = verify({saveLoopMap(dir), "--format", "json"});
    EXPECT_EQ(r.status, kExitFailed);
    const Json j = parsed(r.out);
    EXPECT_EQ(keysOf(j), (std::set<std::string>{"format", "pairs", "delivered", "loops",
                                                 "deadEnds", "unbuilt", "skipped", "failures"}));
    EXPECT_EQ(j["format"].text, "kestrel-verify/1");
    EXPECT_EQ(j["pairs"].number, 6);
    EXPECT_EQ(j["delivered"].number, 4);
    EXPECT_TRUE(j["deadEnds"].items.empty());
    EXPECT_TRUE(j["unbuilt"].items.empty());
    ASSERT_EQ(j["loops"].items.size(), 2u);
    const Json& loop = j["loops"].items[0];
    EXPECT_EQ(keysOf(loop), (std::set<std::string>{"site", "slot", "name", "address",
                                                    "destination", "destinationName", "path",
                                                    "pathNames"}));
    EXPECT_EQ(loop["name"].text, "ALPHA1");
    EXPECT_EQ(loop["site"].number, 1);
    EXPECT_EQ(loop["slot"].number, 1);
    EXPECT_EQ(loop["address"].text, "1001");
    EXPECT_EQ(loop["destination"].number, 3);
    EXPECT_EQ(loop["destinationName"].text, "DELTA");
    std::vector<std::string> path;
    for (const Json& p : loop["path"].items)
        path.push_back(p.text);
    EXPECT_EQ(path, (std::vector<std::string>{"1001", "1002", "1001"}));

    // Only link 3 loses anything: the calls between ALPHA and BRAVO have no backup.
    ASSERT_EQ(j["failures"].items.size(), 1u);
    const Json& f = j["failures"].items[0];
    EXPECT_EQ(keysOf(f), (std::set<std::string>{"kind", "index", "from", "to", "lost"}));
    EXPECT_EQ(f["kind"].text, "link");
    EXPECT_EQ(f["index"].number, 3);
    // The link by both its ends, each by switch name and address beside the numbers.
    for (const auto& [end, name, address] :
         {std::tuple{"from", "ALPHA1", "1001"}, std::tuple{"to", "BRAVO1", "1002"}}) {
        EXPECT_EQ(keysOf(f[end]), (std::set<std::string>{"site", "slot", "name", "address"}));
        EXPECT_EQ(f[end]["name"].text, name);
        EXPECT_EQ(f[end]["address"].text, address);
    }
    ASSERT_EQ(f["lost"].items.size(), 3u);
    EXPECT_EQ(keysOf(f["lost"].items[0]), (std::set<std::string>{"site", "slot", "name", "address",
                                                                  "destination",
                                                                  "destinationName"}));
    EXPECT_EQ(f["lost"].items[0]["destination"].number, 2);
    EXPECT_EQ(f["lost"].items[0]["name"].text, "ALPHA1");
    EXPECT_EQ(f["lost"].items[0]["destinationName"].text, "BRAVO");
}

// A switch the build skips has no file: calls handed to it are unbuilt, the switch is named with
// the build's own line, and the status is the build's for skipped switches. B's own location
// skips B; the digi of link 2 stands in the files of B and C and skips both.
TEST(CliVerify, SwitchesTheBuildSkipsAreUnbuiltWithTheBuildsLine)
{
    struct Case {
        const char* what;
        void (*spoil)(NetworkModel&);
        const char* summary;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"own location", [](NetworkModel& m) { m.sites[2].location = "Hill\ttop"; },
         ": 4 pairs, 2 delivered, 0 loops, 0 dead ends, 2 unbuilt\n",
         {"skipped by the build: B1 (1002): Error: 1002 the location of site 2 (B) holds a "
          "control character, switch skipped\n"}},
        {"digi of a link", [](NetworkModel& m) { m.links[2].digi = "D\x01"; },
         ": 2 pairs, 1 delivered, 0 loops, 0 dead ends, 1 unbuilt\n",
         {"skipped by the build: B1 (1002): Error: 1002 the digi of link 2 holds a control "
          "character, switch skipped\n",
          "skipped by the build: C1 (1003): Error: 1003 the digi of link 2 holds a control "
          "character, switch skipped\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = saveChainMap(dir);
        NetworkModel m;
        ASSERT_TRUE(readMapFile(path, m).ok);
        c.spoil(m);
        // The files are written as far as the routes only when their text is there.
        for (int site = 1; site <= m.siteCount; ++site)
            m.sites[site].defaultInfoFile = "INFO.TXT";
        testing::writeBytes(dir.path() / "INFO.TXT", "Hello\r\n");
        ASSERT_TRUE(writeMapFile(path, m).ok);
        const VerifyRun r = verify({path, "--no-failures"});
        EXPECT_EQ(r.status, kExitSkipped) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        const Json j = parsed(verify({path, "--format", "json"}).out);
        EXPECT_EQ(j["skipped"].items.size(), c.lines.size());
        EXPECT_EQ(j["skipped"].items[0]["address"].text, "1002");
    }
}

// The report for people: the loops of one switch that take the same path are one line naming
// every destination, calls handed to a switch without a file are counted per switch, and each
// failure shows its first three lost calls; --all lists every pair and every lost call.
// ECHO hangs off DELTA, so ALPHA's and BRAVO's calls for DELTA and ECHO share their loops;
// HOTEL lies behind GOLF, whose switch is not to be built.
TEST(CliVerify, TextReportGroupsLoopsBySwitchAndPathAndShortensTheLosses)
{
    ScratchDir dir;
    std::unique_ptr<NetworkModel> m = testing::threeSiteLoop();
    MapBuilder b;
    b.model() = *m;
    const int echo = b.site(SiteKind::SITE, "ECHO");
    b.slot(echo, 1, "QE", "1004");
    b.link(3, 1, echo, 1, 1);
    const int golf = b.site(SiteKind::SITE, "GOLF");
    b.slot(golf, 1, "QG", "1005").flag = 1;
    const int hotel = b.site(SiteKind::SITE, "HOTEL");
    b.slot(hotel, 1, "QH", "1006");
    b.link(echo, 1, golf, 1, 1);
    b.link(golf, 1, hotel, 1, 1);
    const std::string path = dir.file("grouped.map");
    ASSERT_TRUE(writeMapFile(path, b.model()).ok);

    const VerifyRun r = verify({path});
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    EXPECT_EQ(r.out, "Calls of " + path +
              ": 25 pairs, 11 delivered, 8 loops, 0 dead ends, 6 unbuilt\n"
              "loop: ALPHA1 (1001) for DELTA, ECHO, GOLF, HOTEL: ALPHA1 -> BRAVO1 -> ALPHA1\n"
              "loop: BRAVO1 (1002) for DELTA, ECHO, GOLF, HOTEL: BRAVO1 -> ALPHA1 -> BRAVO1\n"
              "unbuilt: 6 calls handed to GOLF1 (1005), which gets no file from this map\n"
              "Single failures that lose calls, most first:\n"
              "link 4 DELTA1 - ECHO1: 5 pairs lost\n"
              "  DELTA1 (1003) for ECHO\n"
              "  DELTA1 (1003) for GOLF\n"
              "  ECHO1 (1004) for ALPHA\n"
              "  and 2 more\n"
              "link 3 ALPHA1 - BRAVO1: 4 pairs lost\n"
              "  ALPHA1 (1001) for BRAVO\n"
              "  BRAVO1 (1002) for ALPHA\n"
              "  DELTA1 (1003) for ALPHA\n"
              "  and 1 more\n"
              "link 5 ECHO1 - GOLF1: 2 pairs lost\n"
              "  DELTA1 (1003) for GOLF\n"
              "  ECHO1 (1004) for GOLF\n"
              "site 3 DELTA: 2 pairs lost\n"
              "  ECHO1 (1004) for ALPHA\n"
              "  ECHO1 (1004) for BRAVO\n"
              "link 6 GOLF1 - HOTEL1: 1 pair lost\n"
              "  HOTEL1 (1006) for GOLF\n"
              "site 4 ECHO: 1 pair lost\n"
              "  DELTA1 (1003) for GOLF\n");

    const VerifyRun all = verify({path, "--all"});
    EXPECT_NE(all.out.find("loop: ALPHA1 (1001) for DELTA: ALPHA1 -> BRAVO1 -> ALPHA1\n"
                           "loop: ALPHA1 (1001) for ECHO: ALPHA1 -> BRAVO1 -> ALPHA1\n"),
              std::string::npos)
        << all.out;
    EXPECT_EQ(all.out.find(" more\n"), std::string::npos) << all.out;
}

TEST(CliVerify, FailWalksWithTheElementsFailed)
{
    ScratchDir dir;
    const std::string chain = saveChainMap(dir);
    // Losses that a single failure would cause are listed but do not change the status: with
    // nothing failed the chain delivers each call. Site 2 loses A for C and C for A; calls from or
    // to B itself are not counted.
    const VerifyRun clean = verify({chain});
    EXPECT_EQ(clean.status, kExitOk) << clean.out;
    EXPECT_NE(clean.out.find("site 2 B: 2 pairs lost\n"), std::string::npos) << clean.out;

    // Without B, A and C cannot reach each other: the pairs across B are dead ends, and the
    // pairs from or to B are left out.
    const VerifyRun r = verify({chain, "--fail", "site", "2", "--format", "json"});
    EXPECT_EQ(r.status, kExitFailed);
    const Json j = parsed(r.out);
    // Of the 6 pairs, the 4 that start or end at B fall away.
    EXPECT_EQ(j["pairs"].number, 2);
    EXPECT_EQ(j["deadEnds"].items.size(), 2u);
    // With --fail the list of single failures stays empty and the losses stand in a top-level
    // member named lost, which the exact key set of the run without --fail does not have.
    EXPECT_TRUE(j["failures"].items.empty());
    EXPECT_EQ(j["lost"].items.size(), 2u);

    // Repeated --fail options add up. Failed links remove no site, so all 6 pairs are still
    // counted.
    const VerifyRun twice = verify({chain, "--fail", "link", "1", "--fail", "link", "2"});
    EXPECT_EQ(twice.status, kExitFailed);
    EXPECT_NE(twice.out.find("with link 1 A1 - B1, link 2 B1 - C1 failed: 6 pairs, 0 delivered"),
              std::string::npos)
        << twice.out;

    // The option empties the list but the key stays, since looking up an absent member would fail
    // the test.
    const VerifyRun quiet = verify({chain, "--no-failures", "--format", "json"});
    EXPECT_EQ(quiet.status, kExitOk);
    EXPECT_TRUE(parsed(quiet.out)["failures"].items.empty());
}

// routes shows under each destination where the call really goes: ALPHA's list for DELTA
// starts with BRAVO, whose list starts with ALPHA.
TEST(CliRoutesCall, ShowsWhereTheCallEnds)
{
    ScratchDir dir;
    std::ostringstream out, err;
    // Unlike verify, routes exits with kExitOk although one of the calls it shows loops.
    EXPECT_EQ(runCli({"routes", saveLoopMap(dir), "1001"}, out, err), kExitOk) << err.str();
    // Both ways cost the same: 0 + 1 over BRAVO and 1 on the direct link. BRAVO comes first, and
    // that starts the loop.
    EXPECT_NE(out.str().find("DELTA\n  1  BRAVO1  Q 1\n  2  DELTA1  Q 1\n"
                             "  call loop: ALPHA1 -> BRAVO1 -> ALPHA1\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("  call delivered: ALPHA1 -> BRAVO1\n"), std::string::npos);
}

TEST(CliVerify, JobsDoNotChangeTheReport)
{
    const std::string example = std::string(KESTREL_TEST_DATA) + "/../../examples/example.map";
    const VerifyRun one = verify({example, "--jobs", "1"});
    // The format is spelled out here and left out above, so equal output also shows that text is
    // the default.
    const VerifyRun many = verify({example, "--jobs", "5", "--format", "text"});
    EXPECT_EQ(one.status, kExitOk) << one.err;
    EXPECT_EQ(one.out, many.out);
    // Keeps the comparison from passing on two reports that are equal but empty.
    EXPECT_NE(one.out.find("Single failures that lose calls"), std::string::npos);
}

TEST(CliVerify, UsageErrorsAreStatusTwo)
{
    ScratchDir dir;
    const std::string map = saveChainMap(dir);
    // The chain has links 1 and 2 and numbering starts at 1, so link 3 and link 0 are both out of
    // range.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {map, map},
        {map, "--fail", "link"},
        {map, "--fail", "wire", "1"},
        {map, "--fail", "link", "0"},
        {map, "--fail", "link", "3"},
        {map, "--fail", "site", "1.5"},
        {map, "--fail", "site", "1", "--no-failures"},
        {map, "--format", "xml"},
        {map, "--jobs", "0"},
        {map, "--frobnicate", "1"},
        {dir.file("none.map")},
    };
    for (const auto& args : bad) {
        const VerifyRun r = verify(args);
        // All cases share the checks below, so the arguments go into the message to tell which one
        // failed.
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        EXPECT_EQ(r.status, kExitUsage) << shown;
        EXPECT_TRUE(r.out.empty()) << shown;
        EXPECT_FALSE(r.err.empty()) << shown;
    }
}

}  // namespace
}  // namespace kestrel
