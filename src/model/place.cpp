/*
 * Turns the free texts of sites and switches into places and frequencies, and computes from them.
 * The readers return nothing for a text they cannot take in full, so callers test the optional and
 * not a special value. Place texts pass through readPlace, which tries a locator first and then
 * LAT,LON; positionsFromPlaces projects the points it yields onto the board. Both LAT,LON and
 * frequencies rest on plainNumber, which ignores the locale. Nothing here keeps state or changes
 * the model.
 */
#include "model/place.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace kestrel {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letterUpTo(char c, char last)
{
    const char u = upper(c);
    return u >= 'A' && u <= last;
}

// The length is tested first, so the fixed indexes below stay inside the text. The letter limits
// follow from the grid: 18 fields of 20 degrees (A to R) make 360, and 24 subsquares of 5 minutes
// (A to X) make the 2 degrees of a square.
bool isLocator(std::string_view t)
{
    if (t.size() != 4 && t.size() != 6 && t.size() != 8)
        return false;
    if (!letterUpTo(t[0], 'R') || !letterUpTo(t[1], 'R') || !digit(t[2]) || !digit(t[3]))
        return false;
    if (t.size() >= 6 && (!letterUpTo(t[4], 'X') || !letterUpTo(t[5], 'X')))
        return false;
    return t.size() < 8 || (digit(t[6]) && digit(t[7]));
}

std::string_view trimmed(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    return t;
}

// A plain decimal number: an optional sign, digits, and a point with digits after it, nothing
// else (no exponent, no comma, no "nan"). Returns how many characters it took, 0 for none.
std::size_t plainNumber(std::string_view t, double& value)
{
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    // The number proper starts after the sign, because from_chars takes no leading plus; the minus
    // is applied at the end. For "-6.5" it reads "6.5" and the count returned is 4.
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < t.size() && digit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i]))
            ++i, ++digits;
    }
    // Refuses a lone sign or point. On each failure `value` is left untouched.
    if (digits == 0)
        return 0;
    double v = 0;
    const auto r = std::from_chars(t.data() + start, t.data() + i, v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != t.data() + i)
        return 0;
    value = negative ? -v : v;
    return i;
}

std::optional<LatLon> readLatLon(std::string_view t)
{
    const std::size_t comma = t.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view a = trimmed(t.substr(0, comma)), b = trimmed(t.substr(comma + 1));
    LatLon p;
    // Each half must be a number to its last character. A second comma lands in the right half and
    // fails here, so "51,4,6" is refused.
    if (a.empty() || b.empty() || plainNumber(a, p.lat) != a.size() ||
        plainNumber(b, p.lon) != b.size())
        return std::nullopt;
    if (p.lat < -90 || p.lat > 90 || p.lon < -180 || p.lon > 180)
        return std::nullopt;
    return p;
}

}  // namespace

std::optional<LatLon> locatorToLatLon(std::string_view t)
{
    if (!isLocator(t))
        return std::nullopt;
    // Field 20 x 10 degrees, square 2 x 1, subsquare 5 x 2.5 minutes, extended 30 x 15 seconds.
    double lon = (upper(t[0]) - 'A') * 20.0 - 180 + (t[2] - '0') * 2.0;
    // Example: JO31lk45 starts at longitude 9*20 - 180 + 3*2 = 6 and latitude 14*10 - 90 + 1 = 51;
    // the later pairs add to that south-west corner.
    double lat = (upper(t[1]) - 'A') * 10.0 - 90 + (t[3] - '0') * 1.0;
    // The size of the smallest square read so far. It must shrink with each further pair, since
    // half of it is added at the end to reach the centre.
    double w = 2, h = 1;
    if (t.size() >= 6) {
        w = 5.0 / 60, h = 2.5 / 60;
        lon += (upper(t[4]) - 'A') * w;
        lat += (upper(t[5]) - 'A') * h;
    }
    if (t.size() == 8) {
        w = 0.5 / 60, h = 0.25 / 60;
        lon += (t[6] - '0') * w;
        lat += (t[7] - '0') * h;
    }
    return LatLon{lat + h / 2, lon + w / 2};
}

std::optional<std::string> latLonToLocator(const LatLon& p, int characters)
{
    if (characters != 4 && characters != 6 && characters != 8)
        return std::nullopt;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180))
        return std::nullopt;
    // In the smallest squares' units (30 seconds of longitude, 15 of latitude); the east edge
    // and the pole fall into the last square instead of off the grid.
    const long lonUnits = std::clamp(static_cast<long>(std::floor((p.lon + 180) * 120)), 0L,
                                     360L * 120 - 1);
    // Whole units let the digits below come from exact integer division: 2400 units make a field,
    // 240 a square, 10 a subsquare. For 51.4375,6.875 the units are 33945 and 22425, which gives
    // JO31kk55.
    const long latUnits = std::clamp(static_cast<long>(std::floor((p.lat + 90) * 240)), 0L,
                                     180L * 240 - 1);
    std::string out;
    out += static_cast<char>('A' + lonUnits / 2400);
    out += static_cast<char>('A' + latUnits / 2400);
    out += static_cast<char>('0' + lonUnits % 2400 / 240);
    out += static_cast<char>('0' + latUnits % 2400 / 240);
    out += static_cast<char>('a' + lonUnits % 240 / 10);
    out += static_cast<char>('a' + latUnits % 240 / 10);
    out += static_cast<char>('0' + lonUnits % 10);
    out += static_cast<char>('0' + latUnits % 10);
    // The squares nest, so cutting characters off the end gives the coarser square that holds the
    // same point.
    out.resize(static_cast<std::size_t>(characters));
    return out;
}

std::optional<std::string> normalLocator(std::string_view t)
{
    if (!isLocator(t))
        return std::nullopt;
    std::string out(t);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char u = upper(out[i]);
        // Only the subsquare pair goes to lower case; digits pass through `upper` unchanged:
        // "jo31LK45" becomes "JO31lk45".
        out[i] = (i == 4 || i == 5) ? static_cast<char>(u - 'A' + 'a') : u;
    }
    return out;
}

// Takes the text as it stands: a locator with blanks around it is Unreadable, while blanks around
// either half of LAT,LON are allowed. The two forms cannot be confused, as a locator holds no
// comma.
PlaceReading readPlace(std::string_view text)
{
    PlaceReading r;
    if (text.empty())
        return r;
    if (const auto p = locatorToLatLon(text)) {
        r.kind = PlaceReading::Kind::Locator;
        r.where = *p;
        r.locator = *normalLocator(text);
    } else if (const auto q = readLatLon(text)) {
        r.kind = PlaceReading::Kind::LatLon;
        r.where = *q;
        // The dereference holds because readLatLon has already checked the same ranges and 8 is an
        // accepted precision.
        r.locator = *latLonToLocator(*q, 8);
    } else {
        r.kind = PlaceReading::Kind::Unreadable;
    }
    return r;
}

// An empty string and nothing mean different things here: the first clears the place, the second
// refuses the input.
std::optional<std::string> placeTextFromInput(std::string_view typed)
{
    const std::string_view t = trimmed(typed);
    if (t.empty())
        return std::string();
    if (auto l = normalLocator(t))
        return l;
    if (readLatLon(t)) {
        std::string out;
        // Blanks can only stand around the halves at this point, since readLatLon refuses one
        // inside a number; dropping them cannot join two numbers.
        for (char c : t)
            if (c != ' ' && c != '\t')
                out += c;
        return out;
    }
    return std::nullopt;
}

const char* placeFormHelp()
{
    return "A locator is two letters A to R, two digits, and optionally two letters A to X "
           "and two more digits (JO31, JO31LK or JO31LK45); or give LAT,LON in decimal degrees "
           "with a point (51.4375,6.875). Leave it empty for no place.";
}

std::optional<double> readFrequencyHz(std::string_view text)
{
    const std::string_view t = trimmed(text);
    double v = 0;
    const std::size_t n = plainNumber(t, v);
    // n is tested first: a nonzero count proves that t is not empty before t[0] is read. Signs are
    // refused, even a plus.
    if (n == 0 || t[0] == '-' || t[0] == '+')
        return std::nullopt;
    std::string unit;
    for (char c : trimmed(t.substr(n)))
        unit += upper(c);
    double scale = 0;
    if (unit.empty() || unit == "MHZ")
        scale = 1e6;
    else if (unit == "KHZ")
        scale = 1e3;
    else if (unit == "GHZ")
        scale = 1e9;
    else if (unit == "HZ")
        scale = 1;
    else
        return std::nullopt;
    // Whole hertz: "438.3" and "438.300 MHz" are the same channel.
    const double hz = std::round(v * scale);
    // Tested after rounding, so "0.4 Hz" becomes 0 and is refused, as is a product too large for a
    // double.
    if (!(hz > 0) || !std::isfinite(hz))
        return std::nullopt;
    return hz;
}

// The loss is 20 log10(4 pi d f / c): 10 km at 438.3 MHz gives about 105.3 dB. The negated tests
// refuse NaN as well as zero and negative values.
std::optional<double> freeSpacePathLossDb(double metres, double hz)
{
    if (!(metres > 0) || !(hz > 0))
        return std::nullopt;
    constexpr double c = 299792458.0;
    return 20 * std::log10(4 * std::numbers::pi * metres * hz / c);
}

// Links count from 1. A link number out of range, or an end with a bad site or slot, leaves the
// frequency unknown instead of reading outside the model.
LinkFrequency linkFrequency(const NetworkModel& m, int link)
{
    LinkFrequency f;
    if (link < 1 || link > m.linkCount)
        return f;
    const Link& l = m.links[link];
    auto at = [&m](int site, int slot) -> std::optional<double> {
        if (!siteIndexValid(m, site) || !slotIndexValid(slot))
            return std::nullopt;
        return readFrequencyHz(m.sites[site].switches[slot].frequency);
    };
    f.fromHz = at(l.fromSite, l.fromSlot);
    f.toHz = at(l.toSite, l.toSlot);
    return f;
}

std::string frequencyText(double hz)
{
    const bool giga = hz >= 1e9;
    const double unit = giga ? 1e9 : 1e6;
    char buf[64];
    // Nine decimals of a gigahertz or six of a megahertz both resolve one hertz. The point is
    // always written, so stripping zeros stops there: "100.000000" becomes "100." and then "100",
    // not "1".
    const auto r = std::to_chars(buf, buf + sizeof buf, hz / unit, std::chars_format::fixed,
                                 giga ? 9 : 6);
    std::string s(buf, r.ptr);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s + (giga ? " GHz" : " MHz");
}

std::vector<BoardPosition> positionsFromPlaces(const NetworkModel& m, float boardWidth,
                                               float boardHeight, float margin)
{
    struct Placed {
        int site;
        LatLon p;
    };
    std::vector<Placed> placed;
    for (int i = 1; i <= m.siteCount; ++i)
        if (const PlaceReading r = sitePlace(m.sites[i]); r.placed())
            placed.push_back({i, r.where});
    if (placed.empty())
        return {};

    // Cut the circle of longitudes at the widest gap between places, so that places on both
    // sides of the date line (179 and -179) lie two degrees apart, not 358.
    std::vector<double> lons;
    for (const Placed& p : placed)
        lons.push_back(p.p.lon);
    std::sort(lons.begin(), lons.end());
    // Starts with the gap that runs across the date line. For 179 and -179 it is 2, the inner gap
    // of 358 beats it, and the cut falls at -179, which is then drawn as 181.
    double widest = lons.front() + 360 - lons.back(), cut = 1000;  // 1000: no cut
    for (std::size_t k = 0; k + 1 < lons.size(); ++k)
        if (lons[k + 1] - lons[k] > widest) {
            widest = lons[k + 1] - lons[k];
            cut = lons[k];
        }
    double meanLat = 0;
    for (const Placed& p : placed)
        meanLat += p.p.lat / static_cast<double>(placed.size());
    // At a pole the projection would squash every place onto one line.
    const double xScale = std::max(std::cos(meanLat * std::numbers::pi / 180), 0.01);

    std::vector<double> xs, ys;
    for (const Placed& p : placed) {
        // Places up to the cut move one turn east. With no cut all of them move, which changes no
        // distance between them.
        xs.push_back((p.p.lon <= cut ? p.p.lon + 360 : p.p.lon) * xScale);
        // Latitude grows to the north but board y grows downwards, hence the sign.
        ys.push_back(-p.p.lat);
    }
    const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.end());
    const auto [minY, maxY] = std::minmax_element(ys.begin(), ys.end());
    const double spanX = *maxX - *minX, spanY = *maxY - *minY;
    // A margin that eats up the whole board leaves no room, not a negative one that would mirror
    // the layout.
    const double roomX = std::max<double>(boardWidth - 2 * margin, 0);
    const double roomY = std::max<double>(boardHeight - 2 * margin, 0);
    constexpr double none = std::numeric_limits<double>::infinity();
    double scale = 0;  // one place, or all at one point: the board's centre
    // A direction without extent must not limit the scale, nor be divided by. The smaller of the
    // two ratios makes both directions fit.
    if (spanX > 0 || spanY > 0)
        scale = std::min(spanX > 0 ? roomX / spanX : none, spanY > 0 ? roomY / spanY : none);
    const double midX = (*minX + *maxX) / 2, midY = (*minY + *maxY) / 2;

    std::vector<BoardPosition> out;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const Site& s = m.sites[placed[k].site];
        const double cx = boardWidth / 2.0 + (xs[k] - midX) * scale;
        const double cy = boardHeight / 2.0 + (ys[k] - midY) * scale;
        // Positions are the icon's left and top, so half of the size for this site's kind is taken
        // off the centre.
        out.push_back({placed[k].site, static_cast<float>(cx - iconWidth(s.kind) / 2),
                       static_cast<float>(cy - iconHeight(s.kind) / 2)});
    }
    return out;
}

}  // namespace kestrel
