#pragma once
// The network as a JSON document ("kestrel-network/2"), for other tools: every record and
// field the map file holds, in the map's order, with its exact value.
//
//  - Fields bear the map's names, but for the site's `reserved2`, which holds its place
//    (model/place) and is named `place`.
//  - Links carry the figures of the LinkFiguresSource given to the writer, where known
//    (`length_km`, `bearing_deg`, `bearing_back_deg`, `path_loss_db`; model/linkfigures).
//    They are derived, not map data: the reader takes them as numbers and leaves them.
//  - Texts are Unicode: each byte through the Windows-1252 table, which gives every byte a
//    character, so any text comes back as the same bytes.
//  - Numbers are written as the map writes them (JSON spelling: ".5" is 0.5); a value whose
//    seven digits would not read back as the same single-precision value is written with the
//    digits it needs. Reading the document gives back the very values, so map -> document ->
//    map gives the same bytes.
//  - Sites carry their "number" (link ends name sites by it, from 1) and switches their
//    "slot"; both may be left out of a document written by hand, and must match the place in
//    the list when given.
//
// The reader takes only documents of this form, or of the first ("kestrel-network/1": the
// place named `reserved2`, no link figures): every field is required, unknown fields are
// refused, and every fault is reported with the JSON path of the value ("$.sites[3].name")
// before anything is changed. It checks the map's limits and the model's invariants as the map
// reader does, so an imported map is one the map reader would have read.

#include <iosfwd>
#include <string>
#include <string_view>

#include "model/linkfigures.h"
#include "model/network.h"

namespace kestrel {

inline constexpr const char* kNetworkDocumentFormat = "kestrel-network/2";
inline constexpr const char* kFirstNetworkDocumentFormat = "kestrel-network/1";

// Far more than the document of a full map with every text at its longest takes.
inline constexpr std::size_t kMaxNetworkDocumentBytes = 64u * 1024 * 1024;

// Without a source the links carry no figures (the document is then the map's data alone).
void writeNetworkDocument(std::ostream& out, const NetworkModel& model,
                          LinkFiguresSource figures = nullptr);
std::string networkDocumentText(const NetworkModel& model, LinkFiguresSource figures = nullptr);

// A number of the map as JSON: the map's own digits where they give back the value exactly.
std::string jsonSingle(float value);

struct NetworkDocumentRead {
    bool ok = false;
    std::string problem;  // on failure: "$.sites[3].x: must be a number", or a JSON syntax fault
};

// Fills a fresh model from a document (on failure the model is left as it was). positionScale,
// the file name and the document state are not part of the document and are left alone.
NetworkDocumentRead readNetworkDocument(std::string_view text, NetworkModel& model);

}  // namespace kestrel
