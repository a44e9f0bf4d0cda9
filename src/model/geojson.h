#pragma once
// The map for map tools: every site with a place as a GeoJSON Point, every link between two
// placed sites as a LineString (RFC 7946), with the figures the window shows. Map text
// (Windows-1252) is written as \u escapes, so the file is plain ASCII and so valid UTF-8.

#include <iosfwd>

#include "model/linkfigures.h"
#include "model/network.h"

namespace kestrel {

// One FeatureCollection. Points carry `site` (the map's number), `name`, `kind`, `locator` and
// `switches` (slot, callsign, address of every occupied slot); LineStrings carry `link`, `from`
// and `to` (site numbers), `q`, `digipeater` (null when direct) and the link figures of
// `figures` (kLinkFigureFields: `length_km`, `bearing_deg` from the first end,
// `bearing_back_deg`, `path_loss_db`; null where not known). Coordinates are longitude,
// latitude. A link across the date line is one LineString between its two ends, as the map
// draws it.
void writeGeoJson(std::ostream& out, const NetworkModel& m, LinkFiguresSource figures);

// The kind of a site as the exports name it: "site", "user", "ghost", "map", "tnc", "dr200".
const char* exportKindName(SiteKind kind);

}  // namespace kestrel
