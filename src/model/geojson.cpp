/*
 * Streams the placed sites and links of a network as GeoJSON text, without building a document in
 * memory. Sites go out first as Points, then links as LineStrings between the places of their two
 * ends. Both loops share one separator, so the features form a single comma-separated array
 * whichever of them are skipped.
 */
#include "model/geojson.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <string>

#include "model/codepage.h"
#include "model/place.h"

namespace kestrel {

namespace {

// The shortest text that reads back as the same double: places given as LAT,LON come out as
// they were written.
template <class Number>
std::string coordinate(Number v)
{
    // A double's shortest form takes at most 24 characters, so the buffer holds it. As this is a
    // template, a float keeps its own precision: 0.1f comes out as 0.1, not as the
    // 0.10000000149011612 it becomes when widened.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string position(const LatLon& p) { return "[" + coordinate(p.lon) + ", " + coordinate(p.lat) + "]"; }

}  // namespace

const char* exportKindName(SiteKind kind)
{
    switch (kind) {
    case SiteKind::SITE: return "site";
    case SiteKind::USER: return "user";
    case SiteKind::GHOST: return "ghost";
    case SiteKind::MAP: return "map";
    case SiteKind::TNC: return "tnc";
    case SiteKind::DR200: return "dr200";
    }
    // Reached only by a value outside the cases above.
    return "site";
}

void writeGeoJson(std::ostream& out, const NetworkModel& m, LinkFiguresSource figures)
{
    out << "{\n  \"type\": \"FeatureCollection\",\n  \"features\": [";
    // Before the first feature a line break; between features a comma.
    const char* sep = "\n";
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        const PlaceReading p = sitePlace(s);
        // Skipped sites keep their number, so `site` may have gaps but still matches the `from`
        // and `to` of the links.
        if (!p.placed())
            continue;
        out << sep << "    {\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", "
            << "\"coordinates\": " << position(p.where) << "}, \"properties\": {\"site\": " << i
            << ", \"name\": " << jsonString(s.name) << ", \"kind\": \""
            << exportKindName(s.kind) << "\", \"locator\": " << jsonString(p.locator)
            << ", \"switches\": [";
        const char* inner = "";
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            const SwitchSlot& w = s.switches[j];
            if (w.address.empty())
                continue;
            out << inner << "{\"slot\": " << j << ", \"callsign\": " << jsonString(w.callsign)
                << ", \"address\": " << jsonString(w.address) << "}";
            inner = ", ";
        }
        out << "]}}";
        sep = ",\n";
    }
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& l = m.links[k];
        // Checked before the ends are used to index the site table.
        if (!siteIndexValid(m, l.fromSite) || !siteIndexValid(m, l.toSite))
            continue;
        const PlaceReading a = sitePlace(m.sites[l.fromSite]), b = sitePlace(m.sites[l.toSite]);
        if (!a.placed() || !b.placed())
            continue;
        const LinkFigures f = figuresOf(figures, m, k);
        // JSON has no NaN or infinity, so a q that is not finite is written as null.
        out << sep << "    {\"type\": \"Feature\", \"geometry\": {\"type\": \"LineString\", "
            << "\"coordinates\": [" << position(a.where) << ", " << position(b.where)
            << "]}, \"properties\": {\"link\": " << k << ", \"from\": " << l.fromSite
            << ", \"to\": " << l.toSite << ", \"q\": "
            << (std::isfinite(l.q) ? coordinate(l.q) : std::string("null"))
            << ", \"digipeater\": " << (l.digi.empty() ? "null" : jsonString(l.digi));
        for (const LinkFigureField& field : kLinkFigureFields)
            out << ", \"" << field.key << "\": " << linkFigureText(f, field).value_or("null");
        out << "}}";
        sep = ",\n";
    }
    // A separator still at its first value means no feature was written, and the array closes as
    // [].
    out << (*sep == '\n' ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace kestrel
