// kestrel-netman-cli export and import: to standard output or a file, every format of the
// table, and a refused document writes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "cli/exitstatus.h"
#include "geo/geodesy.h"
#include "model/mapfile.h"
#include "model/netexport.h"
#include "model/networkdoc.h"
#include "support/mapbuilder.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

using testing::MapBuilder;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;
namespace fs = std::filesystem;

// What one in-process run left behind. The two streams are kept apart because the tests compare
// standard output exactly but only search standard error for a text.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Calls the command line entry point inside the test process with string streams in place of the
// real ones. No child process is started, so the caller gets the status as a plain return value.
CliRun run(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    CliRun r;
    r.status = runCli(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Writes the map to net.map in dir and returns the model that the builder owns, so b must outlive
// the returned reference. The callers compare the program's output with this model or with the
// bytes of net.map.
NetworkModel& twoSites(MapBuilder& b, const ScratchDir& dir)
{
    b.slot(b.site(SiteKind::SITE, "A"), 1, "QA", "1001");
    b.slot(b.site(SiteKind::TNC, "B"), 1, "QB", "1002");
    // The link refers to the sites by number, counted from 1 in the order they were added above.
    b.link(1, 1, 2, 1, 2.5f);
    EXPECT_TRUE(writeMapFile(dir.file("net.map"), b.model()).ok);
    return b.model();
}

TEST(CliExchange, EveryFormatGoesToStandardOutputOrIntoTheFile)
{
    ScratchDir dir;
    MapBuilder b;
    const NetworkModel& m = twoSites(b, dir);
    for (const NetworkFormat& f : networkFormats()) {
        // The expected text comes from the library itself. The test therefore shows that the
        // command passes each format through unchanged, not that the format is right.
        const std::string expected = networkExportText(f, m, linkFigures);
        const CliRun out = run({"export", dir.file("net.map"), "--format", f.name});
        EXPECT_EQ(out.status, kExitOk) << f.name << ": " << out.err;
        EXPECT_EQ(out.out, expected) << f.name;
        const std::string file = dir.file(std::string("net") + f.extension);
        // The target already holds other bytes, so the comparison further down also proves that
        // export replaces a file and does not append to it.
        writeBytes(file, "old");
        // The joined spelling --format=NAME is used here and the two-argument spelling above, so
        // both are covered for each format.
        const CliRun into = run({"export", dir.file("net.map"), "--format=" + std::string(f.name),
                              "--out", file});
        EXPECT_EQ(into.status, kExitOk) << f.name << ": " << into.err;
        EXPECT_EQ(into.out, "");
        EXPECT_EQ(readBytes(file), expected) << f.name;
    }
    // JSON is the default.
    EXPECT_EQ(run({"export", dir.file("net.map")}).out, networkDocumentText(m, linkFigures));
}

TEST(CliExchange, ImportWritesTheMapTheDocumentDescribes)
{
    ScratchDir dir;
    MapBuilder b;
    const NetworkModel& m = twoSites(b, dir);
    writeBytes(dir.file("net.json"), networkDocumentText(m));
    const CliRun r = run({"import", dir.file("net.json"), "--out", dir.file("back.map")});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "wrote " + dir.file("back.map") + " (mapversion130, 2 sites, 1 links)\n");
    // Map to document to map must give the same bytes, so for this network the document loses
    // nothing.
    EXPECT_EQ(readBytes(dir.file("back.map")), readBytes(dir.file("net.map")));
}

TEST(CliExchange, ARefusedDocumentLeavesTheMapAsItWas)
{
    ScratchDir dir;
    MapBuilder b;
    const NetworkModel& m = twoSites(b, dir);
    std::string doc = networkDocumentText(m);
    // Takes the quotes off the second site's address: the 17 characters of the old pair become
    // valid JSON with a number where text is needed. The expected path counts from 0, so site 2,
    // slot 1 is sites[1].switches[0].
    doc.replace(doc.find("\"address\": \"1002\""), 17, "\"address\": 1002");
    struct Case {
        std::string bytes;
        const char* message;
    };
    // A value of the wrong type, a lone byte that is not valid UTF-8, and an empty document. The
    // messages are searched for as parts, so the second and third may stop before the details.
    const Case cases[] = {
        {doc, "$.sites[1].switches[0].address: must be text, not a number."},
        {"{\"format\": \"kestrel-network/2\", \"sites\": [{\"name\": \"\xE9\"}]}",
         "$.sites[0].name: line 1, column "},
        {"", "$: line 1, column 1: "},
    };
    for (const Case& c : cases) {
        writeBytes(dir.file("bad.json"), c.bytes);
        writeBytes(dir.file("kept.map"), "untouched");
        const CliRun r = run({"import", dir.file("bad.json"), "--out", dir.file("kept.map")});
        EXPECT_EQ(r.status, kExitUnreadableMap) << c.message;
        EXPECT_NE(r.err.find("The network document '" + dir.file("bad.json") +
                             "' can not be imported: " + c.message),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(readBytes(dir.file("kept.map")), "untouched");
        // The same document with a target that does not exist yet: the refusal must not create it.
        const CliRun fresh = run({"import", dir.file("bad.json"), "--out", dir.file("new.map")});
        EXPECT_EQ(fresh.status, kExitUnreadableMap);
        EXPECT_FALSE(fs::exists(dir.file("new.map")));
    }
    // Nothing but the files the test wrote: no temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++files;
    // net.map from twoSites, bad.json and kept.map make three; new.map must not be among them.
    EXPECT_EQ(files, 3);
}

TEST(CliExchange, UsageAndReadFaults)
{
    ScratchDir dir;
    MapBuilder b;
    twoSites(b, dir);
    writeBytes(dir.file("net.json"), "{}");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // Each row tells apart wrong usage, an input that can not be read and an output that can not
    // be written. The err text need only occur somewhere in standard error.
    const Case cases[] = {
        {{"export", dir.file("net.map"), "--format", "xml"}, kExitUsage,
         "--format takes json|graphml|dot|csv|csv-sites|csv-links|geojson"},
        {{"export"}, kExitUsage, "export takes one map file"},
        {{"export", dir.file("none.map")}, kExitUnreadableMap, "none.map"},
        {{"export", dir.file("net.map"), "--out", dir.file("no/such/folder.json")}, kExitFailed,
         "folder.json"},
        {{"import", dir.file("net.json")}, kExitUsage, "import needs --out MAP"},
        {{"import", dir.file("none.json"), "--out", dir.file("x.map")}, kExitUnreadableMap,
         "none.json"},
        {{"import", dir.str(), "--out", dir.file("x.map")}, kExitUnreadableMap, "can not be imported"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.err << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Both failing imports above name x.map as their target.
    EXPECT_FALSE(fs::exists(dir.file("x.map")));
}

}  // namespace
}  // namespace kestrel
