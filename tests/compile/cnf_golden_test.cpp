// Golden folders: each case is a folder under tests/data/golden with network.map (current
// layout), the information texts it names, and expected/ with every .CNF file, the message lines
// (messages.txt) and the final status line (status.txt). The build reads the map from the folder
// and writes into a scratch folder; every file must match byte for byte.
//
// The maps are made in code (goldenCases below) and written with writeMapFile. After a deliberate
// change of the output, regenerate with KESTREL_REGENERATE_GOLDEN=1 and review the diff line by
// line before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "compile/driver.h"
#include "cnf_testmaps.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::crlfLines;
using testing::MapBuilder;
using testing::readBytes;
using testing::RecordingHost;
using testing::ScratchDir;
using testing::writeBytes;

fs::path goldenRoot() { return fs::path(KESTREL_TEST_DATA) / "golden"; }

// Splits at LF only, so a CR would stay in the line. The end of the text closes the last line
// without adding an empty one: "a\nb\n" gives a and b, "a\n\nb" keeps the empty middle line, and
// empty text gives no lines at all. That undoes exactly what Regenerate does when it puts "\n"
// after each message.
std::vector<std::string> lfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t e = text.find('\n', start);
        if (e == std::string::npos)
            e = text.size();
        lines.push_back(text.substr(start, e - start));
        start = e + 1;
    }
    return lines;
}

struct GoldenCase {
    const char* folder;
    // A function rather than a finished model, so a map is built only when Regenerate asks for it;
    // the comparison test reads network.map from disk instead.
    std::function<std::unique_ptr<NetworkModel>()> map;
    std::map<std::string, std::string> infoFiles;
};

// A chain S1 to S4 with links of Q 2, 3 and 4. The third switch names its own information text,
// which takes precedence over the INFO.TXT of its site, and that text does not exist, so the case
// fixes which files and messages remain when a build meets a fatal error partway through.
std::unique_ptr<NetworkModel> abortThirdMap()
{
    MapBuilder b;
    for (int k = 1; k <= 4; ++k) {
        const int s = b.site(SiteKind::SITE, "S" + std::to_string(k));
        b.slot(s, 1, "CALL" + std::to_string(k), "10000" + std::to_string(k));
        b[s].defaultInfoFile = "INFO.TXT";
        // Relies on the builder numbering sites 1, 2, 3 and so on: s - 1 is the site made in the
        // previous round.
        if (k > 1)
            b.link(s - 1, 1, s, 1, static_cast<float>(k));
    }
    b[3].switches[1].infoFile = "THIRD.TXT";  // not in the folder
    return b.take();
}

// The address also names the output file, so these texts hold path separators or are just "..".
// Only 200001 and 200102 are plain digits. The odd ones sit beside them as siblings and
// neighbours, so the expected files show both how such a switch is treated itself and how others
// mention it.
std::unique_ptr<NetworkModel> unsafeAddressMap()
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "A");
    b[a].defaultInfoFile = "INFO.TXT";
    b.slot(a, 1, "ACALL", "200001");
    b.slot(a, 2, "AEVIL", "../200002");
    b.slot(a, 3, "ABACK", "..\\200003");
    const int c = b.site(SiteKind::SITE, "C");
    b[c].defaultInfoFile = "INFO.TXT";
    b.slot(c, 1, "CCALL", "..");
    b.slot(c, 2, "CGOOD", "200102");
    b.link(a, 1, c, 2, 2);
    b.link(a, 2, c, 1, 1);
    return b.take();
}

// A network with a bit of everything, built whole: two DNICs, multi-switch sites, a TNC and a
// DR200, users (one barred), ghosts, a map interface with deferred routes, a site that falls
// back to default.txt, two secondary routes and a limit.
std::unique_ptr<NetworkModel> mixedNetworkMap()
{
    MapBuilder b;
    const int hub = b.site(SiteKind::SITE, "HUB");
    b[hub].location = "Town Hall";
    b[hub].matrixQ = 0.5f;
    b[hub].passwordFile = "HUB.PWD";
    b[hub].defaultInfoFile = "HUB.TXT";
    b.slot(hub, 1, "HB1", "310001").coverage = "31000*";
    b.slot(hub, 4, "HB4", "310004");
    SwitchSlot& h7 = b.slot(hub, 7, "HB7", "310007");
    // With no digicall the Digi line falls back to the callsign, HB7, and a warning is given. The
    // $d placeholder does not fall back and becomes empty text.
    h7.digiCall.clear();
    h7.l3w = "4";
    h7.frequency = "433.125";

    const int ridge = b.site(SiteKind::SITE, "RIDGE");
    b[ridge].defaultInfoFile.clear();  // falls back to default.txt
    b[ridge].matrixQ = 1;
    b.slot(ridge, 2, "RG2", "310102");
    b.slot(ridge, 6, "RG6", "310106");

    const int tnc = b.site(SiteKind::TNC, "VALLEY");
    b[tnc].defaultInfoFile = "info/valley.txt";  // found as INFO/VALLEY.TXT ignoring case
    b.slot(tnc, 1, "VL1", "310201");
    // Slot 3 is the second port of the same TNC: same callsign and address, and flagged so that it
    // gets no file of its own. Links at slot 3 belong in the file of slot 1, with port 1.
    b.slot(tnc, 3, "VL1", "310201").flag = 1;

    const int dr = b.site(SiteKind::DR200, "PORT", "3101");
    b[dr].defaultInfoFile = "HUB.TXT";
    b.slot(dr, 1, "PT1", "311001");
    b.slot(dr, 3, "PT1", "311001").flag = 1;

    const int far = b.site(SiteKind::SITE, "FARSIDE", "3101");
    b[far].defaultInfoFile = "HUB.TXT";
    for (int s = 1; s <= 8; ++s)
        b.slot(far, s, "FS" + std::to_string(s), "31110" + std::to_string(s));
    // Coverage on a switch that is not built still matters, because address lists and sibling
    // blocks look at whether an address is present and not at the flag.
    b[far].switches[5].coverage = "3111*";
    for (int s = 2; s <= 8; ++s)
        b[far].switches[s].flag = 1;  // only FARSIDE1 is built

    const int user = b.site(SiteKind::USER, "ANNE");
    b[user].switches[6].callsign = "ANN";
    const int barred = b.site(SiteKind::USER, "BOB");
    b[barred].switches[6].callsign = "BOBBY";
    // The flag on slot 6 of a user means barred: its neighbour entry gets port 255 and maxvc 255
    // instead of a normal port.
    b[barred].switches[6].flag = 1;

    const int ghost = b.site(SiteKind::GHOST, "MILL");
    b[ghost].switches[6].address = "310050";
    const int ghost2 = b.site(SiteKind::GHOST, "WEIR", "3101");
    b[ghost2].switches[6].address = "311050";

    // A map interface uses ordinary site fields for other things: location and passwordFile add
    // lines straight after its addresses, while defaultMaxVC and defaultInfoFile go into a block
    // deferred to the end of the file.
    const int map = b.site(SiteKind::MAP, "NORTHMAP", "3102");
    b.slot(map, 2, "NM2", "312002");
    b[map].location = "3120*";
    b[map].passwordFile = "NORTH.INC";
    b[map].defaultMaxVC = "3103 3104";
    b[map].defaultInfoFile = "NORTHDN.INC";

    const int off = b.site(SiteKind::SITE, "SPARE");
    b.slot(off, 1, "SP1", "310301");
    b[off].noBuild = 1;

    b.link(hub, 1, ridge, 2, 3);
    b.link(hub, 4, tnc, 1, 2, "RELAY");
    b.link(ridge, 6, tnc, 3, 1.5f);
    b.link(tnc, 1, dr, 1, 4);
    b.link(dr, 1, far, 1, 2);
    b.link(hub, 7, far, 3, 9);
    b.link(user, 1, hub, 1, 1);
    b.link(hub, 1, barred, 5, 1, "DG");
    b.link(ghost, 6, hub, 1, 1);
    b.link(far, 1, ghost2, 6, 1);
    b.link(ridge, 2, map, 2, 2);
    b.link(hub, 7, off, 1, 1);
    b.link(off, 1, ridge, 6, 1);

    // Two secondary routes allow up to three hops in a block line; the difference limit then drops
    // a backup whose Q is more than 6 above the primary.
    b.model().maxSecondaryRoutes = 2;
    b.model().maxQDifference = 6;
    return b.take();
}

std::vector<GoldenCase> goldenCases()
{
    // The texts cover three kinds of line end: HUB.TXT uses CRLF and has a blank line, default.txt
    // uses bare LF, and VALLEY.TXT uses bare CR. Changing them to one style would lose that
    // coverage.
    return {
        {"worked-example", testing::workedExampleModel,
         {{"ALPHA.TXT", testing::kWorkedExampleInfo}}},
        {"abort-third-switch", abortThirdMap, {{"INFO.TXT", "Switch $a\r\n"}}},
        {"unsafe-address", unsafeAddressMap, {{"INFO.TXT", "Switch $a at $n\r\n"}}},
        {"mixed-network", mixedNetworkMap,
         {{"HUB.TXT", "Welcome to $n ($c, $a)\r\nDigi $d on $f\r\n\r\nDNIC $i, $l\r\n"
                      "Built $u at $t\r\n"},
          {"default.txt", "Switch $c $a\nGenerated $u $t\n"},
          {"INFO/VALLEY.TXT", "Valley $c\r\rend\r"}}},
    };
}

struct GoldenRun {
    // Sorted by file name, so the comparison does not depend on the order in which the directory
    // is listed.
    std::map<std::string, std::string> files;
    std::vector<std::string> messages;
    std::string status;
};

// Everything found in out becomes part of the result, so the caller must pass an empty folder.
GoldenRun runCase(const fs::path& caseFolder, const fs::path& out)
{
    GoldenRun run;
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile((caseFolder / "network.map").string(), *model);
    // EXPECT and not ASSERT, because the fatal GoogleTest macros can only be used in functions
    // that return void.
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.oldLayout()) << "golden maps are kept in the current layout";
    BuildSettings s;
    s.inputFolder = caseFolder.string();
    s.outputFolder = out.string();
    // The files carry the time of the build, so only a fixed clock can give the same bytes on each
    // run.
    s.clock = [] { return testing::workedExampleClock(); };
    s.engine = RouteEngine::Exhaustive;
    RecordingHost host;
    buildConfigurations(*model, s, host);
    run.messages = host.messages;
    run.status = host.status;
    for (const auto& e : fs::directory_iterator(out))
        run.files[e.path().filename().string()] = readBytes(e.path());
    return run;
}

TEST(CnfGolden, Regenerate)
{
    if (!std::getenv("KESTREL_REGENERATE_GOLDEN"))
        GTEST_SKIP() << "set KESTREL_REGENERATE_GOLDEN=1 to rewrite tests/data/golden";
    for (const GoldenCase& c : goldenCases()) {
        const fs::path folder = goldenRoot() / c.folder;
        // Starting from an empty folder removes expected files that the build no longer writes;
        // left behind, they would fail the comparison of names.
        fs::remove_all(folder);
        fs::create_directories(folder / "expected");
        const WriteResult w = writeMapFile((folder / "network.map").string(), *c.map());
        ASSERT_TRUE(w.ok) << w.message;
        for (const auto& [name, text] : c.infoFiles) {
            fs::create_directories((folder / name).parent_path());
            writeBytes(folder / name, text);
        }
        ScratchDir out;
        // The run reads back the map and texts just written, so the expected files come from the
        // same path through the disk that the comparison takes later.
        const GoldenRun run = runCase(folder, out.path());
        for (const auto& [name, bytes] : run.files)
            writeBytes(folder / "expected" / name, bytes);
        std::string messages;
        for (const std::string& m : run.messages)
            messages += m + "\n";
        writeBytes(folder / "expected" / "messages.txt", messages);
        writeBytes(folder / "expected" / "status.txt", run.status + "\n");
    }
}

class CnfGoldenFolder : public ::testing::TestWithParam<std::string> {};

TEST_P(CnfGoldenFolder, BuildMatchesExpectedFiles)
{
    const fs::path folder = goldenRoot() / GetParam();
    ASSERT_TRUE(fs::is_directory(folder / "expected")) << folder;
    ScratchDir out;
    const GoldenRun run = runCase(folder, out.path());

    std::map<std::string, std::string> want;
    // Only the expected side is filtered, as messages.txt and status.txt live there too. The
    // output side is taken whole, so a stray file of another type shows up as a difference in
    // names.
    for (const auto& e : fs::directory_iterator(folder / "expected"))
        if (e.path().extension() == ".CNF")
            want[e.path().filename().string()] = readBytes(e.path());
    std::vector<std::string> wantNames, gotNames;
    for (const auto& [n, b] : want)
        wantNames.push_back(n);
    for (const auto& [n, b] : run.files)
        gotNames.push_back(n);
    EXPECT_EQ(gotNames, wantNames);
    for (const auto& [name, bytes] : want) {
        const auto got = run.files.find(name);
        // A missing file has already been reported by the comparison of names above.
        if (got == run.files.end())
            continue;
        EXPECT_EQ(got->second, bytes)
            << name << ":\n" << testing::lineDiff(crlfLines(bytes), crlfLines(got->second));
    }
    const std::vector<std::string> wantMessages =
        lfLines(readBytes(folder / "expected" / "messages.txt"));
    EXPECT_EQ(run.messages, wantMessages) << testing::lineDiff(wantMessages, run.messages);
    EXPECT_EQ(run.status + "\n", readBytes(folder / "expected" / "status.txt"));
}

// One row per folder; a folder without a row (or a row without a folder) is an error below.
const std::string kGoldenFolders[] = {
    "abort-third-switch",
    "mixed-network",
    "unsafe-address",
    "worked-example",
};

INSTANTIATE_TEST_SUITE_P(Folders, CnfGoldenFolder, ::testing::ValuesIn(kGoldenFolders),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "mixed-network" becomes mixed_network.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(CnfGolden, EveryFolderHasARowAndTheWorkedExampleIsTheReferenceFile)
{
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(goldenRoot()))
        if (e.is_directory())
            folders.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted; kGoldenFolders must therefore stay
    // in alphabetical order.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, std::vector<std::string>(std::begin(kGoldenFolders), std::end(kGoldenFolders)));
    // This text comes from the code and not from the golden folder, so regenerating cannot quietly
    // change the reference file.
    EXPECT_EQ(readBytes(goldenRoot() / "worked-example" / "expected" / "311001.CNF"),
              testing::workedExampleCnf());
}

}  // namespace
}  // namespace kestrel
