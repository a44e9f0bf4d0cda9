// The build, the call model (verify's), the check and diff take one plan of which switches get a
// file: on the golden maps and on seeded random maps full of hostile texts and addresses, the
// files a real build writes are exactly those of the switches the call model treats as built,
// the switches it treats as skipped are the build's with the build's own "Error: " lines, and
// the check names each of them.
//
// Environment:
//   KESTREL_PLAN_COUNT=n   random maps compared (default 2000)
//   KESTREL_PLAN_SEED=k    replay the map of seed k only, and print it

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "support/environment.h"
#include "compile/callmodel.h"
#include "compile/cnfwriter.h"
#include "compile/driver.h"
#include "compile/mapcheck.h"
#include "model/mapfile.h"
#include "model/textfields.h"
#include "support/files.h"
#include "support/scratchdir.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::writeBytes;

using testing::envNumber;

// Small maps whose texts and addresses often hold what a file cannot carry.
class HostileGenerator {
public:
    // The same seed replays the same map only with the same standard library: the standard fixes
    // what the engine yields, but not how uniform_int_distribution turns it into a range.
    explicit HostileGenerator(std::uint64_t seed) : rng_(seed) {}

    // Makes 2 to 6 sites and aims at n - 1 to 2n links, so 4 sites aim at 3 to 8. Every choice
    // draws from rng_ in turn: adding, removing or moving a pick() shifts the draws after it, and
    // a known seed then gives a different map.
    std::unique_ptr<NetworkModel> map()
    {
        auto m = std::make_unique<NetworkModel>();
        const int n = 2 + pick(5);
        for (int s = 1; s <= n; ++s)
            addOne(*m, s);
        const int links = n - 1 + pick(n + 2);
        // addLink adds nothing when the pair it draws cannot be joined, so the tries are capped at
        // four per wanted link and a map may end with fewer links than aimed at.
        for (int k = 0; k < links * 4 && m->linkCount < links; ++k)
            addLink(*m);
        m->maxSecondaryRoutes = static_cast<std::int16_t>(1 + pick(3));
        return m;
    }

private:
    // Uniform from 0 to n - 1, so n must be at least 1, and pick(40) == 0 holds once in forty.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // A plain value most of the time; otherwise one with a control character, a slash, or
    // bytes beyond ASCII.
    std::string text(const std::string& plain)
    {
        static const char* const kHostile[] = {"\t", "\r", "\n", "\x01", "\x7f", "/", "\\",
                                               "\xe9", " "};
        if (pick(40) != 0)
            return plain;
        std::string t = plain;
        // The position runs from 0 to size() inclusive, so the hostile piece may land before,
        // inside or after the plain value. An empty value becomes the hostile piece alone.
        t.insert(static_cast<std::size_t>(pick(static_cast<int>(t.size()) + 1)),
                 kHostile[pick(std::size(kHostile))]);
        return t;
    }

    // Site 2, slot 5 has the plain address 3125. The occupied slots end at 8, so plain addresses
    // of two switches do not meet; the 3111 of case 3 is that of site 1, slot 1. The dots are
    // directory names, and 260 digits exceed the 255 that common file systems allow in a file
    // name.
    std::string address(int s, int slot)
    {
        const std::string plain = std::to_string(3100 + s * 10 + slot);
        switch (pick(30)) {
        case 0:
            return ".";
        case 1:
            return "..";
        case 2:
            return std::string(260, '7');
        case 3:
            return "3111";  // shared with another switch, now and then
        default:
            return text(plain);
        }
    }

    void addOne(NetworkModel& m, int s)
    {
        static const SiteKind kinds[] = {SiteKind::SITE, SiteKind::SITE, SiteKind::SITE,
                                         SiteKind::TNC,  SiteKind::USER, SiteKind::GHOST,
                                         SiteKind::MAP};
        // Sites 1 and 2 are of kind SITE and get at least one addressed switch each, so every map
        // has two sites with a slot where a link can end.
        const SiteKind kind = s <= 2 ? SiteKind::SITE : kinds[pick(std::size(kinds))];
        const AddResult r = kestrel::addSite(m, kind);
        Site& site = m.sites[r.index];
        // Spoils, now and then, the value addSite left in each of these fields. defaultInfoFile
        // stays out because a text that is not found ends the build and leaves nothing to compare;
        // it gets a missing name once in forty instead.
        for (const SiteTextField& f : kSiteTextFields)
            if (f.cnf != CnfUse::Never && f.value != &Site::defaultInfoFile)
                site.*f.value = text(site.*f.value);
        site.name = text(std::string(1, static_cast<char>('A' + s - 1)));
        site.dnic = text("3100");
        site.defaultInfoFile = pick(40) == 0 ? "NONE.TXT" : "I.TXT";
        // digiCall starts from the finished callsign, so a hostile callsign carries over to it,
        // while digiCall can also turn hostile alone.
        auto occupy = [&](int slot) {
            SwitchSlot& w = site.switches[slot];
            w.callsign = text("Q" + std::to_string(s * 10 + slot));
            w.digiCall = text(w.callsign);
            w.address = address(s, slot);
            w.infoFile = pick(8) == 0 ? "I.TXT" : "";
            w.flag = pick(12) == 0 ? 1 : 0;
        };
        switch (kind) {
        case SiteKind::SITE:
            // The slots are drawn with repeats, and a repeat overwrites the earlier switch, so a
            // count of 3 may leave fewer than three switches.
            for (int k = 0, count = 1 + pick(3); k < count; ++k)
                occupy(1 + pick(8));
            site.noBuild = pick(15) == 0 ? 1 : 0;
            break;
        case SiteKind::TNC:
            occupy(1);
            occupy(3);
            break;
        case SiteKind::USER:
            site.switches[6].callsign = text("U" + std::to_string(s));
            break;
        case SiteKind::GHOST:
            site.switches[6].address = address(s, 6);
            break;
        case SiteKind::MAP:
            occupy(1);
            break;
        default:
            break;
        }
    }

    // Returns 0 when the site has no slot to offer. USER and GHOST get fixed slots whatever these
    // hold; the kinds at the end draw only among slots with an address.
    int endSlot(const Site& s)
    {
        if (s.kind == SiteKind::USER)
            return 1 + 2 * pick(4);
        if (s.kind == SiteKind::GHOST)
            return 6;
        if (s.kind == SiteKind::TNC)
            return pick(2) == 0 ? 1 : 3;
        std::vector<int> used;
        for (int k = 1; k <= kSlotsPerSite; ++k)
            if (!s.switches[k].address.empty())
                used.push_back(k);
        return used.empty() ? 0 : used[pick(static_cast<int>(used.size()))];
    }

    // Only the first site must be switch-bearing, the second may be of any kind. A pair that is
    // already linked may be linked again.
    void addLink(NetworkModel& m)
    {
        const int a = 1 + pick(m.siteCount);
        const int b = 1 + pick(m.siteCount);
        if (a == b || !isSwitchBearing(m.sites[a].kind))
            return;
        const int sa = endSlot(m.sites[a]);
        const int sb = endSlot(m.sites[b]);
        if (sa == 0 || sb == 0)
            return;
        // Links count from 1: the count is raised first and then serves as the index.
        Link& l = m.links[++m.linkCount];
        l.fromSite = static_cast<std::int16_t>(a);
        l.fromSlot = static_cast<std::int16_t>(sa);
        l.toSite = static_cast<std::int16_t>(b);
        l.toSlot = static_cast<std::int16_t>(sb);
        l.q = static_cast<float>(pick(4));
        l.digi = text("");
    }

    std::mt19937_64 rng_;
};

// The extension must match in this exact case; other files in the folder are left out.
std::set<std::string> cnfFilesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".CNF")
            names.insert(e.path().filename().string());
    return names;
}

// Keeps the build's messages in order, so that the line of each skipped switch can be looked up
// afterwards.
struct Collect : BuildHost {
    std::vector<std::string> lines;
    void appendMessage(const std::string& line) override { lines.push_back(line); }
};

// What the maps held, printed so that a generator that stops making skips shows.
struct Seen {
    // skippedByTheirFile counts skipped switches for which switchIsBuilt still says yes, so it is
    // a part of skipped and not an addition to it.
    long compared = 0, aborted = 0, built = 0, skipped = 0, skippedByTheirFile = 0;
};

// One map: built for real into `out`, then compared with the call model's and the check's
// plan. Returns false (after reporting) when they disagree.
bool comparePlans(const NetworkModel& m, const fs::path& inputs, const fs::path& out,
                  const std::string& what, Seen& seen)
{
    // The maps of a test share this folder. A file left by the map before would count as written
    // by this one.
    for (const auto& e : fs::directory_iterator(out))
        fs::remove_all(e.path());
    BuildSettings settings;
    settings.inputFolder = inputs.string();
    settings.outputFolder = out.string();
    settings.jobs = 1;
    Collect host;
    const BuildSummary built = buildConfigurations(m, settings, host);
    // A missing information text ends the build: what follows is no longer the plan's.
    if (built.outcome != BuildOutcome::Complete) {
        // Counts as agreement, so a map whose build ends early does not fail the test; only this
        // tally shows it.
        ++seen.aborted;
        return true;
    }
    ++seen.compared;
    seen.built += built.filesWritten;
    seen.skipped += static_cast<long>(built.skipped.size());
    for (const BuildSummary::Skipped& s : built.skipped)
        seen.skippedByTheirFile += switchIsBuilt(m, s.site, s.slot);

    const CallModel calls(m, {.jobs = 1, .inputFolder = inputs.string()});
    // Both sides are sets of file names, so only which files exist matters, not the order of the
    // switches.
    std::set<std::string> planned;
    for (const SwitchRef& s : calls.switches())
        planned.insert(cnfFileName(m.sites[s.site].switches[s.slot].address));
    const std::set<std::string> written = cnfFilesIn(out);
    EXPECT_EQ(planned, written) << what << ": the files the call model treats as built";

    // Each skip becomes a text such as "3/1 Error: ...". These are vectors, so the same skips in
    // another order also differ.
    std::vector<std::string> buildSkips, planSkips;
    for (const BuildSummary::Skipped& s : built.skipped)
        buildSkips.push_back(std::to_string(s.site) + "/" + std::to_string(s.slot) + " " +
                             s.message);
    for (const SkippedSwitch& s : calls.skipped())
        planSkips.push_back(std::to_string(s.at.site) + "/" + std::to_string(s.at.slot) + " " +
                            s.message);
    EXPECT_EQ(planSkips, buildSkips) << what << ": the skipped switches and their lines";
    // The site and slot in front hold no space, so the text after the first space is the whole
    // message, even if the message has spaces of its own.
    for (const std::string& line : buildSkips)
        EXPECT_NE(std::find(host.lines.begin(), host.lines.end(),
                            line.substr(line.find(' ') + 1)),
                  host.lines.end())
            << what << ": the build reports " << line;

    // The check names every switch the build skips.
    const CheckReport check = checkNetwork(m, inputs.string());
    for (const BuildSummary::Skipped& s : built.skipped) {
        // A finding counts only if it has this site, this slot and severity Error; a milder one
        // for the same switch is not enough.
        const bool named = std::any_of(check.findings.begin(), check.findings.end(),
                                       [&](const CheckFinding& f) {
                                           return f.site == s.site && f.slot == s.slot &&
                                                  f.severity == CheckSeverity::Error;
                                       });
        EXPECT_TRUE(named) << what << ": the check says nothing of skipped " << s.site << "/"
                           << s.slot;
    }
    // The two checks on reported lines and on findings fail the test through EXPECT but do not
    // change this result, so they do not count towards the caller's limit of failures.
    return planned == written && planSkips == buildSkips;
}

TEST(BuildPlan, TheGoldenMapsGetTheFilesTheCallModelTreatsAsBuilt)
{
    const fs::path golden = fs::path(KESTREL_TEST_DATA) / "golden";
    ScratchDir out;
    int maps = 0;
    for (const auto& e : fs::directory_iterator(golden)) {
        const fs::path map = e.path() / "network.map";
        if (!fs::exists(map))
            continue;
        NetworkModel m;
        const MapReadResult r = readMapFile(map.string(), m);
        ASSERT_TRUE(r.ok) << r.message;
        Seen seen;
        // The map's own folder supplies its information texts. The result can be dropped, since
        // every difference has already failed the test inside.
        comparePlans(m, e.path(), out.path(), map.string(), seen);
        ++maps;
    }
    // Without this floor, a golden folder holding no maps would pass with nothing compared.
    EXPECT_GE(maps, 4);
}

TEST(BuildPlan, HostileRandomMapsGetTheFilesTheCallModelTreatsAsBuilt)
{
    ScratchDir inputs;
    ScratchDir out;
    // The only text in the input folder, so a switch that needs NONE.TXT ends the build.
    writeBytes(inputs.path() / "I.TXT", "Hello\r\n");
    Seen seen;
    auto one = [&](std::uint64_t seed, bool verbose) {
        const std::unique_ptr<NetworkModel> m = HostileGenerator(seed).map();
        // Printed before the build starts, so the map is seen even if the build crashes on it.
        if (verbose) {
            std::ostringstream text;
            writeMapStream(text, *m);
            std::cout << "seed " << seed << ":\n" << text.str();
        }
        return comparePlans(*m, inputs.path(), out.path(),
                            "seed " + std::to_string(seed) + " (replay with KESTREL_PLAN_SEED=" +
                                std::to_string(seed) + ")",
                            seen);
    };
    // Zero means no replay, which loses nothing because the seeds start at 1.
    if (const long replay = envNumber("KESTREL_PLAN_SEED", 0); replay > 0) {
        one(static_cast<std::uint64_t>(replay), true);
        return;
    }
    const long count = envNumber("KESTREL_PLAN_COUNT", 2000);
    std::cout << "seeds 1.." << count << "\n";
    int failures = 0;
    // Stops at the third map that differs, so one broad fault does not fill the log with thousands
    // of reports.
    for (long seed = 1; seed <= count && failures < 3; ++seed)
        failures += one(static_cast<std::uint64_t>(seed), false) ? 0 : 1;
    std::cout << seen.compared << " maps built (" << seen.aborted << " builds ended early), "
              << seen.built << " files, " << seen.skipped << " switches skipped, "
              << seen.skippedByTheirFile
              << " of them for a value of another site or link in their file\n";
}

}  // namespace
}  // namespace kestrel
