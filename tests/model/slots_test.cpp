// Which slots of each kind start and end links, and which are ports, with every slot holding a
// switch and with none holding one.

#include <gtest/gtest.h>

#include <set>

#include "model/maintenance.h"
#include "model/slots.h"

using namespace kestrel;

namespace {

struct KindCase {
    SiteKind kind;
    std::set<int> startWithSwitches, endWithSwitches, startEmpty, endEmpty, ports;
};

std::set<int> slotsWhere(const NetworkModel& m, bool (*rule)(const NetworkModel&, int, int))
{
    std::set<int> out;
    for (int s = 0; s <= kSlotsPerSite + 1; ++s)
        if (rule(m, 1, s))
            out.insert(s);
    return out;
}

TEST(SlotTable, LinkEndsAndPortsByKind)
{
    const std::set<int> all{1, 2, 3, 4, 5, 6, 7, 8};
    const KindCase cases[] = {
        {SiteKind::SITE, all, all, {}, {}, all},
        {SiteKind::MAP, all, all, {}, {}, all},
        {SiteKind::USER, {1, 3, 5, 7}, {1, 3, 5, 7}, {1, 3, 5, 7}, {1, 3, 5, 7}, {1, 3, 5, 7}},
        {SiteKind::GHOST, {6}, {6}, {6}, {6}, {6}},
        {SiteKind::TNC, {1, 3}, all, {}, {}, {1, 3}},
        {SiteKind::DR200, {1, 3}, all, {}, {}, {1, 3}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(kindNameWord(c.kind));
        NetworkModel m;
        ASSERT_TRUE(addSite(m, c.kind).ok);
        for (int s = 1; s <= kSlotsPerSite; ++s)
            m.sites[1].switches[s].address = "";
        EXPECT_EQ(slotsWhere(m, mayStartLink), c.startEmpty);
        EXPECT_EQ(slotsWhere(m, mayEndLink), c.endEmpty);
        for (int s = 1; s <= kSlotsPerSite; ++s)
            m.sites[1].switches[s].address = std::to_string(310000 + s);
        EXPECT_EQ(slotsWhere(m, mayStartLink), c.startWithSwitches);
        EXPECT_EQ(slotsWhere(m, mayEndLink), c.endWithSwitches);
        std::set<int> ports;
        for (int s = 0; s <= kSlotsPerSite + 1; ++s)
            if (slotInMask(kindSlots(c.kind).portMask, s))
                ports.insert(s);
        EXPECT_EQ(ports, c.ports);
    }
}

// The grid cell each slot names and the anchor inside it agree: the anchor of slot s lies in
// the cell slotAtPoint calls s.
TEST(SlotTable, EveryAnchorLiesInItsOwnCell)
{
    for (int k = 0; k < kSiteKindCount; ++k) {
        NetworkModel m;
        ASSERT_TRUE(addSite(m, static_cast<SiteKind>(k)).ok);
        for (int s = 0; s <= kSlotsPerSite; ++s)
            EXPECT_EQ(slotAtPoint(m, 1, slotOffsetX(m, 1, s), slotOffsetY(m, 1, s)), s)
                << kindNameWord(static_cast<SiteKind>(k)) << " slot " << s;
    }
}

}  // namespace
