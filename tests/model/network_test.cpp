/*
 * Checks what a new network model holds, how addSite fills, overwrites or refuses an entry, and
 * how siteLabelText composes a label. Each test builds its own model on the heap, so they share
 * nothing and can run in any order. Sites count from 1, which makes siteCount the index of the
 * newest one too.
 */
#include <gtest/gtest.h>

#include <memory>

#include "model/network.h"

using namespace kestrel;

TEST(NetworkModel, FreshModel)
{
    auto m = std::make_unique<NetworkModel>();
    EXPECT_EQ(m->siteCount, 0);
    EXPECT_EQ(m->linkCount, 0);
    EXPECT_EQ(m->currentFileName, "UNTITLED.MAP");
    EXPECT_EQ(m->maxSecondaryRoutes, 1);
    EXPECT_EQ(m->positionScale, 1);
    EXPECT_EQ(m->mapDirty, 0);
}

TEST(NetworkModel, NewSiteDefaultsByKind)
{
    struct Case {
        SiteKind kind;
        const char* name;  // as node 4
        const char* maxVC;
        const char* info;
        int noBuild;
        int primary;
        int slot3Flag;
    } cases[] = {
        {SiteKind::SITE, "SITE4", "20", "DEFAULT.TXT", 0, 0, 0},
        {SiteKind::USER, "USER4", "20", "DEFAULT.TXT", 1, 0, 0},
        {SiteKind::GHOST, "GHOST4", "20", "DEFAULT.TXT", 1, 0, 0},
        {SiteKind::MAP, "MAP4", "", "", 1, 0, 0},
        {SiteKind::TNC, "TNC4", "20", "DEFAULT.TXT", 0, 1, 1},
        {SiteKind::DR200, "DR2004", "20", "DEFAULT.TXT", 0, 1, 1},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<NetworkModel>();
        // Three sites go in first so the one under test becomes number 4. Its default name is the
        // kind's word plus that number, so DR200 gives "DR2004".
        for (int i = 0; i < 3; ++i)
            addSite(*m, SiteKind::SITE);
        // The three earlier calls set the flag too; clearing it lets the last check show that this
        // call sets it.
        m->mapDirty = 0;
        auto r = addSite(*m, c.kind);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.index, 4);
        const Site& s = m->sites[4];
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.dnic, "3100");
        EXPECT_EQ(s.defaultL3W, "2");
        EXPECT_EQ(s.defaultTimeout, "900");
        EXPECT_EQ(s.defaultMaxVC, c.maxVC);
        EXPECT_EQ(s.defaultInfoFile, c.info);
        EXPECT_EQ(s.noBuild, c.noBuild);
        EXPECT_EQ(s.primarySlot, c.primary);
        EXPECT_EQ(s.switches[3].flag, c.slot3Flag);
        EXPECT_EQ(s.x, 150);
        EXPECT_EQ(s.y, 500);
        EXPECT_EQ(s.labelDx, iconWidth(c.kind) / 2 - 480);
        // Compared exactly, so the factor has to be the float 1.1f; a double 1.1 could differ in
        // the last bits.
        EXPECT_EQ(s.labelDy, iconHeight(c.kind) * 1.1f);
        for (int j = 1; j <= 8; ++j)
            EXPECT_EQ(s.switches[j].address, "");
        EXPECT_EQ(m->mapDirty, 1);
    }
}

TEST(NetworkModel, NewSiteOverwritesStaleEntry)
{
    auto m = std::make_unique<NetworkModel>();
    m->sites[1].location = "stale";
    m->sites[1].switches[2].address = "999";
    addSite(*m, SiteKind::SITE);
    EXPECT_EQ(m->sites[1].location, "");
    EXPECT_EQ(m->sites[1].switches[2].address, "");
}

TEST(NetworkModel, HundredAndFirstSiteIsRefused)
{
    auto m = std::make_unique<NetworkModel>();
    for (int i = 1; i <= kMaxSites; ++i)
        ASSERT_TRUE(addSite(*m, SiteKind::SITE).ok);
    // A refused call must leave the last entry untouched, so the whole site is copied for
    // comparison.
    const Site before = m->sites[100];
    auto r = addSite(*m, SiteKind::USER);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(m->siteCount, 100);
    EXPECT_EQ(m->sites[100], before);
}

TEST(NetworkModel, SiteLabelText)
{
    auto m = std::make_unique<NetworkModel>();
    addSite(*m, SiteKind::SITE);
    Site& s = m->sites[1];
    s.switches[4] = {};
    s.switches[4].callsign = "Q4AAA";
    s.switches[4].address = "311004";
    s.switches[6].callsign = "U6";
    // With primarySlot 0 the name stands alone, although slots 4 and 6 are filled.
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1");
    s.primarySlot = 4;
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1\r\nQ4AAA\r\n311004");
    s.primarySlot = 9;  // nonsense from a file: the name alone, never a read past the slots
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1");

    s.kind = SiteKind::USER;
    s.primarySlot = 4;
    // Users take slot 6 whatever primarySlot says, and an empty address adds no line.
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1\r\nU6");
    s.kind = SiteKind::GHOST;
    s.switches[6].address = "310299";
    // A ghost shows only the address of slot 6; the callsign U6 is still there but left out.
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1\r\n310299");
    s.kind = SiteKind::TNC;
    s.switches[1].callsign = "Q5TNC";
    s.switches[1].address = "310001";
    // For this kind slot 1 supplies the label, although primarySlot is still 4.
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1\r\nQ5TNC\r\n310001");
    s.kind = SiteKind::MAP;
    s.primarySlot = 0;
    EXPECT_EQ(siteLabelText(*m, 1), "SITE1");
}
