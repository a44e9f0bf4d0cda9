#pragma once
// What the commands print: the check's summary and findings as text or JSON, and a switch's
// route table. Map text arrives as Windows-1252 bytes and is shown as UTF-8 with control
// characters escaped; file names are shown as the system gave them; JSON output is plain ASCII.

#include <iosfwd>
#include <string>

#include "compile/callmodel.h"
#include "compile/mapcheck.h"
#include "compile/routes.h"
#include "model/codepage.h"
#include "model/mapfile.h"
#include "model/network.h"

namespace kestrel {

const char* layoutName(MapLayout l);

// The check's report: summary, one line per finding, then the counts.
void writeCheckText(std::ostream& out, const std::string& mapPath, const MapReadResult& r,
                    const NetworkModel& m, const CheckReport& report);
// The same as one JSON object.
void writeCheckJson(std::ostream& out, const std::string& mapPath, const MapReadResult& r,
                    const NetworkModel& m, const CheckReport& report);

// The route table of the switch at (site, slot), positions 1 to maxSecondaryRoutes + 1, and
// under each destination where a call for it actually ends and by which path (when `calls` is
// given and the switch gets a file).
void writeRouteTable(std::ostream& out, const NetworkModel& m, int site, int slot,
                     const RouteResult& routes, const CallModel* calls = nullptr);

// A JSON string of a file name as the system gave it: UTF-8 decoded where it is valid, every
// other byte as U+DC80..U+DCFF, lossless. Plain ASCII, like jsonString (model/codepage).
std::string jsonPathString(const std::string& bytes);

}  // namespace kestrel
