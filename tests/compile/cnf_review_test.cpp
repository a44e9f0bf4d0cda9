// A second, independent writer of the configuration file, kept as plain as the rules it follows:
// every section in order, every literal spelt out, and the route table consumed as it is read.
// Random small maps are written by both and compared byte for byte, messages included, so a
// change to the real writer that alters one byte of one file on any of these maps is caught.
// Small maps below pin the rules where two readings are easy to confuse.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>

#include "compile/cnfwriter.h"
#include "cnf_testmaps.h"
#include "model/numbers.h"

namespace kestrel {
namespace {

using testing::crlfLines;
using testing::hasLineGroupsInOrder;
using testing::MapBuilder;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

// ---------------------------------------------------------------------------------------------
// The plain writer. Information texts are looked up by exact name in `folder` only.

class PlainWriter {
public:
    // The model is kept by reference and must outlive the writer, while clock and folder are
    // copied. Site i and slot j count from 1. Use a new object for each switch: run() appends to
    // out, messages and the deferred text without clearing them.
    PlainWriter(const NetworkModel& m, int i, int j, const BuildClock& clock,
                const std::string& folder)
        : m_(m), i_(i), j_(j), clock_(clock), folder_(folder)
    {
    }

    // When the information text is missing this ends after the "Text" line, and that partial
    // content is compared with the real file as well.
    std::string out;
    std::vector<std::string> messages;
    bool aborted = false;

    // The order of the sections carries meaning beyond the layout. The DNICs already introduced
    // and the current one pass from section to section, the sibling blocks take destinations out
    // of the route table before the route passes see it, and both of these collect the deferred
    // text that the trailer writes.
    void run()
    {
        const Site& site = m_.sites[i_];
        const SwitchSlot& sw = site.switches[j_];
        const std::string& a = sw.address;
        // A TNC or DR200 counts as one switch whose slots 1 and 3 are two ports, so it has no
        // siblings, and links at slot 3 are treated as its own.
        const bool single = site.kind == SiteKind::TNC || site.kind == SiteKind::DR200;

        // 1. Header and defaults.
        line("*  NODEWARD automatically generated configuration file");
        line("*  Generated " + two(clock_.month) + "-" + two(clock_.day) + "-" +
             std::to_string(clock_.year) + " " + timeText());
        line("");
        line("* Config file for " + a + " " + sw.callsign + " " + site.location);
        line("");
        // The three defaults follow one rule: the value of the switch, then that of the site, then
        // a literal with a warning. The order of the warnings matters, since the message lists are
        // compared line by line.
        if (!sw.l3w.empty())
            line("Default L3W " + sw.l3w);
        else if (!site.defaultL3W.empty())
            line("Default L3W " + site.defaultL3W);
        else {
            line("Default L3W 2");
            messages.push_back("Warning: " + a + " L3W not defined, using default value of 2");
        }
        if (!sw.timeout.empty())
            line("Default TimeOut " + sw.timeout);
        else if (!site.defaultTimeout.empty())
            line("Default TimeOut " + site.defaultTimeout);
        else {
            line("Default TimeOut 900");
            messages.push_back("Warning: " + a +
                               " Timeout not defined, using default value of 900");
        }
        if (!sw.maxVC.empty())
            line("Default MaxVC " + sw.maxVC);
        else if (!site.defaultMaxVC.empty())
            line("Default MaxVC " + site.defaultMaxVC);
        else {
            line("Default MaxVC 20");
            messages.push_back("Warning: " + a + " MaxVC not defined, using default value of 20");
        }
        line("Default Port 0");
        line("");
        if (!site.passwordFile.empty())
            line("Password " + site.passwordFile);
        else
            line("* No password for this switch");
        line("");
        if (!site.dnic.empty()) {
            line("This DNIC " + site.dnic);
        } else {
            line("This DNIC 3100 United States");
            messages.push_back("Warning: " + a + " DNIC not defined");
        }
        // The own DNIC counts as introduced, so a later return to it uses the short header. An
        // empty one is entered as 3100, matching the literal just written; a site with the text
        // 3100 then gets "DNIC 3100" and not "DNIC 3100 3100".
        introduced_ = {site.dnic.empty() ? std::string("3100") : site.dnic};
        line("");
        if (!site.name.empty())
            line("This Node " + site.name + std::to_string(j_));
        else
            messages.push_back("Warning: " + a + " site name undefined");
        if (!sw.callsign.empty())
            line("Call " + sw.callsign);
        else
            messages.push_back("Error: " + a + " callsign undefined");
        if (!sw.digiCall.empty())
            line("Digi " + sw.digiCall);
        else {
            // Only this line falls back to the callsign. The $d placeholder below still uses the
            // empty digicall.
            line("Digi " + sw.callsign);
            messages.push_back("Warning: " + a + " digicall undefined, using switchcall as digicall");
        }
        line("Address " + a);
        line("Userport 0");

        // 2. Own coverage and ghosts.
        bool coverage = false;
        std::vector<int> ghostList;
        if (!sw.coverage.empty()) {
            line("Coverage");
            line(sw.coverage);
            coverage = true;
        }
        for (int l = 1; l <= m_.linkCount; ++l) {
            const Link& k = m_.links[l];
            // Each link is looked at from both ends, the from end first. The order of links and
            // ends decides the order of the lines, here and again for the neighbours.
            for (int end = 0; end < 2; ++end) {
                const int nearSite = end == 0 ? k.fromSite : k.toSite;
                const int nearSlot = end == 0 ? k.fromSlot : k.toSlot;
                const int g = end == 0 ? k.toSite : k.fromSite;
                if (nearSite != i_ || m_.sites[g].kind != SiteKind::GHOST)
                    continue;
                if (!(nearSlot == j_ || (single && nearSlot == 3)))
                    continue;
                // Compares the texts, so 3100 and 03100 give the warning although they have the
                // same value.
                if (site.dnic != m_.sites[g].dnic)
                    messages.push_back("Warning: " + a + " Ghost DNIC does not match site DNIC");
                if (!coverage) {
                    line("Coverage");
                    coverage = true;
                }
                line(m_.sites[g].switches[6].address);
                // The address has already gone into Coverage when the list is full. A 32nd ghost
                // is therefore still answered by this switch, but because it is not handed to the
                // route search, its routes stay in the table too. A ghost reached by two links
                // takes two places.
                if (ghostList.size() < 31)
                    ghostList.push_back(g);
                else
                    messages.push_back("Warning: " + a + " Too Many Ghosts at one site");
            }
        }
        if (coverage)
            line("End");

        // 3. Information text.
        line("");
        line("Text");
        std::string file;
        if (!sw.infoFile.empty())
            file = sw.infoFile;
        else if (!site.defaultInfoFile.empty())
            file = site.defaultInfoFile;
        else {
            file = "default.txt";
            messages.push_back("Warning: " + a + " no info text file specified, using default text");
        }
        const std::string path = folder_ + "/" + file;
        if (!std::filesystem::is_regular_file(path)) {
            messages.push_back("Fatal Error: " + a + " File not found '" + file + "'");
            // The file stops here, without $EOF, End, neighbours or routes, and the fatal error is
            // the last message.
            aborted = true;
            return;
        }
        for (const std::string& text : crlfLines(readBytes(path))) {
            if (text.empty()) {
                // An empty line in the text is written as a single "$".
                line("$");
                continue;
            }
            std::string t = text;
            const std::pair<const char*, std::string> ph[] = {
                {"$c", sw.callsign}, {"$a", a},         {"$d", sw.digiCall},
                {"$f", sw.frequency}, {"$i", site.dnic}, {"$n", site.name},
                {"$l", site.location}, {"$t", timeText()}, {"$u", dayText()}};
            // For default.txt the last two entries, $t and $u, are left as they stand, so the
            // order of the table matters. The test is on the exact name: DEFAULT.TXT gets all nine
            // replaced.
            for (int p = 0; p < (file == "default.txt" ? 7 : 9); ++p) {
                std::string done;
                std::string rest = t;
                // Inserted text is not searched again for the same placeholder. With an empty
                // callsign "$$cc" becomes "$c" and stays so. Later placeholders do see the result:
                // "$$ca" becomes "$a", which the next round replaces with the address.
                for (std::size_t at; (at = rest.find(ph[p].first)) != std::string::npos;) {
                    done += rest.substr(0, at) + ph[p].second;
                    rest = rest.substr(at + 2);
                }
                t = done + rest;
            }
            line(t);
        }
        line("$EOF");
        line("End");
        line("");

        // 4. Sibling switches.
        if (!single) {
            // Presence of an address is the only test, so a sibling flagged as not to be built is
            // listed too.
            for (int e = 1; e <= 8; ++e) {
                if (e == j_ || site.switches[e].address.empty())
                    continue;
                line("node " + site.name + std::to_string(e));
                line("address " + site.switches[e].address);
                line("path " + site.switches[e].callsign);
                line("port 1");
                line("end");
                line("");
            }
        }

        // 5. Neighbours.
        currentDnic_ = value(site.dnic);
        for (int l = 1; l <= m_.linkCount; ++l) {
            const Link& k = m_.links[l];
            for (int end = 0; end < 2; ++end) {
                const int nearSite = end == 0 ? k.fromSite : k.toSite;
                const int nearSlot = end == 0 ? k.fromSlot : k.toSlot;
                const int f = end == 0 ? k.toSite : k.fromSite;
                const int s = end == 0 ? k.toSlot : k.fromSlot;
                if (nearSite != i_ || m_.sites[f].kind == SiteKind::GHOST)
                    continue;
                if (!(nearSlot == j_ || (single && (nearSlot == 1 || nearSlot == 3))))
                    continue;
                const Site& far = m_.sites[f];
                // Headers follow changes of value in link order, without sorting. For a 3100
                // switch with neighbours in 3101, 3100 and 3101, the headers are "DNIC 3101 3101",
                // "DNIC 3100" and "DNIC 3101".
                if (value(far.dnic) != currentDnic_) {
                    dnicHeader(far.dnic);
                    line("");
                    currentDnic_ = value(far.dnic);
                }
                const std::string v = k.digi.empty() ? "" : " v " + k.digi;
                if (far.kind == SiteKind::USER) {
                    line("user " + far.name);
                    line("path " + far.switches[6].callsign + v);
                } else {
                    line("node " + far.name + std::to_string(s));
                    line("address " + far.switches[s].address);
                    line("path " + far.switches[s].callsign + v);
                }
                // Tested before the port of slot 3, so a barred user on the second port of a TNC
                // gets 255 and not 1.
                if (far.kind == SiteKind::USER && far.switches[6].flag == 1) {
                    line("port 255");
                    line("maxvc 255");
                } else if (single && nearSlot == 3) {
                    line("port 1");
                } else {
                    line("port 0");
                }
                line("end");
                line("");
            }
        }

        // 6. Own DNIC section.
        if (currentDnic_ != value(site.dnic)) {
            // The last neighbour may have left another DNIC in force. The sibling blocks that
            // follow hold destinations of the own DNIC and write no header themselves, so it has
            // to be restored first.
            currentDnic_ = value(site.dnic);
            dnicHeader(site.dnic);
            line("");
        }

        // 7. Routes.
        r_ = computeRoutes(m_, i_, j_, ghostList, RouteEngine::Exhaustive).table;
        const int S = m_.maxSecondaryRoutes;

        // 8. Routes through sibling switches.
        if (!single) {
            for (int e = 1; e <= 8; ++e) {
                if (e == j_ || site.switches[e].address.empty())
                    continue;
                const std::string b = "route to node " + site.name + std::to_string(e);
                line(b);
                line("calls for");
                line(site.switches[e].address);
                if (!site.switches[e].coverage.empty())
                    line(site.switches[e].coverage);
                for (int t = 1; t <= m_.siteCount; ++t) {
                    auto& p = r_.routes[t];
                    // A destination belongs here only if its primary goes through this sibling and
                    // position 2 is empty. The DNIC is compared as text, unlike in the route
                    // passes: for a 3100 switch, a 03100 destination reached through the sibling
                    // is left for a "route to nodes" block.
                    if (p[1].viaSite == i_ && p[1].viaSlot == e && p[2].viaSite == 0 &&
                        m_.sites[t].dnic == site.dnic) {
                        p[1].viaSite = 0;
                        destination(t, b, S);
                    }
                }
                line("end");
                line("");
            }
        }

        // 9. Route passes.
        for (int pass = 1;; ++pass) {
            const std::size_t before = out.size();
            for (int s = 1; s <= m_.siteCount; ++s) {
                auto& ps = r_.routes[s];
                // Zero stands for "no DNIC chosen yet" but is also the value of an empty or
                // non-numeric DNIC. After such a header the value is still 0, so the next site
                // with a route opens a header of its own in the same pass.
                if (ps[1].viaSite != 0 && currentDnic_ == 0) {
                    currentDnic_ = value(m_.sites[s].dnic);
                    dnicHeader(m_.sites[s].dnic);
                    line("");
                }
                if (ps[1].viaSite != 0 && value(m_.sites[s].dnic) == currentDnic_) {
                    std::string b = "route to nodes " + hopName(ps[1]);
                    // Positions beyond the permitted number of secondary routes are never named,
                    // even though the table may hold them.
                    for (int k = 2; k <= S + 1; ++k)
                        if (ps[k].viaSite != 0)
                            b += " " + hopName(ps[k]);
                    line(b);
                    line("calls for");
                    // Starts at s itself, so the block always has at least one destination, and
                    // the others follow in site order.
                    for (int t = s; t <= m_.siteCount; ++t) {
                        auto& pt = r_.routes[t];
                        bool same = true;
                        // Cleared positions count too. A limit zeroes only viaSite and keeps the
                        // slot, so two destinations with the same visible hops but different
                        // leftover slots get separate blocks.
                        for (int k = 1; k <= S + 1; ++k)
                            same = same && pt[k].viaSite == ps[k].viaSite &&
                                   pt[k].viaSlot == ps[k].viaSlot;
                        if (!same || value(m_.sites[t].dnic) != currentDnic_)
                            continue;
                        destination(t, b, S);
                        // The entry of s must stay intact until the loop ends, because each later
                        // destination is compared with it; it is cleared after the block.
                        if (t != s) {
                            pt[1].viaSite = 0;
                            pt[2].viaSite = 0;
                        }
                    }
                    line("end");
                    line("");
                    ps[1].viaSite = 0;
                    ps[2].viaSite = 0;
                }
            }
            currentDnic_ = 0;
            // The first pass may write nothing, for instance when the sibling blocks took every
            // destination of the own DNIC, and other DNICs can still follow. Only an empty later
            // pass means that the table is used up.
            if (pass > 1 && out.size() == before)
                break;
        }

        // 12. Trailer.
        line("DNIC 0");
        line("");
        // Deferred blocks come after "DNIC 0", in the order in which their map interfaces were
        // written above.
        if (!deferred_.empty()) {
            out += deferred_;
            out += "\r\n";
        }
        line("WRITE " + a + ".TBL");
        line("QUIT");
    }

private:
    void line(const std::string& text) { out += text + "\r\n"; }
    static std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
    std::string timeText() const
    {
        return two(clock_.hour) + ":" + two(clock_.minute) + ":" + two(clock_.second);
    }
    // The day is not padded, unlike in the header: 7 March 1996 gives "7Mar1996" here and
    // "03-07-1996" there. The month must be 1 to 12, as it indexes the table.
    std::string dayText() const
    {
        static const char* const mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return std::to_string(clock_.day) + mon[clock_.month - 1] + std::to_string(clock_.year);
    }
    // Skips leading spaces and reads digits up to the first other character: "03100" gives 3100, "
    // 3101" gives 3101, "" and "ABC" give 0. There is no overflow check, so the text must hold a
    // number that fits 32 bits.
    static std::int32_t value(const std::string& d)
    {
        std::size_t k = 0;
        while (k < d.size() && d[k] == ' ')
            ++k;
        std::int32_t v = 0;
        for (; k < d.size() && d[k] >= '0' && d[k] <= '9'; ++k)
            v = v * 10 + (d[k] - '0');
        return v;
    }
    // Looks up the text and not the value. After 3100 has been introduced, 03100 still gets the
    // long form "DNIC 03100 03100" once, and the short form after that.
    void dnicHeader(const std::string& d)
    {
        for (const std::string& x : introduced_) {
            if (x == d) {
                line("DNIC " + d);
                return;
            }
        }
        line("DNIC " + d + " " + d);
        introduced_.push_back(d);
    }
    std::string hopName(const RouteEntry& e) const
    {
        return m_.sites[e.viaSite].name + std::to_string(e.viaSlot);
    }
    // Writes the comment line and the addresses of one destination. It reads the Q values and the
    // backup positions, so a caller may already have cleared position 1 but not position 2. The
    // block line b is needed only for the deferred text of a map interface.
    void destination(int t, const std::string& b, int S)
    {
        const Site& d = m_.sites[t];
        const auto& p = r_.routes[t];
        std::string lower = d.name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        // Position 2 alone decides whether backups are shown. If a limit cleared it, a surviving
        // position 3 is named in the block line but not here. Numbers carry a leading space for
        // the sign, hence "(Q =  1)" with two spaces.
        if (p[2].viaSite != 0) {
            std::string c = "* " + lower + " (Q = " + signedSingleText(p[1].q) + ")  (backup Q = ";
            for (int k = 2; k <= S + 1; ++k)
                if (p[k].viaSite != 0)
                    c += " " + signedSingleText(p[k].q);
            line(c + ")");
        } else {
            line("* " + lower + " (Q = " + signedSingleText(p[1].q) + ")");
        }
        // 11. writeAddressList.
        int count = 0;
        // Slot 3 of a TNC or DR200 repeats the address of slot 1 and would list it twice.
        const int lastSlot = (d.kind == SiteKind::TNC || d.kind == SiteKind::DR200) ? 1 : 8;
        for (int k = 1; k <= lastSlot; ++k) {
            if (d.switches[k].address.empty())
                continue;
            out += d.switches[k].address + " ";
            ++count;
            // Only the fourth address breaks the line, not every fourth: after it the rest share
            // one line. Five addresses give lines of four and one, and eight give four and four.
            if (count == 4)
                out += "\r\n";
            if (!d.switches[k].coverage.empty()) {
                // Coverage needs a line of its own. After the fourth address the break is already
                // there, and a second would leave a blank line.
                if (count != 0 && count != 4)
                    out += "\r\n";
                line(d.switches[k].coverage);
                count = 0;
            }
        }
        // Closes the line unless the fourth address has just done so. With a count of 0, after a
        // coverage text or for a site without addresses, this writes an empty line, which is part
        // of the expected bytes.
        if (count != 4)
            out += "\r\n";
        if (d.kind == SiteKind::MAP) {
            if (!d.location.empty())
                line(d.location);
            if (!d.passwordFile.empty())
                line("*<" + d.passwordFile);
            if (!d.defaultMaxVC.empty() || !d.defaultInfoFile.empty()) {
                // The block line is repeated because this text is written after the trailer's
                // "DNIC 0", far from the block it came from.
                deferred_ += b + "\r\n" + "calls for\r\n";
                if (!d.defaultMaxVC.empty())
                    deferred_ += d.defaultMaxVC + "\r\n";
                if (!d.defaultInfoFile.empty())
                    deferred_ += "*<" + d.defaultInfoFile + "\r\n";
                deferred_ += "end\r\n\r\n";
            }
        }
    }

    const NetworkModel& m_;
    const int i_;
    const int j_;
    const BuildClock clock_;
    const std::string folder_;
    std::vector<std::string> introduced_;
    std::int32_t currentDnic_ = 0;
    std::string deferred_;
    RouteTable r_;
};

// ---------------------------------------------------------------------------------------------
// Random small maps with everything a file can show: several switches per site, TNC and DR200,
// users with and without access, ghosts at the switch and elsewhere, map interfaces with their
// extras, DNIC texts that agree in value but not in text, empty and non-numeric DNICs, missing
// values, coverage texts, digipeaters, equal Q factors and the three limits.

std::unique_ptr<NetworkModel> randomMap(std::mt19937& rng)
{
    // All choices come from one generator in sequence. Adding, removing or moving a draw changes
    // the rest of the map for each seed, so a seed noted from an earlier failure then stands for a
    // different map.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto chance = [&](int percent) { return pick(100) < percent; };
    const char* const dnics[] = {"3100", "3100", "3100", "3101", "03100", "3102", "", "ABC", " 3101"};
    const char* const names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOX", "GOLF",
                                 "HOTEL", "INDIA", "JULIET"};

    MapBuilder b;
    const int sites = 3 + pick(6);
    int address = 100;
    for (int s = 1; s <= sites; ++s) {
        const int k = pick(100);
        // Site 1 is always a SITE, so each map has at least one site with switches of its own. The
        // rest are about 45% SITE, 10% TNC, 7% DR200, 12% USER, 14% GHOST and 12% MAP.
        const SiteKind kind = s == 1 || k < 45 ? SiteKind::SITE
                              : k < 55         ? SiteKind::TNC
                              : k < 62         ? SiteKind::DR200
                              : k < 74         ? SiteKind::USER
                              : k < 88         ? SiteKind::GHOST
                                               : SiteKind::MAP;
        const int x = b.site(kind, chance(5) ? "" : names[s - 1], dnics[pick(9)]);
        Site& site = b[x];
        // The tiny value lies below the 0.0001 tolerance of the route search, so a detour through
        // another slot can still tie with a direct way.
        site.matrixQ = chance(10) ? 0.00003f : static_cast<float>(pick(3)) * 0.5f;
        if (chance(30))
            site.location = "LOC" + std::to_string(s);
        if (chance(20))
            site.passwordFile = "P" + std::to_string(s) + ".PWD";
        if (kind == SiteKind::USER) {
            site.switches[6].callsign = "U" + std::to_string(s);
            site.switches[6].flag = chance(30) ? 1 : 0;
            continue;
        }
        if (kind == SiteKind::GHOST) {
            site.switches[6].address = std::to_string(900000 + s);
            continue;
        }
        if (kind == SiteKind::MAP) {
            if (chance(50))
                site.defaultMaxVC = "3105 3106";
            if (chance(40))
                site.defaultInfoFile = "M" + std::to_string(s) + ".INC";
        }
        if (kind == SiteKind::SITE) {
            site.defaultInfoFile = chance(15) ? "" : chance(50) ? "I.TXT" : "DEFAULT.TXT";
            if (chance(15))
                site.defaultL3W.clear();
            if (chance(15))
                site.defaultTimeout.clear();
            if (chance(15))
                site.defaultMaxVC.clear();
        }
        const bool single = kind == SiteKind::TNC || kind == SiteKind::DR200;
        const int slots = single ? 1 : 1 + pick(kind == SiteKind::MAP ? 2 : 6);
        for (int n = 0; n < slots; ++n) {
            // Two draws can land on the same slot, so the number drawn above is an upper limit.
            const int slot = single ? 1 : 1 + pick(8);
            SwitchSlot& sw = b.slot(x, slot, chance(5) ? "" : "C" + std::to_string(address),
                                    std::to_string(address));
            ++address;
            if (chance(15))
                sw.digiCall.clear();
            if (chance(15))
                sw.coverage = "COV" + std::to_string(address) + "*";
            if (chance(15))
                sw.l3w = "3";
            if (chance(20))
                sw.infoFile = "I.TXT";
            if (chance(10))
                sw.frequency = "145.5";
        }
        if (single) {
            // Copied after the loop, so that slot 3 also takes over the values changed at random.
            // The flag then keeps it from getting a file of its own.
            b[x].switches[3] = b[x].switches[1];
            b[x].switches[3].flag = 1;
        }
    }

    // Links between two different sites, at least one of them carrying switches, each end at a
    // slot its kind allows.
    auto endSlot = [&](int s) -> int {
        // Users get an odd slot from 1 to 7 and ghosts slot 6, where their data is kept. Other
        // kinds get one of the slots with an address, or 0 if there is none, and the caller then
        // drops the link.
        const Site& site = b[s];
        if (site.kind == SiteKind::USER)
            return 1 + 2 * pick(4);
        if (site.kind == SiteKind::GHOST)
            return 6;
        std::vector<int> used;
        for (int k = 1; k <= 8; ++k)
            if (!site.switches[k].address.empty())
                used.push_back(k);
        return used.empty() ? 0 : used[static_cast<std::size_t>(pick(static_cast<int>(used.size())))];
    };
    const int links = sites + pick(2 * sites);
    for (int n = 0; n < links; ++n) {
        const int f = 1 + pick(sites);
        const int t = 1 + pick(sites);
        // Rejected draws are not repeated, so a map may have fewer links than drawn, and some
        // sites may stay unconnected.
        if (f == t || !(isSwitchBearing(b[f].kind) || isSwitchBearing(b[t].kind)))
            continue;
        const int fs = endSlot(f);
        const int ts = endSlot(t);
        if (fs == 0 || ts == 0)
            continue;
        // 2.00005 and 1.99996 differ from 2 by less than the tolerance of 0.0001. Such near ties
        // make the order of the search and its tie rule visible in the files.
        const float q = chance(15)   ? 0.5f
                        : chance(10) ? 2.00005f
                        : chance(5)  ? 1.99996f
                                     : static_cast<float>(1 + pick(4));
        b.link(f, fs, t, ts, q, chance(15) ? "DIGI" : "");
    }

    NetworkModel& m = b.model();
    m.maxSecondaryRoutes = static_cast<std::int16_t>(1 + pick(3));
    if (chance(25))
        m.maxAlternateQ = static_cast<float>(3 + pick(4));
    if (chance(25))
        m.maxQDifference = static_cast<float>(1 + pick(3));
    if (chance(25))
        m.maxQChangePercent = static_cast<float>(50 * (1 + pick(3)));
    return b.take();
}

TEST(CnfReview, RealAndPlainWritersAgreeOnRandomMaps)
{
    ScratchDir dir;
    // The text covers all nine placeholders, a blank line, and "$$cc", where a placeholder
    // directly follows another dollar sign.
    writeBytes(dir.path() / "I.TXT", "Hello $n$c at $a ($d) $f $i $l\r\n\r\n$t $u $$cc\r\n");
    // Two files whose names differ only in case but whose texts differ, so choosing the wrong one,
    // or replacing $t and $u in the wrong one, shows in the output.
    writeBytes(dir.path() / "DEFAULT.TXT", "Site default $n $t $u\r\n");
    writeBytes(dir.path() / "default.txt", "Built-in $c $t $u\r\n");
    const BuildClock clock{1996, 3, 7, 9, 4, 2};
    int files = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const std::unique_ptr<NetworkModel> m = randomMap(rng);
        for (int i = 1; i <= m->siteCount; ++i) {
            if (!isSwitchBearing(m->sites[i].kind))
                continue;
            for (int j = 1; j <= kSlotsPerSite; ++j) {
                if (m->sites[i].switches[j].address.empty() || m->sites[i].switches[j].flag)
                    continue;
                PlainWriter plain(*m, i, j, clock, dir.str());
                plain.run();

                // Both engines: the file must not depend on which one found the routes.
                for (RouteEngine engine : {RouteEngine::Exhaustive, RouteEngine::Fast}) {
                    std::vector<std::string> messages;
                    CnfContext ctx;
                    ctx.inputFolder = ctx.outputFolder = dir.str();
                    ctx.clock = clock;
                    ctx.engine = engine;
                    ctx.message = [&](const std::string& l) { messages.push_back(l); };
                    const CnfResult r = writeSwitchConfiguration(*m, i, j, ctx);
                    // The real writer returns the reason for an incomplete file in its result,
                    // while the plain one puts it last in its list. Adding it here lets the two
                    // lists be compared, aborted files included.
                    if (r.outcome != CnfOutcome::Complete)
                        messages.push_back(r.message);
                    // Read inside the loop, because each engine writes into the same folder and
                    // the next run would replace the file.
                    const std::string got = readBytes(r.fileName);
                    const char* shown = engine == RouteEngine::Fast ? "fast" : "exhaustive";
                    ASSERT_EQ(got, plain.out)
                        << "seed " << seed << ", site " << i << ", slot " << j << ", " << shown
                        << "\n"
                        << testing::lineDiff(crlfLines(plain.out), crlfLines(got));
                    ASSERT_EQ(messages, plain.messages)
                        << "seed " << seed << ", site " << i << ", slot " << j << ", " << shown;
                }
                ++files;
            }
        }
    }
    // A generator change that stopped producing buildable switches would make this pass idly.
    EXPECT_GT(files, 1000);
}

// ---------------------------------------------------------------------------------------------
// The route search written out step by step as plainly as it reads (global first hop, the
// recording loop with its "done" flag, the moves of the list spelt out), against the reference
// engine, on the same random maps: every position of every site, bit for bit.

class PlainRoutes {
public:
    PlainRoutes(const NetworkModel& m, int i, int j) : m_(m), i_(i), j_(j) {}

    RouteTable run(const std::vector<int>& ghostList)
    {
        const Site& site = m_.sites[i_];
        const bool single = site.kind == SiteKind::TNC || site.kind == SiteKind::DR200;
        for (int s = 1; s <= m_.siteCount; ++s) {
            // A Q of 10,000,000 marks an empty position, so any real route with a smaller Q goes
            // ahead of it.
            for (int k = 1; k <= 10; ++k)
                t_.routes[s][k] = RouteEntry{0, 0, 10000000.0f};
            onPath_[s] = false;
        }
        onPath_[i_] = true;
        auto touches = [&](int linkSite, int linkSlot) {
            return linkSite == i_ && (linkSlot == j_ || (single && (linkSlot == 1 || linkSlot == 3)));
        };
        for (int l = 1; l <= m_.linkCount; ++l) {
            const Link& k = m_.links[l];
            if (touches(k.fromSite, k.fromSlot) && !onPath_[k.toSite]) {
                // The table stores the first switch after the start and not the last one before
                // the destination. It is set once for each starting link and holds for the whole
                // search below it.
                hopSite_ = k.toSite;
                hopSlot_ = k.toSlot;
                search(k.toSite, k.toSlot, k.q, -1);
            }
            if (touches(k.toSite, k.toSlot) && !onPath_[k.fromSite]) {
                hopSite_ = k.fromSite;
                hopSlot_ = k.fromSlot;
                search(k.fromSite, k.fromSlot, k.q, -1);
            }
        }
        // Routes through siblings come after the direct links, which matters for ties. The hop is
        // the sibling itself, and the matrix Q of the own site is paid once for crossing to it.
        if (!single) {
            for (int e = 1; e <= 8; ++e) {
                if (e == j_ || site.switches[e].address.empty())
                    continue;
                hopSite_ = i_;
                hopSlot_ = e;
                for (int l = 1; l <= m_.linkCount; ++l) {
                    const Link& k = m_.links[l];
                    const float q = static_cast<float>(static_cast<double>(k.q) +
                                                       static_cast<double>(site.matrixQ));
                    // The last argument settles ties. With -1 a route found later goes ahead of an
                    // equal one; with +1 it must be better by more than 0.0001. Only a sibling's
                    // link whose to end is at this site uses +1.
                    if (k.fromSite == i_ && k.fromSlot == e && !onPath_[k.toSite])
                        search(k.toSite, k.toSlot, q, -1);
                    if (k.toSite == i_ && k.toSlot == e && !onPath_[k.fromSite])
                        search(k.fromSite, k.fromSlot, q, +1);
                }
            }
        }
        // A limit near zero means no limit and is replaced by a huge number. The percentage is
        // taken on top of 100: a limit of 50 with a primary of Q 2 allows backups up to 3. Without
        // one the factor is 100,000, so a primary of Q 0 still loses each backup with a Q above 0.
        const double A = m_.maxAlternateQ < 0.000001 ? 100000000.0 : m_.maxAlternateQ;
        const double D = m_.maxQDifference < 0.000001 ? 100000000.0 : m_.maxQDifference;
        const double P = m_.maxQChangePercent < 0.000001 ? 10000000.0 : 100.0 + m_.maxQChangePercent;
        for (int s = 1; s <= m_.siteCount; ++s) {
            auto& list = t_.routes[s];
            for (int k = 2; k <= 10; ++k) {
                const double q = list[k].q;
                const double q1 = list[1].q;
                // The positions are not closed up, so position 2 can be empty while position 3 is
                // still there. Slot and Q of the cleared entry stay as they were, and the
                // comparison with the engine checks them too.
                if (q > A || q > q1 + D || q > q1 * 0.01 * P)
                    list[k].viaSite = 0;
            }
        }
        // The switch answers for these ghosts in its own Coverage, so they must not appear as
        // destinations as well. Clearing the first two positions is enough for the writer to pass
        // over them.
        for (int g : ghostList) {
            t_.routes[g][1].viaSite = 0;
            t_.routes[g][2].viaSite = 0;
        }
        return t_;
    }

private:
    // Follows each path that visits no site twice, with q as the total so far and a as the slot of
    // arrival. The mark is taken off on the way out so that other branches may pass through the
    // site again. The work grows steeply with the number of links, so this suits small maps only.
    void search(int s, int a, float q, int b)
    {
        onPath_[s] = true;
        const Site& site = m_.sites[s];
        if (site.kind != SiteKind::USER)
            record(s, q, b);
        // Users, ghosts and map interfaces end a path; calls are not passed on through them.
        if (site.kind == SiteKind::SITE || site.kind == SiteKind::TNC ||
            site.kind == SiteKind::DR200) {
            for (int l = 1; l <= m_.linkCount; ++l) {
                const Link& k = m_.links[l];
                if (k.fromSite == s && !onPath_[k.toSite]) {
                    double next = static_cast<double>(q) + static_cast<double>(k.q);
                    // The matrix Q is due only when the call leaves by another slot than it came
                    // in. Arriving at slot 2 with Q 3 and a matrix Q of 1, a link of Q 2 from slot
                    // 2 gives 5 and the same link from slot 6 gives 6. The sum is made in double
                    // and rounded once, which the comparison bit for bit depends on.
                    if (k.fromSlot != a)
                        next += static_cast<double>(site.matrixQ);
                    search(k.toSite, k.toSlot, static_cast<float>(next), b);
                }
                if (k.toSite == s && !onPath_[k.fromSite]) {
                    double next = static_cast<double>(q) + static_cast<double>(k.q);
                    if (k.toSlot != a)
                        next += static_cast<double>(site.matrixQ);
                    search(k.fromSite, k.fromSlot, static_cast<float>(next), b);
                }
            }
        }
        onPath_[s] = false;
    }

    // Keeps the ten best first hops for a site, each hop at most once. The walk down the list ends
    // either where the new route goes in or where its hop already stands with a Q that is good
    // enough.
    void record(int s, float q, int b)
    {
        auto& list = t_.routes[s];
        auto isF = [&](int k) { return list[k].viaSite == hopSite_ && list[k].viaSlot == hopSlot_; };
        int k = 1;
        bool done = false;
        while (k <= 10 && !done) {
            // With b = -1, a stored 2 is greater than 2.00005 - 0.0001, so the later and slightly
            // worse route goes ahead. With b = +1 the test is 2 > 2.00015, and the stored entry
            // keeps its place.
            if (static_cast<double>(list[k].q) > static_cast<double>(q) + 0.0001 * b) {
                if (!isF(k)) {
                    int m = 0;
                    for (int x = k + 1; x <= 10 && m == 0; ++x)
                        if (isF(x))
                            m = x;
                    // If the hop stands further down, only the entries in between move and its old
                    // place is overwritten; otherwise position 10 drops out. From X2 at 2 and X3
                    // at 5, a new route through X3 at 1 gives X3 at 1 and X2 at 2.
                    const int to = m != 0 ? m : 10;
                    for (int x = to; x > k; --x)
                        list[x] = list[x - 1];
                }
                list[k] = RouteEntry{static_cast<std::int16_t>(hopSite_),
                                     static_cast<std::int16_t>(hopSlot_), q};
                done = true;
            }
            // Stops a worse route through a hop already listed; without this test the hop would be
            // entered a second time further down.
            if (isF(k))
                done = true;
            ++k;
        }
    }

    const NetworkModel& m_;
    const int i_;
    const int j_;
    RouteTable t_;
    std::array<bool, kMaxSites + 1> onPath_{};
    int hopSite_ = 0;
    int hopSlot_ = 0;
};

TEST(CnfReview, ReferenceRouteSearchFollowsThePlainSteps)
{
    int tables = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const std::unique_ptr<NetworkModel> m = randomMap(rng);
        for (int i = 1; i <= m->siteCount; ++i) {
            for (int j = 1; j <= kSlotsPerSite; ++j) {
                // Flagged switches are included here, unlike in the comparison of files, so the
                // route search is also checked from slots that get no configuration.
                if (!isSwitchBearing(m->sites[i].kind) || m->sites[i].switches[j].address.empty())
                    continue;
                const std::vector<int> ghosts = coveredGhosts(*m, i, j);
                const RouteTable want = PlainRoutes(*m, i, j).run(ghosts);
                const RouteResult got = computeRoutes(*m, i, j, ghosts, RouteEngine::Exhaustive);
                ASSERT_FALSE(got.stopped);
                for (int s = 1; s <= m->siteCount; ++s)
                    for (int k = 1; k <= kRoutePositions; ++k)
                        ASSERT_EQ(got.table.routes[s][k], want.routes[s][k])
                            << "seed " << seed << ", switch " << i << "/" << j << ", site " << s
                            << ", position " << k;
                ++tables;
            }
        }
    }
    EXPECT_GT(tables, 1000);
}

// ---------------------------------------------------------------------------------------------
// Rules where the plain reading and a "tidier" one differ. Site 1 is the configured switch X1
// (100001, DNIC 3100), with siblings X2 and X3 where a case needs them.

struct PinnedCase {
    const char* name;
    // Must create X first, because the test always configures site 1, slot 1.
    std::function<void(MapBuilder&)> build;
    std::vector<std::vector<std::string>> groups;
};

// The siblings are there even where a case does not use them. Each still gets its "route to node"
// block, so an empty X3 block appears in some of the expected lines.
int configuredWithSiblings(MapBuilder& b)
{
    const int x = b.site(SiteKind::SITE, "X");
    b[x].defaultInfoFile = "INFO.TXT";
    b.slot(x, 1, "XCALL", "100001");
    b.slot(x, 2, "XTWO", "100002");
    b.slot(x, 3, "XTHREE", "100003");
    return x;
}

std::vector<PinnedCase> pinnedCases()
{
    std::vector<PinnedCase> c;

    // The route via X3 (2.00005) is found after the one via X2 (2) and, within the tolerance,
    // goes ahead of it; the limit then clears position 2 but not position 3. The block line
    // names every present position, the comment line lists backups only when position 2 is
    // present.
    c.push_back({"a cleared second position hides the backups of the comment line only",
                 [](MapBuilder& b) {
                     const int x = configuredWithSiblings(b);
                     const int d = b.site(SiteKind::SITE, "D");
                     b.slot(d, 1, "DCALL", "200001");
                     b.link(x, 1, d, 1, 1);
                     b.link(x, 2, d, 1, 2);
                     // At this point D1 holds position 1 with Q 1 and X2 position 2 with Q 2. As 2
                     // > 2.00005 - 0.0001, X3 takes position 2 and X2 moves to 3.
                     b.link(x, 3, d, 1, 2.00005f);
                     b.model().maxSecondaryRoutes = 2;
                     // Lies between 2 and 2.00005, so it clears X3 in position 2 and leaves X2 in
                     // position 3.
                     b.model().maxAlternateQ = 2.00002f;
                 },
                 {{"route to nodes D1 X2", "calls for", "* d (Q =  1)", "200001 ", "end", ""}}});

    // A primary via a sibling whose only backup was cleared by a limit has no position 2: it
    // belongs to the sibling's block.
    c.push_back({"a backup cleared by a limit leaves the destination to its sibling's block",
                 [](MapBuilder& b) {
                     const int x = configuredWithSiblings(b);
                     const int d = b.site(SiteKind::SITE, "D");
                     b.slot(d, 1, "DCALL", "200001");
                     b.link(x, 2, d, 1, 1);
                     b.link(x, 1, d, 1, 9);
                     // The backup's Q of 9 is above 1 + 2, so position 2 is cleared and X2's own
                     // block takes D. Nothing is left for the route passes, which is why "DNIC 0"
                     // follows the X3 block directly.
                     b.model().maxQDifference = 2;
                 },
                 {{"route to node X2", "calls for", "100002", "* d (Q =  1)", "200001 ", "end",
                   "", "route to node X3", "calls for", "100003", "end", "", "DNIC 0"}}});

    // Blocks group by the DNIC's value, not its text: 3100 and 03100 share one.
    c.push_back({"destinations of one DNIC value but different texts share a block",
                 [](MapBuilder& b) {
                     const int x = configuredWithSiblings(b);
                     const int n = b.site(SiteKind::SITE, "N");
                     b.slot(n, 1, "NCALL", "200001");
                     // D has the odd text and lies between N and E in site order. Grouping by text
                     // would put it in a block of its own under a new header, and the expected
                     // lines would no longer match.
                     const int d = b.site(SiteKind::SITE, "D", "03100");
                     b.slot(d, 1, "DCALL", "200002");
                     const int e = b.site(SiteKind::SITE, "E");
                     b.slot(e, 1, "ECALL", "200003");
                     b.link(x, 1, n, 1, 1);
                     b.link(n, 1, d, 1, 1);
                     b.link(n, 1, e, 1, 1);
                 },
                 {{"route to node X3", "calls for", "100003", "end", "", "route to nodes N1",
                   "calls for", "* n (Q =  1)", "200001 ", "* d (Q =  2)", "200002 ",
                   "* e (Q =  2)", "200003 ", "end", "", "DNIC 0"}}});
    return c;
}

TEST(CnfReview, PinnedRules)
{
    for (const PinnedCase& pc : pinnedCases()) {
        ScratchDir dir;
        writeBytes(dir.path() / "INFO.TXT", "Hi\r\n");
        MapBuilder b;
        pc.build(b);
        CnfContext ctx;
        ctx.inputFolder = ctx.outputFolder = dir.str();
        ctx.engine = RouteEngine::Exhaustive;
        const CnfResult r = writeSwitchConfiguration(b.model(), 1, 1, ctx);
        ASSERT_EQ(r.outcome, CnfOutcome::Complete) << pc.name << ": " << r.message;
        EXPECT_TRUE(hasLineGroupsInOrder(crlfLines(readBytes(r.fileName)), pc.groups)) << pc.name;
    }
}

}  // namespace
}  // namespace kestrel
