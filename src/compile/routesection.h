#pragma once
// The route section of a switch's configuration file as a sequence of blocks, without the
// text. The writer turns the blocks into lines; the call model reads from them which switches a
// file hands each destination to. Both go through this one walk, so what the call model follows
// is what the file says.
//
// The walk consumes the route table as the file does: a written destination has its positions
// 1 and 2 cleared (only position 1 for the sibling blocks), which is what ends the passes.

#include <cstdint>
#include <string>
#include <vector>

#include "compile/routes.h"
#include "model/network.h"

namespace kestrel {

struct RouteHop {
    int site = 0;
    int slot = 0;
    bool operator==(const RouteHop&) const = default;
};

class RouteSectionVisitor {
public:
    virtual ~RouteSectionVisitor() = default;
    // A "route to node" block for sibling slot `slot` of the configured site starts.
    virtual void siblingBlock(int /*slot*/) {}
    // A pass opens the section of DNIC text `dnic`.
    virtual void dnicSection(const std::string& /*dnic*/) {}
    // A "route to nodes" block starts; `hops` are the switches its line names, in order.
    virtual void nodesBlock(const std::vector<RouteHop>& /*hops*/) {}
    // Destination t is written in the block that is open; `list` is its route list as it stands
    // at that moment (the sibling blocks have cleared its position 1 already).
    virtual void destination(int /*t*/, const RouteList& /*list*/) {}
    virtual void blockEnd() {}
};

// The other occupied slots of the configured site, in slot order; a single TNC or DR200 has
// none. The file lists them as nodes and as "route to node" blocks.
std::vector<int> siblingSlots(const NetworkModel& model, int site, int slot);

// Walks the route section of the file of (site, slot) over `table` (consumed as described).
void walkRouteSection(const NetworkModel& model, int site, int slot, RouteTable& table,
                      RouteSectionVisitor& visitor);

// The last route position the file reads: maxSecondaryRoutes + 1, kept within 2..10.
int lastWrittenPosition(const NetworkModel& model);

// For each destination site 1..siteCount (index 0 unused): the switches the file of
// (site, slot) hands its calls to, in the file's order; empty when the file writes no route for
// it. `table` is the switch's route table as computeRoutes gives it.
std::vector<std::vector<RouteHop>> writtenRouteLists(const NetworkModel& model, int site,
                                                     int slot, RouteTable table);

}  // namespace kestrel
