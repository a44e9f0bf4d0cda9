/*
 * Answers which slots may start or end a link and where they lie on the icon. The link rules come
 * from one table by site kind, read through kindSlots; the geometry is a three-by-three grid
 * scaled to the icon of the kind. Functions that take a site number use it unchecked, so the
 * caller must pass a valid one.
 */
#include "model/slots.h"

namespace kestrel {

namespace {

// Slot s sets bit s, so {1, 3} gives 2 + 8 = 10. Bit 0, the centre, is in none of the masks below.
constexpr std::uint16_t bits(std::initializer_list<int> slots)
{
    std::uint16_t m = 0;
    for (int s : slots)
        m = static_cast<std::uint16_t>(m | (1u << s));
    return m;
}

constexpr std::uint16_t kAll = bits({1, 2, 3, 4, 5, 6, 7, 8});
constexpr std::uint16_t kCorners = bits({1, 3, 5, 7});
constexpr std::uint16_t kFoot = bits({6});
constexpr std::uint16_t kTopPair = bits({1, 3});

// A single node has its two switches in slots 1 and 3; a link may still end at any slot that
// holds a switch.
constexpr KindSlots kTable[kSiteKindCount] = {
    /* SITE  */ {kAll, kAll, kAll, true},
    /* USER  */ {kCorners, kCorners, kCorners, false},
    /* GHOST */ {kFoot, kFoot, kFoot, false},
    /* MAP   */ {kAll, kAll, kAll, true},
    /* TNC   */ {kTopPair, kAll, kTopPair, true},
    /* DR200 */ {kTopPair, kAll, kTopPair, true},
};

bool holdsSwitch(const Site& s, int slot)
{
    return slotIndexValid(slot) && !s.switches[slot].address.empty();
}

}  // namespace

// The table is indexed by the kind's number, so its rows must keep the enum's order. A number
// outside it gets the first row.
const KindSlots& kindSlots(SiteKind kind)
{
    const int k = static_cast<int>(kind);
    return kTable[k >= 0 && k < kSiteKindCount ? k : 0];
}

bool mayStartLink(const NetworkModel& m, int site, int slot)
{
    const Site& s = m.sites[site];
    const KindSlots& t = kindSlots(s.kind);
    return slotInMask(t.startMask, slot) && (!t.needsSwitch || holdsSwitch(s, slot));
}

// Differs from mayStartLink only in the mask: a TNC starts links at slots 1 and 3 but may end one
// at any slot with an address.
bool mayEndLink(const NetworkModel& m, int site, int slot)
{
    const Site& s = m.sites[site];
    const KindSlots& t = kindSlots(s.kind);
    return slotInMask(t.endMask, slot) && (!t.needsSwitch || holdsSwitch(s, slot));
}

int slotColumn(int slot)
{
    switch (slot) {
    case 1:
    case 7:
    case 8: return 0;
    case 0:
    case 2:
    case 6: return 1;
    case 3:
    case 4:
    case 5: return 2;
    default: return -1;
    }
}

int slotRow(int slot)
{
    switch (slot) {
    case 1:
    case 2:
    case 3: return 0;
    case 0:
    case 4:
    case 8: return 1;
    case 5:
    case 6:
    case 7: return 2;
    default: return -1;
    }
}

// The column is settled first, then the top or bottom row replaces the result. On a 90 by 90 icon,
// (10, 80) gives 8 and then 7. A point on a dividing line counts as middle, and one outside the
// icon falls into the nearest cell.
int slotAtPoint(const NetworkModel& m, int site, float x, float y)
{
    const SiteKind kind = m.sites[site].kind;
    const float w = iconWidth(kind);
    const float h = iconHeight(kind);
    const bool left = x < w / 3;
    const bool right = x > 2 * w / 3;
    int slot = 0;
    if (left)
        slot = 8;
    if (right)
        slot = 4;
    if (y < h / 3)
        slot = left ? 1 : right ? 3 : 2;
    if (y > 2 * h / 3)
        slot = left ? 7 : right ? 5 : 6;
    return slot;
}

// The centre of the slot's column: a sixth, half or five sixths of the width. A number that is no
// slot gives 0.
float slotOffsetX(const NetworkModel& m, int site, int slot)
{
    const float w = iconWidth(m.sites[site].kind);
    switch (slotColumn(slot)) {
    case 0: return w / 6;
    case 1: return w / 2;
    case 2: return w * 5 / 6;
    default: return 0;
    }
}

float slotOffsetY(const NetworkModel& m, int site, int slot)
{
    const float h = iconHeight(m.sites[site].kind);
    switch (slotRow(slot)) {
    case 0: return h / 6;
    case 1: return h / 2;
    case 2: return h * 5 / 6;
    default: return 0;
    }
}

}  // namespace kestrel
