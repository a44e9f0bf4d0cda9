/*
 * Turns the results of a map check, and one switch's computed routes, into output for people and
 * for programs. Both check writers take the same read result, model and report; the text one
 * passes names and messages through terminalText, the JSON one through jsonString, with
 * jsonPathString for the map's file name. The route table follows a call to each destination
 * through the call model, when one is given, and adds the link lengths along that path. Output
 * goes straight to the caller's stream, and nothing is kept between calls.
 */
#include "cli/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>

#include "cli/jsonformat.h"
#include "geo/geodesy.h"
#include "model/codepage.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

// Site 0, slot 0 and an empty address mean "not given" and are left out. Site 3 named ALPHA with
// slot 2 gives "site 3 ALPHA, slot 2" between the severity and the message; with no place at all
// the message follows the severity directly.
std::string findingLine(const CheckFinding& f)
{
    std::string where;
    if (f.site != 0) {
        where = "site " + std::to_string(f.site);
        if (!f.siteName.empty())
            where += " " + f.siteName;
    }
    // The comma depends on what is already there, so a slot without a site does not begin with
    // one. The std::string is needed because two character pointers cannot be added.
    if (f.slot != 0)
        where += (where.empty() ? "" : ", ") + std::string("slot ") + std::to_string(f.slot);
    if (!f.address.empty())
        where += (where.empty() ? "" : ", ") + std::string("address ") + f.address;
    return std::string(severityName(f.severity)) + ": " + terminalText(where) +
           (where.empty() ? "" : ": ") + terminalText(f.message) + " [" + f.code + "]";
}

// Adds a plain "s" for any count but 1, zero included, so it suits only words with a regular
// plural.
std::string countText(int n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A build option as a JSON number: the shortest text that reads back as the same single.
std::string jsonNumber(float v)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    // The shortest form of a single fits well within 32 characters, so the error code is not
    // looked at. to_chars writes no terminating null, hence the string made from the two ends.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Sites and slots count from 1; 0 stands for none and becomes null.
std::string jsonIndexOrNull(int v) { return v == 0 ? "null" : std::to_string(v); }

// "  hops: ALPHA1 -> BRAVO2 176.0 km, BRAVO2 -> BRAVO3 at the site", when the length of at
// least one link the call takes is known (both its ends have places); empty otherwise.
std::string hopLengthsText(const NetworkModel& m, const CallPath& p)
{
    std::string text;
    bool known = false;
    // Link k joins switches k and k + 1 of the path. Adding 1 on the left, rather than subtracting
    // from the size, keeps an empty path from wrapping around.
    for (std::size_t k = 0; k + 1 < p.path.size() && k < p.links.size(); ++k) {
        std::string length = "length unknown";
        // Link 0 marks a hop without a link. It does not set `known`, so a path made of such hops
        // alone yields no line.
        if (p.links[k] == 0) {
            length = "at the site";
        } else if (const LinkFigures f = linkFigures(m, p.links[k]); f.lengthKm) {
            length = kilometresText(*f.lengthKm);
            known = true;
        }
        text += (text.empty() ? "" : ", ") + switchName(m, p.path[k].site, p.path[k].slot) +
                " -> " + switchName(m, p.path[k + 1].site, p.path[k + 1].slot) + " " + length;
    }
    return known ? "  hops: " + text + "\n" : std::string();
}

}  // namespace

const char* layoutName(MapLayout l)
{
    // These words appear in both the text and the JSON report, so changing one changes both. The
    // return after the switch catches a value outside the enumeration.
    switch (l) {
    case MapLayout::V130:
        return "mapversion130";
    case MapLayout::V120:
        return "mapversion120";
    case MapLayout::V110:
        return "mapversion110";
    case MapLayout::Unversioned:
        return "unversioned";
    }
    return "?";
}

// A file name is bytes the system gave, most often UTF-8: valid UTF-8 is decoded, and a byte
// that is not is kept as U+DC80..U+DCFF (a lone surrogate, as Python's "surrogateescape"
// reads it), so that the name can be had back byte for byte.
std::string jsonPathString(const std::string& bytes)
{
    static const char* const hex = "0123456789abcdef";
    auto escape = [&](std::string& out, char32_t u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 0xf];
    };
    std::string out = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t u = 0;
        const std::size_t n = utf8SequenceAt(std::string_view(bytes).substr(at), u);
        if (n == 0) {
            // The cast stops a negative char from being sign-extended: byte 0xE9 becomes U+DCE9.
            // One byte is passed over, and decoding tries again at the next.
            escape(out, 0xdc00 + static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        at += n;
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += static_cast<char>(u);
        } else if (u < 0x10000) {
            escape(out, u);
        } else {
            // Beyond 16 bits JSON needs a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
            // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
            escape(out, 0xd800 + ((u - 0x10000) >> 10));
            escape(out, 0xdc00 + ((u - 0x10000) & 0x3ff));
        }
    }
    return out + "\"";
}

void writeCheckText(std::ostream& out, const std::string& mapPath, const MapReadResult& r,
                    const NetworkModel& m, const CheckReport& report)
{
    out << "map: " << terminalPath(mapPath) << "\n"
        << "layout: " << layoutName(r.layout) << (r.oldLayout() ? " (old layout)" : "") << "\n"
        << "sites: " << m.siteCount << "\n"
        << "links: " << m.linkCount << "\n"
        << "maxQDifference: " << singleText(m.maxQDifference) << "\n"
        << "maxAlternateQ: " << singleText(m.maxAlternateQ) << "\n"
        << "maxQChangePercent: " << singleText(m.maxQChangePercent) << "\n"
        << "maxSecondaryRoutes: " << m.maxSecondaryRoutes << "\n";
    for (const CheckFinding& f : report.findings)
        out << findingLine(f) << "\n";
    // Errors and warnings are counted even when zero; notes are mentioned only if there are some.
    out << countText(report.errors(), "error") << ", " << countText(report.warnings(), "warning");
    if (report.notes() != 0)
        out << ", " << countText(report.notes(), "note");
    out << "\n";
}

void writeCheckJson(std::ostream& out, const std::string& mapPath, const MapReadResult& r,
                    const NetworkModel& m, const CheckReport& report)
{
    out << "{\n"
        << "  \"format\": " << jsonString(kCheckJsonFormat) << ",\n"
        << "  \"map\": " << jsonPathString(mapPath) << ",\n"
        << "  \"layout\": " << jsonString(layoutName(r.layout)) << ",\n"
        << "  \"oldLayout\": " << (r.oldLayout() ? "true" : "false") << ",\n"
        << "  \"sites\": " << m.siteCount << ",\n"
        << "  \"links\": " << m.linkCount << ",\n"
        << "  \"maxQDifference\": " << jsonNumber(m.maxQDifference) << ",\n"
        << "  \"maxAlternateQ\": " << jsonNumber(m.maxAlternateQ) << ",\n"
        << "  \"maxQChangePercent\": " << jsonNumber(m.maxQChangePercent) << ",\n"
        << "  \"maxSecondaryRoutes\": " << m.maxSecondaryRoutes << ",\n"
        << "  \"errors\": " << report.errors() << ",\n"
        << "  \"warnings\": " << report.warnings() << ",\n"
        << "  \"notes\": " << report.notes() << ",\n"
        << "  \"findings\": [";
    // The separator goes before each entry and gains its comma after the first, so no comma trails
    // the last one. With no findings the array closes on the same line as "[]".
    const char* sep = "\n";
    for (const CheckFinding& f : report.findings) {
        out << sep << "    {\"severity\": " << jsonString(severityName(f.severity))
            << ", \"code\": " << jsonString(f.code) << ", \"site\": " << jsonIndexOrNull(f.site)
            << ", \"siteName\": " << (f.site == 0 ? "null" : jsonString(f.siteName))
            << ", \"slot\": " << jsonIndexOrNull(f.slot)
            << ", \"address\": " << (f.address.empty() ? "null" : jsonString(f.address))
            << ", \"message\": " << jsonString(f.message) << "}";
        sep = ",\n";
    }
    out << (report.findings.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

void writeRouteTable(std::ostream& out, const NetworkModel& m, int site, int slot,
                     const RouteResult& routes, const CallModel* calls)
{
    const int last = lastWrittenPosition(m);
    out << "Routes of " << terminalText(switchName(m, site, slot)) << " ("
        << terminalText(m.sites[site].switches[slot].address) << "), positions 1 to " << last
        << "\n";
    const bool follow = calls && calls->built({site, slot});
    if (calls && !follow)
        out << "(this switch gets no file from the map: its calls are not followed)\n";
    for (int t = 1; t <= m.siteCount; ++t) {
        const RouteList& list = routes.table.routes[t];
        // Nothing in position 1 means the switch has no route to this destination, which is then
        // left out.
        if (list[1].viaSite == 0)
            continue;
        std::optional<CallPath> walk;
        // With an empty list there is no call to follow, and the routes are printed without a
        // path.
        if (follow && !calls->list(calls->switchIndex({site, slot}), t).empty())
            walk = calls->walk({site, slot}, t, {});
        // Line by line: no terminal escape sequence from the map's names reaches the terminal.
        const std::string text = destinationRoutesText(m, list, t, walk ? &*walk : nullptr) +
                                 (walk ? hopLengthsText(m, *walk) : std::string());
        // A last line without a newline ends at the text's size. The newlines are written apart
        // from terminalText, which would escape them as control characters.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            out << terminalText(std::string_view(text).substr(at, end - at));
            if (end < text.size())
                out << '\n';
            at = end + 1;
        }
    }
}

}  // namespace kestrel
