// Places of sites and frequencies of switches: locators both ways, the place text kept in the
// site record (through Save and the older layouts), frequency fields, path loss, and the
// arrangement of placed sites on the board with its one undo step.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/document.h"
#include "model/mapfile.h"
#include "model/place.h"
#include "support/mapbuilder.h"

namespace kestrel {
namespace {

using testing::MapBuilder;

// Half the smallest square's height is 7.5 seconds; every centre below is exact to far less.
constexpr double kTight = 1e-9;

TEST(Locator, CentresOfTheSquaresAtEachPrecision)
{
    struct Case {
        const char* locator;
        double lat, lon;
    } cases[] = {
        // 4 characters: 2 x 1 degree squares.
        {"JO31", 51.5, 7},
        {"AA00", -89.5, -179},          // the grid's south-west corner
        {"RR99", 89.5, 179},            // its north-east corner
        {"JJ00", 0.5, 1},               // just north-east of 0, 0
        {"II99", -0.5, -1},             // just south-west of it
        // 6 characters: 5 x 2.5 minutes.
        {"JO31lk", 51.4375, 6 + 11 * 5 / 60.0 + 2.5 / 60},
        {"AA00aa", -90 + 1.25 / 60, -180 + 2.5 / 60},
        {"RR99xx", 90 - 1.25 / 60, 180 - 2.5 / 60},
        // 8 characters: 30 x 15 seconds.
        {"JO31lk45", 51 + 10 * 2.5 / 60 + 5 * 0.25 / 60 + 0.125 / 60,
         6 + 11 * 5 / 60.0 + 4 * 0.5 / 60 + 0.25 / 60},
        {"AA00aa00", -90 + 0.125 / 60, -180 + 0.25 / 60},
        {"RR99xx99", 90 - 0.125 / 60, 180 - 0.25 / 60},
        // Any case is read.
        {"jo31LK", 51.4375, 6 + 11 * 5 / 60.0 + 2.5 / 60},
        {"jo31lk45", 51 + 10 * 2.5 / 60 + 5 * 0.25 / 60 + 0.125 / 60,
         6 + 11 * 5 / 60.0 + 4 * 0.5 / 60 + 0.25 / 60},
        {"Jo31Lk", 51.4375, 6 + 11 * 5 / 60.0 + 2.5 / 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locator);
        const std::optional<LatLon> p = locatorToLatLon(c.locator);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->lat, c.lat, kTight);
        EXPECT_NEAR(p->lon, c.lon, kTight);
        // The centre lies in the square it came from.
        const std::string len(c.locator);
        EXPECT_EQ(latLonToLocator(*p, static_cast<int>(len.size())), normalLocator(c.locator));
    }
}

TEST(Locator, TextsThatAreNoLocator)
{
    for (const char* t : {"", "J", "JO3", "JO31l", "JO31lk4", "JO31lk4a", "JO31lk45x", "JO31lk4567",
                          "SA00",      // fields go up to R
                          "AS00",      // in both directions
                          "JO31ly",    // subsquares go up to X
                          "JO31yl", "J031", "JOA1", "JO3A", "JO31 lk", " JO31", "JO31 ",
                          "JO31l\xE9", "\xC4O31"}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(locatorToLatLon(t));
        EXPECT_FALSE(normalLocator(t));
    }
}

TEST(Locator, FromLatitudeAndLongitude)
{
    struct Case {
        double lat, lon;
        int characters;
        std::optional<std::string> want;
    } cases[] = {
        {51.4375, 6.958, 6, "JO31lk"},
        {51.4375, 6.958, 4, "JO31"},
        {51.4395, 6.954, 8, "JO31lk45"},
        {0, 0, 8, "JJ00aa00"},                 // a corner belongs to the square north-east of it
        {-1e-12, -1e-12, 6, "II99xx"},
        {90, 180, 8, "RR99xx99"},               // the pole and the east edge: the last square
        {-90, -180, 8, "AA00aa00"},
        {-33.8688, 151.2093, 6, "QF56od"},      // a southern, eastern place
        {40.7128, -74.0060, 6, "FN20xr"},       // a northern, western one
        {91, 0, 6, std::nullopt},
        {0, 180.5, 6, std::nullopt},
        {std::nan(""), 0, 6, std::nullopt},
        {10, 10, 5, std::nullopt},
        {10, 10, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + "," + std::to_string(c.lon) + " /" +
                     std::to_string(c.characters));
        EXPECT_EQ(latLonToLocator({c.lat, c.lon}, c.characters), c.want);
    }
}

TEST(Place, WhatASitesPlaceTextHolds)
{
    using K = PlaceReading::Kind;
    struct Case {
        const char* text;
        K kind;
        double lat, lon;
        const char* locator;
    } cases[] = {
        {"", K::None, 0, 0, ""},
        {"JO31lk", K::Locator, 51.4375, 6.9583333333, "JO31lk"},
        {"jo31LK", K::Locator, 51.4375, 6.9583333333, "JO31lk"},
        {"JO31", K::Locator, 51.5, 7, "JO31"},
        // LAT,LON exactly as written; its locator is the smallest square around it.
        {"51.4375,6.875", K::LatLon, 51.4375, 6.875, "JO31kk"},
        {"-33.8688,151.2093", K::LatLon, -33.8688, 151.2093, "QF56od"},
        {" 52.5 , -1.25 ", K::LatLon, 52.5, -1.25, "IO92jm"},
        {"+10,20", K::LatLon, 10, 20, "KK00aa"},
        {"-90,180", K::LatLon, -90, 180, "RA90xa"},
        {".5,1", K::LatLon, 0.5, 1, "JJ00mm"},
        // Anything else is somebody else's text.
        {"r2", K::Unreadable, 0, 0, ""},
        {"JO31lk ", K::Unreadable, 0, 0, ""},
        {"91,0", K::Unreadable, 0, 0, ""},
        {"0,181", K::Unreadable, 0, 0, ""},
        {"51,5,7", K::Unreadable, 0, 0, ""},
        {"51.5;7", K::Unreadable, 0, 0, ""},
        {"51.5", K::Unreadable, 0, 0, ""},
        {"1e1,2", K::Unreadable, 0, 0, ""},
        {"nan,0", K::Unreadable, 0, 0, ""},
        {",", K::Unreadable, 0, 0, ""},
        {"-,1", K::Unreadable, 0, 0, ""},
        {"51.5N,7E", K::Unreadable, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        const PlaceReading r = readPlace(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.placed(), c.kind == K::Locator || c.kind == K::LatLon);
        if (!r.placed())
            continue;
        EXPECT_NEAR(r.where.lat, c.lat, 1e-9);
        EXPECT_NEAR(r.where.lon, c.lon, 1e-9);
        EXPECT_EQ(r.locator.substr(0, 6), c.locator);
    }
}

TEST(Place, TypedTextIsKeptInOneForm)
{
    struct Case {
        const char* typed;
        std::optional<std::string> kept;
    } cases[] = {
        {"jo31lk", "JO31lk"},
        {"JO31LK45", "JO31lk45"},
        {"  JO31  ", "JO31"},
        {" 51.5 , -0.125 ", "51.5,-0.125"},
        {"", ""},
        {"   ", ""},
        {"JO31lk4", std::nullopt},
        {"somewhere", std::nullopt},
        {"95,0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        EXPECT_EQ(placeTextFromInput(c.typed), c.kept);
    }
    // The refusal says what is taken.
    const std::string help = placeFormHelp();
    for (const char* part : {"JO31", "JO31LK45", "LAT,LON"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

// ---- the place in the map file ----

// Three sites: a locator, LAT,LON and a text of someone else's.
std::unique_ptr<NetworkModel> placedModel()
{
    MapBuilder b;
    b.site(SiteKind::SITE, "ALPHA");
    b.site(SiteKind::SITE, "BRAVO");
    b.site(SiteKind::USER, "CHARLIE");
    b[1].reserved2 = "JO31lk45";
    b[2].reserved2 = "-33.8688,151.2093";
    b[3].reserved2 = "kept: not a place";
    return b.take();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST(Place, SavedInTheSiteRecordAndNowhereElse)
{
    auto with = placedModel();
    auto without = std::make_unique<NetworkModel>(*with);
    for (int i = 1; i <= without->siteCount; ++i)
        without->sites[i].reserved2.clear();

    // Only each site's reserved2 line (line 17 of its block) differs between the two files.
    const std::vector<std::string> a = lines(mapFileText(*with)), b = lines(mapFileText(*without));
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::size_t> differ;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k])
            differ.push_back(k + 1);
    EXPECT_EQ(differ, (std::vector<std::size_t>{16 + 17, 16 + 147 + 17, 16 + 2 * 147 + 17}));

    // And it reads back exactly, the text of someone else's included.
    auto back = std::make_unique<NetworkModel>();
    std::istringstream in(mapFileText(*with));
    const MapReadResult r = readMapStream(in, *back, "places.map");
    ASSERT_TRUE(r.ok) << r.message;
    for (int i = 1; i <= with->siteCount; ++i) {
        EXPECT_EQ(back->sites[i].reserved2, with->sites[i].reserved2);
        EXPECT_EQ(sitePlace(back->sites[i]).kind, sitePlace(with->sites[i]).kind);
    }
    EXPECT_EQ(mapFileText(*back), mapFileText(*with));
}

// The previous layout keeps the field; the two before it have none, so no places.
TEST(Place, OlderLayoutsUpgradeWithNoPlacesOrTheirOwn)
{
    auto src = placedModel();
    std::string current = mapFileText(*src);
    // The previous layout differs only in the version line and the link block, and this map has
    // no links.
    std::string previous = current;
    previous.replace(0, 13, "mapversion120");

    // The layout before: the header stops at the counts, a site has no fields after its
    // primary slot, a slot none after its coverage.
    std::ostringstream v110;
    const std::vector<std::string> l = lines(current);
    v110 << "mapversion110\r\n" << l[1] << "\n" << l[2] << "\n";
    for (int i = 0; i < src->siteCount; ++i) {
        const std::size_t at = 16 + 147 * static_cast<std::size_t>(i);
        for (std::size_t k = 0; k < 12; ++k)
            v110 << l[at + k] << "\n";
        for (std::size_t j = 0; j < 8; ++j)
            for (std::size_t k = 0; k < 10; ++k)
                v110 << l[at + 19 + 16 * j + k] << "\n";
    }

    struct Case {
        const char* name;
        std::string text;
        bool placesKept;
    } cases[] = {{"current", current, true}, {"previous", previous, true},
                 {"mapversion110", v110.str(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = std::make_unique<NetworkModel>();
        std::istringstream in(c.text);
        const MapReadResult r = readMapStream(in, *m, "old.map");
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_EQ(m->siteCount, 3);
        EXPECT_EQ(m->sites[1].name, "ALPHA");
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(m->sites[i].reserved2, c.placesKept ? src->sites[i].reserved2 : "");
        if (!c.placesKept) {
            for (int i = 1; i <= 3; ++i)
                EXPECT_EQ(sitePlace(m->sites[i]).kind, PlaceReading::Kind::None);
        }
    }
}

// ---- frequencies ----

TEST(Frequency, WhatAFrequencyFieldReadsAs)
{
    struct Case {
        const char* text;
        std::optional<double> hz;
    } cases[] = {
        {"438.300", 438300000},
        {"438.3", 438300000},
        {"144.800 MHz", 144800000},
        {"144.8mhz", 144800000},
        {" 144.8  MHz ", 144800000},
        {"438300 kHz", 438300000},
        {"1.2965 GHz", 1296500000},
        {"433920000 Hz", 433920000},
        {"28", 28000000},
        {"", std::nullopt},
        {"FM", std::nullopt},
        {"438.300 / 144.800", std::nullopt},
        {"438 MHz FM", std::nullopt},
        {"-438", std::nullopt},
        {"438,300", std::nullopt},
        {"0", std::nullopt},
        {"1e3", std::nullopt},
        {"438.3 MHZ2", std::nullopt},
        {"MHz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(readFrequencyHz(c.text), c.hz);
    }
}

TEST(Frequency, TextForPeople)
{
    EXPECT_EQ(frequencyText(438300000), "438.3 MHz");
    EXPECT_EQ(frequencyText(144800000), "144.8 MHz");
    EXPECT_EQ(frequencyText(28000000), "28 MHz");
    EXPECT_EQ(frequencyText(1296500000), "1.2965 GHz");
    EXPECT_EQ(frequencyText(433920), "0.43392 MHz");
}

TEST(Frequency, FreeSpacePathLoss)
{
    // 20 log10(d / km) + 20 log10(f / MHz) + 32.4478 dB.
    struct Case {
        double metres, hz, db;
    } cases[] = {
        {1000, 1e6, 32.4478},
        {1000, 438.3e6, 32.4478 + 20 * std::log10(438.3)},
        {42000, 144.8e6, 32.4478 + 20 * std::log10(42 * 144.8)},
        {10, 1e9, 32.4478 + 20 * std::log10(0.01 * 1000)},
    };
    for (const Case& c : cases) {
        const std::optional<double> db = freeSpacePathLossDb(c.metres, c.hz);
        ASSERT_TRUE(db);
        EXPECT_NEAR(*db, c.db, 0.001) << c.metres << " m at " << c.hz << " Hz";
    }
    EXPECT_FALSE(freeSpacePathLossDb(0, 438e6));
    EXPECT_FALSE(freeSpacePathLossDb(1000, 0));
}

TEST(Frequency, BothEndsOfALink)
{
    MapBuilder b;
    const int a = b.site(SiteKind::SITE, "ALPHA");
    const int c = b.site(SiteKind::SITE, "BRAVO");
    b.slot(a, 1, "A1", "100001").frequency = "438.300";
    b.slot(c, 2, "B2", "100102").frequency = "438.3 MHz";
    b.slot(c, 3, "B3", "100103").frequency = "144.8";
    b.slot(c, 4, "B4", "100104").frequency = "see notes";
    const int same = b.link(a, 1, c, 2, 1);
    const int differ = b.link(a, 1, c, 3, 1);
    const int unread = b.link(a, 1, c, 4, 1);
    const NetworkModel& m = b.model();

    EXPECT_FALSE(linkFrequency(m, same).mismatch());
    EXPECT_EQ(linkFrequency(m, same).common(), 438300000);
    EXPECT_TRUE(linkFrequency(m, differ).mismatch());
    EXPECT_FALSE(linkFrequency(m, differ).common());
    EXPECT_FALSE(linkFrequency(m, unread).mismatch());
    EXPECT_FALSE(linkFrequency(m, unread).common());
    EXPECT_FALSE(linkFrequency(m, 99).fromHz);
}

// ---- the board from the places ----

// Three towns whose places are known: Amsterdam north of both others, Cologne east of both.
struct Town {
    const char* name;
    const char* place;
};
constexpr Town kTowns[] = {
    {"AMSTERDAM", "52.3676,4.9041"},
    {"BRUSSELS", "50.8503,4.3517"},
    {"COLOGNE", "50.9375,6.9603"},
};

MapBuilder townMap()
{
    MapBuilder b;
    for (const Town& t : kTowns) {
        const int i = b.site(SiteKind::SITE, t.name);
        b[i].reserved2 = t.place;
    }
    b.site(SiteKind::USER, "NOWHERE");  // no place: stays where it is
    return b;
}

struct Centre {
    double x, y;
};
Centre centreOf(const Site& s)
{
    return {s.x + iconWidth(s.kind) / 2.0, s.y + iconHeight(s.kind) / 2.0};
}

TEST(Arrange, TownsKeepTheirRelativePositionsNorthUpOnTheBoard)
{
    MapBuilder b = townMap();
    const std::vector<BoardPosition> to = positionsFromPlaces(b.model(), 15000, 10000, 1200);
    ASSERT_EQ(to.size(), 3u);
    for (const BoardPosition& p : to)
        b[p.site].x = p.left, b[p.site].y = p.top;
    const Centre ams = centreOf(b[1]), bru = centreOf(b[2]), col = centreOf(b[3]);

    EXPECT_LT(ams.y, bru.y);  // north is up
    EXPECT_LT(ams.y, col.y);
    EXPECT_GT(col.x, ams.x);  // east is right
    EXPECT_GT(col.x, bru.x);
    EXPECT_LT(bru.x, ams.x);

    // Equirectangular at the mean latitude: board distances in the ratio of the projected ones.
    const double k = std::cos((52.3676 + 50.8503 + 50.9375) / 3 * M_PI / 180);
    const double dxDeg = (6.9603 - 4.3517) * k, dyDeg = 52.3676 - 50.8503;
    EXPECT_NEAR((col.x - bru.x) / (bru.y - ams.y), dxDeg / dyDeg, 1e-4);

    // Fitted: north to south fills the board within the margin (it is the tighter fit here),
    // west to east is centred.
    EXPECT_NEAR(ams.y, 1200, 0.01);
    EXPECT_NEAR(bru.y, 10000 - 1200, 0.01);
    EXPECT_NEAR((bru.x + col.x) / 2, 7500, 0.01);
}

TEST(Arrange, OnePlaceGoesToTheCentreAndPlacesAcrossTheDateLineStayTogether)
{
    {
        MapBuilder b;
        b.site(SiteKind::SITE, "ONLY");
        b[1].reserved2 = "JO31";
        const std::vector<BoardPosition> to = positionsFromPlaces(b.model(), 15000, 10000, 1200);
        ASSERT_EQ(to.size(), 1u);
        EXPECT_FLOAT_EQ(to[0].left + iconWidth(SiteKind::SITE) / 2, 7500);
        EXPECT_FLOAT_EQ(to[0].top + iconHeight(SiteKind::SITE) / 2, 5000);
    }
    // Two degrees apart each way, on both sides of longitude 180: a square, not a line.
    MapBuilder b;
    for (const char* p : {"0,179", "0,-179", "2,179"}) {
        const int i = b.site(SiteKind::SITE, p);
        b[i].reserved2 = p;
    }
    const std::vector<BoardPosition> to = positionsFromPlaces(b.model(), 15000, 10000, 1200);
    ASSERT_EQ(to.size(), 3u);
    const double west = to[0].left, east = to[1].left, north = to[2].top, south = to[0].top;
    EXPECT_NEAR(to[2].left, west, 0.01);  // straight north of the first
    EXPECT_NEAR(to[1].top, south, 0.01);  // straight east of it
    EXPECT_NEAR(east - west, (south - north) * std::cos(M_PI / 180 * 2 / 3), 0.5);
}

TEST(Arrange, IsOneUndoStepAndLeavesUnplacedSitesAlone)
{
    MapBuilder b = townMap();
    Document doc;
    doc.adoptModel(b.model());
    const NetworkModel before = doc.model;

    EXPECT_EQ(doc.arrangeByPlaces(), 3);
    EXPECT_EQ(doc.undoName(), "Arrange by places");
    EXPECT_EQ(doc.model.mapDirty, 1);
    EXPECT_EQ(doc.model.sites[4].x, before.sites[4].x);
    EXPECT_EQ(doc.model.sites[4].y, before.sites[4].y);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NE(doc.model.sites[i].x, before.sites[i].x) << i;
        // The drawing follows: icon and label moved with the site.
        EXPECT_EQ(doc.drawing.icons[i].left, doc.model.sites[i].x);
        EXPECT_EQ(doc.drawing.labels[i].left, doc.model.sites[i].x + doc.model.sites[i].labelDx);
    }

    ASSERT_TRUE(doc.undo());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(doc.model.sites[i].x, before.sites[i].x) << i;
        EXPECT_EQ(doc.model.sites[i].y, before.sites[i].y) << i;
        EXPECT_EQ(doc.drawing.icons[i].left, before.sites[i].x) << i;
    }
    EXPECT_EQ(doc.model.mapDirty, 0);
    EXPECT_FALSE(doc.canUndo());

    // A map without places: nothing moves and no step is made.
    for (int i = 1; i <= 3; ++i)
        b[i].reserved2.clear();
    doc.adoptModel(b.model());
    EXPECT_EQ(doc.arrangeByPlaces(), 0);
    EXPECT_FALSE(doc.canUndo());
}

TEST(Arrange, SettingAPlaceIsOneStep)
{
    MapBuilder b = townMap();
    Document doc;
    doc.adoptModel(b.model());
    std::vector<std::string> told;
    const DocumentSubscription sub = doc.subscribe([&](const DocumentChange& c) {
        if (c.has(DocumentChange::Sites))
            told.push_back(c.action + " " + std::to_string(c.site));
    });

    doc.setSitePlace(4, "JO31lk");
    EXPECT_EQ(doc.model.sites[4].reserved2, "JO31lk");
    EXPECT_EQ(doc.undoName(), "Set locator");
    doc.setSitePlace(4, "JO31lk");  // the same again: no second step
    EXPECT_EQ(told, (std::vector<std::string>{"Set locator 4"}));
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.model.sites[4].reserved2, "");
    EXPECT_FALSE(doc.canUndo());
}

}  // namespace
}  // namespace kestrel
