#pragma once
// Where a site really is, and on which frequency a switch works.
//
// The map layout has no field for a site's place, so it is kept in the site's `reserved2` text,
// which every reader keeps and writes back unused: either a Maidenhead locator of 4, 6 or 8
// characters ("JO31", "JO31lk", "JO31lk45"; any case is read) or "LAT,LON" in decimal degrees
// with a point ("51.4375,6.875"). Any other text there is not ours: it is left exactly as it is
// and counts as no place. Older layouts have no such field and so no places.
//
// A switch's frequency is the free text of its frequency field ("438.300", "144.800 MHz"):
// a number, MHz unless a unit (Hz, kHz, MHz, GHz) follows it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/network.h"

namespace kestrel {

struct LatLon {
    double lat = 0;  // degrees north, -90..90
    double lon = 0;  // degrees east, -180..180
    bool operator==(const LatLon&) const = default;
};

// The centre of the locator's square at its precision (4: 2 x 1 degrees, 6: 5 x 2.5 minutes,
// 8: 30 x 15 seconds). Letters of any case; nothing for any other text.
std::optional<LatLon> locatorToLatLon(std::string_view locator);

// The locator of the square holding the point, of 4, 6 or 8 characters, in the usual case
// pattern (field upper case, subsquare lower case: "JO31lk45"). The east edge (180) and the
// north pole belong to the last square. Nothing for a point off the globe or a bad precision.
std::optional<std::string> latLonToLocator(const LatLon& p, int characters = 6);

// A locator written in the usual case pattern, or nothing when the text is not a locator.
std::optional<std::string> normalLocator(std::string_view text);

// What a site's place text holds.
struct PlaceReading {
    enum class Kind { None, Locator, LatLon, Unreadable };
    Kind kind = Kind::None;  // None: the text is empty
    LatLon where;            // Locator and LatLon: the point (a locator's centre)
    std::string locator;     // the locator in the usual case pattern (of the point, for LatLon)
    bool placed() const { return kind == Kind::Locator || kind == Kind::LatLon; }
};

PlaceReading readPlace(std::string_view text);
inline PlaceReading sitePlace(const Site& s) { return readPlace(s.reserved2); }

// What the user typed as a site's place, as it is to be kept: a locator in the usual case
// pattern, "LAT,LON" as typed (blanks removed), or "" to clear it. Nothing when the text is
// neither; `placeFormHelp` then says what is taken.
std::optional<std::string> placeTextFromInput(std::string_view typed);
const char* placeFormHelp();

// The frequency in Hz that a frequency field reads as, or nothing.
std::optional<double> readFrequencyHz(std::string_view text);

// Free-space path loss in dB over `metres` at `hz`; nothing for a length or frequency of 0.
std::optional<double> freeSpacePathLossDb(double metres, double hz);

// The frequency both ends of a link work on: known when both ends read as the same frequency.
struct LinkFrequency {
    std::optional<double> fromHz, toHz;
    bool mismatch() const { return fromHz && toHz && *fromHz != *toHz; }
    std::optional<double> common() const
    {
        return fromHz && toHz && *fromHz == *toHz ? fromHz : std::nullopt;
    }
};
LinkFrequency linkFrequency(const NetworkModel& m, int link);

// "144.8 MHz", "1.2965 GHz": a frequency for people.
std::string frequencyText(double hz);

// Where each site with a place goes on a board of the given size: an equirectangular projection
// at the places' mean latitude, north up, scaled alike in both directions to fill the board
// within `margin` and centred on it. A group of places across the date line stays together. The
// icon's centre is put at its place; the positions are icon left and top, in site order.
struct BoardPosition {
    int site = 0;
    float left = 0, top = 0;
};
std::vector<BoardPosition> positionsFromPlaces(const NetworkModel& m, float boardWidth,
                                               float boardHeight, float margin = 1200);

}  // namespace kestrel
