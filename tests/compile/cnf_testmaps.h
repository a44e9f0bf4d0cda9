/*
 * Turns built configuration text into checkable lines, and supplies networks, expected output and
 * a recording host for the tests. The text and diff helpers keep no state, while the network
 * helpers hand a fresh model to the caller, who owns it. The example model, its information text,
 * its clock and its expected file belong together: changing a Q value, callsign or date in one of
 * them means changing the expected lines too.
 */
#pragma once
// Small helpers shared by the configuration-file and build-driver tests: line splitting, a line
// diff, the worked example, and a build host that records what it is told.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compile/driver.h"
#include "model/network.h"
#include "support/mapbuilder.h"
#include "support/scratchdir.h"

namespace kestrel::testing {

// Lines of a text whose line ends are CR LF.
inline std::vector<std::string> crlfLines(const std::string& text)
{
    // A final CR LF does not add an empty last line: "a\r\nb\r\n" and "a\r\nb" both give a and b.
    // Empty text gives no lines, and a CR or LF standing alone stays inside its line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t e = text.find("\r\n", start);
        if (e == std::string::npos) {
            if (start < text.size())
                lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, e - start));
        start = e + 2;
    }
}

// Every line end is CR LF, the last line included.
inline ::testing::AssertionResult onlyCrLfLineEnds(const std::string& text)
{
    // Empty text fails here. The size test must come before the compare, because size() - 2 would
    // wrap around on a shorter text.
    if (text.empty() || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return ::testing::AssertionFailure() << "the text does not end in CR LF";
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The k == 0 test keeps text[k - 1] in range. "a\n\r\n" passes the ending check above but
        // fails here at byte 1.
        if (text[k] == '\n' && (k == 0 || text[k - 1] != '\r'))
            return ::testing::AssertionFailure() << "bare LF at byte " << k;
        if (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))
            return ::testing::AssertionFailure() << "bare CR at byte " << k;
    }
    return ::testing::AssertionSuccess();
}

// A readable line diff (longest common subsequence), for golden comparisons.
inline std::string lineDiff(const std::vector<std::string>& want, const std::vector<std::string>& got)
{
    const std::size_t n = want.size(), m = got.size();
    // lcs[a][b] is the length of the longest common subsequence of want from a on and got from b
    // on. The extra row and column of zeros stand for an exhausted side, so the table has to be
    // filled from the end backwards.
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t a = n; a-- > 0;)
        for (std::size_t b = m; b-- > 0;)
            lcs[a][b] = want[a] == got[b] ? lcs[a + 1][b + 1] + 1
                                          : std::max(lcs[a + 1][b], lcs[a][b + 1]);
    std::ostringstream out;
    std::size_t a = 0, b = 0;
    // Makes a stray CR or LF visible in the output, where it would otherwise break up the diff.
    auto show = [](const std::string& s) {
        std::string r;
        for (char c : s) {
            if (c == '\r')
                r += "\\r";
            else if (c == '\n')
                r += "\\n";
            else
                r += c;
        }
        return "'" + r + "'";
    };
    while (a < n || b < m) {
        if (a < n && b < m && want[a] == got[b]) {
            ++a;
            // Equal lines are passed over silently, so identical inputs give an empty string.
            ++b;
        } else if (b < m && (a == n || lcs[a][b + 1] >= lcs[a + 1][b])) {
            out << "+ " << (b + 1) << ": " << show(got[b]) << "\n";
            ++b;
        } else {
            out << "- " << (a + 1) << ": " << show(want[a]) << "\n";
            ++a;
        }
    }
    return out.str();
}

// Checks that each group of lines occurs, consecutively, after the previous group.
inline ::testing::AssertionResult hasLineGroupsInOrder(
    const std::vector<std::string>& lines, const std::vector<std::vector<std::string>>& groups)
{
    // First line still free for the next group. Taking the earliest match leaves the most lines
    // for later groups, and groups cannot overlap.
    std::size_t from = 0;
    for (const auto& g : groups) {
        bool found = false;
        // Written as a sum because lines.size() - g.size() would wrap around for a group longer
        // than the file. An empty group matches at once.
        for (std::size_t k = from; k + g.size() <= lines.size() && !found; ++k) {
            bool all = true;
            for (std::size_t x = 0; x < g.size() && all; ++x)
                all = lines[k + x] == g[x];
            if (all) {
                found = true;
                from = k + g.size();
            }
        }
        if (!found) {
            std::ostringstream s;
            // As a count of lines already used, from is also the 1-based number of the last
            // matched line, or 0 if no group has matched yet.
            s << "group not found after line " << from << ":\n";
            for (const auto& l : g)
                s << "  '" << l << "'\n";
            s << "file:\n";
            for (std::size_t k = 0; k < lines.size(); ++k)
                s << (k + 1) << ": '" << lines[k] << "'\n";
            return ::testing::AssertionFailure() << s.str();
        }
    }
    return ::testing::AssertionSuccess();
}

// Four switches in a row, each site's default information text INFO.TXT; the third switch
// names `thirdInfo` instead (a missing name stops a build there).
inline std::unique_ptr<NetworkModel> rowOfFour(const std::string& thirdInfo)
{
    MapBuilder b;
    for (int k = 1; k <= 4; ++k) {
        const int s = b.site(SiteKind::SITE, "S" + std::to_string(k));
        b.slot(s, 1, "CALL" + std::to_string(k), "10000" + std::to_string(k));
        b[s].defaultInfoFile = "INFO.TXT";
        // Links join s - 1 to s, so this relies on site() returning consecutive numbers.
        if (k > 1)
            b.link(s - 1, 1, s, 1, 1);
    }
    b[3].switches[1].infoFile = thirdInfo;
    return b.take();
}

// The worked example network: ALPHA with two switches, BRAVO,
// CHARLIE, a user, a ghost and DELTA in another DNIC. Only the file of 311001 is to be built.
inline std::unique_ptr<NetworkModel> workedExampleModel()
{
    MapBuilder b;
    const int alpha = b.site(SiteKind::SITE, "ALPHA");
    b[alpha].location = "HILLTOP";
    // Cost of crossing between ALPHA's two switches. The backup Q to CHARLIE in the expected file
    // is 2 + 10 = 12, and the one to BRAVO is 2 + 10 + 3 = 15.
    b[alpha].matrixQ = 2;
    SwitchSlot& a1 = b.slot(alpha, 1, "Q1AAA", "311001");
    // With no digi call of its own, the switch is expected to show its callsign on the Digi line.
    a1.digiCall.clear();
    a1.infoFile = "ALPHA.TXT";
    b.slot(alpha, 5, "Q1AAB", "311005");
    b[alpha].switches[5].flag = 1;  // only 311001.CNF is built

    const int bravo = b.site(SiteKind::SITE, "BRAVO");
    b.slot(bravo, 2, "Q2BBB", "311102");
    const int charlie = b.site(SiteKind::SITE, "CHARLIE");
    b.slot(charlie, 1, "Q3CCC", "311201");
    const int user = b.site(SiteKind::USER, "USER4");
    b[user].switches[6].callsign = "Q9USR";
    const int town = b.site(SiteKind::GHOST, "TOWN");
    // This address is what the expected file lists under Coverage, through the link from TOWN to
    // ALPHA1.
    b[town].switches[6].address = "311050";
    const int delta = b.site(SiteKind::SITE, "DELTA", "3101");
    b.slot(delta, 4, "Q4DDD", "310104");
    // These sites get no files of their own but still appear as nodes and destinations in the file
    // of 311001.
    for (int s : {bravo, charlie, delta})
        b[s].noBuild = 1;

    // The primary Q values in the expected file add up along these links: BRAVO 5, CHARLIE 5 + 3 =
    // 8, DELTA 5 + 3 + 4 = 12.
    b.link(alpha, 1, bravo, 2, 5);
    b.link(bravo, 2, charlie, 1, 3);
    b.link(alpha, 5, charlie, 1, 10);
    b.link(alpha, 1, user, 1, 1);
    b.link(town, 6, alpha, 1, 1);
    b.link(charlie, 1, delta, 4, 4);
    return b.take();
}

// In the expected text $n becomes ALPHA, $c Q1AAA, $t 21:05:09 and $u 14Jul1995, while the blank
// line becomes a lone $.
inline const char* kWorkedExampleInfo = "Welcome to $n ($c)\r\n\r\nLocal time $t, date $u\r\n";

// A fixed time keeps the generated header and the $t and $u fields the same on every run.
inline BuildClock workedExampleClock() { return {1995, 7, 14, 21, 5, 9}; }

inline std::string workedExampleCnf()
{
    // The space after some addresses, such as "311102 ", is part of the expected text.
    const char* lines[] = {
        "*  NODEWARD automatically generated configuration file",
        "*  Generated 07-14-1995 21:05:09",
        "",
        "* Config file for 311001 Q1AAA HILLTOP",
        "",
        "Default L3W 2",
        "Default TimeOut 900",
        "Default MaxVC 20",
        "Default Port 0",
        "",
        "* No password for this switch",
        "",
        "This DNIC 3100",
        "",
        "This Node ALPHA1",
        "Call Q1AAA",
        "Digi Q1AAA",
        "Address 311001",
        "Userport 0",
        "Coverage",
        "311050",
        "End",
        "",
        "Text",
        "Welcome to ALPHA (Q1AAA)",
        "$",
        "Local time 21:05:09, date 14Jul1995",
        "$EOF",
        "End",
        "",
        "node ALPHA5",
        "address 311005",
        "path Q1AAB",
        "port 1",
        "end",
        "",
        "node BRAVO2",
        "address 311102",
        "path Q2BBB",
        "port 0",
        "end",
        "",
        "user USER4",
        "path Q9USR",
        "port 0",
        "end",
        "",
        "route to node ALPHA5",
        "calls for",
        "311005",
        "end",
        "",
        "route to nodes BRAVO2 ALPHA5",
        "calls for",
        "* bravo (Q =  5)  (backup Q =   15)",
        "311102 ",
        "* charlie (Q =  8)  (backup Q =   12)",
        "311201 ",
        "end",
        "",
        "DNIC 3101 3101",
        "",
        "route to nodes BRAVO2 ALPHA5",
        "calls for",
        "* delta (Q =  12)  (backup Q =   16)",
        "310104 ",
        "end",
        "",
        "DNIC 0",
        "",
        "WRITE 311001.TBL",
        "QUIT",
    };
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + "\r\n";
    return text;
}

// Records everything the build tells its host, in order.
class RecordingHost : public BuildHost {
public:
    // One log shared by the callbacks, so a test can check the order between different kinds of
    // call, with entries such as "progress:2/4".
    std::vector<std::string> events;  // "status:", "message:", "frame:", "progress:", ...
    std::vector<std::string> messages;
    // Holds only the latest status line; earlier ones remain in events.
    std::string status;

    void buildStarted() override { events.push_back("started"); }
    void setStatus(const std::string& line) override
    {
        status = line;
        events.push_back("status:" + line);
    }
    void appendMessage(const std::string& line) override
    {
        messages.push_back(line);
        events.push_back("message:" + line);
    }
    void frameSite(int site) override { events.push_back("frame:" + std::to_string(site)); }
    void processEvents() override { events.push_back("events"); }
    void progress(int n, int total) override
    {
        events.push_back("progress:" + std::to_string(n) + "/" + std::to_string(total));
    }
    // The outcome is not recorded, so the log alone cannot tell how a build ended.
    void buildEnded(BuildOutcome) override { events.push_back("ended"); }
};

}  // namespace kestrel::testing
