// The configuration file, line by line: the worked example byte for byte, then one table of
// small maps for the rules that decide single lines, then failures.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include <sys/resource.h>
#include <sys/stat.h>

#include "compile/cnfwriter.h"
#include "cnf_testmaps.h"

namespace kestrel {
namespace {

using testing::crlfLines;
using testing::hasLineGroupsInOrder;
using testing::MapBuilder;
using testing::onlyCrLfLineEnds;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

// What one run leaves behind. An empty bytes means either that no regular file lies at the
// switch's file name or that the file there is empty, so tests look at result.outcome as well.
struct Written {
    CnfResult result;
    std::vector<std::string> messages;
    std::string bytes;
};

// Writes one switch's file with the same folder for input and output, so information texts and the
// finished file lie side by side. Tests that count folder entries must therefore count the text
// too. site and slot index the model directly and must exist in it.
Written writeOne(const NetworkModel& m, int site, int slot, const ScratchDir& dir,
                 BuildClock clock = testing::workedExampleClock())
{
    Written w;
    CnfContext ctx;
    ctx.inputFolder = dir.str();
    ctx.outputFolder = dir.str();
    ctx.clock = clock;
    ctx.engine = RouteEngine::Exhaustive;
    // The callback appends to w by reference, so w.messages keeps the order in which the writer
    // reported things. Fatal errors do not arrive here; they come back in result.message.
    ctx.message = [&](const std::string& line) { w.messages.push_back(line); };
    w.result = writeSwitchConfiguration(m, site, slot, ctx);
    // The name is worked out from the address instead of being taken from result.fileName, so that
    // the bytes are also collected after a failed run: a partial file, or the previous one that
    // was kept.
    const std::string path = dir.file(cnfFileName(m.sites[site].switches[slot].address));
    // The check follows symbolic links, so a link to a regular file is read through. It also keeps
    // readBytes away from a planted folder or fifo; opening a fifo that has no writer would block
    // the test.
    if (std::filesystem::is_regular_file(path))
        w.bytes = readBytes(path);
    return w;
}

TEST(CnfWriter, WorkedExampleIsWrittenByteForByteWithItsOneMessage)
{
    // Both engines write into this one folder, so the second round replaces the file of the first
    // and has to arrive at the same bytes.
    ScratchDir dir;
    writeBytes(dir.path() / "ALPHA.TXT", testing::kWorkedExampleInfo);
    auto m = testing::workedExampleModel();
    for (RouteEngine engine : {RouteEngine::Exhaustive, RouteEngine::Fast}) {
        // Declared inside the loop so that each engine is held to exactly one message. A list
        // shared by both rounds would hold two at the second comparison.
        std::vector<std::string> messages;
        CnfContext ctx;
        ctx.inputFolder = dir.str();
        ctx.outputFolder = dir.str();
        ctx.clock = testing::workedExampleClock();
        ctx.engine = engine;
        ctx.message = [&](const std::string& line) { messages.push_back(line); };
        const CnfResult r = writeSwitchConfiguration(*m, 1, 1, ctx);
        // This has to be an ASSERT: the lines below read the file at r.fileName, which is of use
        // only when the write was completed.
        ASSERT_EQ(r.outcome, CnfOutcome::Complete) << r.message;
        EXPECT_EQ(r.fileName, dir.file("311001.CNF"));
        const std::string got = readBytes(r.fileName);
        const std::string want = testing::workedExampleCnf();
        // The comparison is on raw bytes, line ends included. The split into lines serves just the
        // diff text shown on failure.
        EXPECT_EQ(got, want) << testing::lineDiff(crlfLines(want), crlfLines(got));
        EXPECT_EQ(messages, std::vector<std::string>{
                                "Warning: 311001 digicall undefined, using switchcall as digicall"});
    }
}

// ---------------------------------------------------------------------------------------------
// One table: each row is a small map, the switch whose file is written, the information texts
// in its folder, groups of lines that must appear in this order, lines that must not appear,
// and the exact messages.

struct EdgeCase {
    // Also becomes the last part of the test's name, with everything but letters and digits turned
    // into '_'. Two rows must still differ after that, because gtest does not accept duplicate
    // names.
    const char* name;
    // Called once by each of the two parameterized tests, each time on a fresh MapBuilder, so it
    // must not depend on anything a former call left behind.
    std::function<void(MapBuilder&)> build;  // the configured switch is site 1, slot 1
    // File name to contents. The contents are written byte for byte, so a row decides the line
    // ends of its text itself.
    std::map<std::string, std::string> infoFiles;
    std::vector<std::vector<std::string>> groups;
    // Compared with the start of each line, not the whole line: "*<" rules out every include line,
    // whatever name follows. An empty string here would match every line and fail the row.
    std::vector<std::string> absent;
    // The complete list in the order reported, so {} demands that the writer stays silent.
    std::vector<std::string> messages;
};

// A switch site X (DNIC 3100) with its configured switch X1 at address 100001; its default
// information text is INFO.TXT.
int configured(MapBuilder& b, const std::string& dnic = "3100")
{
    // Must be the first site a row adds, because the tests write site 1, slot 1. The rows that
    // call b[1] after configured() rely on the same thing.
    const int x = b.site(SiteKind::SITE, "X", dnic);
    b[x].defaultInfoFile = "INFO.TXT";
    // The address has to stay 100001 in the rows of the table: the common checks look for "WRITE
    // 100001.TBL" near the end of each file.
    b.slot(x, 1, "XCALL", "100001");
    return x;
}

// Used by rows that are not about the information text. The file must still exist, since a missing
// text aborts the write.
const std::map<std::string, std::string> kInfo = {{"INFO.TXT", "Hi\r\n"}};

// Each row fills EdgeCase by position: name, build, infoFiles, groups, absent, messages. Two {} at
// the end of a row therefore mean "no forbidden lines" and "no messages"; a field inserted in the
// struct would shift all of them.
std::vector<EdgeCase> edgeCases()
{
    std::vector<EdgeCase> c;

    c.push_back({"site defaults are taken without a message",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // 4, 600 and 10 differ from the built-in 2, 900 and 20, so a writer that
                     // skipped the site defaults would show up in the lines and not just in a
                     // missing warning.
                     b[x].defaultL3W = "4";
                     b[x].defaultTimeout = "600";
                     b[x].defaultMaxVC = "10";
                 },
                 kInfo,
                 {{"Default L3W 4", "Default TimeOut 600", "Default MaxVC 10", "Default Port 0"}},
                 {},
                 {}});

    c.push_back({"slot values win over the site defaults",
                 [](MapBuilder& b) {
                     configured(b);
                     // The site keeps the defaults the builder gave it, so both levels have a
                     // value here and the slot's 7, 120 and 3 must be the ones written.
                     SwitchSlot& s = b[1].switches[1];
                     s.l3w = "7";
                     s.timeout = "120";
                     s.maxVC = "3";
                 },
                 kInfo,
                 {{"Default L3W 7", "Default TimeOut 120", "Default MaxVC 3"}},
                 {},
                 {}});

    c.push_back({"empty on slot and site gives the built-in values and three warnings",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // The builder fills in these site defaults, as the rows that leave them alone
                     // expect no warning. They have to be cleared to reach the built-in values,
                     // and the warnings then come in the order L3W, Timeout, MaxVC.
                     b[x].defaultL3W.clear();
                     b[x].defaultTimeout.clear();
                     b[x].defaultMaxVC.clear();
                 },
                 kInfo,
                 {{"Default L3W 2", "Default TimeOut 900", "Default MaxVC 20"}},
                 {},
                 {"Warning: 100001 L3W not defined, using default value of 2",
                  "Warning: 100001 Timeout not defined, using default value of 900",
                  "Warning: 100001 MaxVC not defined, using default value of 20"}});

    c.push_back({"password file and location",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // With a password file the "Password" line stands where the "* No password
                     // for this switch" comment would otherwise be; the two exclude each other.
                     // The location goes at the end of the heading comment, after address and
                     // callsign.
                     b[x].passwordFile = "PASS.TXT";
                     b[x].location = "ON THE HILL";
                 },
                 kInfo,
                 {{"* Config file for 100001 XCALL ON THE HILL"}, {"", "Password PASS.TXT", ""}},
                 {"* No password for this switch"},
                 {}});

    // Without a DNIC the file claims 3100, which then counts as introduced: a neighbour in
    // DNIC 3100 opens its section with the short form.
    c.push_back({"missing DNIC falls back to 3100 and introduces it",
                 [](MapBuilder& b) {
                     // The first section line for a DNIC repeats its text ("DNIC 3101 3101"),
                     // later ones give it once ("DNIC 3101"). For an empty text that makes "DNIC
                     // " with two blanks, then "DNIC " with one. The forbidden "DNIC 3100 3100"
                     // shows that the fallback already counted as the first mention.
                     const int x = configured(b, "");
                     const int n = b.site(SiteKind::SITE, "N", "3100");
                     b.slot(n, 1, "NCALL", "200001");
                     // The arguments are site and slot of one end, site and slot of the other,
                     // then the Q of the link. A further text, where given, is the digipeater on
                     // the way. Which end comes first makes no difference to the file.
                     b.link(x, 1, n, 1, 1);
                 },
                 kInfo,
                 {{"This DNIC 3100 United States", ""},
                  {"DNIC 3100", "", "node N1"},
                  // Back to the own DNIC, whose text is empty: not introduced yet.
                  {"end", "", "DNIC  ", "", "DNIC 3100", "", "route to nodes N1"}},
                 {"DNIC 3100 3100"},
                 {"Warning: 100001 DNIC not defined"}});

    c.push_back({"missing name, callsign and digi call",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // A missing callsign is reported as "Error:", yet the file is still
                     // completed. The digi call falls back to the switch callsign, which is empty
                     // too, so the line is "Digi " with nothing after it.
                     b[x].name.clear();
                     b[x].switches[1].callsign.clear();
                     b[x].switches[1].digiCall.clear();
                 },
                 kInfo,
                 {{"This DNIC 3100", "", "Digi ", "Address 100001", "Userport 0"}},
                 {},
                 {"Warning: 100001 site name undefined", "Error: 100001 callsign undefined",
                  "Warning: 100001 digicall undefined, using switchcall as digicall"}});

    c.push_back({"empty information lines become $ and every placeholder is filled",
                 [](MapBuilder& b) {
                     // INFO.TXT, the site's default, is not put in the folder for this row. The
                     // write can succeed only because the slot's MINE.TXT wins over it.
                     const int x = configured(b);
                     b[x].location = "HILL";
                     SwitchSlot& s = b[x].switches[1];
                     // Traced through the first line of the text: $c XCALL, $a 100001, $d XDIGI,
                     // $f 145.650, $i 3100, $n X, $l HILL, then time and day. The second LF ends
                     // an empty line, written as "$". $C and $N stay because the letters are
                     // compared with case, and the lone CR splits the rest into two lines.
                     s.digiCall = "XDIGI";
                     s.frequency = "145.650";
                     s.infoFile = "MINE.TXT";
                 },
                 {{"MINE.TXT",
                   "$c $a $d $f $i $n $l $t $u\n\n$C $N stay\rlast line without end"}},
                 {{"Text", "XCALL 100001 XDIGI 145.650 3100 X HILL 21:05:09 14Jul1995", "$",
                   "$C $N stay", "last line without end", "$EOF", "End", ""}},
                 {},
                 {}});

    c.push_back({"the fallback default.txt keeps $t and $u",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // With no name on slot or site the writer warns and takes default.txt. Just
                     // $t and $u are left standing in it; $n is still replaced by the site name X.
                     b[x].defaultInfoFile.clear();
                 },
                 {{"default.txt", "At $t on $u, $n\r\n"}},
                 {{"Text", "At $t on $u, X", "$EOF"}},
                 {},
                 {"Warning: 100001 no info text file specified, using default text"}});

    // The rule goes by the chosen name as exact text, whoever chose it.
    c.push_back({"a slot naming default.txt exactly keeps $t and $u too",
                 [](MapBuilder& b) {
                     configured(b);
                     // The name was given, so unlike the fallback row there is no warning, but the
                     // treatment of $t and $u is the same.
                     b[1].switches[1].infoFile = "default.txt";
                 },
                 {{"default.txt", "At $t on $u\r\n"}},
                 {{"Text", "At $t on $u", "$EOF"}},
                 {},
                 {}});

    c.push_back({"a file named DEFAULT.TXT by the site gets all placeholders replaced",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // Differs from default.txt in case alone. The name is compared exactly, so
                     // this counts as an ordinary text and the time and day are filled in.
                     b[x].defaultInfoFile = "DEFAULT.TXT";
                 },
                 {{"DEFAULT.TXT", "At $t on $u, $n\r\n"}},
                 {{"Text", "At 21:05:09 on 14Jul1995, X", "$EOF"}},
                 {},
                 {}});

    c.push_back({"DNIC headers: introduced once, own DNIC section after the neighbours",
                 [](MapBuilder& b) {
                     // D1 and E1 share one section "DNIC 3101 3101". N1 needs a new section line,
                     // in the short form because "This DNIC 3100" already introduced that DNIC. F1
                     // goes back to 3101, by now introduced as well, and so also gets the short
                     // form. The route passes follow: the own DNIC first, then 3101.
                     const int x = configured(b);
                     const int d1 = b.site(SiteKind::SITE, "D", "3101");
                     b.slot(d1, 1, "DCALL", "310101");
                     const int e = b.site(SiteKind::SITE, "E", "3101");
                     b.slot(e, 1, "ECALL", "310102");
                     const int n = b.site(SiteKind::SITE, "N", "3100");
                     b.slot(n, 1, "NCALL", "200001");
                     const int f = b.site(SiteKind::SITE, "F", "3101");
                     b.slot(f, 1, "FCALL", "310103");
                     b.link(x, 1, d1, 1, 1);
                     // Given from the neighbour's end, to show that E is found as a neighbour of
                     // X1 whichever end of the link the switch is on.
                     b.link(e, 1, x, 1, 2);
                     b.link(x, 1, n, 1, 3);
                     b.link(x, 1, f, 1, 4);
                 },
                 kInfo,
                 {{"DNIC 3101 3101", "", "node D1", "address 310101", "path DCALL", "port 0", "end",
                   "", "node E1"},
                  {"DNIC 3100", "", "node N1"},
                  {"DNIC 3101", "", "node F1"},
                  {"end", "", "DNIC 3100", "", "route to nodes N1"},
                  {"DNIC 3101", "", "route to nodes D1", "calls for", "* d (Q =  1)", "310101 ",
                   "end", "", "route to nodes E1"},
                  {"DNIC 0", "", "WRITE 100001.TBL", "QUIT"}},
                 {},
                 {}});

    c.push_back({"users: digipeater path, access disallowed gives port 255",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     const int u = b.site(SiteKind::USER, "USER2");
                     // The links of the two users end at slots 3 and 5, but the path takes the
                     // callsign from slot 6, whatever slot the link uses.
                     b[u].switches[6].callsign = "UCALL";
                     const int v = b.site(SiteKind::USER, "USER3");
                     b[v].switches[6].callsign = "VCALL";
                     // A flag of 1 on slot 6 disallows access: the port becomes 255 and a "maxvc
                     // 255" line is added, which USER2 does not get.
                     b[v].switches[6].flag = 1;
                     // The digipeater of the link follows the callsign after a "v": "path UCALL v
                     // DIGI1". Users appear as neighbours but not as destinations, hence the
                     // forbidden "* user2" and "* user3" lines.
                     b.link(x, 1, u, 3, 1, "DIGI1");
                     b.link(v, 5, x, 1, 1);
                 },
                 kInfo,
                 {{"user USER2", "path UCALL v DIGI1", "port 0", "end", ""},
                  {"user USER3", "path VCALL", "port 255", "maxvc 255", "end", ""}},
                 {"* user2 (Q =  1)", "* user3 (Q =  1)"},
                 {}});

    // A single TNC: links at slots 1 and 3 are its own, slot 3 is port 1, ghosts at either
    // are coverage, no sibling sections.
    c.push_back({"single TNC",
                 [](MapBuilder& b) {
                     // Added first in place of configured(), so the TNC is site 1 and its slot 1
                     // is the switch being written.
                     const int t = b.site(SiteKind::TNC, "T");
                     b[t].defaultInfoFile = "INFO.TXT";
                     b.slot(t, 1, "TCALL", "100001");
                     // The second port of the same TNC, with the same callsign and address. It
                     // must not turn into a sibling, so "node T3" and "route to node T" are
                     // forbidden.
                     b.slot(t, 3, "TCALL", "100001");
                     const int n = b.site(SiteKind::SITE, "N");
                     b.slot(n, 1, "NCALL", "200001");
                     const int p = b.site(SiteKind::SITE, "P");
                     b.slot(p, 2, "PCALL", "200002");
                     const int g1 = b.site(SiteKind::GHOST, "G");
                     // Ghosts carry their address in slot 6. One hangs on each port, and both have
                     // to come out in the Coverage list of the one file and not as destinations.
                     b[g1].switches[6].address = "300001";
                     const int g3 = b.site(SiteKind::GHOST, "H");
                     b[g3].switches[6].address = "300003";
                     b.link(t, 1, n, 1, 1, "VIA");
                     // This link ends at slot 3, so P2 is written with "port 1", while N1 on slot
                     // 1 has "port 0". The 2 in "P2" is the slot of the neighbour, not the port.
                     b.link(p, 2, t, 3, 2);
                     b.link(t, 1, g1, 6, 1);
                     b.link(g3, 6, t, 3, 1);
                 },
                 kInfo,
                 {{"Userport 0", "Coverage", "300001", "300003", "End", "", "Text"},
                  {"End", "", "node N1", "address 200001", "path NCALL v VIA", "port 0", "end", "",
                   "node P2", "address 200002", "path PCALL", "port 1", "end", "",
                   "route to nodes N1", "calls for", "* n (Q =  1)", "200001 ", "end", "",
                   "route to nodes P2", "calls for", "* p (Q =  2)", "200002 ", "end", "",
                   "DNIC 0"}},
                 {"route to node T", "node T3", "* g (Q =  1)", "* h (Q =  1)"},
                 {}});

    c.push_back({"ghost with another DNIC, and a ghost at a sibling is not coverage",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     b.slot(x, 2, "XTWO", "100002");
                     // The switch's own coverage text comes first in the Coverage list, and the
                     // addresses of its ghosts follow.
                     b[x].switches[1].coverage = "1000*";
                     // The other DNIC causes a warning but does not keep the ghost out: 310150 is
                     // listed as coverage all the same, and G gets no route.
                     const int g = b.site(SiteKind::GHOST, "G", "3101");
                     b[g].switches[6].address = "310150";
                     const int h = b.site(SiteKind::GHOST, "H");
                     b[h].switches[6].address = "300002";
                     b.link(x, 1, g, 6, 1);
                     // H hangs on the sibling X2. For X1 it is an ordinary destination reached
                     // through X2, so it is listed in X2's block with its Q instead of under
                     // Coverage.
                     b.link(x, 2, h, 6, 1);
                 },
                 kInfo,
                 {{"Userport 0", "Coverage", "1000*", "310150", "End", "", "Text"},
                  {"route to node X2", "calls for", "100002", "* h (Q =  1)", "300002 ", "end"}},
                 {"* g (Q =  1)", "node G6"},
                 {"Warning: 100001 Ghost DNIC does not match site DNIC"}});

    // 32 ghosts at the switch: all are listed as coverage, the 32nd is not handed to the route
    // computation and so keeps its route.
    c.push_back({"the 32nd ghost is listed and keeps its route",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // Ghost g gets address 300000 + g, so the last is 300032. Its next hop is
                     // printed as "G326": site name "G32" followed by slot 6. Ghosts 1 to 31 must
                     // have no destination line.
                     for (int g = 1; g <= 32; ++g) {
                         const int s = b.site(SiteKind::GHOST, "G" + std::to_string(g));
                         b[s].switches[6].address = std::to_string(300000 + g);
                         b.link(x, 1, s, 6, 1);
                     }
                 },
                 kInfo,
                 {{"Userport 0", "Coverage", "300001", "300002"},
                  {"300031", "300032", "End", "", "Text"},
                  {"route to nodes G326", "calls for", "* g32 (Q =  1)", "300032 ", "end", "",
                   "DNIC 0"}},
                 {"* g31 (Q =  1)", "* g1 (Q =  1)"},
                 {"Warning: 100001 Too Many Ghosts at one site"}});

    // Destinations share a block when positions 1..S+1 agree in site and slot, cleared
    // positions included: D1 and D2 lost their backups (via X2 and X3) to the limit and stay
    // apart; N and D3 never had one and share.
    c.push_back({"cleared positions keep destinations apart",
                 [](MapBuilder& b) {
                     // D1, D2 and D3 are all reached through N with Q 1 + 1 = 2. For D1 and D2
                     // there is also a way through a sibling with Q 5, which is dropped. What was
                     // dropped differs, X2 for one and X3 for the other, so three blocks with the
                     // same heading "route to nodes N1" are expected.
                     const int x = configured(b);
                     b.slot(x, 2, "XTWO", "100002");
                     b.slot(x, 3, "XTHREE", "100003");
                     const int n = b.site(SiteKind::SITE, "N");
                     b.slot(n, 1, "NCALL", "200001");
                     const int d1 = b.site(SiteKind::MAP, "D1");
                     b.slot(d1, 1, "D1CALL", "300001");
                     const int d2 = b.site(SiteKind::MAP, "D2");
                     b.slot(d2, 1, "D2CALL", "300002");
                     const int d3 = b.site(SiteKind::MAP, "D3");
                     b.slot(d3, 1, "D3CALL", "300003");
                     b.link(x, 1, n, 1, 1);
                     b.link(n, 1, d1, 1, 1);
                     b.link(x, 2, d1, 1, 5);
                     b.link(n, 1, d2, 1, 1);
                     b.link(x, 3, d2, 1, 5);
                     b.link(n, 1, d3, 1, 1);
                     // Low enough to drop the Q 5 ways through X2 and X3. With those kept, D1 and
                     // D2 would show backups, and the row would no longer test cleared positions.
                     b.model().maxAlternateQ = 3;
                 },
                 kInfo,
                 {{"route to node X2", "calls for", "100002", "end", "", "route to node X3",
                   "calls for", "100003", "end", "",
                   "route to nodes N1", "calls for", "* n (Q =  1)", "200001 ", "* d3 (Q =  2)",
                   "300003 ", "end", "",
                   "route to nodes N1", "calls for", "* d1 (Q =  2)", "300001 ", "end", "",
                   "route to nodes N1", "calls for", "* d2 (Q =  2)", "300002 ", "end", "",
                   "DNIC 0"}},
                 {},
                 {}});

    // Only a primary via a sibling, same DNIC text: under the sibling's block. With a backup,
    // or with a DNIC of the same value but other text, in the passes.
    c.push_back({"sibling-only routes",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     b.slot(x, 2, "XTWO", "100002");
                     // A sibling's coverage text goes on a line of its own, after the sibling's
                     // address and before the destinations reached through it.
                     b[x].switches[2].coverage = "1002*";
                     const int e = b.site(SiteKind::SITE, "E");
                     b.slot(e, 1, "ECALL", "400001");
                     const int f = b.site(SiteKind::SITE, "F");
                     b.slot(f, 1, "FCALL", "400002");
                     // 03100 has the same value as 3100 but is another text. The different text
                     // keeps G out of X2's sibling block, while the equal value puts it in the
                     // same pass as F, without a new section line between them.
                     const int g = b.site(SiteKind::SITE, "G", "03100");
                     b.slot(g, 1, "GCALL", "400003");
                     b.link(x, 2, e, 1, 1);
                     b.link(x, 2, f, 1, 1);
                     // A second way to F, straight from X1. The hop to a sibling adds nothing to
                     // the Q, so X2 gives 1 and wins, and this link becomes the backup with 3.
                     // Having a backup moves F from the sibling's block to the passes.
                     b.link(x, 1, f, 1, 3);
                     b.link(x, 2, g, 1, 1);
                 },
                 kInfo,
                 {{"route to node X2", "calls for", "100002", "1002*", "* e (Q =  1)", "400001 ",
                   "end", "",
                   "route to nodes X2 F1", "calls for", "* f (Q =  1)  (backup Q =   3)",
                   "400002 ", "end", "",
                   "route to nodes X2", "calls for", "* g (Q =  1)", "400003 ", "end", "",
                   "DNIC 0"}},
                 {},
                 {}});

    // DNIC text empty or not numeric: value 0. Each such destination opens a pass of its own
    // with the section line writeDnicHeader gives its text.
    c.push_back({"empty and non-numeric DNIC passes",
                 [](MapBuilder& b) {
                     // In the neighbour list J1 follows H1 without a section line, because both
                     // DNICs have the value 0. In the routes the text counts as well: H's empty
                     // text was introduced by then and gets "DNIC ", while ABC was not and gets
                     // the long form "DNIC ABC ABC".
                     const int x = configured(b);
                     const int h = b.site(SiteKind::SITE, "H", "");
                     b.slot(h, 1, "HCALL", "500001");
                     const int j = b.site(SiteKind::SITE, "J", "ABC");
                     b.slot(j, 1, "JCALL", "500002");
                     b.link(h, 1, x, 1, 1);
                     b.link(j, 1, x, 1, 2);
                 },
                 kInfo,
                 {{"Text"},
                  {"DNIC  ", "", "node H1"},
                  {"end", "", "node J1"},
                  // The first pass (DNIC 3100) writes nothing; the second opens with H's empty
                  // text, now introduced; J's text opens its own section in the same pass.
                  {"end", "", "DNIC 3100", "", "DNIC ", "", "route to nodes H1", "calls for",
                   "* h (Q =  1)", "500001 ", "end", "", "DNIC ABC ABC", "", "route to nodes J1",
                   "calls for", "* j (Q =  2)", "500002 ", "end", "", "DNIC 0", "",
                   "WRITE 100001.TBL", "QUIT"}},
                 {},
                 {}});

    c.push_back({"map interface: coverage, include file and deferred block",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     const int m = b.site(SiteKind::MAP, "OTHER");
                     b.slot(m, 1, "MCALL", "600001");
                     // On a MAP site the ordinary fields have other uses. The location is written
                     // as coverage below the address, and the password file becomes the include
                     // line "*<OTHER.INC" in the same block.
                     b[m].location = "6000*";
                     b[m].passwordFile = "OTHER.INC";
                     // The default MaxVC of a MAP site holds a list of further DNICs, and its
                     // default information file is the include file for them. These belong to no
                     // pass, so they are written in a second block for the same next hop after
                     // "DNIC 0".
                     b[m].defaultMaxVC = "3102 3103";
                     b[m].defaultInfoFile = "DNICS.INC";
                     b.link(x, 1, m, 1, 1);
                 },
                 kInfo,
                 {{"node OTHER1", "address 600001", "path MCALL", "port 0", "end", ""},
                  {"route to nodes OTHER1", "calls for", "* other (Q =  1)", "600001 ", "6000*",
                   "*<OTHER.INC", "end", "", "DNIC 0", "", "route to nodes OTHER1", "calls for",
                   "3102 3103", "*<DNICS.INC", "end", "", "", "WRITE 100001.TBL", "QUIT"}},
                 {},
                 {}});

    c.push_back({"map interface with other DNICs only",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     const int m = b.site(SiteKind::MAP, "OTHER");
                     b.slot(m, 1, "MCALL", "600001");
                     // The DNIC list alone is enough to get the block after "DNIC 0". No include
                     // file is named for either block, so a line that starts with "*<" must not
                     // appear.
                     b[m].defaultMaxVC = "3102";
                     b.link(x, 1, m, 1, 1);
                 },
                 kInfo,
                 {{"* other (Q =  1)", "600001 ", "end", "", "DNIC 0", "", "route to nodes OTHER1",
                   "calls for", "3102", "end", "", "", "WRITE 100001.TBL"}},
                 {"*<"},
                 {}});

    // Four addresses to a line, and the count is not reset at four: slots 5..8 share a line.
    // A coverage text ends the line early and goes on a line of its own.
    c.push_back({"address lists",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     const int p = b.site(SiteKind::SITE, "EIGHT");
                     // Eight slots make two full lines, 700001 to 700004 and 700005 to 700008.
                     // Each address is followed by a blank, the last on a line too, which is why
                     // the expected texts end in one.
                     for (int s = 1; s <= 8; ++s)
                         b.slot(p, s, "P" + std::to_string(s), "70000" + std::to_string(s));
                     const int c2 = b.site(SiteKind::SITE, "COV");
                     b.slot(c2, 1, "C1", "800001");
                     // The coverage text of slot 2 breaks the line after two addresses: "800001
                     // 800002 ", then "8000*", and 800003 starts a new line.
                     b.slot(c2, 2, "C2", "800002").coverage = "8000*";
                     b.slot(c2, 3, "C3", "800003");
                     const int c4 = b.site(SiteKind::SITE, "FOUR");
                     for (int s = 1; s <= 4; ++s)
                         b.slot(c4, s, "F" + std::to_string(s), "90000" + std::to_string(s));
                     // Slot 4 both fills the line and has a coverage text. The line is ended just
                     // once, so no blank line stands between the addresses and "9000*".
                     b[c4].switches[4].coverage = "9000*";
                     // Here the coverage text belongs to the last slot used, and a blank line
                     // follows it before "end". In the COV block, where an address comes last,
                     // there is none.
                     b.slot(c4, 8, "F8", "900008").coverage = "9008*";
                     const int t = b.site(SiteKind::TNC, "TNC");
                     b.slot(t, 1, "T1", "950001");
                     // The second port of a TNC does not count as an address of its own; the
                     // expected list for the site holds 950001 alone.
                     b.slot(t, 3, "T1", "950003");
                     b.link(x, 1, p, 1, 1);
                     b.link(x, 1, c2, 1, 2);
                     b.link(x, 1, c4, 1, 3);
                     b.link(x, 1, t, 1, 4);
                 },
                 kInfo,
                 {{"* eight (Q =  1)", "700001 700002 700003 700004 ", "700005 700006 700007 700008 ",
                   "end"},
                  {"* cov (Q =  2)", "800001 800002 ", "8000*", "800003 ", "end"},
                  {"* four (Q =  3)", "900001 900002 900003 900004 ", "9000*", "900008 ", "9008*", "",
                   "end"},
                  {"* tnc (Q =  4)", "950001 ", "end"}},
                 {},
                 {}});

    // Q text: no leading zero, a blank for the sign, and exponent form where plain decimals
    // would be unreadable. (Routes of 10,000,000 and above are never recorded: an empty
    // position takes part in the comparison with that Q.)
    c.push_back({"Q text of tiny, fractional, large and negative values",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     const int a = b.site(SiteKind::SITE, "A");
                     b.slot(a, 1, "ACALL", "210001");
                     const int c2 = b.site(SiteKind::SITE, "B");
                     b.slot(c2, 1, "BCALL", "210002");
                     const int d = b.site(SiteKind::SITE, "C");
                     b.slot(d, 1, "CCALL", "210003");
                     const int e = b.site(SiteKind::SITE, "D");
                     b.slot(e, 1, "DCALL", "210004");
                     // 0.5 is written as " .5" after "(Q = ": a blank in the place of the sign and
                     // no zero before the point.
                     b.link(x, 1, a, 1, 0.5f);
                     b.link(x, 1, c2, 1, 0.000001f);
                     // The largest whole Q below the 10,000,000 limit, and one that a float holds
                     // exactly. It must come out in full digits, not in exponent form.
                     b.link(x, 1, d, 1, 9999999.0f);
                     b.link(x, 1, e, 1, 12.25f);
                     const int f = b.site(SiteKind::SITE, "E");
                     b.slot(f, 1, "ECALL", "210005");
                     // The minus sign takes the place of the blank, so "(Q = -.5)" is one
                     // character shorter than a fractional Q with two digits before the point
                     // would suggest: there is one blank after "=", not two.
                     b.link(x, 1, f, 1, -0.5f);
                 },
                 kInfo,
                 {{"* a (Q =  .5)"}, {"* b (Q =  1E-06)"}, {"* c (Q =  9999999)"},
                  {"* d (Q =  12.25)"}, {"* e (Q = -.5)"}},
                 {},
                 {}});

    // Names are bytes in Windows-1252: only A..Z are lowered, the switch name keeps its case.
    c.push_back({"comment lines lower-case A to Z only",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     // The byte C9 is a capital letter in Windows-1252 and must stay as it is in
                     // the comment line, where a locale-aware conversion could change it. The
                     // escape ends before the T because T is not a hex digit. In "TANG-Z91" the
                     // final 1 is the slot.
                     const int e = b.site(SiteKind::SITE, "\xC9TANG-Z9");
                     b.slot(e, 1, "ECALL", "200001");
                     b.link(x, 1, e, 1, 1);
                 },
                 kInfo,
                 {{"route to nodes \xC9TANG-Z91", "calls for", "* \xC9tang-z9 (Q =  1)"}},
                 {},
                 {}});

    // Several secondary routes: the block line and the backup list take every present one.
    c.push_back({"three secondary routes",
                 [](MapBuilder& b) {
                     const int x = configured(b);
                     b.slot(x, 2, "XTWO", "100002");
                     b.slot(x, 3, "XTHREE", "100003");
                     const int d = b.site(SiteKind::SITE, "DEST");
                     b.slot(d, 1, "DCALL", "200001");
                     // The direct link has the lowest Q and is the primary. X2 and X3 follow with
                     // 2 and 3, and the heading names the next hops in that same order: DEST1 X2
                     // X3.
                     b.link(x, 1, d, 1, 1);
                     b.link(x, 2, d, 1, 2);
                     b.link(x, 3, d, 1, 3);
                     // Room for three backups, but the map offers just two. The position left
                     // empty adds nothing to the heading or to the backup list.
                     b.model().maxSecondaryRoutes = 3;
                 },
                 kInfo,
                 {{"route to nodes DEST1 X2 X3", "calls for", "* dest (Q =  1)  (backup Q =   2  3)",
                   "200001 ", "end"}},
                 {},
                 {}});

    // The rows are independent of each other, so their order here decides no more than the order
    // in which the tests run.
    return c;
}

// Has no state of its own; it exists so that both tests below run over the same table.
class CnfEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CnfEdgeCases, WritesTheExpectedLines)
{
    const EdgeCase& ec = GetParam();
    ScratchDir dir;
    // The texts must be in the folder before the write, which looks them up there. writeOne uses
    // this folder for the output as well.
    for (const auto& [name, text] : ec.infoFiles)
        writeBytes(dir.path() / name, text);
    MapBuilder b;
    ec.build(b);
    const Written w = writeOne(b.model(), 1, 1, dir);
    // Stops the test here on failure, with the writer's own message, instead of letting a missing
    // or partial file cause a row of follow-up failures.
    ASSERT_EQ(w.result.outcome, CnfOutcome::Complete) << w.result.message;
    EXPECT_TRUE(onlyCrLfLineEnds(w.bytes));
    const std::vector<std::string> lines = crlfLines(w.bytes);
    EXPECT_TRUE(hasLineGroupsInOrder(lines, ec.groups));
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    for (const std::string& l : ec.absent)
        for (const std::string& have : lines)
            EXPECT_NE(have.rfind(l, 0), 0u) << "unexpected line '" << have << "'";
    // Compares the whole list, so an extra, missing or reordered message fails the row even when
    // the file itself is right.
    EXPECT_EQ(w.messages, ec.messages);
    // Every file starts and ends the same way.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "*  NODEWARD automatically generated configuration file");
    // Follows from the fixed clock writeOne passes by default. With the real time this line would
    // differ on each run.
    EXPECT_EQ(lines[1], "*  Generated 07-14-1995 21:05:09");
    EXPECT_EQ(lines.back(), "QUIT");
    EXPECT_EQ(lines[lines.size() - 2], "WRITE 100001.TBL");
}

// A file formatted only (as the check does) gives the outcome and the messages of the real
// write, and puts nothing in the output folder.
TEST_P(CnfEdgeCases, FormattedOnlyAsWrittenAndNothingCreated)
{
    const EdgeCase& ec = GetParam();
    // Two folders, unlike in writeOne: with the texts kept apart, the output folder has to be
    // completely empty at the end.
    ScratchDir in;
    ScratchDir out;
    for (const auto& [name, text] : ec.infoFiles)
        writeBytes(in.path() / name, text);
    MapBuilder b;
    ec.build(b);
    CnfContext ctx;
    ctx.inputFolder = in.str();
    ctx.outputFolder = out.str();
    ctx.engine = RouteEngine::Exhaustive;
    ctx.formatOnly = true;
    // Asks for a deferred commit on top of formatting only. There is no written file to put in
    // place later, so r.pending must still be null.
    ctx.deferCommit = true;
    std::vector<std::string> messages;
    ctx.message = [&](const std::string& line) { messages.push_back(line); };
    const CnfResult r = writeSwitchConfiguration(b.model(), 1, 1, ctx);
    EXPECT_EQ(r.outcome, CnfOutcome::Complete) << r.message;
    EXPECT_EQ(r.pending, nullptr);
    // The same expected list as for the real write: formatting only must not lose a warning or add
    // one.
    EXPECT_EQ(messages, ec.messages);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// Runs each row through both tests above. gtest allows only letters, digits and '_' in the
// generated names, so "single TNC" becomes "single_TNC".
INSTANTIATE_TEST_SUITE_P(Table, CnfEdgeCases, ::testing::ValuesIn(edgeCases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             std::string n;
                             // The cast matters: std::isalnum is undefined for negative values,
                             // which a plain char can hold for bytes above 127.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// ---------------------------------------------------------------------------------------------
// Information text names and failures.

TEST(CnfWriter, InformationTextNameMatchesIgnoringCaseWhenNoExactFileExists)
{
    ScratchDir dir;
    MapBuilder b;
    const int x = configured(b);
    // Neither file written below has exactly this name, so the first write has to choose between
    // two that differ from it in case alone. This needs a file system that tells upper and lower
    // case apart.
    b[x].switches[1].infoFile = "HELLO.TXT";
    writeBytes(dir.path() / "hello.txt", "lower\r\n");
    writeBytes(dir.path() / "Hello.txt", "mixed\r\n");
    {
        const Written w = writeOne(b.model(), 1, 1, dir);
        ASSERT_EQ(w.result.outcome, CnfOutcome::Complete);
        // "Hello.txt" sorts before "hello.txt" in byte order.
        EXPECT_TRUE(hasLineGroupsInOrder(crlfLines(w.bytes), {{"Text", "mixed", "$EOF"}}));
    }
    // Now three names match ignoring case, and the exact one has to win. The second write replaces
    // the 100001.CNF of the first.
    writeBytes(dir.path() / "HELLO.TXT", "exact\r\n");
    {
        const Written w = writeOne(b.model(), 1, 1, dir);
        EXPECT_TRUE(hasLineGroupsInOrder(crlfLines(w.bytes), {{"Text", "exact", "$EOF"}}));
    }
}

TEST(CnfWriter, MissingInformationTextAbortsAndLeavesThePartialFile)
{
    ScratchDir dir;
    MapBuilder b;
    const int x = configured(b);
    // Neither this text nor the site's INFO.TXT is in the folder. The error must name the slot's
    // choice, and the writer does not fall back to the site's.
    b[x].switches[1].infoFile = "GONE.TXT";
    const Written w = writeOne(b.model(), 1, 1, dir);
    EXPECT_EQ(w.result.outcome, CnfOutcome::Aborted);
    EXPECT_EQ(w.result.failedFile, "GONE.TXT");
    EXPECT_EQ(w.result.message, "Fatal Error: 100001 File not found 'GONE.TXT'");
    // The fatal error is handed back in the result alone; the message callback does not see it.
    EXPECT_TRUE(w.messages.empty());
    const std::vector<std::string> lines = crlfLines(w.bytes);
    ASSERT_FALSE(lines.empty());
    // The file was complete up to the heading of the information text when the text turned out to
    // be missing. That part is left in the folder, with proper line ends.
    EXPECT_EQ(lines.back(), "Text");
    EXPECT_TRUE(onlyCrLfLineEnds(w.bytes));
}

// The failures that do not depend on the output folder come out of a file formatted only
// exactly as out of the real write.
TEST(CnfWriter, FormattedOnlyFailsAsTheRealWriteFails)
{
    // Each edit spoils one thing in a map that is otherwise complete, so the failure has one
    // cause.
    struct Row {
        const char* name;
        std::function<void(MapBuilder&)> edit;
    };
    const Row rows[] = {
        {"missing information text", [](MapBuilder& b) { b[1].switches[1].infoFile = "GONE.TXT"; }},
        {"control character in the location", [](MapBuilder& b) { b[1].location = "A\x01B"; }},
        {"control character of a neighbour",
         [](MapBuilder& b) {
             // The bad byte is in the name of a neighbour, not of the switch, so it comes up only
             // when the neighbour's own lines are formatted.
             const int y = b.site(SiteKind::SITE, "Y\x02");
             b.slot(y, 1, "YCALL", "200001");
             b.link(1, 1, y, 1, 1);
         }},
        {"unusable address", [](MapBuilder& b) { b[1].switches[1].address = "../1"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        MapBuilder b;
        configured(b);
        row.edit(b);
        // A folder of its own for the formatted-only run. The real write below uses dir for both
        // and may leave something there, which must not disturb the check for emptiness.
        ScratchDir out;
        CnfContext ctx;
        ctx.inputFolder = dir.str();
        ctx.outputFolder = out.str();
        ctx.formatOnly = true;
        std::vector<std::string> messages;
        ctx.message = [&](const std::string& line) { messages.push_back(line); };
        const CnfResult got = writeSwitchConfiguration(b.model(), 1, 1, ctx);
        // The expected values come from a real write of the same map instead of fixed texts, so
        // the test holds the two modes together even when a message is reworded.
        const Written want = writeOne(b.model(), 1, 1, dir);
        EXPECT_EQ(got.outcome, want.result.outcome);
        EXPECT_EQ(got.message, want.result.message);
        EXPECT_EQ(got.failedFile, want.result.failedFile);
        EXPECT_EQ(messages, want.messages);
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    }
}

TEST(CnfWriter, UnreadableCaseMatchNamesTheChosenFile)
{
    ScratchDir dir;
    MapBuilder b;
    const int x = configured(b);
    b[x].switches[1].infoFile = "INFO.TXT";
    // Two names that match ignoring case, both folders: neither can be read.
    std::filesystem::create_directory(dir.path() / "info.txt");
    // Folders are used because reading one as a file fails for any user; taking away read
    // permission would not stop root. "Info.txt" comes first in byte order, so it is the one
    // named, along with the number of matches and the name asked for.
    std::filesystem::create_directory(dir.path() / "Info.txt");
    const Written w = writeOne(b.model(), 1, 1, dir);
    EXPECT_EQ(w.result.outcome, CnfOutcome::Aborted);
    EXPECT_EQ(w.result.message,
              "Fatal Error: 100001 Could not read file 'Info.txt' (it is a folder, not a file) "
              "(the first of 2 files named 'INFO.TXT' ignoring case)");
}

TEST(CnfWriter, UnsafeAddressesWriteNothingAndAreReported)
{
    struct Row {
        std::string address;
        std::string shown;
    };
    const Row rows[] = {{"..", ".."},
                        {".", "."},
                        {"../311001", "../311001"},
                        {"sub\\311001", "sub\\311001"},
                        {"/tmp/311001", "/tmp/311001"},
                        {std::string("31\r\n1001"), "31??1001"},
                        {std::string("3110\t01"), "3110?01"}};
    for (const Row& r : rows) {
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        MapBuilder b;
        configured(b);
        // Set after configured(), so everything else about the switch is in order and the address
        // alone causes the skip.
        b[1].switches[1].address = r.address;
        const Written w = writeOne(b.model(), 1, 1, dir);
        // Skipped, not Aborted: a bad address concerns this one switch, and the message goes
        // through the callback as an "Error:".
        EXPECT_EQ(w.result.outcome, CnfOutcome::Skipped) << r.shown;
        EXPECT_EQ(w.messages,
                  std::vector<std::string>{"Error: " + r.shown +
                                           " address can not be used as a file name, switch skipped"});
        // Only the information text is in the folder; nothing was written anywhere near it.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1) << r.shown;
    }
    EXPECT_TRUE(addressUsableAsFileName("311001"));
    // A dot within the address is allowed; it is just "." and ".." as the whole address that the
    // rows above rule out.
    EXPECT_TRUE(addressUsableAsFileName("3110.01"));
    EXPECT_TRUE(addressUsableAsFileName("\xe9t\xe9"));  // Windows-1252 letters are fine
    EXPECT_FALSE(addressUsableAsFileName(""));
    // The limit is 255 bytes for the whole file name: 251 plus the 4 of ".CNF" just fits, 252
    // makes 256.
    EXPECT_TRUE(addressUsableAsFileName(std::string(251, '1')));
    EXPECT_FALSE(addressUsableAsFileName(std::string(252, '1')));  // with ".CNF", over 255
}

// What lies at the file's name decides: a regular file (or a link to one in the folder) is
// replaced whole, anything else is no file of ours and only this switch is skipped.
TEST(CnfWriter, TargetsThatAreNoFileOfOursSkipTheSwitch)
{
    namespace fs = std::filesystem;
    struct Row {
        const char* name;
        // Puts something at the target name before the write. outside is an existing file in
        // another folder that a link can point to.
        std::function<void(const fs::path& target, const fs::path& outside)> plant;
        std::string error;  // empty: the file is written (through the link)
    };
    const std::vector<Row> rows = {
        {"folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); },
         "is a folder"},
        {"fifo", [](const fs::path& t, const fs::path&) { ::mkfifo(t.c_str(), 0644); },
         "is not a regular file (a device, a pipe or a socket)"},
        {"link to a device",
         [](const fs::path& t, const fs::path&) { fs::create_symlink("/dev/null", t); },
         "is a symbolic link that leads outside the output folder"},
        {"link to a file outside",
         [](const fs::path& t, const fs::path& o) { fs::create_symlink(o, t); },
         "is a symbolic link that leads outside the output folder"},
        {"link to a dangling name outside",
         [](const fs::path& t, const fs::path& o) { fs::create_symlink(o / ".." / "new", t); },
         "is a symbolic link that leads outside the output folder"},
        {"link to a file inside",
         [](const fs::path& t, const fs::path&) {
             writeBytes(t.parent_path() / "real.cnf", "old");
             // The link text is relative, so it is resolved from the folder the link lies in and
             // leads to the real.cnf written just before.
             fs::create_symlink("real.cnf", t);
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir outsideDir;
        const fs::path outside = outsideDir.path() / "precious";
        writeBytes(outside, "keep");
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        // Must be the very name the writer derives from address 100001, or the planted object
        // would not be in its way.
        const fs::path target = dir.path() / "100001.CNF";
        row.plant(target, outside);
        MapBuilder b;
        configured(b);
        const Written w = writeOne(b.model(), 1, 1, dir);
        // Checked for every row, also those without a link: whatever lies at the target, the file
        // in the other folder must keep its contents.
        EXPECT_EQ(readBytes(outside), "keep");
        if (row.error.empty()) {
            EXPECT_EQ(w.result.outcome, CnfOutcome::Complete);
            // The new contents have to land in real.cnf while the link stays a link. Replacing the
            // link itself by a file would pass the outcome check but fail here.
            EXPECT_TRUE(fs::is_symlink(target));
            EXPECT_EQ(readBytes(dir.path() / "real.cnf").substr(0, 3), "*  ");
        } else {
            EXPECT_EQ(w.result.outcome, CnfOutcome::Skipped);
            EXPECT_EQ(w.messages.back(), "Error: 100001 the file '" + target.string() + "' " +
                                             row.error + ", switch skipped");
        }
        // Holds for skipped and completed writes alike: the temporary file, known by ".saving-" in
        // its name, must be gone in both cases.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos)
                << "a temporary file was left: " << e.path();
    }
}

TEST(CnfWriter, FileThatCannotBeCreatedAbortsAndOneThatFailsKeepsThePreviousFile)
{
    namespace fs = std::filesystem;
    MapBuilder b;
    configured(b);
    {
        SCOPED_TRACE("the output folder is gone");
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        CnfContext ctx;
        ctx.inputFolder = dir.str();
        // This folder is not created, so the failure comes when the file is to be opened. The
        // result names the full path, and the message adds the system's reason.
        ctx.outputFolder = dir.file("gone");
        const CnfResult r = writeSwitchConfiguration(b.model(), 1, 1, ctx);
        EXPECT_EQ(r.outcome, CnfOutcome::Aborted);
        EXPECT_EQ(r.failedFile, dir.file("gone/100001.CNF"));
        EXPECT_EQ(r.message, "Fatal Error: 100001 Could not create file '" +
                                      dir.file("gone/100001.CNF") +
                                      "' (No such file or directory)");
    }
    {
        SCOPED_TRACE("a write past the file size limit fails as a full disk does");
        ScratchDir dir;
        // One line of 200000 characters makes the file larger than the 100000 byte limit set
        // below. It is written before the limit is lowered, since the limit would stop this write
        // too.
        writeBytes(dir.path() / "INFO.TXT", std::string(200000, 'x') + "\r\n");
        writeBytes(dir.path() / "100001.CNF", "previous");
        // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, it lets
        // the write fail with "File too large", which the writer can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit lim = old;
        // Lowers the soft limit alone. The hard limit stays as it was, so the test may raise the
        // soft one again without special rights.
        lim.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        const Written w = writeOne(b.model(), 1, 1, dir);
        // Restored before the first check, because the limit holds for the whole process and would
        // also affect files written by later tests or by gtest itself.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(w.result.outcome, CnfOutcome::Aborted);
        EXPECT_EQ(w.result.message, "Fatal Error: 100001 Could not write file '" +
                                             dir.file("100001.CNF") + "' (File too large)");
        // The old file is replaced only by a complete new one, so a write that fails halfway
        // leaves its contents as they were.
        EXPECT_EQ(w.bytes, "previous");
        // Two entries: the information text and the previous 100001.CNF. A third would be a
        // temporary file left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

TEST(CnfWriter, StopDuringTheRouteSearchEndsTheFileAsStopped)
{
    ScratchDir dir;
    writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
    MapBuilder b;
    configured(b);
    CnfContext ctx;
    ctx.inputFolder = ctx.outputFolder = dir.str();
    // Stands in for the route computation and reports at once that it was stopped. This puts the
    // stop at a fixed point, with the file already begun, without any timing in the test.
    ctx.routes = [](const std::vector<int>&) {
        RouteResult r;
        r.stopped = true;
        return r;
    };
    const CnfResult r = writeSwitchConfiguration(b.model(), 1, 1, ctx);
    // Stopped is kept apart from Aborted so that a caller can tell a wish to stop from a failure;
    // the text still has the "Fatal Error:" form and says that the file was not changed.
    EXPECT_EQ(r.outcome, CnfOutcome::Stopped);
    EXPECT_EQ(r.message, "Fatal Error: 100001 Build stopped while writing '" +
                                  dir.file("100001.CNF") + "', the file was not changed");
    // Nothing is put in place, and the temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(CnfWriter, ClockTextsAndTheDayWithoutLeadingZero)
{
    // Year, month, day, hour, minute, second, all in single digits from the month on. The date and
    // time texts pad them to two digits, while the day text writes 5 and not 05.
    const BuildClock c{2003, 1, 5, 7, 8, 9};
    EXPECT_EQ(clockDateText(c), "01-05-2003");
    EXPECT_EQ(clockTimeText(c), "07:08:09");
    EXPECT_EQ(clockDayText(c), "5Jan2003");
    // A day with two digits and the last month, so the month names are checked at both ends.
    EXPECT_EQ(clockDayText({1999, 12, 31, 23, 59, 59}), "31Dec1999");
}

TEST(InfoText, SplitsOnEveryKindOfLineEnd)
{
    struct Row {
        std::string text;
        std::vector<std::string> lines;
    };
    // A CR LF pair is one line end, each other CR or LF is one by itself. So "a\r\r\nb" has an
    // empty line between the lone CR and the pair. A line end at the close of the text starts no
    // further line, and an empty text has no lines at all.
    const Row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR are two line ends
        {"a\r\r\nb", {"a", "", "b"}},
        {"x\n", {"x"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(splitTextLines(r.text), r.lines) << "'" << r.text << "'";
}

TEST(InfoText, PlaceholdersAreReplacedInOrderWithoutRescanningTheirOwnText)
{
    InfoPlaceholders v;
    // The steps: $c puts in "$a", so the line starts "$a|$a|". The $a step then turns both into
    // "$c", and because $c has had its turn, they stay.
    v.callsign = "$a";  // inserted text is searched for the later placeholders
    v.address = "$c";   // but not again for an earlier one
    v.name = "$n$n";    // nor for itself
    v.time = "12:00:00";
    v.date = "1Jan2000";
    // "$X" and a "$" at the end are no placeholders and pass through unchanged.
    EXPECT_EQ(expandInfoLine("$c|$a|$n|$t|$u|$X|$", v), "$c|$c|$n$n|12:00:00|1Jan2000|$X|$");
    // With this set, the time and day filled in above must be ignored, as for default.txt. $T
    // stays in either case, since capitals are not placeholders.
    v.keepTimeAndDate = true;
    EXPECT_EQ(expandInfoLine("$t $u $T", v), "$t $u $T");
}

}  // namespace
}  // namespace kestrel
