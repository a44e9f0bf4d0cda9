/*
 * Works out a link's length, bearings and path loss from its ends' places and frequencies, and
 * words them as tooltip lines. linkFigures gathers the numbers and leaves out what it cannot know;
 * linkPlaceLines prints whichever figures came back. The text functions round for display only, so
 * the figures themselves keep full precision.
 */
#include "geo/geodesy.h"

#include <GeographicLib/Geodesic.hpp>

#include <charconv>
#include <cmath>

namespace kestrel {

namespace {

// Brings an azimuth into 0 up to but not including 360: -90 becomes 270, and 360 becomes 0.
double compass(double azimuth)
{
    double a = std::fmod(azimuth, 360.0);
    if (a < 0)
        a += 360;
    return a >= 360 ? 0 : a;  // -0.0000001 would come back as 360
}

// std::to_chars ignores the locale, so the decimal separator is a point on every system.
std::string fixed(double v, int decimals)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::optional<LatLon> placeOf(const NetworkModel& m, int site)
{
    if (!siteIndexValid(m, site))
        return std::nullopt;
    const PlaceReading p = sitePlace(m.sites[site]);
    return p.placed() ? std::optional<LatLon>(p.where) : std::nullopt;
}

// Does not check the index, so the caller must pass a valid site; an unnamed site 5 reads "site
// 5".
std::string siteName(const NetworkModel& m, int site)
{
    return m.sites[site].name.empty() ? "site " + std::to_string(site) : m.sites[site].name;
}

}  // namespace

Geodesic geodesicBetween(const LatLon& from, const LatLon& to)
{
    double s12 = 0, azi1 = 0, azi2 = 0;
    // Due east along the equator both azimuths are 90, so the way back starts at 270.
    GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, to.lat, to.lon, s12, azi1, azi2);
    // azi2 is the heading on arrival; the way back starts opposite to it.
    return {s12, compass(azi1), compass(azi2 + 180)};
}

LinkFigures linkFigures(const NetworkModel& m, int link)
{
    LinkFigures f;
    if (link < 1 || link > m.linkCount)
        return f;
    const Link& l = m.links[link];
    // Read before the places are checked, so a frequency mismatch is still reported for a link
    // whose ends have no place.
    f.frequency = linkFrequency(m, link);
    const auto a = placeOf(m, l.fromSite), b = placeOf(m, l.toSite);
    if (!a || !b)
        return f;
    const Geodesic g = geodesicBetween(*a, *b);
    f.lengthKm = g.metres / 1000;
    // Two ends at the same spot have a length of 0 but no direction, so the bearings stay unset.
    if (g.metres > 0) {
        f.bearing = g.bearing;
        f.bearingBack = g.bearingBack;
    }
    if (const auto hz = f.frequency.common())
        f.pathLossDb = freeSpacePathLossDb(g.metres, *hz);
    return f;
}

// Short links get a second decimal: 3.456 gives "3.46 km", 12.34 gives "12.3 km".
std::string kilometresText(double km) { return fixed(km, km < 10 ? 2 : 1) + " km"; }
std::string degreesText(double degrees)
{
    const std::string t = fixed(degrees, 1);
    // Rounding can reach a full circle, as 359.97 does, and north should read the same from both
    // sides.
    return (t == "360.0" ? "0.0" : t) + "\xB0";
}
std::string decibelText(double db) { return fixed(db, 1) + " dB"; }

std::vector<std::string> sitePlaceLines(const NetworkModel& m, int site)
{
    if (!siteIndexValid(m, site))
        return {};
    const PlaceReading p = sitePlace(m.sites[site]);
    switch (p.kind) {
    case PlaceReading::Kind::Locator:
        return {"Locator " + p.locator};
    case PlaceReading::Kind::LatLon:
        return {"Place " + m.sites[site].reserved2 + " (locator " + p.locator + ")"};
    case PlaceReading::Kind::None:
    case PlaceReading::Kind::Unreadable:
        break;
    }
    return {};
}

std::vector<std::string> linkPlaceLines(const NetworkModel& m, int link)
{
    const LinkFigures f = linkFigures(m, link);
    std::vector<std::string> lines;
    if (f.lengthKm)
        lines.push_back("Length " + kilometresText(*f.lengthKm));
    if (f.bearing && f.bearingBack) {
        // Bearings are set only when both ends had a place, so both site indices are valid here.
        const Link& l = m.links[link];
        lines.push_back("Bearing " + degreesText(*f.bearing) + " from " + siteName(m, l.fromSite) +
                        ", " + degreesText(*f.bearingBack) + " from " + siteName(m, l.toSite));
    }
    // A path loss exists only when the two ends share a frequency, so common() holds a value here.
    if (f.pathLossDb)
        lines.push_back("Path loss " + decibelText(*f.pathLossDb) + " at " +
                        frequencyText(*f.frequency.common()));
    if (f.frequency.mismatch())
        lines.push_back("Frequencies differ: " + frequencyText(*f.frequency.fromHz) + " and " +
                        frequencyText(*f.frequency.toHz));
    return lines;
}

}  // namespace kestrel
