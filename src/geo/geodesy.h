#pragma once
// Lengths and bearings of links between sites with places, on the WGS84 ellipsoid, and the
// figures every view shows of them (the network panel, tooltips, exports, the route table).
//
// The geodesic problem is solved by GeographicLib (accurate to nanometres at any distance,
// antipodes and poles included); this unit only turns its answers into link figures. Only the
// programs that show figures link it: the model, the build and the check do not need it.

#include <optional>
#include <string>
#include <vector>

#include "model/linkfigures.h"
#include "model/network.h"
#include "model/place.h"

namespace kestrel {

struct Geodesic {
    double metres = 0;
    double bearing = 0;      // at the first point, towards the second: degrees from north, 0..360
    double bearingBack = 0;  // at the second point, towards the first
};

// The shortest path between two points on the WGS84 ellipsoid.
Geodesic geodesicBetween(const LatLon& from, const LatLon& to);

// What is known of a link from its ends' places and frequencies; a LinkFiguresSource for the
// exports.
LinkFigures linkFigures(const NetworkModel& m, int link);

// Figures as people read them: "12.3 km", "47.2\xB0" (Windows-1252 degree sign), "107.3 dB".
std::string kilometresText(double km);
std::string degreesText(double degrees);
std::string decibelText(double db);

// Lines any tooltip can append about where a site is or what a link spans (Windows-1252 text);
// none when nothing is known.
std::vector<std::string> sitePlaceLines(const NetworkModel& m, int site);
std::vector<std::string> linkPlaceLines(const NetworkModel& m, int link);

}  // namespace kestrel
