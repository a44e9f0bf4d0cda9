// Link lengths and bearings: the geodesics against the library's own command-line solver on a
// table of pairs, and the figures of links from their ends' places and frequencies.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "geo/geodesy.h"
#include "support/mapbuilder.h"

namespace kestrel {
namespace {

using testing::MapBuilder;

// One inverse problem for the solver and for geodesicBetween. `unique` decides only whether the
// bearing of the way back is compared; lengths are compared for all pairs.
struct Pair {
    const char* name;
    LatLon a, b;
    bool unique = true;  // near the antipodes several geodesics are shortest
};

// The order matters: the solver answers line by line, and the test matches answer k with entry k.
const Pair kPairs[] = {
    {"short, a few hundred metres", {51.4375, 6.958}, {51.4395, 6.9541}},
    {"across a country", {52.3676, 4.9041}, {50.9375, 6.9603}},
    {"half the globe", {52.3676, 4.9041}, {-33.8688, 151.2093}},
    {"across the date line", {-17.7134, 178.065}, {-13.8333, -171.75}},
    {"along the equator", {0, 0}, {0, 90}},
    {"near the north pole, over it", {89.9, 0}, {89.9, 180}},
    {"near the south pole", {-89.5, 10}, {-89.7, -100}},
    {"nearly antipodal", {0.5, 0}, {-0.5, 179.7}, false},
    {"due north", {10, 20}, {30, 20}},
};

// What GeodSolve prints for the inverse problem of each pair: azimuth at the first point,
// azimuth at the second (forward), distance in metres.
std::vector<std::vector<double>> referenceAnswers()
{
    std::ostringstream input;
    // Seventeen significant digits carry a double through text unchanged, so the solver works on
    // exactly the coordinates the test passes to geodesicBetween.
    input.precision(17);
    for (const Pair& p : kPairs)
        input << p.a.lat << " " << p.a.lon << " " << p.b.lat << " " << p.b.lon << "\n";
    // The input consists of numbers, spaces and newlines, so it can stand in single quotes without
    // escaping. The -i option asks for the inverse problem, and -p 9 for far more decimals than
    // the tolerances below need.
    const std::string command =
        std::string("printf '%s' '") + input.str() + "' | " + KESTREL_GEODSOLVE + " -i -p 9";
    FILE* pipe = ::popen(command.c_str(), "r");
    // No pipe gives an empty table, which the size check in the test turns into a failure.
    if (!pipe)
        return {};
    std::string out;
    char buf[4096];
    // A read of zero bytes ends the loop, at the end of the output or on an error.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    ::pclose(pipe);
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::vector<double> row(3);
        // A line that does not begin with three numbers is dropped, so a solver that prints an
        // error leaves too few rows instead of wrong ones.
        if (f >> row[0] >> row[1] >> row[2])
            rows.push_back(row);
    }
    return rows;
}

// Folds an angle into 0 up to but not including 360 by whole turns: -90 becomes 270, and 360
// becomes 0.
double compass(double a)
{
    while (a < 0)
        a += 360;
    while (a >= 360)
        a -= 360;
    return a;
}

// Two bearings, the same within `tol` degrees allowing for the wrap at north.
void expectSameBearing(double got, double want, double tol)
{
    // The difference is folded, so `want` may lie beyond 360. With 359.9 against 0.1 it is 359.8,
    // and the short way round makes that 0.2.
    double d = compass(got - want);
    if (d > 180)
        d = 360 - d;
    EXPECT_LT(d, tol) << got << " against " << want;
}

TEST(Geodesy, AgreesWithTheLibrarysOwnSolver)
{
    const std::vector<std::vector<double>> ref = referenceAnswers();
    // Must be an ASSERT: the loop indexes ref by the position in kPairs.
    ASSERT_EQ(ref.size(), std::size(kPairs))
        << "GeodSolve (Debian geographiclib-tools) must be installed: " << KESTREL_GEODSOLVE;
    for (std::size_t k = 0; k < std::size(kPairs); ++k) {
        const Pair& p = kPairs[k];
        SCOPED_TRACE(p.name);
        const Geodesic g = geodesicBetween(p.a, p.b);
        EXPECT_NEAR(g.metres, ref[k][2], 1e-6);
        expectSameBearing(g.bearing, ref[k][0], 1e-9);
        // The way back starts opposite to the heading on arrival.
        expectSameBearing(g.bearingBack, ref[k][1] + 180, 1e-9);
        // expectSameBearing also accepts angles a full turn off, so the range needs checks of its
        // own.
        EXPECT_GE(g.bearing, 0);
        EXPECT_LT(g.bearing, 360);
        EXPECT_GE(g.bearingBack, 0);
        EXPECT_LT(g.bearingBack, 360);
        // And the way back is the same geodesic, as long as there is only one.
        const Geodesic back = geodesicBetween(p.b, p.a);
        // The length must agree even near the antipodes, where the solver may pick another of the
        // shortest ways and so another bearing.
        EXPECT_NEAR(back.metres, g.metres, 1e-6);
        if (p.unique)
            expectSameBearing(back.bearing, g.bearingBack, 1e-6);
    }
}

TEST(Geodesy, FiguresOfALinkFromItsEnds)
{
    MapBuilder b;
    const int ams = b.site(SiteKind::SITE, "AMSTERDAM");
    const int col = b.site(SiteKind::SITE, "COLOGNE");
    const int none = b.site(SiteKind::SITE, "NOWHERE");
    const int twin = b.site(SiteKind::SITE, "TWIN");
    // The place of a site is read from this text field, as coordinates or as a locator. COLOGNE
    // differs from AMSTERDAM, TWIN repeats it, and NOWHERE stays without one.
    b[ams].reserved2 = "52.3676,4.9041";
    b[col].reserved2 = "50.9375,6.9603";
    b[twin].reserved2 = "52.3676,4.9041";
    // Slot 1 at both ends names the same channel in different spellings, "438.300" and "438.3
    // MHz", so the comparison has to be by value and not by text.
    b.slot(ams, 1, "A1", "1001").frequency = "438.300";
    b.slot(ams, 2, "A2", "1002").frequency = "144.8";
    b.slot(col, 1, "C1", "2001").frequency = "438.3 MHz";
    b.slot(col, 2, "C2", "2002").frequency = "";
    b.slot(none, 1, "N1", "3001").frequency = "438.3";
    b.slot(twin, 1, "T1", "4001").frequency = "438.3";
    const int same = b.link(ams, 1, col, 1, 1);
    const int differ = b.link(ams, 2, col, 1, 1);
    const int unread = b.link(ams, 1, col, 2, 1);
    const int unplaced = b.link(ams, 1, none, 1, 1);
    const int zero = b.link(ams, 1, twin, 1, 1);
    const NetworkModel& m = b.model();

    const Geodesic g = geodesicBetween({52.3676, 4.9041}, {50.9375, 6.9603});
    // Which figures must be present for a link. Bearings need two distinct points; path loss needs
    // those and the same known frequency at both ends.
    struct Case {
        const char* name;
        int link;
        bool length, bearings, loss;
    } cases[] = {
        {"placed, same channel", same, true, true, true},
        {"placed, different channels", differ, true, true, false},
        {"placed, one channel unknown", unread, true, true, false},
        {"one end without place", unplaced, false, false, false},
        {"both ends at one point", zero, true, false, false},
        {"no such link", 99, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkFigures f = linkFigures(m, c.link);
        EXPECT_EQ(f.lengthKm.has_value(), c.length);
        EXPECT_EQ(f.bearing.has_value(), c.bearings);
        EXPECT_EQ(f.bearingBack.has_value(), c.bearings);
        EXPECT_EQ(f.pathLossDb.has_value(), c.loss);
        // The link of length zero is left out, because g is the way from Amsterdam to Cologne; its
        // length is checked after the loop.
        if (c.length && c.link != zero) {
            EXPECT_NEAR(*f.lengthKm, g.metres / 1000, 1e-9);
        }
        if (c.loss) {
            // The loss is computed from metres and hertz, so 438.3 MHz goes in as 438.3e6.
            EXPECT_NEAR(*f.pathLossDb, *freeSpacePathLossDb(g.metres, 438.3e6), 1e-9);
        }
    }
    EXPECT_EQ(*linkFigures(m, zero).lengthKm, 0);

    // The lines a tooltip shows.
    EXPECT_EQ(linkPlaceLines(m, same),
              (std::vector<std::string>{
                  "Length " + kilometresText(g.metres / 1000),
                  "Bearing " + degreesText(g.bearing) + " from AMSTERDAM, " +
                      degreesText(g.bearingBack) + " from COLOGNE",
                  "Path loss " + decibelText(*freeSpacePathLossDb(g.metres, 438.3e6)) +
                      " at 438.3 MHz"}));
    // The last line names both frequencies when they differ, in place of a path loss.
    EXPECT_EQ(linkPlaceLines(m, differ).back(), "Frequencies differ: 144.8 MHz and 438.3 MHz");
    EXPECT_TRUE(linkPlaceLines(m, unplaced).empty());
    EXPECT_EQ(sitePlaceLines(m, ams), (std::vector<std::string>{"Place 52.3676,4.9041 (locator JO22ki88)"}));
    // A locator typed in small letters is shown with its first pair in capitals, and without
    // coordinates.
    b[none].reserved2 = "jo31lk";
    EXPECT_EQ(sitePlaceLines(m, none), (std::vector<std::string>{"Locator JO31lk"}));
    b[none].reserved2 = "not a place";
    EXPECT_TRUE(sitePlaceLines(m, none).empty());
}

TEST(Geodesy, FiguresAsPeopleReadThem)
{
    EXPECT_EQ(kilometresText(0.25), "0.25 km");
    // 9.996 rounds up to 10.00 and keeps its two decimals, while 176.04 is shown with one.
    EXPECT_EQ(kilometresText(9.996), "10.00 km");
    EXPECT_EQ(kilometresText(176.04), "176.0 km");
    EXPECT_EQ(degreesText(359.96), "0.0\xB0");  // north, not 360
    // The degree sign is the single byte 0xB0, as in Windows-1252, not its two-byte UTF-8 form.
    EXPECT_EQ(degreesText(47.26), "47.3\xB0");
    EXPECT_EQ(decibelText(107.349), "107.3 dB");
}

}  // namespace
}  // namespace kestrel
