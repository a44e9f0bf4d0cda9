// The export table: one list of formats, GeoJSON among them, and one set of link figures in
// every export that carries them, written alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/netexport.h"
#include "model/networkdoc.h"
#include "support/madeupfigures.h"
#include "support/mapbuilder.h"

namespace kestrel {
namespace {

using Json = nlohmann::json;
using testing::MapBuilder;
using testing::madeUpFigures;

// Placed, placed at the same point, unplaced; links 1-2, 2-3 (same point), 1-4 (unplaced end).
MapBuilder placedSites()
{
    MapBuilder b;
    for (const char* place : {"JO31lk", "JO31nm", "JO31nm", ""}) {
        const int s = b.site(SiteKind::SITE, place);
        b[s].reserved2 = place;
        b.slot(s, 1, "Q", std::to_string(1000 + s));
    }
    b.link(1, 1, 2, 1, 1);
    b.link(2, 1, 3, 1, 1);
    b.link(1, 1, 4, 1, 1);
    return b;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    return out;
}

TEST(NetworkExport, TheCsvLinksTableEndsWithTheLinkFiguresEmptyWhereNotKnown)
{
    MapBuilder b = placedSites();
    const std::vector<std::string> rows =
        lines(networkExportText(*findNetworkFormat("csv-links"), b.model(), madeUpFigures));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "link,fromSite,fromName,fromSlot,fromAddress,toSite,toName,toSlot,"
                       "toAddress,q,digi,length_km,bearing_deg,bearing_back_deg,path_loss_db");
    EXPECT_EQ(rows[1], "1,1,JO31lk,1,1001,2,JO31nm,1,1002,1,,12.052,0.00,180.00,97.30");
    EXPECT_EQ(rows[2], "2,2,JO31nm,1,1002,3,JO31nm,1,1003,1,,0.000,,,");
    EXPECT_EQ(rows[3], "3,1,JO31lk,1,1001,4,,1,1004,1,,,,,");
    // The combined tables end with the same links table; with no source nothing is known.
    const std::string both =
        networkExportText(*findNetworkFormat("csv"), b.model(), madeUpFigures);
    EXPECT_EQ(both.substr(both.find("\n\nlink,") + 2),
              networkExportText(*findNetworkFormat("csv-links"), b.model(), madeUpFigures));
    EXPECT_EQ(lines(networkExportText(*findNetworkFormat("csv-links"), b.model(), nullptr))[1],
              "1,1,JO31lk,1,1001,2,JO31nm,1,1002,1,,,,,");
}

// The GeoJSON is a row like any other, and its figures are the document's, to the digit.
TEST(NetworkExport, GeoJsonIsARowOfTheTableWithTheDocumentsFigures)
{
    const NetworkFormat* geojson = findNetworkFormat("geojson");
    ASSERT_NE(geojson, nullptr);
    EXPECT_STREQ(geojson->extension, ".geojson");
    EXPECT_EQ(networkFormatNames(), "json|graphml|dot|csv|csv-sites|csv-links|geojson");
    MapBuilder b = placedSites();
    const Json features =
        Json::parse(networkExportText(*geojson, b.model(), madeUpFigures))["features"];
    const Json doc = Json::parse(networkDocumentText(b.model(), madeUpFigures));
    std::vector<int> linesOf;
    for (const Json& f : features) {
        if (f["geometry"]["type"] != "LineString")
            continue;
        const Json& p = f["properties"];
        const int link = p["link"];
        linesOf.push_back(link);
        for (const LinkFigureField& field : kLinkFigureFields) {
            const Json& inDoc = doc["links"][link - 1];
            EXPECT_EQ(p[field.key], inDoc.contains(field.key) ? inDoc[field.key] : Json())
                << link << " " << field.key;
        }
    }
    EXPECT_EQ(linesOf, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kestrel
