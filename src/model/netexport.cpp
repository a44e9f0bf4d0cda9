/*
 * Writes the network as text for other programs: graphs, tables and documents. A caller picks an
 * entry of kFormats by name and passes it to networkExportText, which runs the entry's writer on a
 * string stream. The writers here only read the model, and they rely on each link naming an
 * existing site and slot. They turn the model's texts into UTF-8 with toolText first and then
 * escape them for their own format. Slots without an address are left out, and positions are given
 * as icon centres.
 */
#include "model/netexport.h"

#include <ostream>
#include <sstream>
#include <vector>

#include "model/codepage.h"
#include "model/geojson.h"
#include "model/networkdoc.h"

namespace kestrel {

namespace {

// UTF-8 with every control character, C1 included, as U+FFFD.
std::string toolText(const std::string& bytes)
{
    // One byte in gives one character out, but often more than one byte: 0xE9 becomes the two
    // bytes C3 A9. Tab, CR and LF are replaced too, so a converted value always stays on one line.
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const char16_t u = windows1252CodePoint(static_cast<unsigned char>(c));
        appendUtf8(out, u < 0x20 || (u >= 0x7F && u <= 0x9F) ? char16_t{0xFFFD} : u);
    }
    return out;
}

// Converts first and escapes second, in a single pass, so the ampersand of an entity is not
// escaped again: A<B&C gives A&lt;B&amp;C. Working byte by byte is sound because the bytes of a
// longer UTF-8 character are all 0x80 or above and match none of the cases.
std::string xmlText(const std::string& bytes)
{
    std::string out;
    for (const char c : toolText(bytes)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A quoted DOT string: only the quote and the backslash need escaping.
std::string dotString(const std::string& bytes)
{
    // A doubled backslash also keeps Graphviz from reading a label's own text as an escape, such
    // as \N for the node's name.
    std::string out = "\"";
    for (const char c : toolText(bytes)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Expects text that is UTF-8 already. Inside quotes a quote is doubled: 5" disk, old becomes "5""
// disk, old". Blanks at either end force quotes too, since some readers trim bare fields. An empty
// field is left bare.
std::string csvField(const std::string& utf8)
{
    const bool quote = utf8.find_first_of(",\"\r\n") != std::string::npos ||
                       (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
    if (!quote)
        return utf8;
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void csvRow(std::ostream& out, const std::vector<std::string>& fields)
{
    // The comma goes before each field but the first, so empty fields at the end still show as
    // commas and keep the column count.
    for (std::size_t k = 0; k < fields.size(); ++k)
        out << (k ? "," : "") << csvField(fields[k]);
    out << "\n";
}

// The model holds an icon's corner; half the icon's size, which depends on the kind, leads to its
// centre.
float centreX(const Site& s) { return s.x + iconWidth(s.kind) / 2; }
float centreY(const Site& s) { return s.y + iconHeight(s.kind) / 2; }

// The address alone decides: a slot with a callsign but no address counts as empty.
bool occupied(const SwitchSlot& w) { return !w.address.empty(); }

// The occupied slots as "1=ADDRESS 3=ADDRESS".
std::string switchList(const Site& s)
{
    // The result still holds the model's own bytes. It has to pass through xmlText or dotString
    // once, and must not be converted before that.
    std::string out;
    for (int j = 1; j <= kSlotsPerSite; ++j)
        if (occupied(s.switches[j]))
            out += (out.empty() ? "" : " ") + std::to_string(j) + "=" + s.switches[j].address;
    return out;
}

// The writers that carry no link figures, in the table's form.
template <void (*write)(std::ostream&, const NetworkModel&)>
void withoutFigures(std::ostream& out, const NetworkModel& m, LinkFiguresSource)
{
    // The writer is a template argument, so each use makes a plain function of the type the table
    // needs; the figures are dropped.
    write(out, m);
}

// The order here is the order in which the formats are listed. Three entries share .csv, so an
// extension does not identify a format; the name does, and must be unique because the search stops
// at the first match.
const NetworkFormat kFormats[] = {
    {"json", ".json", "Network document (JSON)", writeNetworkDocument},
    {"graphml", ".graphml", "GraphML graph", withoutFigures<writeNetworkGraphml>},
    {"dot", ".dot", "Graphviz graph (DOT)", withoutFigures<writeNetworkDot>},
    {"csv", ".csv", "CSV, sites and links", writeNetworkCsv},
    {"csv-sites", ".csv", "CSV, sites with their switches", withoutFigures<writeSitesCsv>},
    {"csv-links", ".csv", "CSV, links", writeLinksCsv},
    {"geojson", ".geojson", "GeoJSON, the sites that have places", writeGeoJson},
};

}  // namespace

std::span<const NetworkFormat> networkFormats() { return kFormats; }

// The name must match in full, case included; an unknown one gives nullptr. The result points into
// the static table and is not to be freed.
const NetworkFormat* findNetworkFormat(std::string_view name)
{
    for (const NetworkFormat& f : kFormats)
        if (name == f.name)
            return &f;
    return nullptr;
}

std::string networkFormatNames()
{
    // Gives "json|graphml|dot|csv|csv-sites|csv-links|geojson", following the table.
    std::string out;
    for (const NetworkFormat& f : kFormats)
        out += (out.empty() ? "" : "|") + std::string(f.name);
    return out;
}

std::string networkExportText(const NetworkFormat& format, const NetworkModel& model,
                              LinkFiguresSource figures)
{
    std::ostringstream out(std::ios::binary);
    format.write(out, model, figures);
    return std::move(out).str();
}

void writeNetworkGraphml(std::ostream& out, const NetworkModel& m)
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"\n"
           "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
           "    xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
           "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n";
    // The id doubles as the attribute name. Each name passed to data() below needs a key declared
    // here, ahead of the graph.
    auto key = [&](const std::string& id, const char* on, const char* type) {
        out << "  <key id=\"" << id << "\" for=\"" << on << "\" attr.name=\"" << id
            << "\" attr.type=\"" << type << "\"/>\n";
    };
    for (const char* k : {"name", "kind", "dnic", "location"})
        key(k, "node", "string");
    key("x", "node", "double");
    key("y", "node", "double");
    key("switches", "node", "string");
    // Keys are declared for all slots, used or not, as the declarations come before any site is
    // looked at.
    for (int j = 1; j <= kSlotsPerSite; ++j) {
        key("address" + std::to_string(j), "node", "string");
        key("callsign" + std::to_string(j), "node", "string");
    }
    key("link", "edge", "int");
    key("fromSlot", "edge", "int");
    key("toSlot", "edge", "int");
    key("q", "edge", "double");
    key("digi", "edge", "string");
    out << "  <graph id=\"network\" edgedefault=\"undirected\">\n";
    // Writes the value as it stands, so texts must come through xmlText; numbers go in directly.
    auto data = [&](const char* k, const std::string& value) {
        out << "      <data key=\"" << k << "\">" << value << "</data>\n";
    };
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        // Nodes are named by site number, s1 onwards, because names may repeat or be empty. The
        // edges refer to the same ids.
        out << "    <node id=\"s" << i << "\">\n";
        data("name", xmlText(s.name));
        data("kind", kindNameWord(s.kind));
        data("dnic", xmlText(s.dnic));
        data("location", xmlText(s.location));
        data("x", jsonSingle(centreX(s)));
        data("y", jsonSingle(centreY(s)));
        data("switches", xmlText(switchList(s)));
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            const SwitchSlot& w = s.switches[j];
            if (!occupied(w))
                continue;
            data(("address" + std::to_string(j)).c_str(), xmlText(w.address));
            data(("callsign" + std::to_string(j)).c_str(), xmlText(w.callsign));
        }
        out << "    </node>\n";
    }
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        // The graph is undirected, yet source belongs to fromSlot and target to toSlot; swapping
        // the ends means swapping the slots as well.
        out << "    <edge id=\"l" << i << "\" source=\"s" << l.fromSite << "\" target=\"s"
            << l.toSite << "\">\n";
        data("link", std::to_string(i));
        data("fromSlot", std::to_string(l.fromSlot));
        data("toSlot", std::to_string(l.toSlot));
        data("q", jsonSingle(l.q));
        data("digi", xmlText(l.digi));
        out << "    </edge>\n";
    }
    out << "  </graph>\n</graphml>\n";
}

void writeNetworkDot(std::ostream& out, const NetworkModel& m)
{
    out << "graph network {\n  node [shape=box];\n";
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        // The kind stands without quotes, so kindNameWord must give a word that DOT takes as a
        // bare identifier.
        out << "  s" << i << " [label=" << dotString(s.name) << ", kind=" << kindNameWord(s.kind)
            << ", dnic=" << dotString(s.dnic) << ", switches=" << dotString(switchList(s))
            << ", pos=\"" << jsonSingle(centreX(s) / 20) << "," << jsonSingle(-centreY(s) / 20)
            << "!\"];\n";
    }
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        // The graph is not declared strict, so two links between the same sites stay two edges,
        // told apart by id.
        out << "  s" << l.fromSite << " -- s" << l.toSite << " [id=l" << i << ", label=\""
            << jsonSingle(l.q) << "\", q=\"" << jsonSingle(l.q) << "\", fromSlot=" << l.fromSlot
            << ", toSlot=" << l.toSlot << ", digi=" << dotString(l.digi) << "];\n";
    }
    out << "}\n";
}

void writeSitesCsv(std::ostream& out, const NetworkModel& m)
{
    // Nine columns describe the site and eleven the slot. The header, the two value lists and the
    // padding of empty rows must change together.
    csvRow(out, {"site", "name", "kind", "dnic", "location", "x", "y", "matrixQ", "noBuild",
                 "slot", "address", "callsign", "digiCall", "frequency", "l3w", "timeout", "maxVC",
                 "coverage", "infoFile", "flag"});
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        // Built once for each site and copied into every row, so a site with three occupied slots
        // gives three rows that repeat these nine values.
        const std::vector<std::string> site = {
            std::to_string(i),       toolText(s.name),         kindNameWord(s.kind),
            toolText(s.dnic),        toolText(s.location),     jsonSingle(centreX(s)),
            jsonSingle(centreY(s)),  jsonSingle(s.matrixQ),    std::to_string(s.noBuild)};
        bool any = false;
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            const SwitchSlot& w = s.switches[j];
            if (!occupied(w))
                continue;
            any = true;
            std::vector<std::string> row = site;
            for (const std::string& v :
                 {std::to_string(j), toolText(w.address), toolText(w.callsign),
                  toolText(w.digiCall), toolText(w.frequency), toolText(w.l3w),
                  toolText(w.timeout), toolText(w.maxVC), toolText(w.coverage),
                  toolText(w.infoFile), std::to_string(w.flag)})
                row.push_back(v);
            csvRow(out, row);
        }
        // A site without switches still gets one row, so that it does not vanish from the table;
        // its eleven slot columns are empty.
        if (!any) {
            std::vector<std::string> row = site;
            row.resize(row.size() + 11);
            csvRow(out, row);
        }
    }
}

void writeLinksCsv(std::ostream& out, const NetworkModel& m, LinkFiguresSource figures)
{
    std::vector<std::string> header = {"link",   "fromSite", "fromName", "fromSlot",
                                       "fromAddress", "toSite", "toName", "toSlot",
                                       "toAddress", "q", "digi"};
    // The header and the rows below walk the same field table, which keeps the figure columns in
    // step.
    for (const LinkFigureField& field : kLinkFigureFields)
        header.push_back(field.key);
    csvRow(out, header);
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        const Site& a = m.sites[l.fromSite];
        const Site& b = m.sites[l.toSite];
        std::vector<std::string> row = {
            std::to_string(i),      std::to_string(l.fromSite),
            toolText(a.name),       std::to_string(l.fromSlot),
            toolText(a.switches[l.fromSlot].address),
            std::to_string(l.toSite), toolText(b.name),
            std::to_string(l.toSlot), toolText(b.switches[l.toSlot].address),
            jsonSingle(l.q),        toolText(l.digi)};
        const LinkFigures f = figuresOf(figures, m, i);
        // A figure without a value becomes an empty field; leaving it out would shift the columns
        // after it.
        for (const LinkFigureField& field : kLinkFigureFields)
            row.push_back(linkFigureText(f, field).value_or(""));
        csvRow(out, row);
    }
}

void writeNetworkCsv(std::ostream& out, const NetworkModel& m, LinkFiguresSource figures)
{
    // Two tables with different columns, each under its own header, parted by one empty line.
    // toolText has replaced line breaks in the site texts, so none of those can look like the gap.
    writeSitesCsv(out, m);
    out << "\n";
    writeLinksCsv(out, m, figures);
}

}  // namespace kestrel
