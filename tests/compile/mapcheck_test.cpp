// The network check: one small map per finding, each compared with the exact list of findings
// it must give (so a check that fires where it should not fails as well), and the build's own
// messages compared with what the check reports of them.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compile/callmodel.h"
#include "compile/driver.h"
#include "compile/mapcheck.h"
#include "cnf_testmaps.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

using testing::MapBuilder;
using testing::RecordingHost;
using testing::ScratchDir;
namespace fs = std::filesystem;

// W, E and N keep the expected lists below to one line per finding. E and N are also what the
// first test counts by; a warning is whatever is left over.
constexpr auto W = CheckSeverity::Warning;
constexpr auto E = CheckSeverity::Error;
constexpr auto N = CheckSeverity::Note;

// The part of a finding that a case pins down. Address and message text are left out here and have
// a test of their own, FindingsNameTheirSiteSlotAndAddress.
struct Expected {
    CheckSeverity severity;
    std::string code;
    // Site numbers count from 1 in the order the builder made them. A finding about the whole map,
    // as near-tie-q, has site 0 and slot 0.
    int site;
    // Slot 0 stands for a finding about the site rather than one of its slots, as with
    // unreachable-site.
    int slot;
    bool operator==(const Expected&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Expected. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Expected& e, std::ostream* os)
{
    *os << severityName(e.severity) << " " << e.code << " site " << e.site << " slot " << e.slot;
}

// Text for failure messages only. It adds the address and message that essentials() drops, so a
// failed case can be understood without running it again.
std::string shown(const std::vector<CheckFinding>& fs)
{
    std::ostringstream s;
    for (const CheckFinding& f : fs)
        s << "  " << severityName(f.severity) << " " << f.code << " site " << f.site << " slot "
          << f.slot << " address '" << f.address << "': " << f.message << "\n";
    return s.str();
}

// Keeps the order of the findings. The comparison with a case's list is therefore one of order as
// well as content, and a duplicate finding fails too.
std::vector<Expected> essentials(const std::vector<CheckFinding>& fs)
{
    std::vector<Expected> out;
    for (const CheckFinding& f : fs)
        out.push_back({f.severity, f.code, f.site, f.slot});
    return out;
}

// ALPHA slot 1 and BRAVO slot 2, linked, both built, every value set: a map without findings.
constexpr int kAlpha = 1;
constexpr int kBravo = 2;
MapBuilder cleanNetwork()
{
    // ALPHA must be made first and BRAVO second, since kAlpha and kBravo are fixed numbers and the
    // return values of site() are not used. Sites that a case adds begin at 3.
    MapBuilder b;
    b.site(SiteKind::SITE, "ALPHA");
    b.slot(kAlpha, 1, "Q1A", "311001");
    b.site(SiteKind::SITE, "BRAVO");
    b.slot(kBravo, 2, "Q2B", "311102");
    b.link(kAlpha, 1, kBravo, 2, 1);
    return b;
}

// CHARLIE, the next site, with slot 1 at `address`, linked to BRAVO.
SwitchSlot& addCharlie(MapBuilder& b, const std::string& address, const std::string& dnic = "3100")
{
    // The number is taken from the builder rather than fixed: CHARLIE is 3 on the clean map, but 4
    // where a case has made USER3 before it.
    const int c = b.site(SiteKind::SITE, "CHARLIE", dnic);
    // The slot is handed back so that a case can go on editing it, as in addCharlie(b,
    // "311001").flag = 1 for a switch that is not built.
    SwitchSlot& s = b.slot(c, 1, "Q3C", address);
    b.link(kBravo, 2, c, 1, 1);
    return s;
}

// CHARLIE and DELTA between ALPHA and BRAVO, beside their own link of Q 1: ALPHA-CHARLIE-BRAVO
// ties with it exactly, ALPHA-DELTA-BRAVO takes `lastQ` for its last half.
void addDiamond(MapBuilder& b, float lastQ)
{
    // CHARLIE must take over BRAVO's Q 1 exactly: 0.5 has an exact float value, so 0.5 + 0.5 is 1
    // with no rounding. Only `lastQ` then decides how far the path through DELTA lies from the
    // other two.
    const int c = b.site(SiteKind::SITE, "CHARLIE");
    b.slot(c, 1, "Q3C", "311201");
    const int d = b.site(SiteKind::SITE, "DELTA");
    b.slot(d, 1, "Q4D", "311301");
    b.link(kAlpha, 1, c, 1, 0.5f);
    b.link(c, 1, kBravo, 2, 0.5f);
    b.link(kAlpha, 1, d, 1, 0.5f);
    b.link(d, 1, kBravo, 2, lastQ);
}

// One row of the table: a change to the clean network and all that the check may say about it. An
// empty `want` is as strict as a full one, since any finding then fails the case.
struct Case {
    const char* name;
    // Runs on a fresh clean network each time, so it can rely on ALPHA being 1, BRAVO being 2 and
    // one link between them.
    std::function<void(MapBuilder&)> edit;
    std::vector<Expected> want;
    // Rows that leave this out get the one text that the clean network's switches need. A row that
    // gives {} here starts with an empty folder, and both switches are then reported.
    std::vector<std::string> files = {"DEFAULT.TXT"};  // information texts in the map's folder
};

const std::vector<Case>& cases()
{
    // Built once, at the first call, and the same for later ones. The rows hold functions rather
    // than finished maps, so no case can change the map of another.
    static const std::vector<Case> all = {
        {"clean network", [](MapBuilder&) {}, {}},
        {"a link's two ports on different frequencies",
         [](MapBuilder& b) {
             // The two values differ whichever way the units are written, and the one finding for
             // the link stands at its first end, ALPHA slot 1, not at both ends.
             b[kAlpha].switches[1].frequency = "438.300";
             b[kBravo].switches[2].frequency = "144.800 MHz";
         },
         {{W, "link-frequency-mismatch", kAlpha, 1}}},
        {"the same frequency written two ways",
         [](MapBuilder& b) {
             // A number without a unit is read as MHz: 438.300 MHz and 438300 kHz are the same
             // frequency, so comparing the texts would give a false warning here.
             b[kAlpha].switches[1].frequency = "438.300";
             b[kBravo].switches[2].frequency = "438300 kHz";
         },
         {}},
        {"a frequency field that does not read as one",
         [](MapBuilder& b) {
             // BRAVO's field holds two numbers and cannot be compared, so the link gives no
             // mismatch even though ALPHA's field reads well.
             b[kAlpha].switches[1].frequency = "438.300";
             b[kBravo].switches[2].frequency = "438.300 / 144.800";
         },
         {}},
        {"one end without frequency",
         [](MapBuilder& b) { b[kAlpha].switches[1].frequency = "438.300"; },
         {}},
        {"a place field holding someone else's text",
         [](MapBuilder& b) {
             // ALPHA's text reads as a locator and gives nothing, while BRAVO's "r2" does not read
             // as a place. That is a note and not a warning; it is the only row that expects a
             // note.
             b[kAlpha].reserved2 = "JO31lk";
             b[kBravo].reserved2 = "r2";
         },
         {{N, "place-unreadable", kBravo, 0}}},
        {"places as locator and as latitude and longitude",
         [](MapBuilder& b) {
             // Covers a locator of eight characters in mixed case, and a negative longitude. Both
             // forms must be accepted on the same map.
             b[kAlpha].reserved2 = "jo31LK45";
             b[kBravo].reserved2 = "51.5,-0.125";
         },
         {}},
        {"two built switches share an address",
         [](MapBuilder& b) {
             // ALPHA slot 1 has this address already. The error goes to the later of the two
             // switches, CHARLIE, and ALPHA gets none.
             addCharlie(b, "311001");
         },
         {{E, "duplicate-address", 3, 1}}},
        {"two built switches' addresses differ only in case",
         [](MapBuilder& b) {
             // The address gives the output file its name, so 31100a and 31100A would be one file
             // where file names ignore case. As with an exact duplicate, the later switch is
             // named.
             b[kAlpha].switches[1].address = "31100a";
             addCharlie(b, "31100A");
         },
         {{E, "address-case-clash", 3, 1}}},
        {"addresses differing in case at a switch that is not built",
         [](MapBuilder& b) {
             // The same two addresses as in the case before; only the flag differs. A flag of 1
             // marks a switch that is not built, so it writes no file that could clash.
             b[kAlpha].switches[1].address = "31100a";
             addCharlie(b, "31100A").flag = 1;
         },
         {}},
        {"the address of a switch that is not built may repeat",
         [](MapBuilder& b) {
             addCharlie(b, "311001").flag = 1;
         },
         {}},
        {"link ends at a slot without an address",
         [](MapBuilder& b) { b.link(kBravo, 2, kAlpha, 4, 1); },
         {{E, "link-empty-slot", kAlpha, 4}}},
        {"link ends at a ghost without an address",
         [](MapBuilder& b) {
             // A ghost keeps its address in slot 6, and none is filled in here. The finding names
             // the ghost's end of the link and not ALPHA's.
             const int g = b.site(SiteKind::GHOST, "TOWN");
             b.link(g, 6, kAlpha, 1, 1);
         },
         {{E, "link-empty-slot", 3, 6}}},
        {"link names a site that is not on the map",
         [](MapBuilder& b) { b.link(kAlpha, 1, 9, 1, 1); },
         {{E, "link-bad-end", kAlpha, 0}}},
        {"a user relays nothing: the site behind it is unreachable",
         [](MapBuilder& b) {
             // USER3 becomes site 3 and CHARLIE site 4. USER3 itself is reached through ALPHA, so
             // only the site behind it is reported.
             const int u = b.site(SiteKind::USER, "USER3");
             // A user's callsign stands in slot 6. Without it the case would also give no-callsign
             // for the user and hide what it is about.
             b[u].switches[6].callsign = "Q9U";
             const int c = b.site(SiteKind::SITE, "CHARLIE");
             b.slot(c, 1, "Q4C", "311201");
             b.link(kAlpha, 1, u, 1, 1);
             b.link(u, 3, c, 1, 1);
         },
         {{W, "unreachable-site", 4, 0}}},
        {"a site alone has nobody to reach it",
         [](MapBuilder& b) {
             // Cutting the count takes BRAVO off the map. The link count has to go to 0 with it,
             // or the link left over would name a site that is no longer there.
             b.model().siteCount = 1;
             b.model().linkCount = 0;
             b.slot(kAlpha, 2, "Q1B", "311002");
         },
         {}},
        {"map interface without links",
         [](MapBuilder& b) {
             // A map interface has to be reachable like any other site; the next case is the same
             // map with a link to BRAVO and gives nothing.
             const int m = b.site(SiteKind::MAP, "EAST");
             b.slot(m, 1, "Q8M", "320001");
         },
         {{W, "unreachable-site", 3, 0}}},
        {"linked map interface",
         [](MapBuilder& b) {
             const int m = b.site(SiteKind::MAP, "EAST");
             b.slot(m, 1, "Q8M", "320001");
             b.link(kBravo, 2, m, 1, 1);
         },
         {}},
        {"ghost linked only to a switch that is not built",
         [](MapBuilder& b) {
             // CHARLIE is site 3 and linked but not built, so the ghost, site 4, can be reached
             // and still has no built switch to cover it. That is why unreachable-site is not
             // expected along with the warning.
             addCharlie(b, "311201").flag = 1;
             const int g = b.site(SiteKind::GHOST, "TOWN");
             // The address is filled in because a link that ends at an empty slot would give
             // link-empty-slot as well.
             b[g].switches[6].address = "311250";
             b.link(g, 6, 3, 1, 1);  // to CHARLIE
         },
         {{W, "ghost-not-covered", 4, 6}}},
        {"ghost without links",
         [](MapBuilder& b) {
             // With no link at all both findings are due, and in this order: first the site, with
             // slot 0, then the ghost's own slot 6.
             const int g = b.site(SiteKind::GHOST, "TOWN");
             b[g].switches[6].address = "311250";
         },
         {{W, "unreachable-site", 3, 0}, {W, "ghost-not-covered", 3, 6}}},
        {"ghost at slot 3 of a single TNC is the TNC's coverage",
         [](MapBuilder& b) {
             const int t = b.site(SiteKind::TNC, "TNC3");
             b.slot(t, 1, "Q5T", "311301");
             // Slot 3 is marked as not built and repeats the address of slot 1, and neither may be
             // reported. A ghost linked to slot 3 counts as covered by the built slot 1, unlike
             // one linked to an ordinary switch that is not built.
             b.slot(t, 3, "Q5T", "311301").flag = 1;  // the copy of slot 1
             b.link(t, 1, kBravo, 2, 1);
             const int g = b.site(SiteKind::GHOST, "TOWN");
             b[g].switches[6].address = "311350";
             b.link(g, 6, t, 3, 1);
         },
         {}},
        {"a 32nd ghost is still covered, with the writer's warning",
         [](MapBuilder& b) {
             // The addresses run from 311910 to 311941, since 10 + n keeps the last part at two
             // digits for n from 0 to 31. The warning is expected once, at the switch the ghosts
             // are linked to, and no ghost may be called uncovered.
             for (int n = 0; n < 32; ++n) {
                 const int g = b.site(SiteKind::GHOST, "G" + std::to_string(n));
                 b[g].switches[6].address = "3119" + std::to_string(10 + n);
                 b.link(kAlpha, 1, g, 6, 1);
             }
         },
         {{W, "too-many-ghosts", kAlpha, 1}}},
        {"missing information texts: the check goes on past the first",
         [](MapBuilder& b) {
             b[kAlpha].switches[1].infoFile = "NOPE.TXT";
             b[kBravo].switches[2].infoFile = "GONE.TXT";
         },
         {{E, "info-file-missing", kAlpha, 1}, {E, "info-file-missing", kBravo, 2}}},
        {"an information text found ignoring case, as the build finds it",
         [](MapBuilder& b) { b[kAlpha].switches[1].infoFile = "default.txt"; }, {}},
        {"no information text in the map's folder",
         [](MapBuilder&) {},
         {{E, "info-file-missing", kAlpha, 1}, {E, "info-file-missing", kBravo, 2}},
         {}},
        {"no information text named: the writer falls back to default.txt",
         [](MapBuilder& b) { b[kAlpha].defaultInfoFile.clear(); },
         {{W, "no-info-file", kAlpha, 1}}},
        {"DNICs that are not four digits",
         [](MapBuilder& b) {
             // Three ways to fail: too short, empty, and "31O0" with a letter O. USER3 takes
             // number 3, so CHARLIE is site 4 here.
             b[kBravo].dnic = "310";
             // A user with an empty DNIC gets the general finding with slot 0. The next case shows
             // the difference for a built switch, whose empty DNIC gives no-dnic at the switch and
             // nothing more.
             const int u = b.site(SiteKind::USER, "USER3", "");
             b[u].switches[6].callsign = "Q9U";
             b.link(kAlpha, 1, u, 1, 1);
             addCharlie(b, "311201", "31O0");
         },
         {{W, "dnic-not-four-digits", kBravo, 0},
          {W, "dnic-not-four-digits", 3, 0},
          {W, "dnic-not-four-digits", 4, 0}}},
        {"a built switch's empty DNIC is the writer's warning only",
         [](MapBuilder& b) { b[kAlpha].dnic.clear(); },
         {{W, "no-dnic", kAlpha, 1}}},
        {"switches and users without callsign",
         [](MapBuilder& b) {
             b[kAlpha].switches[1].callsign.clear();
             // The writer also has a no-digicall code. With digiCall filled, the list stays at
             // no-callsign alone, and shows that a digiCall does not make up for a missing
             // callsign.
             b[kAlpha].switches[1].digiCall = "Q1D";
             // Not built, and still reported: the callsign is required of a switch whatever its
             // flag, unlike the address, which may repeat there.
             b.slot(kAlpha, 5, "", "311005").flag = 1;
             const int u = b.site(SiteKind::USER, "USER3");
             b.link(kAlpha, 1, u, 1, 1);
         },
         {{E, "no-callsign", kAlpha, 1}, {E, "no-callsign", kAlpha, 5}, {E, "no-callsign", 3, 6}}},
        {"defaults and name missing: the writer's warnings in its order",
         [](MapBuilder& b) {
             // The four fields belong to the site, yet the findings carry slot 1, the built switch
             // whose file would lack them.
             Site& a = b[kAlpha];
             a.defaultL3W.clear();
             a.defaultTimeout.clear();
             a.defaultMaxVC.clear();
             a.name.clear();
         },
         {{W, "default-l3w", kAlpha, 1},
          {W, "default-timeout", kAlpha, 1},
          {W, "default-maxvc", kAlpha, 1},
          {W, "no-site-name", kAlpha, 1}}},
        {"ghost of another DNIC",
         [](MapBuilder& b) {
             // The warning goes to ALPHA slot 1, the switch that covers the ghost, and not to the
             // ghost.
             const int g = b.site(SiteKind::GHOST, "TOWN", "3101");
             b[g].switches[6].address = "310150";
             b.link(kAlpha, 1, g, 6, 1);
         },
         {{W, "ghost-dnic-mismatch", kAlpha, 1}}},
        {"calls for a third site bounce between two switches over a zero-Q link",
         [](MapBuilder& b) {
             const int c = b.site(SiteKind::SITE, "CHARLIE");
             b.slot(c, 1, "Q3C", "311201");
             // Drops the clean network's own link so that ALPHA and BRAVO can be joined again with
             // Q 0. From ALPHA, CHARLIE then costs 1 directly and 0 + 1 = 1 by way of BRAVO, and
             // the same holds from BRAVO. Each can therefore choose the other, and both are
             // reported.
             b.model().linkCount = 0;
             b.link(kAlpha, 1, c, 1, 1);
             b.link(kBravo, 2, c, 1, 1);
             b.link(kAlpha, 1, kBravo, 2, 0);
         },
         {{E, "forwarding-loop", kAlpha, 1}, {E, "forwarding-loop", kBravo, 2}}},
        {"Q factors no Q box can type make a near tie",
         [](MapBuilder& b) { addDiamond(b, 0.50000006f); },
         {{W, "near-tie-q", 0, 0}}},
        {"a near tie that can be typed is no warning",
         [](MapBuilder& b) { addDiamond(b, 0.5001f); },
         {}},
        {"a Q no box can type far from any tie is no warning",
         [](MapBuilder& b) { addDiamond(b, 0.123456f); },
         {}},
        {"address that cannot be a file name",
         [](MapBuilder& b) {
             // As a file name this would lead out of the output folder. The check reports it and
             // still runs to its end.
             addCharlie(b, "../x");
         },
         {{E, "unusable-address", 3, 1}}},
    };
    return all;
}

// Each row gets a folder and a clean network of its own, is edited, checked once and compared in
// three ways: the list of findings, the totals by severity, and the files in the folder
// afterwards.
TEST(MapCheck, EachFindingOnItsOwnMap)
{
    for (const Case& c : cases()) {
        // The rows share the same assertions, so this name is what tells which one failed.
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        for (const std::string& f : c.files)
            testing::writeBytes(folder.path() / f, "Switch $c\r\n");
        // The edit must come before the check and after the whole clean network is made, since it
        // changes sites and links that already exist.
        MapBuilder b = cleanNetwork();
        c.edit(b);
        const CheckReport r = checkNetwork(b.model(), folder.str());
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(essentials(r.findings), c.want) << shown(r.findings);
        int errors = 0, notes = 0;
        for (const Expected& e : c.want) {
            // A comparison adds 0 or 1. For the row with the zero-Q link this gives 2 errors and 0
            // notes, which leaves 2 - 2 - 0 = 0 warnings.
            errors += e.severity == E;
            notes += e.severity == N;
        }
        EXPECT_EQ(r.errors(), errors);
        EXPECT_EQ(r.notes(), notes);
        EXPECT_EQ(r.warnings(), static_cast<int>(c.want.size()) - errors - notes);

        // The trial build leaves nothing behind in the map's folder.
        std::set<std::string> left;
        // Compared as sets, because a directory is listed in no fixed order. For the row without
        // texts the set must be empty.
        for (const auto& e : fs::directory_iterator(folder.path()))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>(c.files.begin(), c.files.end()));
    }
}

// Puts two faults on one map, so that it also shows the order: BRAVO's missing text comes before
// CHARLIE's duplicate address.
TEST(MapCheck, FindingsNameTheirSiteSlotAndAddress)
{
    ScratchDir folder;
    // ALPHA and CHARLIE still need this text. Without it they would add findings of their own and
    // the two looked at below would not be alone.
    testing::writeBytes(folder.path() / "DEFAULT.TXT", "x\r\n");
    MapBuilder b = cleanNetwork();
    addCharlie(b, "311001");
    b[kBravo].switches[2].infoFile = "BRAVO.TXT";
    const CheckReport r = checkNetwork(b.model(), folder.str());
    // An ASSERT, since the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(r.findings.size(), 2u) << shown(r.findings);

    const CheckFinding& missing = r.findings[0];
    EXPECT_EQ(missing.siteName, "BRAVO");
    EXPECT_EQ(missing.address, "311102");
    EXPECT_NE(missing.message.find("'BRAVO.TXT'"), std::string::npos) << missing.message;

    const CheckFinding& dup = r.findings[1];
    EXPECT_EQ(dup.siteName, "CHARLIE");
    EXPECT_EQ(dup.address, "311001");
    // It names the switch whose file it replaces.
    EXPECT_NE(dup.message.find("ALPHA slot 1"), std::string::npos) << dup.message;
    EXPECT_NE(dup.message.find("311001.CNF"), std::string::npos) << dup.message;
}

// Every message a real build gives is among the findings, with its severity, address and text,
// so a new warning of the writer can never be missed by the check.
TEST(MapCheck, WriterMessagesAreTheBuildsOwn)
{
    // Only findings with these codes are compared with the build. Others, such as forwarding-loop,
    // come from the check itself and have no message in a build. A writer's message that reaches
    // the findings under no code of this list makes the comparison fail.
    const std::set<std::string> writerCodes = {
        "default-l3w", "default-timeout", "default-maxvc", "no-dnic",
        "no-site-name", "no-callsign", "no-digicall", "ghost-dnic-mismatch",
        "too-many-ghosts", "no-info-file", "unusable-address", "build-warning",
        "build-error"};
    for (const char* name : {"worked-example", "mixed-network", "unsafe-address"}) {
        SCOPED_TRACE(name);
        const fs::path dir = fs::path(KESTREL_TEST_DATA) / "golden" / name;
        auto model = std::make_unique<NetworkModel>();
        ASSERT_TRUE(readMapFile((dir / "network.map").string(), *model).ok);

        // The real build writes here, so the stored maps and their folders stay as they are; only
        // its input comes from `dir`.
        ScratchDir out;
        BuildSettings settings;
        settings.inputFolder = dir.string();
        settings.outputFolder = out.str();
        RecordingHost host;
        // The messages are comparable only if the build ran to its end. An ASSERT leaves the whole
        // test, so the maps after a failing one are not tried.
        ASSERT_EQ(buildConfigurations(*model, settings, host).outcome, BuildOutcome::Complete);

        const CheckReport r = checkNetwork(*model, dir.string());
        // Puts each finding back into the form in which the host got it: severity, address, then
        // text. A finding that is not an error is written as a warning.
        std::vector<std::string> fromCheck;
        for (const CheckFinding& f : r.findings)
            if (writerCodes.count(f.code))
                fromCheck.push_back(std::string(f.severity == E ? "Error: " : "Warning: ") +
                                    f.address + " " + f.message);
        // A multiset, so that a message given twice must be found twice, while the order of the
        // findings may differ from that of the build.
        std::multiset<std::string> want(host.messages.begin(), host.messages.end());
        EXPECT_EQ(std::multiset<std::string>(fromCheck.begin(), fromCheck.end()), want)
            << shown(r.findings);
        // Two empty sets would match as well, so each map has to give at least one message for the
        // comparison to mean anything.
        EXPECT_FALSE(want.empty());
    }
}

TEST(MapCheck, ExampleMapHasNoErrors)
{
    // Goes up two folders and then into examples: from /x/tests/data to /x/examples. The macro
    // must not end in a slash, because parent_path() would then remove only the slash.
    const fs::path examples = fs::path(KESTREL_TEST_DATA).parent_path().parent_path() / "examples";
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult read = readMapFile((examples / "example.map").string(), *model);
    ASSERT_TRUE(read.ok) << read.message;
    const CheckReport r = checkNetwork(*model, examples.string());
    // Only errors are ruled out; the example may have warnings and notes.
    EXPECT_EQ(r.errors(), 0) << shown(r.findings);
}

TEST(MapCheck, StopsWhenTheHostAsks)
{
    // Says yes the first time it is asked, so the check has to end early and must say so in
    // `stopped`. What it has found by then is left open.
    struct StopNow : RouteHost {
        bool stopRequested() override { return true; }
    } host;
    ScratchDir folder;
    MapBuilder b = cleanNetwork();
    const CheckReport r = checkNetwork(b.model(), folder.str(), &host);
    EXPECT_TRUE(r.stopped);
}

// The check and the call model tell their host each switch done, one at a time, from 0 to the
// switches the build visits, on any number of jobs; the findings do not depend on the jobs.
TEST(MapCheck, SwitchesDoneAreToldOneAtATimeUpToAllOfThem)
{
    // Keeps each call as it came, so that a number left out, repeated or out of order shows in the
    // comparison.
    struct CountingHost : RouteHost {
        std::vector<std::pair<int, int>> told;
        std::atomic<int> inside{0};
        bool overlapped = false;
        void switchesDone(int done, int total) override
        {
            // fetch_add gives the value from before the addition: 0 when no other call is running,
            // 1 when one has entered and not yet left. The flag stays set once an overlap is seen.
            overlapped = overlapped || inside.fetch_add(1) != 0;
            told.emplace_back(done, total);
            inside.fetch_sub(1);
        }
    };
    MapBuilder b;
    // A chain of nine sites, each linked to the one before. The links use k as the site number,
    // which holds because the sites are made in this order on an empty map.
    for (int k = 1; k <= 9; ++k) {
        const int s = b.site(SiteKind::SITE, "S" + std::to_string(k));
        b.slot(s, 1, "S" + std::to_string(k), "3100" + std::to_string(k));
        if (k > 1)
            b.link(k - 1, 1, k, 1, 1);
    }
    const auto model = std::make_shared<const NetworkModel>(b.model());
    const int visited = static_cast<int>(buildVisitingOrder(*model).size());
    ASSERT_EQ(visited, 9);
    // Ten pairs for nine switches, from (0, 9) to (9, 9): the host is also told once before the
    // first switch is done.
    std::vector<std::pair<int, int>> all;
    for (int k = 0; k <= visited; ++k)
        all.emplace_back(k, visited);
    std::vector<CheckFinding> findingsOnOne;
    // The run on one job has to come first, as its findings are what the run on four is held
    // against.
    for (int jobs : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        CountingHost checkHost;
        const CheckReport report = checkNetwork(*model, "", &checkHost, false, jobs);
        EXPECT_EQ(checkHost.told, all);
        EXPECT_FALSE(checkHost.overlapped);
        if (jobs == 1)
            findingsOnOne = report.findings;
        else
            EXPECT_EQ(report.findings.size(), findingsOnOne.size());
        // A new host, since the first one's list is already full. The call model must have told
        // everything by the time its constructor returns.
        CountingHost callHost;
        const CallModel calls(model, {.jobs = jobs, .host = &callHost});
        EXPECT_EQ(callHost.told, all);
        EXPECT_FALSE(callHost.overlapped);
    }
}

}  // namespace
}  // namespace kestrel
