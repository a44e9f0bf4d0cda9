// kestrel-netman-cli atlas: the fixture maps' findings as text and JSON, the summary line, a
// map given twice, and the exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/cli.h"
#include "compile/atlas.h"
#include "json_reader.h"
#include "model/mapfile.h"
#include "support/atlasmaps.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::JsonReader;
using testing::ScratchDir;

// The tests pass these paths to the command and expect them word for word in its output.
std::string fixture(const std::string& name)
{
    return (fs::path(KESTREL_TEST_DATA) / "atlas" / name).string();
}

struct AtlasRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command inside the test process through runCli, with string streams in place of
// standard output and error, so that the two can be checked apart. The first word picks the
// command; `args` follows it unchanged.
AtlasRun atlas(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"atlas"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    AtlasRun r;
    r.status = runCli(all, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// getline drops the newline, and a last line without one still counts. Empty text gives an empty
// vector, so check the size before using back() or an index.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The code in brackets at the end of each finding's line, in order.
std::vector<std::string> codes(const std::string& text)
{
    // A finding starts with its severity and ends with its code, as in "error: ...
    // [atlas-q-differs]": the text after the last '[' is kept, and the 2 taken off the length
    // stands for the two brackets. Lines for slots not checked and the summary have neither prefix
    // and are passed over.
    std::vector<std::string> out;
    for (const std::string& line : lines(text))
        if (line.rfind("error: ", 0) == 0 || line.rfind("warning: ", 0) == 0)
            out.push_back(line.substr(line.rfind('[') + 1, line.size() - line.rfind('[') - 2));
    return out;
}

TEST(CliAtlas, FixtureMaps)
{
    struct Row {
        const char* name;
        std::vector<std::string> maps;
        int status;
        std::vector<std::string> codes;
        const char* summary;
    };
    // The order of the maps on the command line affects the order of the findings, as the second
    // and third rows show with the same pair reversed. An address shared by three maps gives two
    // findings, not one for each of the three pairs. A slot that was not checked leaves the status
    // at 0.
    const Row rows[] = {
        {"neighbours agree, a third neighbour not given",
         {"north.map", "south.map"}, 0, {},
         "2 maps, 3 interfaces, 4 interface slots checked, 1 not checked, 0 findings (0 errors, "
         "0 warnings)"},
        {"the neighbour renamed a switch and changed a link's Q",
         {"north.map", "south-changed.map"}, 1,
         {"atlas-callsign-differs", "atlas-q-differs"},
         "2 maps, 3 interfaces, 4 interface slots checked, 1 not checked, 2 findings (2 errors, "
         "0 warnings)"},
        {"the same from the other side",
         {"south-changed.map", "north.map"}, 1,
         {"atlas-q-differs", "atlas-callsign-differs"},
         "2 maps, 3 interfaces, 4 interface slots checked, 1 not checked, 2 findings (2 errors, "
         "0 warnings)"},
        {"one address in three maps, in two cases",
         {"clash/one.map", "clash/two.map", "clash/three.map"}, 1,
         {"atlas-address-clash", "atlas-address-clash"},
         "3 maps, 0 interfaces, 0 interface slots checked, 0 not checked, 2 findings (2 errors, "
         "0 warnings)"},
        {"two of them", {"clash/two.map", "clash/three.map"}, 1, {"atlas-address-clash"},
         "2 maps, 0 interfaces, 0 interface slots checked, 0 not checked, 1 finding (1 error, "
         "0 warnings)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args;
        for (const std::string& m : row.maps)
            args.push_back(fixture(m));
        const AtlasRun r = atlas(args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(codes(r.out), row.codes) << r.out;
        ASSERT_FALSE(lines(r.out).empty());
        EXPECT_EQ(lines(r.out).back(), row.summary);
    }
}

TEST(CliAtlas, FindingLinesNameBothMapsSwitchesAndLinks)
{
    const AtlasRun r = atlas({fixture("north.map"), fixture("south-changed.map")});
    const std::vector<std::string> shown = lines(r.out);
    // Two findings, one slot not checked and the summary; the indexes below depend on this count
    // and order.
    ASSERT_EQ(shown.size(), 4u) << r.out;
    // The finding describes the link from both ends, and the Q values follow the order of the
    // maps: 2 belongs to north.map and 2.5 to south-changed.map.
    EXPECT_EQ(shown[1],
              "error: " + fixture("north.map") +
                  ": switch NORTH1 (site 1, address 11), interface slot TOSOUTH1 (site 2, "
                  "address 21), link 1; " +
                  fixture("south-changed.map") +
                  ": switch SOUTH1 (site 2, address 21), interface slot TONORTH3 (site 1, "
                  "address 11), link 1: Q factor 2 on this side, 2.5 on the neighbour's "
                  "[atlas-q-differs]");
    // Without the neighbour's map nothing can be compared: the slot is reported with no severity
    // or code and is counted apart from the findings.
    EXPECT_EQ(shown[2], "not checked: " + fixture("north.map") +
                            ": interface slot TOEAST1 (site 3, address 91): no map given has "
                            "sites of DNIC '3109'");
}

TEST(CliAtlas, JsonCarriesTheCoresFindings)
{
    const AtlasRun r = atlas({fixture("north.map"), fixture("south-changed.map"), "--format", "json"});
    EXPECT_EQ(r.status, 1);
    Json doc;
    ASSERT_TRUE(JsonReader(r.out).parse(doc)) << r.out;
    EXPECT_EQ(doc["format"].text, "kestrel-atlas/1");
    ASSERT_EQ(doc["maps"].items.size(), 2u);
    EXPECT_EQ(doc["maps"].items[1]["file"].text, fixture("south-changed.map"));
    EXPECT_EQ(doc["slotsChecked"].number, 4);
    EXPECT_EQ(doc["slotsNotChecked"].number, 1);
    EXPECT_EQ(doc["errors"].number, 2);

    // The same two files are read again and checked through checkAtlas() directly, so the JSON is
    // compared with the core's own result rather than with fixed texts.
    NetworkModel north;
    NetworkModel south;
    ASSERT_TRUE(readMapFile(fixture("north.map"), north).ok);
    ASSERT_TRUE(readMapFile(fixture("south-changed.map"), south).ok);
    // The file names are the ones given to the command, since the "map" of each side is compared
    // with them below.
    const std::vector<AtlasMap> maps{{fixture("north.map"), &north},
                                     {fixture("south-changed.map"), &south}};
    const AtlasReport core = checkAtlas(maps);
    ASSERT_EQ(doc["findings"].items.size(), core.findings.size());
    for (std::size_t k = 0; k < core.findings.size(); ++k) {
        const AtlasFinding& f = core.findings[k];
        const Json& j = doc["findings"].items[k];
        EXPECT_EQ(j["code"].text, f.code);
        EXPECT_EQ(j["message"].text, f.message);
        // The two sides of a finding have the same form, so one body checks both, pairing the
        // core's side with its JSON object. A link number or switch site of 0 means there is none,
        // and the JSON must then hold null.
        for (const auto& [side, json] :
             {std::pair<const AtlasSide*, const Json*>{&f.here, &j["here"]}, {&f.there, &j["there"]}}) {
            EXPECT_EQ((*json)["map"].text, maps[static_cast<std::size_t>(side->map)].file);
            EXPECT_EQ((*json)["link"].type == Json::Null, side->link == 0);
            const Json& sw = (*json)["switch"];
            ASSERT_EQ(sw.type == Json::Null, side->realSwitch.site == 0);
            if (sw.type != Json::Null) {
                EXPECT_EQ(sw["name"].text, side->realSwitch.switchName);
                EXPECT_EQ(sw["address"].text, side->realSwitch.address);
                EXPECT_EQ(sw["site"].number, side->realSwitch.site);
            }
        }
    }
    ASSERT_EQ(doc["notChecked"].items.size(), 1u);
    EXPECT_EQ(doc["notChecked"].items[0]["dnic"].text, "3109");
    EXPECT_EQ(doc["notChecked"].items[0]["interface"]["name"].text, "TOEAST1");
}

TEST(CliAtlas, AMapGivenTwiceIsRefused)
{
    ScratchDir dir;
    // A copy in the scratch folder lets links be made beside it and leaves the fixtures untouched.
    const std::string copy = dir.file("copy.map");
    fs::copy_file(fixture("north.map"), copy);
    const std::string symlink = dir.file("link.map");
    const std::string hardlink = dir.file("hard.map");
    fs::create_symlink(copy, symlink);
    fs::create_hard_link(copy, hardlink);
    // Joining paths does not normalise them, so this keeps the "/./" and differs from `copy` as
    // text while naming the same file.
    const std::string dotted = (fs::path(dir.str()) / "." / "copy.map").string();
    struct Row {
        const char* name;
        std::vector<std::string> maps;
    };
    // In each row the first map is repeated, under the same or another name and not always as the
    // next argument. The refusal has to quote that first name as it was given, and comparing path
    // strings would not be enough to find the repeat.
    const Row rows[] = {
        {"same path", {copy, fixture("south.map"), copy}},
        {"another path to it", {copy, dotted}},
        {"a symbolic link", {symlink, fixture("south.map"), copy}},
        {"a hard link", {hardlink, copy}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AtlasRun r = atlas(row.maps);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("is the same map file as '" + row.maps[0] + "'"), std::string::npos)
            << r.err;
    }
    // A copy is another file: checked against itself it clashes everywhere, but is not refused.
    const AtlasRun copies = atlas({copy, fixture("north.map")});
    EXPECT_EQ(copies.status, kExitFailed) << copies.err;
}

TEST(CliAtlas, UsageAndUnreadableMaps)
{
    ScratchDir dir;
    testing::writeBytes(dir.path() / "bad.map", "mapversion130\r\n 101 \r\n");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // Usage rows that name maps use readable ones, so that only the count or the option can fail.
    // The unreadable map comes once second and once first, which covers both positions.
    const Row rows[] = {
        {"one map", {fixture("north.map")}, kExitUsage, "two or more map files"},
        {"no map", {}, kExitUsage, "two or more map files"},
        {"unknown format", {fixture("north.map"), fixture("south.map"), "--format", "xml"},
         kExitUsage, "--format takes text or json"},
        {"unknown option", {fixture("north.map"), fixture("south.map"), "--frob"}, kExitUsage,
         "--frob"},
        {"missing map", {fixture("north.map"), dir.file("none.map")}, kExitUnreadableMap,
         "none.map"},
        {"map beyond the limits", {dir.file("bad.map"), fixture("north.map")}, kExitUnreadableMap,
         "bad.map"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AtlasRun r = atlas(row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Generated neighbours written as files and checked by the command: the same as in memory.
TEST(CliAtlas, GeneratedNeighboursFromFiles)
{
    ScratchDir dir;
    testing::NeighbouringMaps maps =
        testing::neighbouringMaps({.regions = 5, .ring = true, .sitesPerRegion = 10}, 42);
    std::vector<std::string> args;
    for (std::size_t n = 0; n < maps.models.size(); ++n) {
        // The full paths are kept in maps.files, so the rewrite further down replaces the same
        // file.
        maps.files[n] = dir.file(maps.files[n]);
        ASSERT_TRUE(writeMapFile(maps.files[n], *maps.models[n]).ok);
        args.push_back(maps.files[n]);
    }
    AtlasRun r = atlas(args);
    EXPECT_EQ(r.status, 0) << r.out;
    // The summary alone: a finding or a slot left unchecked would add a line.
    EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
    // One link's Q changed in its file: the command fails naming that link on both sides.
    const testing::BorderLink& b = maps.borders.front();
    // Only one of the two maps sharing the link is changed, so the other file still holds the old
    // Q. That disagreement is one finding, not one for each side.
    maps[b.b.map].links[b.b.link].q += 1;
    ASSERT_TRUE(writeMapFile(maps.files[static_cast<std::size_t>(b.b.map)], maps[b.b.map]).ok);
    r = atlas(args);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(codes(r.out), std::vector<std::string>{"atlas-q-differs"}) << r.out;
    // The character after the number tells the sides apart: ';' closes the first and ':' the
    // second. It also ends the number, so link 1 cannot match link 12.
    EXPECT_NE(r.out.find(", link " + std::to_string(b.a.link) + "; "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", link " + std::to_string(b.b.link) + ": "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kestrel
