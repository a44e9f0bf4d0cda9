/*
 * Exercises checkAtlas, which compares network maps that show each other's switches through
 * interface sites of kind MAP. Randomly generated neighbouring maps are first checked as they are
 * and must give no finding, then checked with one fault put in, where inject damages the models
 * and returns the places the single finding must name. A pair of small maps built by hand serves
 * the tests that state exact codes, names and counts. The models are edited in place, so each test
 * makes its edits before it runs the check. Maps are numbered from 0 in the order they are passed,
 * and findings name them by that number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "compile/atlas.h"
#include "model/network.h"
#include "support/atlasmaps.h"
#include "support/mapbuilder.h"

namespace kestrel {
namespace {

using testing::BorderEnd;
using testing::BorderLink;
using testing::NeighbourShape;
using testing::NeighbouringMaps;
using testing::neighbouringMaps;

// Reads the names, address and callsign out of the model as it stands at the call, so an expected
// slot built after an edit carries the edited text.
AtlasSlot slotIn(const NetworkModel& m, int site, int slot)
{
    const SwitchSlot& sw = m.sites[site].switches[slot];
    return {site, slot, m.sites[site].name, switchName(m, site, slot), sw.address, sw.callsign};
}

// Serves as the failure message of the assertions: one line for each finding, with map numbers
// from 0 and places written as site/slot, so a failing random case can be understood without a
// debugger.
std::string describe(const AtlasReport& r)
{
    std::string text;
    for (const AtlasFinding& f : r.findings)
        text += f.code + " here map " + std::to_string(f.here.map) + " iface " +
                std::to_string(f.here.interfaceSlot.site) + "/" +
                std::to_string(f.here.interfaceSlot.slot) + " switch " +
                std::to_string(f.here.realSwitch.site) + "/" +
                std::to_string(f.here.realSwitch.slot) + " link " + std::to_string(f.here.link) +
                "; there map " + std::to_string(f.there.map) + " iface " +
                std::to_string(f.there.interfaceSlot.site) + "/" +
                std::to_string(f.there.interfaceSlot.slot) + " switch " +
                std::to_string(f.there.realSwitch.site) + "/" +
                std::to_string(f.there.realSwitch.slot) + " link " +
                std::to_string(f.there.link) + ": " + f.message + "\n";
    return text;
}

struct ShapeRow {
    const char* name;
    NeighbourShape shape;
};

// Fields a row leaves out keep the defaults of NeighbourShape. The regions value is also the
// expected number of models and of maps in the report.
const ShapeRow kShapes[] = {
    {"two regions", {.regions = 2}},
    {"chain of five", {.regions = 5, .maxBorderLinks = 4}},
    {"ring of three", {.regions = 3, .ring = true}},
    {"ring of seven", {.regions = 7, .ring = true, .sitesPerRegion = 12, .linksPerRegion = 20}},
    {"chain, one border link each", {.regions = 4, .maxBorderLinks = 1}},
    {"ring, full interfaces", {.regions = 4, .ring = true, .sitesPerRegion = 16, .maxBorderLinks = 8}},
    {"chain in one DNIC", {.regions = 5, .oneDnic = true}},
    {"ring in one DNIC", {.regions = 6, .ring = true, .oneDnic = true}},
};

TEST(Atlas, ConsistentNeighboursGiveNoFinding)
{
    for (const ShapeRow& row : kShapes)
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            // Shape and seed are the whole input of the generator call, so this trace is enough to
            // build a failing set of maps again.
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            const NeighbouringMaps maps = neighbouringMaps(row.shape, seed);
            ASSERT_EQ(maps.models.size(), static_cast<std::size_t>(row.shape.regions));
            const AtlasReport r = checkAtlas(maps.atlas());
            EXPECT_TRUE(r.findings.empty()) << describe(r);
            EXPECT_EQ(r.maps, row.shape.regions);
            EXPECT_EQ(r.interfaces, maps.interfaces);
            EXPECT_EQ(r.slotsChecked, maps.interfaceSlots);
            // Nothing may be left unchecked, because the neighbour behind every interface is among
            // the maps passed in.
            EXPECT_EQ(r.slotsNotChecked, 0);
            // The size is compared with the generator's own count before the loop, since a report
            // without any slots would otherwise pass the loop without testing a state.
            ASSERT_EQ(r.interfaceSlots.size(), static_cast<std::size_t>(maps.interfaceSlots));
            for (const AtlasSlotResult& s : r.interfaceSlots)
                EXPECT_EQ(s.state, AtlasSlotState::Matched) << s.interfaceSlot.address;
        }
}

// One fault of each kind, put at a random border link (or switch) of random neighbouring
// maps: the check must report it once, as the right code, naming the right places.
enum class Fault {
    SwitchMissing,
    CallsignDiffers,
    DnicDiffers,
    LinkNotMirrored,
    QDiffers,
    DigiDiffers,
    AddressClash,
};

struct FaultRow {
    Fault fault;
    const char* code;
    CheckSeverity severity;
};

// Each row carries its own Fault, so the order here need not follow the enum. The test takes the
// rows in turn, and a new row changes which seed meets which fault.
const FaultRow kFaults[] = {
    {Fault::SwitchMissing, kAtlasSwitchMissing, CheckSeverity::Error},
    {Fault::CallsignDiffers, kAtlasCallsignDiffers, CheckSeverity::Error},
    {Fault::DnicDiffers, kAtlasDnicDiffers, CheckSeverity::Warning},
    {Fault::LinkNotMirrored, kAtlasLinkNotMirrored, CheckSeverity::Error},
    {Fault::QDiffers, kAtlasQDiffers, CheckSeverity::Error},
    {Fault::DigiDiffers, kAtlasDigiDiffers, CheckSeverity::Warning},
    {Fault::AddressClash, kAtlasAddressClash, CheckSeverity::Error},
};

// Links are numbered from 1 to linkCount. With five links and l = 3, links 4 and 5 move down to 3
// and 4 and the count becomes 4. Link numbers above l that were noted earlier for this map are off
// by one afterwards.
void removeLink(NetworkModel& m, int l)
{
    for (int k = l; k < m.linkCount; ++k)
        m.links[k] = m.links[k + 1];
    --m.linkCount;
}

// Puts the fault into the maps; returns the finding the check must give for it.
AtlasFinding inject(NeighbouringMaps& maps, Fault fault, std::mt19937_64& rng)
{
    // Both bounds are included, so callers that pick an index pass the size less one.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const BorderLink border =
        maps.borders[static_cast<std::size_t>(pick(0, static_cast<int>(maps.borders.size()) - 1))];
    // The side whose interface slot meets the fault, and the neighbour's.
    const bool fromA = pick(0, 1) == 0;
    // near is the map whose interface slot is looked at, far the map that holds the real switch
    // behind it. Drawing the side at random lets a fault fall on either map of the pair.
    const BorderEnd& near = fromA ? border.a : border.b;
    const BorderEnd& far = fromA ? border.b : border.a;
    NetworkModel& mn = maps[near.map];
    NetworkModel& mf = maps[far.map];
    AtlasFinding want;
    // The three helpers below read the models only when called. The cases therefore make their
    // edit first, so that a changed callsign or DNIC is already part of the expected side.
    auto interfaceSide = [&] {
        return AtlasSide{near.map, slotIn(mn, near.iface, near.ifaceSlot), {}, 0};
    };
    auto switchSide = [&] { return AtlasSide{far.map, {}, slotIn(mf, far.site, far.slot), 0}; };
    // A BorderEnd describes the border link within one map: the interface slot, the real switch at
    // the other end and the link's number, all taken from that same map.
    auto fullSide = [&maps](const BorderEnd& e) {
        return AtlasSide{e.map, slotIn(maps[e.map], e.iface, e.ifaceSlot),
                         slotIn(maps[e.map], e.site, e.slot), e.link};
    };
    switch (fault) {
    case Fault::SwitchMissing:
        // The switch stays in the model with its address and callsign, but a flag of 1 takes it
        // out of the build, and for the check it then counts as missing.
        mf.sites[far.site].switches[far.slot].flag = 1;
        want.here = interfaceSide();
        // The map named is the first other one in the interface's DNIC.
        want.there = {far.map, {}, {}, 0};
        // With one DNIC for all regions the expected map is the lowest numbered one other than
        // near: for near 3 and far 2 it is map 0, for near 0 it is map 1. With separate DNICs the
        // test holds only if far shares map 0's DNIC, as when far is map 0 itself, and the result
        // is then 0 again.
        if (maps[0].sites[1].dnic == mf.sites[1].dnic)
            want.there.map = near.map == 0 ? 1 : 0;
        break;
    case Fault::CallsignDiffers:
        // The two callsigns disagree whichever side is edited, so the same finding is expected
        // from both branches. Only the text in the sides differs.
        if (pick(0, 1) == 0)
            mn.sites[near.iface].switches[near.ifaceSlot].callsign += "X";
        else
            mf.sites[far.site].switches[far.slot].callsign = "OTHER";
        want.here = interfaceSide();
        want.there = switchSide();
        break;
    case Fault::DnicDiffers:
        mf.sites[far.site].dnic = "9999";
        want.here = interfaceSide();
        want.there = switchSide();
        break;
    case Fault::LinkNotMirrored:
        // Only the far map's copy of the border link goes. The near link is still there to be
        // named in full, while the far side can name just its switch, with link 0.
        removeLink(mf, far.link);
        want.here = fullSide(near);
        want.there = switchSide();
        break;
    case Fault::QDiffers:
    case Fault::DigiDiffers: {
        // The link edited may lie in either map, but the finding does not depend on that: border.a
        // is expected as the near place both times.
        Link& l = maps[fromA ? border.a.map : border.b.map].links[fromA ? border.a.link
                                                                         : border.b.link];
        // A quarter is far more than the rounding difference that the check lets pass. The digi is
        // filled if it was empty and emptied if it was set, so it differs from the other side in
        // both cases.
        if (fault == Fault::QDiffers)
            l.q += 0.25f;
        else
            l.digi = l.digi.empty() ? "XDIGI" : "";
        // The pair is met first from the map given first.
        want.here = fullSide(border.a);
        want.there = fullSide(border.b);
        break;
    }
    case Fault::AddressClash: {
        // u stops one short of the last map and v starts after u, so v is always the later one.
        // With two regions this can only give u = 0 and v = 1.
        const int u = pick(0, static_cast<int>(maps.models.size()) - 2);
        const int v = pick(u + 1, static_cast<int>(maps.models.size()) - 1);
        // Holds map and site of every real switch that a border link reaches. Giving one of these
        // a new address would also leave an interface slot without its switch, and the check would
        // report more than the one finding expected.
        std::set<std::pair<int, int>> borderSites;
        for (const BorderLink& b : maps.borders)
            for (const BorderEnd& e : {b.a, b.b})
                borderSites.insert({e.map, e.site});
        NetworkModel& mu = maps[u];
        NetworkModel& mv = maps[v];
        // Any built switch of u; one of v that no interface names.
        int xs = 0;
        do
            xs = pick(1, mu.siteCount);
        while (mu.sites[xs].kind == SiteKind::MAP);
        int ys = 0;
        // This ends only if map v has a site that is neither an interface nor on a border link, so
        // the shapes used with this fault need more sites per region than border sites.
        do
            ys = pick(1, mv.siteCount);
        while (mv.sites[ys].kind == SiteKind::MAP || borderSites.count({v, ys}));
        mv.sites[ys].switches[1].address = mu.sites[xs].switches[1].address;
        // The clash is reported from the later map, with the first holder of the address as the
        // other side. No interface slot or link is involved, so those stay empty.
        want.here = {v, {}, slotIn(mv, ys, 1), 0};
        want.there = {u, {}, slotIn(mu, xs, 1), 0};
        break;
    }
    }
    // Only the two sides are filled in. Code and severity are compared with the FaultRow, and the
    // message is only required not to be empty.
    return want;
}

TEST(Atlas, EachInjectedFaultIsFoundOnceAndNamed)
{
    constexpr std::uint64_t kFirstSeed = 7001;
    // Seven faults taken in turn over 350 rounds give each fault 50 different seeds.
    constexpr int kRounds = 350;
    for (int round = 0; round < kRounds; ++round) {
        const std::uint64_t seed = kFirstSeed + static_cast<std::uint64_t>(round);
        const FaultRow& row = kFaults[static_cast<std::size_t>(round) % std::size(kFaults)];
        // The shape and the place of the fault come from this one generator, in a fixed order.
        // Adding or moving a draw changes the case behind every seed.
        std::mt19937_64 rng(seed);
        NeighbourShape shape;
        shape.regions = std::uniform_int_distribution<int>(2, 6)(rng);
        shape.ring = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
        shape.sitesPerRegion = std::uniform_int_distribution<int>(8, 14)(rng);
        shape.linksPerRegion = std::uniform_int_distribution<int>(0, 30)(rng);
        // One draw in three puts all regions in one DNIC, where a missing switch is reported
        // against a different map than with separate DNICs.
        shape.oneDnic = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + row.code + ", " +
                     std::to_string(shape.regions) + " regions" + (shape.ring ? " in a ring" : "") +
                     (shape.oneDnic ? ", one DNIC" : ""));
        NeighbouringMaps maps = neighbouringMaps(shape, seed);
        AtlasFinding want = inject(maps, row.fault, rng);
        const AtlasReport r = checkAtlas(maps.atlas());
        // Stops here if the count is wrong, since the element read next would not exist or would
        // be only one of several.
        ASSERT_EQ(r.findings.size(), 1u) << describe(r);
        const AtlasFinding& got = r.findings[0];
        EXPECT_EQ(got.code, row.code);
        EXPECT_EQ(got.severity, row.severity);
        EXPECT_EQ(got.here, want.here) << describe(r);
        EXPECT_EQ(got.there, want.there) << describe(r);
        EXPECT_FALSE(got.message.empty());
        // A clash names two real switches and no interface slot, so there is no slot result to
        // look up for it.
        if (row.fault != Fault::AddressClash) {
            // The interface slot that met it is marked by the finding's severity.
            const auto at = std::find_if(r.interfaceSlots.begin(), r.interfaceSlots.end(), [&](const auto& s) {
                return s.map == want.here.map &&
                       s.interfaceSlot.site == want.here.interfaceSlot.site &&
                       s.interfaceSlot.slot == want.here.interfaceSlot.slot;
            });
            ASSERT_NE(at, r.interfaceSlots.end());
            EXPECT_EQ(at->state, row.severity == CheckSeverity::Error ? AtlasSlotState::Error
                                                                      : AtlasSlotState::Warning);
        }
        // The single finding must be counted exactly once, either as an error or as a warning.
        EXPECT_EQ(r.errors() + r.warnings(), 1);
    }
}

// Two regions written out by hand: A (DNIC 3101) with switch ALPHA1 at 11 linked to its
// interface to B, B (DNIC 3102) with BRAVO1 at 21 linked back.
struct TwoRegions {
    testing::MapBuilder a;
    testing::MapBuilder b;
    // Site and link numbers as the builders return them, kept so that tests can edit a certain
    // place without counting sites.
    int aSwitch = 0, aIface = 0, aLink = 0;
    int bSwitch = 0, bIface = 0, bLink = 0;
    // Each interface slot repeats the address and callsign of the neighbour's switch under the
    // neighbour's DNIC, and both links have the same Q and digi. The slot numbers differ, 2 in A
    // and 4 in B, and the links run in opposite directions, so agreement cannot rest on either.
    TwoRegions()
    {
        aSwitch = a.site(SiteKind::SITE, "ALPHA", "3101");
        a.slot(aSwitch, 1, "A1CALL", "11");
        aIface = a.site(SiteKind::MAP, "TOB", "3102");
        a.slot(aIface, 2, "B1CALL", "21");
        aLink = a.link(aSwitch, 1, aIface, 2, 1.5f, "");
        bSwitch = b.site(SiteKind::SITE, "BRAVO", "3102");
        b.slot(bSwitch, 1, "B1CALL", "21");
        bIface = b.site(SiteKind::MAP, "TOA", "3101");
        b.slot(bIface, 4, "A1CALL", "11");
        bLink = b.link(bIface, 4, bSwitch, 1, 1.5f, "");
    }
    // A is map 0, B is map 1 and the models in more follow from 2. Only pointers are passed, so
    // the extra models must live until the call returns.
    AtlasReport check(std::vector<const NetworkModel*> more = {}) const
    {
        std::vector<AtlasMap> maps{{"a.map", &a.model()}, {"b.map", &b.model()}};
        for (std::size_t k = 0; k < more.size(); ++k)
            maps.push_back({"more" + std::to_string(k) + ".map", more[k]});
        return checkAtlas(maps);
    }
};

TEST(Atlas, TwoRegionsAgree)
{
    const TwoRegions t;
    const AtlasReport r = t.check();
    EXPECT_TRUE(r.findings.empty()) << describe(r);
    EXPECT_EQ(r.interfaces, 2);
    EXPECT_EQ(r.slotsChecked, 2);
}

// What one edit on one side gives, with the places the findings name.
TEST(Atlas, OneSidedEditsTable)
{
    struct Row {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so an edit reaches
        // everything it needs through the TwoRegions it is given.
        void (*edit)(TwoRegions&);
        // The codes in the order the check reports them. An empty list means the edit must go
        // unnoticed.
        std::vector<std::string> codes;
    };
    const Row rows[] = {
        // A typo in the interface's address: A's slot finds nothing, and B's link to A finds
        // no interface slot of A holding B's switch.
        {"interface address typo",
         [](TwoRegions& t) { t.a[t.aIface].switches[2].address = "29"; },
         {kAtlasSwitchMissing, kAtlasLinkNotMirrored}},
        {"switch renamed on its own map",
         [](TwoRegions& t) { t.b[t.bSwitch].switches[1].callsign = "B1NEW"; },
         {kAtlasCallsignDiffers}},
        {"Q written alike is alike", [](TwoRegions& t) { t.a.model().links[t.aLink].q = 1.5000001f; },
         {}},
        {"Q changed on one side", [](TwoRegions& t) { t.b.model().links[t.bLink].q = 2; },
         {kAtlasQDiffers}},
        {"Q and digi changed", [](TwoRegions& t) {
             // One pair of links with two differences gives two findings, the Q before the digi.
             // Neither hides the other.
             t.b.model().links[t.bLink].q = 2;
             t.b.model().links[t.bLink].digi = "RELAY";
         },
         {kAtlasQDiffers, kAtlasDigiDiffers}},
        {"neighbour's switch not built",
         [](TwoRegions& t) { t.b[t.bSwitch].noBuild = 1; }, {kAtlasSwitchMissing}},
        {"a blank after the DNIC is the same DNIC",
         [](TwoRegions& t) { t.a[t.aIface].dnic = "3102 "; }, {}},
        {"switch's site DNIC without digits",
         [](TwoRegions& t) { t.b[t.bSwitch].dnic = "x"; }, {kAtlasDnicDiffers}},
        // Links with an end off the map (which old files can hold) join nothing, and the
        // interface slot they would have reached is not mirrored.
        {"the neighbour's link ends at no site",
         [](TwoRegions& t) { t.b.model().links[t.bLink].toSite = 9; }, {kAtlasLinkNotMirrored}},
        {"the neighbour's link ends at slot 0",
         [](TwoRegions& t) { t.b.model().links[t.bLink].fromSlot = 0; }, {kAtlasLinkNotMirrored}},
        {"this map's link ends at a negative site",
         [](TwoRegions& t) { t.a.model().links[t.aLink].fromSite = -3; },
         {kAtlasLinkNotMirrored}},
        {"a user is no real switch",
         [](TwoRegions& t) { t.b[t.bSwitch].kind = SiteKind::USER; }, {kAtlasSwitchMissing}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so that one edit cannot carry over into the next.
        TwoRegions t;
        row.edit(t);
        const AtlasReport r = t.check();
        std::vector<std::string> codes;
        for (const AtlasFinding& f : r.findings)
            codes.push_back(f.code);
        EXPECT_EQ(codes, row.codes) << describe(r);
    }
}

TEST(Atlas, MirroredLinkFindingsNameBothLinks)
{
    TwoRegions t;
    t.b.model().links[t.bLink].digi = "RELAY";
    const AtlasReport r = t.check();
    ASSERT_EQ(r.findings.size(), 1u) << describe(r);
    const AtlasFinding& f = r.findings[0];
    EXPECT_EQ(f.code, kAtlasDigiDiffers);
    // The edit was made in B, yet map 0 is the near side, because a pair of links is reported from
    // the map given first.
    EXPECT_EQ(f.here.map, 0);
    EXPECT_EQ(f.here.link, t.aLink);
    // A switch name is the site name followed by the slot number, here TOB and slot 2.
    EXPECT_EQ(f.here.interfaceSlot.switchName, "TOB2");
    EXPECT_EQ(f.here.realSwitch.switchName, "ALPHA1");
    EXPECT_EQ(f.there.map, 1);
    EXPECT_EQ(f.there.link, t.bLink);
    EXPECT_EQ(f.there.interfaceSlot.switchName, "TOA4");
    EXPECT_EQ(f.there.realSwitch.switchName, "BRAVO1");
    EXPECT_EQ(f.there.realSwitch.address, "21");
    EXPECT_NE(f.message.find("'RELAY'"), std::string::npos) << f.message;
}

TEST(Atlas, NeighbourNotGivenIsNotChecked)
{
    TwoRegions t;
    // A second interface of A, to a region C (DNIC 3103) nobody gave.
    const int c = t.a.site(SiteKind::MAP, "TOC", "3103");
    t.a.slot(c, 1, "C1CALL", "31");
    // This slot has no link, while slot 1 has one. Both must count as not checked.
    t.a.slot(c, 2, "C2CALL", "32");
    t.a.link(t.aSwitch, 1, c, 1, 1, "");
    AtlasReport r = t.check();
    EXPECT_TRUE(r.findings.empty()) << describe(r);
    EXPECT_EQ(r.slotsChecked, 2);
    EXPECT_EQ(r.slotsNotChecked, 2);
    // An interface is counted even when its neighbour was not given.
    EXPECT_EQ(r.interfaces, 3);
    int notChecked = 0;
    for (const AtlasSlotResult& s : r.interfaceSlots)
        if (s.state == AtlasSlotState::NotChecked) {
            ++notChecked;
            EXPECT_EQ(s.map, 0);
            EXPECT_EQ(s.interfaceSlot.site, c);
            EXPECT_EQ(s.dnic, "3103");
        }
    EXPECT_EQ(notChecked, 2);

    // Given C, whose switch 31 is there but 32 is not: 32 is missing, no longer unchecked.
    testing::MapBuilder mc;
    const int cs = mc.site(SiteKind::SITE, "CHARLIE", "3103");
    mc.slot(cs, 1, "C1CALL", "31");
    const int ci = mc.site(SiteKind::MAP, "TOA", "3101");
    mc.slot(ci, 1, "A1CALL", "11");
    // The Q of 1 and the empty digi repeat A's link to this region. Other values would add a
    // finding to the one expected below.
    mc.link(cs, 1, ci, 1, 1, "");
    r = t.check({&mc.model()});
    ASSERT_EQ(r.findings.size(), 1u) << describe(r);
    EXPECT_EQ(r.findings[0].code, kAtlasSwitchMissing);
    EXPECT_EQ(r.findings[0].here.interfaceSlot.address, "32");
    // C is the third map passed, so its number is 2. It is named as the place to look although it
    // holds no switch with address 32.
    EXPECT_EQ(r.findings[0].there.map, 2);
    EXPECT_EQ(r.slotsNotChecked, 0);
    // Three slots of A (21, 31 and 32) and one each of B and C. The slot whose switch is missing
    // counts as checked.
    EXPECT_EQ(r.slotsChecked, 5);
}

TEST(Atlas, AddressClashAcrossThreeMapsFoldsCaseAsTheBuild)
{
    struct Row {
        const char* name;
        const char* addresses[3];
        // Each later map is paired with the first map that holds the address, so three equal
        // addresses give 1 with 0 and 2 with 0, but not 2 with 1.
        std::vector<std::pair<int, int>> clashes;  // (later map, first map)
    };
    // The bytes e9 and c9 differ by hex 20, just as a and A do, so a fold that changed that bit in
    // every byte would wrongly make them equal. Their literals are split because the 5 would
    // otherwise be read as part of the hex escape.
    const Row rows[] = {
        {"same in all three", {"500", "500", "500"}, {{1, 0}, {2, 0}}},
        {"second and third", {"501", "500", "500"}, {{2, 1}}},
        {"ASCII case folded", {"ab5", "AB5", "x"}, {{1, 0}}},
        {"beyond ASCII not folded", {"\xe9" "5", "\xc9" "5", "x"}, {}},
        {"all apart", {"1", "2", "3"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<testing::MapBuilder> b(3);
        std::vector<AtlasMap> maps;
        for (int n = 0; n < 3; ++n) {
            const int s = b[n].site(SiteKind::SITE, "S" + std::to_string(n), "3101");
            // The addresses 90, 91 and 92 differ from each other and from every address in the
            // rows, so only the TNC switches can clash.
            b[n].slot(s, 1, "CALL" + std::to_string(n), "9" + std::to_string(n));
            const int t = b[n].site(SiteKind::TNC, "T" + std::to_string(n), "3101");
            b[n].slot(t, 1, "TNC" + std::to_string(n), row.addresses[n]);
            // Slot 3 repeats the address of slot 1 in the same map but is not built. It must
            // neither give a clash of its own nor be named in place of slot 1.
            b[n][t].switches[3] = b[n][t].switches[1];
            b[n][t].switches[3].flag = 1;
        }
        // The vector of builders has its final size from the start, so the model pointers taken
        // here stay valid through the check.
        for (int n = 0; n < 3; ++n)
            maps.push_back({"m" + std::to_string(n) + ".map", &b[n].model()});
        const AtlasReport r = checkAtlas(maps);
        ASSERT_EQ(r.findings.size(), row.clashes.size()) << describe(r);
        for (std::size_t k = 0; k < row.clashes.size(); ++k) {
            const AtlasFinding& f = r.findings[k];
            EXPECT_EQ(f.code, kAtlasAddressClash);
            EXPECT_EQ(f.here.map, row.clashes[k].first);
            EXPECT_EQ(f.there.map, row.clashes[k].second);
            EXPECT_EQ(f.here.realSwitch.switchName, "T" + std::to_string(f.here.map) + "1");
            // The built switch in slot 1 must be named, not its unbuilt copy in slot 3.
            EXPECT_EQ(f.there.realSwitch.slot, 1);
        }
    }
}

}  // namespace
}  // namespace kestrel
