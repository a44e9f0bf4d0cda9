// kestrel-netman-cli check: the text form line by line, the JSON form read back by a strict
// parser and compared with the core's findings, and the exit statuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "../compile/cnf_testmaps.h"
#include "json_reader.h"
#include "compile/mapcheck.h"
#include "cli/cli.h"
#include "model/mapfile.h"
#include "model/network.h"

namespace kestrel {
namespace {

using testing::Json;
using testing::JsonReader;
using testing::MapBuilder;
using testing::ScratchDir;
namespace fs = std::filesystem;

// Drives the check command in-process through runCli and holds its report against expected text,
// against the core's own findings and against exit statuses. Tests start from a small in-memory
// map, spoil chosen values, save it with MapFolder and pass the saved path to check(), which
// captures both streams. JSON output is parsed by the test reader, so that reader is first shown
// to refuse near-JSON; otherwise a lenient parse could hide malformed output. The last test starts
// the built program through the shell, since only a real process shows the exit status a script
// sees.
TEST(CliCheckJson, TheTestReaderRefusesWhatIsNotJson)
{
    // Each text breaks one rule: a number without a leading digit, trailing commas, a missing
    // colon, a missing comma, a raw tab in a string, an escape JSON lacks, half a surrogate pair,
    // nan, text after the value, and a byte that is not UTF-8.
    for (const char* bad :
         {"{\"a\": .5}", "{\"a\": 1,}", "[1,]", "{\"a\" 1}", "[1 2]", "\"a\tb\"", "\"\\x41\"",
          "\"\\ud800\"", "{\"a\": nan}", "{\"a\": 1} x", "\"caf\xe9\""}) {
        Json v;
        EXPECT_FALSE(JsonReader(bad).parse(v)) << bad;
    }
    Json v;
    ASSERT_TRUE(JsonReader("{\"a\": [1.5e+2, -0.25, true, null], \"b\": \"\\u20ac\\\"\"}").parse(v));
    EXPECT_EQ(v["a"].items[0].number, 150);
    EXPECT_EQ(v["b"].text, "\xE2\x82\xAC\"");
}

struct CheckRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command inside the test process with string streams in place of the standard ones, so a
// test sees the returned status and both outputs separately. Callers pass only what follows the
// word check.
CheckRun check(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"check"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    CheckRun r;
    r.status = runCli(all, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A map in a scratch folder with the information text its sites name.
class MapFolder {
public:
    // Saves the model while the constructor runs and keeps no reference to it, so a temporary
    // builder's model may be passed. A failed write is recorded as a test failure, but the object
    // is still made.
    explicit MapFolder(const NetworkModel& m)
    {
        // The text must exist before a check runs; a switch whose information text is absent
        // yields an info-file-missing error, which would upset the expected counts.
        testing::writeBytes(dir_.path() / "DEFAULT.TXT", "Switch $c\r\n");
        const WriteResult w = writeMapFile(map(), m);
        EXPECT_TRUE(w.ok) << w.message;
    }
    std::string map() const { return dir_.file("network.map"); }
    std::string folder() const { return dir_.str(); }

private:
    ScratchDir dir_;
};

// Builds the map the tests start from: site 1 ALPHA with slot 1, site 2 BRAVO with slot 2, and one
// link between them. It yields no findings as it stands, and each call makes a new builder, so a
// test can spoil its own copy. Sites count from 1, so b[2] is BRAVO.
MapBuilder twoSwitches()
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "ALPHA");
    b.slot(a, 1, "Q1A", "311001");
    const int c = b.site(SiteKind::SITE, "BRAVO");
    b.slot(c, 2, "Q2B", "311102");
    b.link(a, 1, c, 2, 1);
    return b;
}

TEST(CliCheckText, SummaryThenOneLinePerFindingThenTheCount)
{
    MapBuilder b = twoSwitches();
    // The text form prints this as .5, without the leading zero; JSON does not allow that
    // spelling, and the test reader refuses it.
    b.model().maxQDifference = 0.5f;
    b[2].dnic = "310";
    const int c = b.site(SiteKind::SITE, "CHARLIE");
    // This repeats ALPHA's address. The finding is placed at the later switch, site 3, and names
    // the earlier one, site 1.
    b.slot(c, 1, "Q3C", "311001");
    b.link(2, 2, c, 1, 1);
    const MapFolder f(b.model());

    const CheckRun r = check({f.map()});
    // The duplicate address alone decides the status; a warning such as the three-digit DNIC
    // leaves it at 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // The whole output is compared, so order counts too: findings follow the sites, not their
    // severity, and the warning for site 2 stands before the error for site 3.
    EXPECT_EQ(r.out,
              "map: " + f.map() +
                  "\n"
                  "layout: mapversion130\n"
                  "sites: 3\n"
                  "links: 2\n"
                  "maxQDifference: .5\n"
                  "maxAlternateQ: 0\n"
                  "maxQChangePercent: 0\n"
                  "maxSecondaryRoutes: 1\n"
                  "warning: site 2 BRAVO: DNIC '310' is not four digits [dnic-not-four-digits]\n"
                  "error: site 3 CHARLIE, slot 1, address 311001: has the same address as ALPHA "
                  "slot 1 (site 1); its 311001.CNF replaces that switch's [duplicate-address]\n"
                  "1 error, 1 warning\n");
}

TEST(CliCheckText, ControlCharactersNeverBreakAFindingsLine)
{
    MapBuilder b = twoSwitches();
    // The literal is split because a hex escape takes every hex digit after it: without the break,
    // the A of AVO would be read as part of \x01.
    b[2].name = "BR\x01" "AVO\tX";
    // Printed raw, ESC [2J would clear a terminal; the report must show it as \x1b[2J.
    b[2].dnic = "3\x1b[2J";
    const MapFolder f(b.model());
    const CheckRun r = check({f.map()});
    EXPECT_EQ(r.status, 1);
    // Each value is reported where it is held, and each switch the build skips for it.
    EXPECT_NE(r.out.find("error: site 1 ALPHA, slot 1, address 311001: the DNIC of site 2 holds a "
                         "control character, switch skipped [skipped-for-control-character]\n"
                         "error: site 2 BR\\x01AVO\\x09X: the name of site 2 holds a control "
                         "character; "
                         "the build skips every switch whose file would carry it "
                         "[control-character]\n"
                         "error: site 2 BR\\x01AVO\\x09X: the DNIC of site 2 holds a control "
                         "character; the build skips every switch whose file would carry it "
                         "[control-character]\n"
                         "warning: site 2 BR\\x01AVO\\x09X: DNIC '3\\x1b[2J' is not four digits "
                         "[dnic-not-four-digits]\n"
                         "error: site 2 BR\\x01AVO\\x09X, slot 2, address 311102: the name of "
                         "site 2 holds "
                         "a control character, switch skipped [skipped-for-control-character]\n"
                         "4 errors, 1 warning\n"),
              std::string::npos)
        << r.out;
}

TEST(CliCheckJson, SameFindingsAsTheCoreWithEveryTextDecoded)
{
    MapBuilder b = twoSwitches();
    // 0.5 and 12.25 are exact in binary, so the numbers read back from the JSON can be compared
    // for equality without a tolerance.
    b.model().maxQDifference = 0.5f;
    b.model().maxAlternateQ = 12.25f;
    b.model().maxSecondaryRoutes = 3;
    // Windows-1252 letters, the euro sign, a byte the code page leaves undefined, quotes, a
    // backslash and control characters.
    b[2].name = "Caf\xE9 \x80\x81 \"q\" \\ \t\x01";
    // Byte 9C is the oe ligature in Windows-1252, which must come back as the UTF-8 bytes C5 93.
    b[2].dnic = "3\x9C";
    b[1].switches[1].infoFile = "MISSING.TXT";
    const MapFolder f(b.model());

    const CheckRun r = check({f.map(), "--format", "json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    for (char c : r.out)
        ASSERT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << static_cast<int>(c);

    Json doc;
    JsonReader reader(r.out);
    ASSERT_TRUE(reader.parse(doc)) << reader.error() << "\n" << r.out;
    EXPECT_EQ(doc["map"].text, f.map());
    EXPECT_EQ(doc["layout"].text, "mapversion130");
    EXPECT_FALSE(doc["oldLayout"].boolean);
    EXPECT_EQ(doc["sites"].number, 2);
    EXPECT_EQ(doc["links"].number, 1);
    EXPECT_EQ(doc["maxQDifference"].number, 0.5);
    EXPECT_EQ(doc["maxAlternateQ"].number, 12.25);
    EXPECT_EQ(doc["maxQChangePercent"].number, 0);
    EXPECT_EQ(doc["maxSecondaryRoutes"].number, 3);
    // The missing text, the control characters in the name, the switch skipped for them.
    EXPECT_EQ(doc["errors"].number, 3);
    EXPECT_EQ(doc["warnings"].number, 1);
    EXPECT_EQ(doc["notes"].number, 0);

    auto model = std::make_unique<NetworkModel>();
    // The core is given the map read back from disk, not the builder's model, so both sides judge
    // the same saved values.
    ASSERT_TRUE(readMapFile(f.map(), *model).ok);
    const CheckReport core = checkNetwork(*model, f.folder());
    const Json& list = doc["findings"];
    ASSERT_EQ(list.type, Json::Array);
    // Equal sizes are asserted before the loop because it indexes both lists with the same k; the
    // order of the findings must therefore agree as well.
    ASSERT_EQ(list.items.size(), core.findings.size());
    // A fixed count keeps two empty lists from passing as agreement: three errors and one warning
    // make four.
    ASSERT_EQ(core.findings.size(), 4u);
    for (std::size_t k = 0; k < list.items.size(); ++k) {
        const Json& j = list.items[k];
        const CheckFinding& c = core.findings[k];
        EXPECT_EQ(j["severity"].text, severityName(c.severity));
        EXPECT_EQ(j["code"].text, c.code);
        EXPECT_EQ(j["site"].number, c.site);
        // The core marks a finding that belongs to no slot with slot 0; the JSON must say null
        // there, not 0. An empty address is treated the same way.
        if (c.slot == 0)
            EXPECT_EQ(j["slot"].type, Json::Null);
        else
            EXPECT_EQ(j["slot"].number, c.slot);
        if (c.address.empty())
            EXPECT_EQ(j["address"].type, Json::Null);
        else
            EXPECT_EQ(j["address"].text, c.address);
    }
    const Json& info = list.items[0];
    EXPECT_EQ(info["code"].text, "info-file-missing");
    EXPECT_EQ(info["siteName"].text, "ALPHA");
    EXPECT_NE(info["message"].text.find("'MISSING.TXT'"), std::string::npos);

    EXPECT_EQ(list.items[1]["code"].text, "control-character");
    const Json& dnic = list.items[2];
    EXPECT_EQ(dnic["code"].text, "dnic-not-four-digits");
    // Decoding the JSON gives UTF-8: E9 becomes C3 A9, 80 becomes the euro sign E2 82 AC, and the
    // undefined 81 is kept as U+0081, bytes C2 81. The quotes, backslash, tab and 01 come back
    // unchanged.
    EXPECT_EQ(dnic["siteName"].text, "Caf\xC3\xA9 \xE2\x82\xAC\xC2\x81 \"q\" \\ \t\x01");
    EXPECT_EQ(dnic["message"].text, "DNIC '3\xC5\x93' is not four digits");
}

TEST(CliCheckJson, CleanMapHasAnEmptyListOfFindings)
{
    const MapFolder f(twoSwitches().model());
    // Here the option comes before the map and uses the = form, while the test above puts it after
    // the map as two words.
    const CheckRun r = check({"--format=json", f.map()});
    EXPECT_EQ(r.status, 0);
    Json doc;
    JsonReader reader(r.out);
    ASSERT_TRUE(reader.parse(doc)) << reader.error() << "\n" << r.out;
    // With nothing to report the list must still be there as an empty array, so a script can loop
    // over it without a special case.
    EXPECT_EQ(doc["findings"].type, Json::Array);
    EXPECT_TRUE(doc["findings"].items.empty());
    EXPECT_EQ(doc["errors"].number, 0);
    EXPECT_EQ(doc["warnings"].number, 0);
    EXPECT_EQ(doc["notes"].number, 0);
}

TEST(CliCheck, ExitStatuses)
{
    const MapFolder clean(twoSwitches().model());
    MapBuilder w = twoSwitches();
    // An empty digiCall is the single warning of this map.
    w[1].switches[1].digiCall.clear();
    const MapFolder warnings(w.model());
    MapBuilder e = twoSwitches();
    e.link(1, 1, 2, 5, 1);  // BRAVO slot 5 has no address
    const MapFolder errors(e.model());
    MapBuilder n = twoSwitches();
    // This value yields a note, the mildest severity, which the count line mentions only when
    // there is one.
    n[2].reserved2 = "not a place";
    const MapFolder notes(n.model());
    ScratchDir s;
    const std::string bad = s.file("bad.map");
    // The file breaks off after its second line, so readMapFile fails on it.
    testing::writeBytes(bad, "mapversion130\r\n 2 \r\n");

    struct Row {
        std::vector<std::string> args;
        int status;
        const char* lastLine;  // of standard output; "" when it must be empty
    };
    // Status 0 means no errors, 1 means the check found errors, and 2 means it could not run: an
    // unreadable map, a wrong option or value, or not exactly one map.
    const std::vector<Row> rows = {
        {{clean.map()}, 0, "0 errors, 0 warnings"},
        {{warnings.map()}, 0, "0 errors, 1 warning"},
        {{notes.map()}, 0, "0 errors, 0 warnings, 1 note"},  // a note is never a failure
        {{errors.map()}, 1, "1 error, 0 warnings"},
        {{errors.map(), "--format", "text"}, 1, "1 error, 0 warnings"},
        {{errors.map(), "--format", "json"}, 1, "}"},
        {{bad}, 2, ""},
        {{bad, "--format", "json"}, 2, ""},
        {{s.file("none.map")}, 2, ""},
        {{clean.map(), "--format", "xml"}, 2, ""},
        {{clean.map(), "--format"}, 2, ""},
        {{clean.map(), "--format", "json", "--format", "text"}, 2, ""},
        {{clean.map(), "--colour"}, 2, ""},
        {{errors.map(), "--jobs", "1"}, 1, "1 error, 0 warnings"},
        {{errors.map(), "--jobs", "3"}, 1, "1 error, 0 warnings"},
        {{clean.map(), "--jobs", "0"}, 2, ""},
        {{clean.map(), "--jobs", "many"}, 2, ""},
        {{clean.map(), "--jobs"}, 2, ""},
        {{clean.map(), clean.map()}, 2, ""},
        {{}, 2, ""},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& a : row.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const CheckRun r = check(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        // A run that could not check must keep standard output empty and explain itself on
        // standard error, so a script never takes a message for a report.
        if (*row.lastLine == '\0') {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err, "");
        } else {
            ASSERT_FALSE(r.out.empty());
            // Drops the final newline, then takes what follows the last one left: "a\nb\n" becomes
            // "a\nb" and gives "b". With a single line rfind returns npos, npos + 1 wraps to 0,
            // and the whole text is taken.
            const std::string body = r.out.substr(0, r.out.size() - 1);
            EXPECT_EQ(body.substr(body.rfind('\n') + 1), row.lastLine) << r.out;
        }
    }
    // An unreadable map: the reader's message, naming the file and the line.
    auto m = std::make_unique<NetworkModel>();
    const MapReadResult expected = readMapFile(bad, *m);
    ASSERT_FALSE(expected.ok);
    // The message is the entire standard error output, and asking for JSON does not change it.
    EXPECT_EQ(check({bad}).err, expected.message + "\n");
    EXPECT_EQ(check({bad, "--format", "json"}).err, expected.message + "\n");
}

// The real program passes the status on: run through the shell, as scripts run it.
TEST(CliCheck, TheProgramExitsWithTheChecksStatus)
{
    const MapFolder clean(twoSwitches().model());
    MapBuilder e = twoSwitches();
    e.link(1, 1, 2, 5, 1);
    const MapFolder errors(e.model());
    for (const auto& [map, status] :
         std::vector<std::pair<std::string, int>>{{clean.map(), 0}, {errors.map(), 1}}) {
        // Single quotes keep the shell from splitting or expanding the two paths.
        const std::string cmd = std::string("'") + KESTREL_CLI_EXE + "' check '" + map +
                                "' --format json > /dev/null";
        // std::system returns a wait status, not the exit code, so it must be known that the
        // program exited normally before WEXITSTATUS means anything.
        const int ws = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(ws)) << cmd;
        EXPECT_EQ(WEXITSTATUS(ws), status) << cmd;
    }
}

}  // namespace
}  // namespace kestrel
