#pragma once
// Which switch slots of a node take part in links and in the hover feedback, by the node's
// kind, and where each slot lies on the icon. One table for the map editor (start and end of a
// link, hover), the check of a link's ends and the artwork's ports.

#include <cstdint>

#include "model/network.h"

namespace kestrel {

struct KindSlots {
    std::uint16_t startMask;  // bit s: a link may start at slot s
    std::uint16_t endMask;    // bit s: a link may end at slot s
    std::uint16_t portMask;   // bit s: the slot is a port: it shows the hover marker and is drawn
    // The slot must hold a switch (an address) to start or end a link, and its hover shows the
    // switch's callsign and address. Otherwise the port is a fixed one of the kind (a user's
    // corners, a ghost's foot) with nothing to show.
    bool needsSwitch;
};

const KindSlots& kindSlots(SiteKind kind);

inline bool slotInMask(std::uint16_t mask, int slot)
{
    return slot >= 1 && slot <= kSlotsPerSite && ((mask >> slot) & 1u) != 0;
}

// Whether slot `slot` of a site may start or end a link.
bool mayStartLink(const NetworkModel& m, int site, int slot);
bool mayEndLink(const NetworkModel& m, int site, int slot);

// The icon is cut into a three-by-three grid; slot 0 is the centre cell, 1..8 run clockwise from
// the top-left corner. Column and row are 0, 1 or 2 (left/top, middle, right/bottom); -1 for a
// number that is no slot.
int slotColumn(int slot);
int slotRow(int slot);

// Slot under a point given relative to the icon's top-left corner: 0 (centre) .. 8.
int slotAtPoint(const NetworkModel& m, int site, float x, float y);
float slotOffsetX(const NetworkModel& m, int site, int slot);
float slotOffsetY(const NetworkModel& m, int site, int slot);

}  // namespace kestrel
