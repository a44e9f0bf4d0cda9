#pragma once
// What is known of a link from its ends' places and frequencies, and how the exports write it.
//
// The figures are measured on the WGS84 ellipsoid by geo/geodesy, which the model does not
// link: a writer that carries them is handed a LinkFiguresSource by the layer that does
// (geo/geodesy's linkFigures), so every export writes the very figures the window shows.

#include <optional>
#include <string>

#include "model/network.h"
#include "model/place.h"

namespace kestrel {

struct LinkFigures {
    std::optional<double> lengthKm;     // both end sites have places
    std::optional<double> bearing;      // from the first end; not for two ends at one point
    std::optional<double> bearingBack;  // from the second end
    LinkFrequency frequency;
    std::optional<double> pathLossDb;   // a length and one frequency at both ends
};

// The figures of link `link` (1..linkCount) of the model. A null source measures nothing:
// every figure is unknown.
using LinkFiguresSource = LinkFigures (*)(const NetworkModel& model, int link);

// The figures as every export names and rounds them, in the order they are written: the
// GeoJSON properties, the network document's link fields and the CSV link columns.
struct LinkFigureField {
    const char* key;  // "length_km", "bearing_deg", "bearing_back_deg", "path_loss_db"
    int decimals;
    std::optional<double> LinkFigures::* value;
};
inline constexpr LinkFigureField kLinkFigureFields[] = {
    {"length_km", 3, &LinkFigures::lengthKm},
    {"bearing_deg", 2, &LinkFigures::bearing},
    {"bearing_back_deg", 2, &LinkFigures::bearingBack},
    {"path_loss_db", 2, &LinkFigures::pathLossDb},
};

// The figures of a link, or none when there is no source.
LinkFigures figuresOf(LinkFiguresSource source, const NetworkModel& model, int link);

// The figure as the exports write it (fixed decimals, a JSON number and a CSV cell alike), or
// nothing when it is not known. A bearing that rounds up to 360 is written as 0.
std::optional<std::string> linkFigureText(const LinkFigures& figures, const LinkFigureField& field);

}  // namespace kestrel
