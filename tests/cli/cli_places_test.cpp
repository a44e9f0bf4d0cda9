// Real places on the command line: the route table's hop lengths, and the GeoJSON export read
// back by GDAL's own reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "geo/geodesy.h"
#include "model/mapfile.h"
#include "support/files.h"
#include "support/mapbuilder.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

using testing::MapBuilder;
using testing::ScratchDir;

struct CliResult {
    int status = 0;
    std::string out, err;
};

CliResult cli(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    CliResult r;
    r.status = runCli(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// ALPHA (JO31lk) and BRAVO (JO31ml) placed, CHARLIE not; ALPHA 1 - BRAVO 2 - CHARLIE 1, and a
// second switch at BRAVO (slot 3) reached from slot 2 at the site.
MapBuilder placedChain()
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "ALPHA");
    const int br = b.site(SiteKind::SITE, "BRAVO");
    const int c = b.site(SiteKind::SITE, "CHARLIE");
    const int d = b.site(SiteKind::SITE, "DELTA");
    b[a].reserved2 = "JO31lk";
    b[br].reserved2 = "51.5,7.1";
    b[d].reserved2 = "JO31nm";
    b.slot(a, 1, "QA1", "311001");
    b.slot(br, 2, "QB2", "311102");
    b.slot(br, 3, "QB3", "311103");
    b.slot(c, 1, "QC1", "311201");
    b.slot(d, 1, "QD1", "311301");
    b.link(a, 1, br, 2, 1);
    b.link(br, 2, c, 1, 1);
    b.link(br, 3, d, 1, 1);
    return b;
}

std::string writeMap(const ScratchDir& dir, const NetworkModel& m)
{
    testing::writeBytes(dir.path() / "DEFAULT.TXT", "Switch $c\r\n");
    const std::string map = dir.file("network.map");
    const WriteResult w = writeMapFile(map, m);
    EXPECT_TRUE(w.ok) << w.message;
    return map;
}

TEST(CliRoutesPlaces, EachHopShowsItsLengthWhereKnown)
{
    ScratchDir dir;
    MapBuilder b = placedChain();
    const std::string map = writeMap(dir, b.model());
    const CliResult r = cli({"routes", map, "311001"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ab = kilometresText(*linkFigures(b.model(), 1).lengthKm);
    const std::string bd = kilometresText(*linkFigures(b.model(), 3).lengthKm);
    struct Case {
        const char* destination;
        std::string hops;  // "" when no line is wanted
    } cases[] = {
        {"BRAVO", "  hops: ALPHA1 -> BRAVO2 " + ab + "\n"},
        {"CHARLIE", "  hops: ALPHA1 -> BRAVO2 " + ab + ", BRAVO2 -> CHARLIE1 length unknown\n"},
        {"DELTA", "  hops: ALPHA1 -> BRAVO2 " + ab + ", BRAVO2 -> BRAVO3 at the site, BRAVO3 -> "
                  "DELTA1 " + bd + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const std::size_t at = r.out.find(std::string(c.destination) + "\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::size_t next = r.out.find("\n", r.out.find("  call ", at));
        EXPECT_EQ(r.out.substr(next + 1, c.hops.size()), c.hops) << r.out;
    }

    // Without places the table is as it always was: no hop line at all.
    for (int i = 1; i <= b.model().siteCount; ++i)
        b[i].reserved2.clear();
    ScratchDir plain;
    const CliResult p = cli({"routes", writeMap(plain, b.model()), "311001"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out.find("hops:"), std::string::npos) << p.out;
}

std::string runShell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

int countLines(const std::string& text, const std::string& start)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.rfind(start, 0) == 0;
    return n;
}

// GDAL's reader is the judge of the file: every placed site a Point, every link between two
// placed sites a LineString, the properties as written, names beyond ASCII intact.
TEST(CliExportGeoJson, GdalReadsThePlacedSitesAndTheirLinks)
{
    ScratchDir dir;
    MapBuilder b = placedChain();
    b[1].name = "ALPHA\xE9";  // Windows-1252: e acute
    b[1].switches[1].frequency = "438.300";
    b[2].switches[2].frequency = "438.3 MHz";
    b.model().links[1].digi = "DIGI1";
    const std::string map = writeMap(dir, b.model());
    const CliResult r = cli({"export", map, "--format", "geojson"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (char c : r.out)
        ASSERT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << static_cast<int>(c);
    const std::string file = dir.file("network.geojson");
    testing::writeBytes(file, r.out);

    const std::string info = runShell(std::string(KESTREL_OGRINFO) + " -ro -al -geom=SUMMARY '" +
                                      file + "' 2>&1");
    ASSERT_NE(info.find("using driver `GeoJSON' successful"), std::string::npos) << info;
    // ALPHA, BRAVO and DELTA are placed; of the links, CHARLIE's has an unplaced end.
    EXPECT_NE(info.find("Feature Count: 5"), std::string::npos) << info;
    EXPECT_EQ(countLines(info, "  POINT"), 3) << info;
    EXPECT_EQ(countLines(info, "  LINESTRING"), 2) << info;
    EXPECT_NE(info.find("name (String) = ALPHA\xC3\xA9"), std::string::npos) << info;
    EXPECT_NE(info.find("locator (String) = JO31lk"), std::string::npos) << info;
    EXPECT_NE(info.find("locator (String) = JO31nm"), std::string::npos) << info;
    EXPECT_NE(info.find("digipeater (String) = DIGI1"), std::string::npos) << info;
    const LinkFigures f = linkFigures(b.model(), 1);
    char length[64];
    std::snprintf(length, sizeof length, "length_km (Real) = %.3f", *f.lengthKm);
    EXPECT_NE(info.find(length), std::string::npos) << length << "\n" << info;
    EXPECT_NE(info.find("path_loss_db (Real) = "), std::string::npos) << info;
    EXPECT_NE(info.find("\"callsign\": \"QA1\", \"address\": \"311001\""), std::string::npos)
        << info;

    // A map without any place is an empty collection, still a valid file.
    for (int i = 1; i <= b.model().siteCount; ++i)
        b[i].reserved2.clear();
    ScratchDir plain;
    const CliResult e = cli({"export", writeMap(plain, b.model()), "--format", "geojson"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "{\n  \"type\": \"FeatureCollection\",\n  \"features\": []\n}\n");
}

}  // namespace
}  // namespace kestrel
