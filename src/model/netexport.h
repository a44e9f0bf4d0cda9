#pragma once
// The network for other tools: the formats `export` writes, one table, so that the command
// line, its help and the desktop program's "Export network..." offer the same list, and a new
// format is one more entry.
//
//  - json: the lossless document (networkdoc), which `import` reads back.
//  - graphml: sites as nodes ("s1", ...; name, kind, DNIC, location, icon centre x and y in
//    twips, the switches' addresses and callsigns per slot), links as undirected edges ("l1",
//    ...; slots, Q, digipeater).
//  - dot: the same graph for Graphviz; each node's pos is its icon centre in points (twips / 20,
//    y upwards as Graphviz has it, pinned with "!" for neato -n).
//  - csv-sites, csv-links: one table each (RFC 4180, a header row, rows ending in LF). Sites
//    come one row per switch, a site without a switch in one row with the switch columns
//    empty; links one row per link with both ends' site, name, slot and address, and the link
//    figures (length_km, bearing_deg, bearing_back_deg, path_loss_db; empty where not known).
//  - csv: both tables in one stream, sites first, one empty line between them.
//  - geojson: the placed sites and the links between them for map tools (model/geojson).
//
// The JSON document, the CSV link table and the GeoJSON carry the same link figures, written
// alike (model/linkfigures). The model does not measure them: every writer takes the
// LinkFiguresSource of the layer that does, and the programs hand it geo/geodesy's
// linkFigures.
//
// Texts are UTF-8 through the Windows-1252 table; outside the JSON document control characters
// become U+FFFD, since XML cannot hold them and table readers would trip over them.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "model/linkfigures.h"
#include "model/network.h"

namespace kestrel {

struct NetworkFormat {
    const char* name;       // as --format takes it
    const char* extension;  // of the file, with its dot
    const char* title;      // for a file dialog's list of types
    void (*write)(std::ostream& out, const NetworkModel& model, LinkFiguresSource figures);
};

std::span<const NetworkFormat> networkFormats();
const NetworkFormat* findNetworkFormat(std::string_view name);

// "json|graphml|dot|csv|csv-sites|csv-links|geojson", for usage texts.
std::string networkFormatNames();

std::string networkExportText(const NetworkFormat& format, const NetworkModel& model,
                              LinkFiguresSource figures);

void writeNetworkGraphml(std::ostream& out, const NetworkModel& model);
void writeNetworkDot(std::ostream& out, const NetworkModel& model);
void writeSitesCsv(std::ostream& out, const NetworkModel& model);
void writeLinksCsv(std::ostream& out, const NetworkModel& model, LinkFiguresSource figures);
void writeNetworkCsv(std::ostream& out, const NetworkModel& model, LinkFiguresSource figures);

}  // namespace kestrel
