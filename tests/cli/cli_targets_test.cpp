// What lies at the name of a file the programs write: the build's switch files, the map that
// `upgrade` writes and the picture of `--export` follow one set of rules for every kind of
// target, and nothing outside the folder is ever written, not even by a swap in mid-build or
// after a build killed part-way.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "childprocess.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "support/mapbuilder.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readBytes;
using testing::runProgram;
using testing::startProgram;
using testing::ScratchDir;
using testing::writeBytes;

constexpr const char* kFixedTime = "1995-07-14 21:05:09";

ProgramRun runCli(const std::vector<std::string>& args) { return runProgram(KESTREL_CLI_EXE, args); }

// Two switches, 311001 and 311002, on two linked sites.
std::unique_ptr<NetworkModel> twoSwitches()
{
    testing::MapBuilder b;
    const int a = b.site(SiteKind::SITE, "ALPHA");
    const int c = b.site(SiteKind::SITE, "BRAVO");
    b.slot(a, 1, "Q1AAA", "311001");
    b.slot(c, 1, "Q2BBB", "311002");
    b.link(a, 1, c, 1, 1);
    return std::make_unique<NetworkModel>(b.model());
}

// The map with the information text its switches name by default beside it.
void saveMap(const fs::path& path, const NetworkModel& m)
{
    writeBytes(path.parent_path() / "DEFAULT.TXT", "Hi\r\n");
    const WriteResult w = writeMapFile(path.string(), m);
    ASSERT_TRUE(w.ok) << w.message;
}

// Every name in a folder and below it, with what each is ("-> target" for a link).
std::vector<std::string> tree(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = fs::relative(it->path(), folder).string();
        names.push_back(it->is_symlink() ? name + " -> " + fs::read_symlink(it->path()).string()
                                         : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsTemporary(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.find(".saving-") != std::string::npos;
    });
}

// ---------------------------------------------------------------------------------------------
// The table of target kinds.

enum class Verdict {
    Written,         // the target's name holds the new file (the link, if one, is kept)
    WrittenThrough,  // a link inside the folder: the file it names holds the new file
    Refused,         // nothing written anywhere, with a message naming the target
};

struct Kind {
    const char* name;
    // Puts the kind at `target`; `other` is a file the target must never change.
    std::function<bool(const fs::path& target, const fs::path& other)> plant;
    const char* problem;  // the message's words for a refusal
    Verdict build;
    Verdict upgrade;
    Verdict exportPicture;
};

// `other` is another switch's file for the build, a file next to the target otherwise.
std::vector<Kind> kinds()
{
    return {
        {"regular file", [](const fs::path& t, const fs::path&) { writeBytes(t, "old"); return true; },
         "", Verdict::Written, Verdict::Written, Verdict::Written},
        {"link to a file inside",
         [](const fs::path& t, const fs::path&) {
             fs::create_directory(t.parent_path() / "deployed");
             writeBytes(t.parent_path() / "deployed" / "real", "old");
             fs::create_symlink("deployed/real", t);
             return true;
         },
         "", Verdict::WrittenThrough, Verdict::WrittenThrough, Verdict::WrittenThrough},
        {"link to a file outside",
         [](const fs::path& t, const fs::path&) {
             fs::create_symlink(t.parent_path().parent_path() / "outside" / "precious", t);
             return true;
         },
         "symbolic link that leads outside", Verdict::Refused, Verdict::Refused, Verdict::Refused},
        {"link up and back in",
         [](const fs::path& t, const fs::path&) {
             writeBytes(t.parent_path() / "real", "old");
             fs::create_symlink("../" + t.parent_path().filename().string() + "/real", t);
             return true;
         },
         "symbolic link that leads outside", Verdict::Refused, Verdict::Refused, Verdict::Refused},
        {"link to another switch's file",
         [](const fs::path& t, const fs::path& other) {
             fs::create_symlink(other.filename(), t);
             return true;
         },
         "the file of another switch", Verdict::Refused, Verdict::WrittenThrough,
         Verdict::WrittenThrough},
        {"hard link", [](const fs::path& t, const fs::path& other) {
             fs::create_hard_link(other, t);
             return true;
         },
         "", Verdict::Written, Verdict::Written, Verdict::Written},
        {"fifo", [](const fs::path& t, const fs::path&) { return ::mkfifo(t.c_str(), 0644) == 0; },
         "not a regular file", Verdict::Refused, Verdict::Refused, Verdict::Refused},
        {"device", [](const fs::path& t, const fs::path&) {
             return ::mknod(t.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;  // as /dev/null
         },
         "not a regular file", Verdict::Refused, Verdict::Refused, Verdict::Refused},
        {"link to a device", [](const fs::path& t, const fs::path&) {
             fs::create_symlink("/dev/null", t);
             return true;
         },
         "symbolic link that leads outside", Verdict::Refused, Verdict::Refused, Verdict::Refused},
        {"folder", [](const fs::path& t, const fs::path&) { return fs::create_directory(t); },
         "folder", Verdict::Refused, Verdict::Refused, Verdict::Refused},
    };
}

// The kinds and, for the writers that must never replace the map they are made from, the map
// itself, by its own name and through a link beside it.
std::vector<Kind> kindsAndTheMap()
{
    std::vector<Kind> all = kinds();
    all.push_back({"the map itself",
                   [](const fs::path& t, const fs::path&) {
                       saveMap(t, *twoSwitches());
                       return true;
                   },
                   "the map file itself", Verdict::Refused, Verdict::Refused, Verdict::Refused});
    all.push_back({"link to the map",
                   [](const fs::path& t, const fs::path&) {
                       saveMap(t.parent_path() / "real.map", *twoSwitches());
                       fs::create_symlink("real.map", t);
                       return true;
                   },
                   "the map file itself", Verdict::Refused, Verdict::Refused, Verdict::Refused});
    return all;
}

// One folder `out` holding the target, `out/other` (another switch's file, or a bystander),
// and `outside/precious` next to it.
struct Scene {
    ScratchDir dir;
    fs::path out = dir.path() / "out";
    fs::path outside = dir.path() / "outside" / "precious";
    Scene()
    {
        fs::create_directory(out);
        fs::create_directory(outside.parent_path());
        writeBytes(outside, "precious");
    }
};

void expectVerdict(Verdict verdict, const ProgramRun& run, const fs::path& target, const Kind& kind,
                   const std::string& newStart, const std::vector<std::string>& before,
                   const std::vector<std::string>& after)
{
    switch (verdict) {
    case Verdict::Written:
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(readBytes(target).substr(0, newStart.size()), newStart);
        break;
    case Verdict::WrittenThrough:
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_EQ(readBytes(target).substr(0, newStart.size()), newStart);
        break;
    case Verdict::Refused:
        EXPECT_NE(run.err.find(target.string()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(kind.problem), std::string::npos) << run.err;
        EXPECT_EQ(before, after) << "the folder changed";
        break;
    }
    EXPECT_FALSE(holdsTemporary(after));
}

TEST(TargetKinds, BuildSkipsOrReplacesEachKindByTheSameRules)
{
    // Each switch's own file, from a build into an empty folder.
    ScratchDir clean;
    saveMap(clean.path() / "net.map", *twoSwitches());
    ASSERT_EQ(runCli({"build", clean.file("net.map"), "--time", kFixedTime}).status, 0);
    const std::string own1 = readBytes(clean.path() / "311001.CNF");
    const std::string own2 = readBytes(clean.path() / "311002.CNF");
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Scene s;
        saveMap(s.dir.path() / "net.map", *twoSwitches());
        const fs::path target = s.out / "311001.CNF", other = s.out / "311002.CNF";
        writeBytes(other, "old 311002");
        if (!kind.plant(target, other)) {
            std::cout << "skipped, cannot make a " << kind.name << " here\n";
            continue;
        }
        std::vector<std::string> before = tree(s.dir.path());
        const ProgramRun run = runCli({"build", (s.dir.path() / "net.map").string(), "--out",
                                       s.out.string(), "--time", kFixedTime});
        EXPECT_EQ(readBytes(s.outside), "precious");
        EXPECT_EQ(readBytes(other), own2) << "311002.CNF is 311002's own file";
        if (kind.build == Verdict::Refused) {
            EXPECT_EQ(run.status, 3) << run.err;
            EXPECT_NE(run.err.find("Error: 311001 the file '" + target.string() + "'"),
                      std::string::npos)
                << run.err;
            // The other switch's file is rewritten; no name comes or goes.
            expectVerdict(kind.build, run, target, kind, "", before, tree(s.dir.path()));
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            expectVerdict(kind.build, run, target, kind, "*  ", {}, tree(s.dir.path()));
            EXPECT_EQ(readBytes(target), own1);
        }
    }
}

// Two switches' names that are links to one file: written through, that file would hold one
// switch's configuration under both names, and a device loading the other would run it.
TEST(TargetKinds, BuildSkipsBothSwitchesWhoseLinksLeadToOneFile)
{
    struct Row {
        const char* name;
        std::function<void(const fs::path& out)> plant;
        const char* shared;  // where both lead, below `out`
    };
    const std::vector<Row> rows = {
        {"both to a file beside them",
         [](const fs::path& out) {
             writeBytes(out / "keep", "old");
             fs::create_symlink("keep", out / "311001.CNF");
             fs::create_symlink("keep", out / "311002.CNF");
         },
         "keep"},
        {"one directly, one through another link and a detour, into a folder below",
         [](const fs::path& out) {
             fs::create_directory(out / "deployed");
             writeBytes(out / "deployed" / "real", "old");
             fs::create_symlink("deployed/real", out / "311001.CNF");
             fs::create_symlink("alias", out / "311002.CNF");
             fs::create_symlink("deployed/../deployed/real", out / "alias");
         },
         "deployed/real"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene s;
        saveMap(s.dir.path() / "net.map", *twoSwitches());
        row.plant(s.out);
        const std::vector<std::string> before = tree(s.dir.path());
        const ProgramRun run = runCli({"build", (s.dir.path() / "net.map").string(), "--out",
                                       s.out.string(), "--time", kFixedTime});
        EXPECT_EQ(run.status, 3) << run.err;
        for (const char* address : {"311001", "311002"}) {
            const std::string line = std::string("Error: ") + address + " the file '" +
                                     (s.out / (std::string(address) + ".CNF")).string() +
                                     "' is a symbolic link to '" + (s.out / row.shared).string() +
                                     "', where the link '";
            EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        }
        EXPECT_EQ(readBytes(s.out / row.shared), "old");
        EXPECT_EQ(before, tree(s.dir.path())) << "the folder changed";
    }
}

TEST(TargetKinds, UpgradeRefusesOrReplacesEachKindByTheSameRules)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        Scene s;
        const fs::path in = s.dir.path() / "in.map";
        saveMap(in, *twoSwitches());
        const fs::path target = s.out / "new.map", other = s.out / "other";
        writeBytes(other, "bystander");
        if (!kind.plant(target, other)) {
            std::cout << "skipped, cannot make a " << kind.name << " here\n";
            continue;
        }
        const std::vector<std::string> before = tree(s.dir.path());
        const ProgramRun run = runCli({"upgrade", in.string(), target.string()});
        EXPECT_EQ(readBytes(s.outside), "precious");
        if (kind.upgrade != Verdict::WrittenThrough) {
            EXPECT_EQ(readBytes(other), "bystander");
        }
        EXPECT_EQ(run.status, kind.upgrade == Verdict::Refused ? 1 : 0) << run.err;
        expectVerdict(kind.upgrade, run, target, kind, "mapversion", before, tree(s.dir.path()));
    }
}

// The network document of `export --out` and the map of `import --out` are written as
// upgrade's map is; the document is never written over the map it was made from.
TEST(TargetKinds, ExportAndImportOutFollowUpgradesRules)
{
    std::vector<Kind> all = kindsAndTheMap();
    for (const bool importing : {false, true}) {
        for (const Kind& kind : all) {
            const bool theMap = std::string(kind.problem) == "the map file itself";
            if (importing && theMap)
                continue;  // import reads a document, not a map
            SCOPED_TRACE(std::string(importing ? "import: " : "export: ") + kind.name);
            Scene s;
            const fs::path target = s.out / "net.out", other = s.out / "other";
            writeBytes(other, "bystander");
            if (!kind.plant(target, other)) {
                std::cout << "skipped, cannot make a " << kind.name << " here\n";
                continue;
            }
            fs::path map = s.dir.path() / "net.map";
            if (theMap)
                map = target;  // the document named as the map it is made from
            else
                saveMap(map, *twoSwitches());
            const fs::path doc = s.dir.path() / "net.json";
            ASSERT_EQ(runCli({"export", map.string(), "--out", doc.string()}).status, 0);
            const std::vector<std::string> before = tree(s.dir.path());
            const ProgramRun run =
                importing ? runCli({"import", doc.string(), "--out", target.string()})
                          : runCli({"export", map.string(), "--out", target.string()});
            EXPECT_EQ(readBytes(s.outside), "precious");
            if (kind.upgrade != Verdict::WrittenThrough) {
                EXPECT_EQ(readBytes(other), "bystander");
            }
            EXPECT_EQ(run.status, kind.upgrade == Verdict::Refused ? 1 : 0) << run.err;
            expectVerdict(kind.upgrade, run, target, kind, importing ? "mapversion" : "{",
                          before, tree(s.dir.path()));
        }
    }
}

#ifdef KESTREL_GUI_EXE
TEST(TargetKinds, ExportRefusesOrReplacesEachKindByTheSameRules)
{
    std::vector<Kind> all = kindsAndTheMap();
    for (const Kind& kind : all) {
        SCOPED_TRACE(kind.name);
        Scene s;
        const fs::path target = s.out / "net.svg", other = s.out / "other";
        writeBytes(other, "bystander");
        if (!kind.plant(target, other)) {
            std::cout << "skipped, cannot make a " << kind.name << " here\n";
            continue;
        }
        fs::path map = s.dir.path() / "net.map";
        if (std::string(kind.problem) == "the map file itself")
            map = target;  // the picture named as the map
        else
            saveMap(map, *twoSwitches());
        const std::vector<std::string> before = tree(s.dir.path());
        const ProgramRun run = runProgram(KESTREL_GUI_EXE, {"--export", target.string(), map.string()});
        EXPECT_EQ(readBytes(s.outside), "precious");
        if (kind.exportPicture != Verdict::WrittenThrough) {
            EXPECT_EQ(readBytes(other), "bystander");
        }
        EXPECT_EQ(run.status, kind.exportPicture == Verdict::Refused ? 1 : 0) << run.err;
        expectVerdict(kind.exportPicture, run, target, kind, "<?xml", before, tree(s.dir.path()));
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Pictures: valid in their format, or not written.
#ifdef KESTREL_GUI_EXE

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a checker on a file; true when it accepts it. `quiet` wants nothing on standard error.
bool accepts(const std::string& command, const fs::path& file, bool quiet = false)
{
    ScratchDir io;
    const std::string line =
        command + " '" + file.string() + "' >" + io.file("out") + " 2>" + io.file("err");
    const bool ok = std::system(line.c_str()) == 0;
    const std::string err = readBytes(io.path() / "err");
    if (!ok || (quiet && !err.empty()))
        ADD_FAILURE() << command << " refused " << file << ":\n" << readBytes(io.path() / "out")
                      << err;
    return ok && (!quiet || err.empty());
}

TEST(Pictures, EverySvgIsXmlAndEveryPdfPassesTheChecker)
{
    if (!haveTool("xmllint") || !haveTool("qpdf") || !haveTool("pdfinfo"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils), qpdf and pdfinfo (poppler-utils)";
    // Every control byte a map value can hold (a line break cannot be saved), and the bytes
    // Windows-1252 leaves without a character.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        if (c != '\r' && c != '\n')
            controls += static_cast<char>(c);
    controls += "\x7F\x81\x8D\x8F\x90\x9D";
    struct Row {
        const char* what;
        std::function<void(NetworkModel&)> change;
        bool png = false;  // a map this far out is too large a PNG (refused with its size)
        const char* mapName = "net.map";  // the picture's title
    };
    const Row rows[] = {
        {"control bytes in every text",
         [&](NetworkModel& m) {
             m.sites[1].name = "A" + controls;
             m.sites[2].name = controls + "&<>\"'";
             m.sites[1].switches[1].callsign = "Q1" + controls.substr(1, 8);
             m.sites[2].switches[1].address = "3110" + controls.substr(20);
         },
         true},
        {"a site far out, within reach", [](NetworkModel& m) { m.sites[2].x = 1.4e7f; }},
        {"a site far up and left", [](NetworkModel& m) {
             m.sites[2].x = -1.4e7f;
             m.sites[2].y = -1.4e7f;
         }},
        {"XML's own characters in the map's name", [](NetworkModel&) {}, true,
         "North & South <\"1\"> 'A'.map"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        auto m = twoSwitches();
        row.change(*m);
        saveMap(dir.path() / row.mapName, *m);
        for (const char* ext : {"svg", "pdf", "png"}) {
            SCOPED_TRACE(ext);
            if (std::string(ext) == "png" && !row.png)
                continue;
            const fs::path picture = dir.path() / (std::string("net.") + ext);
            const ProgramRun run = runProgram(
                KESTREL_GUI_EXE, {"--export", picture.string(), dir.file(row.mapName)});
            ASSERT_EQ(run.status, 0) << run.err;
            if (std::string(ext) == "svg") {
                accepts("xmllint --noout", picture);
                const ProgramRun title = runProgram(
                    "/bin/sh", {"-c", "xmllint --xpath 'string(//*[local-name()=\"title\"])' \"$0\"",
                                picture.string()});
                std::string text = title.out;
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                EXPECT_EQ(text, row.mapName) << title.err;
            }
            if (std::string(ext) == "pdf") {
                accepts("qpdf --check", picture);
                accepts("pdfinfo", picture, /*quiet=*/true);
            }
        }
    }
}

// The export's messages name the files as the command line's do: a control character in a
// name (a terminal's escape) is shown as \xNN, never sent to the terminal.
TEST(Pictures, ControlCharactersInNamesReachNoTerminal)
{
    const std::string esc = "\x1b]0;owned\x07";
    struct Row {
        const char* what;
        std::function<std::vector<std::string>(const ScratchDir&)> args;  // after planting
        int status;
    };
    const Row rows[] = {
        {"a map that cannot be read",
         [&](const ScratchDir& d) {
             writeBytes(d.path() / (esc + ".map"), "mapversion130\r\n");
             return std::vector<std::string>{"--export", d.file("net.svg"), d.file(esc + ".map")};
         },
         2},
        {"a picture name of no format",
         [&](const ScratchDir& d) {
             return std::vector<std::string>{"--export", d.file(esc + ".txt"), d.file("net.map")};
         },
         2},
        {"a picture name that is a folder",
         [&](const ScratchDir& d) {
             fs::create_directory(d.path() / (esc + ".svg"));
             return std::vector<std::string>{"--export", d.file(esc + ".svg"), d.file("net.map")};
         },
         1},
        {"a picture written",
         [&](const ScratchDir& d) {
             return std::vector<std::string>{"--export", d.file(esc + ".svg"), d.file("net.map")};
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        saveMap(dir.path() / "net.map", *twoSwitches());
        const ProgramRun run = runProgram(KESTREL_GUI_EXE, row.args(dir));
        EXPECT_EQ(run.status, row.status) << run.err;
        const std::string said = run.out + run.err;
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
        EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
        EXPECT_NE(said.find("\\x1b]0;owned\\x07"), std::string::npos) << said;
    }
}

TEST(Pictures, ASiteBeyondWhatAPictureHoldsIsRefusedByName)
{
    struct Place {
        float x, y;
        const char* named;  // the message's words
        float labelDx = 0;  // 0: as the map builder places it
    };
    // The last: the site itself inside the reach, its icon across it.
    const Place places[] = {{1e12f, 0, "lies at 1e+12, 0: its icon"},
                            {0, -1e12f, "lies at 0, -1e+12: its icon"},
                            {3e38f, 3e38f, "lies at 3e+38, 3e+38: its icon"},
                            {-3.4e38f, 5, "lies at -3.4e+38, 5: its icon"},
                            {14999990, 0, "lies at 14999990, 0: its icon reaches beyond the "
                                          "15000000 map units"},
                            // The site near the origin, its label far out.
                            {100, 200, "lies at 100, 200: its label reaches beyond", -3e38f}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.named);
        ScratchDir dir;
        auto m = twoSwitches();
        m->sites[2].x = place.x;
        m->sites[2].y = place.y;
        if (place.labelDx != 0)
            m->sites[2].labelDx = place.labelDx;
        saveMap(dir.path() / "net.map", *m);
        for (const char* ext : {"svg", "pdf", "png"}) {
            SCOPED_TRACE(ext);
            const fs::path picture = dir.path() / (std::string("net.") + ext);
            const ProgramRun run = runProgram(
                KESTREL_GUI_EXE, {"--export", picture.string(), dir.file("net.map")});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(std::string("site 2 (BRAVO) ") + place.named),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(picture));
            EXPECT_FALSE(holdsTemporary(tree(dir.path())));
        }
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// Races and kills.

// A folder inside the output folder, reached through a link the build may follow, is swapped
// again and again with a link to a folder outside while builds run: every file is made, renamed
// and left inside, whatever moment the swap hits.
TEST(TargetRaces, AFolderSwappedForALinkOutsideNeverLeadsAWriteOutside)
{
    ScratchDir dir;
    const fs::path out = dir.path() / "out", outside = dir.path() / "outside";
    fs::create_directories(out / "sub");
    fs::create_directory(outside);
    writeBytes(outside / "311001.CNF", "precious");
    writeBytes(outside / "311002.CNF", "precious");
    fs::create_symlink(outside, out / "evil");
    fs::create_symlink("sub/311001.CNF", out / "311001.CNF");
    fs::create_symlink("sub/311002.CNF", out / "311002.CNF");
    saveMap(dir.path() / "net.map", *twoSwitches());

    // The swapper exchanges "sub" (the folder) and "evil" (the link outside) atomically.
    std::atomic<bool> stop{false};
    // Its names are made once: a thread allocating while the test forks a build could leave
    // the child waiting for the allocator's lock.
    const std::string sub = (out / "sub").string(), evil = (out / "evil").string();
    std::thread swapper([&] {
        while (!stop.load())
            (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE);
    });
    int builds = 0, refused = 0;
    for (; builds < 60; ++builds) {
        const ProgramRun run = runCli({"build", (dir.path() / "net.map").string(), "--out", out.string(),
                                "--time", kFixedTime, "--jobs", builds % 2 ? "2" : "1"});
        refused += run.status != 0;
    }
    stop.store(true);
    swapper.join();
    std::cout << builds << " builds, " << refused << " with a switch refused\n";
    EXPECT_EQ(tree(outside), (std::vector<std::string>{"311001.CNF", "311002.CNF"}));
    EXPECT_EQ(readBytes(outside / "311001.CNF"), "precious");
    EXPECT_EQ(readBytes(outside / "311002.CNF"), "precious");
    // Whichever name the folder has now, the files made are in it, and no temporary is left.
    EXPECT_FALSE(holdsTemporary(tree(out)));
    const fs::path folder = fs::is_symlink(out / "sub") ? out / "evil" : out / "sub";
    EXPECT_EQ(readBytes(folder / "311001.CNF").substr(0, 3), "*  ");
}

// A temporary file no process holds, as a killed build leaves it ("." NAME ".saving-XXXXXX").
void leaveTemporary(const fs::path& folder, const std::string& target, const std::string& letters)
{
    writeBytes(folder / ("." + target + ".saving-" + letters), "half a file");
}

// A link in the output folder to a file in a folder below is written through, its temporary
// file made beside that file: what a killed build left there is collected too (only that
// file's, and never behind a link that leads out of the folder). One held open by a process
// is left alone.
TEST(TargetTemporaries, TheFolderALinkLeadsToIsCleanedAsTheOutputFolderIs)
{
    ScratchDir dir;
    const fs::path out = dir.path() / "out", outside = dir.path() / "outside";
    fs::create_directories(out / "sub");
    fs::create_directory(outside);
    saveMap(dir.path() / "net.map", *twoSwitches());
    fs::create_symlink("sub/311001.CNF", out / "311001.CNF");
    fs::create_symlink("../outside/311002.CNF", out / "311002.CNF");
    writeBytes(outside / "311002.CNF", "precious");
    leaveTemporary(out, "311002.CNF", "AAAAAA");          // in the folder itself
    leaveTemporary(out / "sub", "311001.CNF", "BBBBBB");  // behind the link inside
    leaveTemporary(out / "sub", "311001.CNF", "CCCCCC");  // held, below
    leaveTemporary(out / "sub", "other.CNF", "DDDDDD");   // not the link's file
    leaveTemporary(outside, "311002.CNF", "EEEEEE");      // behind the link outside
    const int held = ::open((out / "sub" / ".311001.CNF.saving-CCCCCC").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const ProgramRun run = runCli({"build", (dir.path() / "net.map").string(), "--out",
                                   out.string(), "--time", kFixedTime});
    ::close(held);
    EXPECT_NE(run.err.find("Removed 2 temporary files left in '" + out.string() + "'"),
              std::string::npos)
        << run.err;
    // (tree names a link by where it leads.)
    EXPECT_EQ(tree(dir.path()),
              (std::vector<std::string>{"DEFAULT.TXT", "net.map", "out", "out/sub",
                                        "out/sub/.311001.CNF.saving-CCCCCC",
                                        "out/sub/.other.CNF.saving-DDDDDD", "out/sub/311001.CNF",
                                        "out/sub/311001.CNF -> sub/311001.CNF", "outside",
                                        "outside/.311002.CNF.saving-EEEEEE", "outside/311002.CNF",
                                        "outside/311002.CNF -> ../outside/311002.CNF"}));
    EXPECT_EQ(readBytes(outside / "311002.CNF"), "precious");
}

// A build killed at a random moment leaves its temporary files; the next build removes those
// no process holds, says how many, and leaves none of its own.
TEST(TargetRaces, ABuildAfterKilledBuildsLeavesNoTemporaryFile)
{
    const unsigned seed = 27;
    std::cout << "seed " << seed << "\n";
    std::mt19937 rng(seed);
    ScratchDir dir;
    testing::MapBuilder b;
    // Enough switches with a large text each that a kill finds temporary files open.
    writeBytes(dir.path() / "BIG.TXT", std::string(256 << 10, 'x') + "\r\n");
    int prev = 0;
    for (int k = 1; k <= 8; ++k) {
        const int s = b.site(SiteKind::SITE, "S" + std::to_string(k));
        for (int j = 1; j <= 4; ++j)
            b.slot(s, j, "Q" + std::to_string(k) + "A", std::to_string(100000 + 10 * k + j))
                .infoFile = "BIG.TXT";
        if (prev)
            b.link(prev, 1, s, 1, 1);
        prev = s;
    }
    saveMap(dir.path() / "net.map", b.model());
    const std::string map = (dir.path() / "net.map").string();
    // The kills fall anywhere in the time a whole build takes here.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runCli({"build", map, "--time", kFixedTime}).status, 0);
    const int took = static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    // The files the build leaves: regular ones only (a link and the file it leads to are one).
    const auto filesBuilt = [&] {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            n += e.is_regular_file() && !e.is_symlink() && e.path().extension() == ".CNF";
        return n;
    };
    const auto temporaries = [&] {
        int n = 0;
        for (const std::string& name : tree(dir.path()))
            n += name.find(".saving-") != std::string::npos;
        return n;
    };
    const auto killThenBuild = [&](const char* how) {
        SCOPED_TRACE(how);
        int leftBehind = 0;
        for (int round = 0; round < 8; ++round) {
            const pid_t pid = startProgram(KESTREL_CLI_EXE, {"build", map, "--time", kFixedTime},
                                           "/dev/null", "/dev/null");
            bool ended = false;
            if (leftBehind > 0 || round < 4) {
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<int>(took / 4, took)(rng)));
            } else {
                // On a machine busier than when the build was timed every kill so far may have
                // come before the first file was begun: this one waits for a temporary file.
                while (!(ended = ::waitpid(pid, nullptr, WNOHANG) == pid) && temporaries() == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            leftBehind += temporaries();
        }
        std::cout << leftBehind << " temporary files seen after the kills, " << how << "\n";
        const int present = temporaries();
        const ProgramRun run = runCli({"build", map, "--time", kFixedTime});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(holdsTemporary(tree(dir.path())));
        EXPECT_EQ(filesBuilt(), 32);
        // Said when there were some left to remove, with how many.
        if (present > 0) {
            EXPECT_NE(run.err.find("Removed " + std::to_string(present) + " temporary file"),
                      std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err.find("temporary file"), std::string::npos) << run.err;
        }
        EXPECT_GT(leftBehind, 0) << "no kill found a temporary file: the case tests nothing";
    };
    killThenBuild("every file in the folder");
    // The files of every fourth switch in a folder below, each reached through a link: their
    // temporary files are made there.
    fs::create_directory(dir.path() / "sub");
    for (int k = 1; k <= 8; ++k) {
        const std::string name = std::to_string(100000 + 10 * k + 4) + ".CNF";
        fs::rename(dir.path() / name, dir.path() / "sub" / name);
        fs::create_symlink("sub/" + name, dir.path() / name);
    }
    killThenBuild("some through links into a folder below");
}

}  // namespace
}  // namespace kestrel
