// The call model against a second, plain one on seeded random maps. The plain one knows nothing
// of route tables: it builds the map for real, reads which switches got a file, their lists and
// their coverage back from the files' text, and walks every pair under no failure and under the
// failure of every single link and every single site.
//
// Half of the maps have Q factors from {0, 1, 2} and matrix Q-factors 0, where ties and loops
// are common; the others Q factors in tenths.
//
// Environment:
//   KESTREL_CALLS_COUNT=n   maps compared (default 2000)
//   KESTREL_CALLS_FIRST=k   first seed (default 1)
//   KESTREL_CALLS_SEED=k    replay the map of seed k only, and print it

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "support/environment.h"
#include "cnf_testmaps.h"
#include "compile/callmodel.h"
#include "compile/driver.h"
#include "model/mapfile.h"

namespace kestrel {
namespace {

using testing::crlfLines;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

using testing::envNumber;

// Makes random maps in three shapes. All keep what readBuiltFiles relies on: site s has the letter
// at position s of the alphabet as its name, slots have one digit, and no two switches of a map
// share an address. Use one generator for one map, since chain() leaves plainSites_ set and the
// draws go on from where they stopped.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    // Sites in a row, each joined to the next, with a few links across that make loops and
    // second ways: long paths, where a failure cuts many pairs at once.
    std::unique_ptr<NetworkModel> chain()
    {
        auto m = std::make_unique<NetworkModel>();
        const bool coarse = pick(2) == 0;
        // Must be set before the first addSite, which reads it to make every site a SITE.
        plainSites_ = true;
        // Gives 14 to 26 sites. 26 is the ceiling: names are single letters from A to Z, and the
        // reader turns the letter back into the site's index.
        const int n = 14 + pick(13);
        for (int s = 1; s <= n; ++s)
            addSite(*m, s, coarse);
        for (int s = 1; s < n; ++s)
            joinSites(*m, s, s + 1, coarse);
        // Adds up to three links; a draw that hits the same site twice or repeats a link adds
        // none.
        for (int k = pick(4); k > 0; --k)
            addLink(*m, coarse);
        m->maxSecondaryRoutes = static_cast<std::int16_t>(1 + pick(3));
        return m;
    }

    // Few sites, many links: short paths with many second ways.
    std::unique_ptr<NetworkModel> dense()
    {
        auto m = std::make_unique<NetworkModel>();
        const bool coarse = pick(2) == 0;
        // 8 to 12 sites with 24 to 36 links aimed at, which is six link ends per site on average.
        // Repeated links are refused, so the tries are capped and the map may get fewer.
        const int n = 8 + pick(5);
        for (int s = 1; s <= n; ++s)
            addSite(*m, s, coarse);
        const int links = 3 * n;
        for (int k = 0; k < links * 4 && m->linkCount < links; ++k)
            addLink(*m, coarse);
        m->maxSecondaryRoutes = static_cast<std::int16_t>(1 + pick(3));
        return m;
    }

    // The mixed shape: 2 to 7 sites of any kind and n - 1 to 2n + 1 links aimed at, so 4 sites aim
    // at 3 to 9. It is the only shape that also varies the three Q limits.
    std::unique_ptr<NetworkModel> map()
    {
        auto m = std::make_unique<NetworkModel>();
        const bool coarse = pick(2) == 0;
        const int n = 2 + pick(6);
        for (int s = 1; s <= n; ++s)
            addSite(*m, s, coarse);
        const int links = n - 1 + pick(n + 3);
        for (int k = 0; k < links * 4 && m->linkCount < links; ++k)
            addLink(*m, coarse);
        m->maxSecondaryRoutes = static_cast<std::int16_t>(1 + pick(3));
        // The three limits are drawn apart from each other, so they occur alone and together. One
        // that is not drawn keeps the value a new NetworkModel has.
        if (pick(4) == 0)
            m->maxQDifference = static_cast<float>(1 + pick(3));
        if (pick(4) == 0)
            m->maxQChangePercent = static_cast<float>(50 * (1 + pick(4)));
        if (pick(5) == 0)
            m->maxAlternateQ = static_cast<float>(2 + pick(6));
        return m;
    }

private:
    // Uniform from 0 to n - 1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    void addSite(NetworkModel& m, int s, bool coarse)
    {
        static const SiteKind kinds[] = {SiteKind::SITE, SiteKind::SITE,  SiteKind::SITE,
                                         SiteKind::SITE, SiteKind::SITE,  SiteKind::TNC,
                                         SiteKind::DR200, SiteKind::USER, SiteKind::GHOST,
                                         SiteKind::MAP};
        // Half of the table is SITE. The first two sites are SITE whatever the shape, so a small
        // map still has two sites that can be linked.
        const SiteKind kind = s <= 2 || plainSites_ ? SiteKind::SITE : kinds[pick(10)];
        // The namespace is needed: inside the class the plain name would find this member function
        // instead.
        const AddResult r = kestrel::addSite(m, kind);
        Site& site = m.sites[r.index];
        site.name = std::string(1, static_cast<char>('A' + s - 1));
        site.dnic = pick(5) == 0 ? "3101" : "3100";
        site.defaultInfoFile = "I.TXT";
        site.matrixQ = coarse ? 0.0f : static_cast<float>(pick(11)) / 10.0f;
        // Site 3, slot 4 with prefix '1' gets the address "134". The last digit is the slot and
        // the digits before it the site, so addresses stay distinct within a prefix, and each
        // prefix belongs to its own kinds of site. readBuiltFiles needs this to tell from a file's
        // name whose it is.
        auto occupy = [&](int slot, char prefix) {
            SwitchSlot& w = site.switches[slot];
            w.callsign = "Q" + std::to_string(s * 10 + slot);
            w.digiCall = w.callsign;
            w.address = std::string(1, prefix) + std::to_string(s * 10 + slot);
        };
        switch (kind) {
        case SiteKind::SITE: {
            // Slots may be drawn twice, so a site gets one to three switches, never none.
            const int count = 1 + pick(3);
            for (int k = 0; k < count; ++k) {
                const int slot = 1 + pick(8);
                occupy(slot, '1');
                site.switches[slot].flag = pick(10) == 0 ? 1 : 0;
            }
            site.noBuild = pick(12) == 0 ? 1 : 0;
            break;
        }
        case SiteKind::TNC:
        case SiteKind::DR200:
            // Slot 3 carries its own address here so that its file can be told apart.
            occupy(1, '2');
            occupy(3, '2');
            // Two draws in five set flags: one sets slot 1 and clears slot 3, the other sets slot
            // 1 and leaves slot 3 as kestrel::addSite made it. The other three leave both as they
            // were.
            switch (pick(5)) {
            case 0:
                site.switches[1].flag = 1;
                site.switches[3].flag = 0;
                break;
            case 1:
                site.switches[1].flag = 1;
                break;
            default:
                break;
            }
            break;
        case SiteKind::USER:
            site.switches[6].callsign = "U" + std::to_string(s);
            break;
        case SiteKind::GHOST:
            site.switches[6].address = "9" + std::to_string(s);
            break;
        case SiteKind::MAP:
            occupy(1, '3');
            break;
        }
    }

    // A slot a link may end at.
    int endSlot(const Site& s)
    {
        // USER and GHOST answer with fixed slots even though these hold no full switch. The
        // default case needs a slot with an address and gives 0 if there is none, which joinSites
        // takes as no link.
        switch (s.kind) {
        case SiteKind::USER:
            return 1 + 2 * pick(4);
        case SiteKind::GHOST:
            return 6;
        case SiteKind::TNC:
        case SiteKind::DR200:
            return pick(2) == 0 ? 1 : 3;
        default: {
            std::vector<int> used;
            for (int k = 1; k <= kSlotsPerSite; ++k)
                if (!s.switches[k].address.empty())
                    used.push_back(k);
            return used.empty() ? 0 : used[pick(static_cast<int>(used.size()))];
        }
        }
    }

    void addLink(NetworkModel& m, bool coarse)
    {
        joinSites(m, 1 + pick(m.siteCount), 1 + pick(m.siteCount), coarse);
    }

    // Joins two sites through slots of its own choosing, or adds nothing. Only a must be
    // switch-bearing, so b may be of any kind; chain() passes only SITE sites, which always have a
    // slot to offer.
    void joinSites(NetworkModel& m, int a, int b, bool coarse)
    {
        if (a == b || !isSwitchBearing(m.sites[a].kind))
            return;
        const int sa = endSlot(m.sites[a]);
        const int sb = endSlot(m.sites[b]);
        if (sa == 0 || sb == 0)
            return;
        // Refuses a link between the same two slots in either direction. Two sites may still have
        // several links, as long as at least one end uses another slot.
        for (int l = 1; l <= m.linkCount; ++l) {
            const Link& k = m.links[l];
            if ((k.fromSite == a && k.fromSlot == sa && k.toSite == b && k.toSlot == sb) ||
                (k.fromSite == b && k.fromSlot == sb && k.toSite == a && k.toSlot == sa))
                return;
        }
        Link& l = m.links[++m.linkCount];
        // Swaps the ends half of the time, so the site that had to be switch-bearing is not always
        // the one the link starts from.
        const bool flip = pick(2) == 0;
        l.fromSite = static_cast<std::int16_t>(flip ? b : a);
        l.fromSlot = static_cast<std::int16_t>(flip ? sb : sa);
        l.toSite = static_cast<std::int16_t>(flip ? a : b);
        l.toSlot = static_cast<std::int16_t>(flip ? sa : sb);
        // Coarse factors are 0, 1 or 2; the others run from 0.0 to 5.0 in tenths.
        l.q = coarse ? static_cast<float>(pick(3)) : static_cast<float>(pick(51)) / 10.0f;
    }

    std::mt19937_64 rng_;
    bool plainSites_ = false;
};

// What the plain model knows, all of it read back from the built files.
struct FileKnowledge {
    // Switches are pairs of site and slot. lists holds, for a switch and a destination site, the
    // hops in the order the file gives them, which is the order a walk tries them. coverage holds
    // the GHOST sites a switch delivers to by itself.
    std::set<std::pair<int, int>> built;
    std::map<std::pair<int, int>, std::map<int, std::vector<std::pair<int, int>>>> lists;
    std::map<std::pair<int, int>, std::set<int>> coverage;
};

// Turns the text of the built files back into site and slot numbers. Lookups use at(), so a file
// name, destination or coverage line that matches nothing in the map throws and fails the test
// instead of being passed over.
FileKnowledge readBuiltFiles(const NetworkModel& m, const std::filesystem::path& dir)
{
    std::map<std::string, std::pair<int, int>> byAddress;
    // Destinations stand in the files as lower-case letters, so "c" is looked up as site 3.
    std::map<std::string, int> byLowerName, ghostByAddress;
    for (int s = 1; s <= m.siteCount; ++s) {
        const Site& site = m.sites[s];
        if (site.kind == SiteKind::GHOST)
            ghostByAddress[site.switches[6].address] = s;
        byLowerName[std::string(1, static_cast<char>(site.name[0] - 'A' + 'a'))] = s;
        for (int k = 1; k <= kSlotsPerSite; ++k)
            if (!site.switches[k].address.empty() && site.kind != SiteKind::GHOST)
                byAddress[site.switches[k].address] = {s, k};
    }
    auto switchByName = [&](const std::string& name) {
        // Site names are one letter: "C3" is slot 3 of site C.
        const int site = name[0] - 'A' + 1;
        return std::pair<int, int>{site, name[1] - '0'};
    };

    FileKnowledge k;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".CNF")
            continue;
        const auto self = byAddress.at(e.path().stem().string());
        k.built.insert(self);
        // The hops of the latest route line. They apply to every destination line below it until
        // the next route line replaces them.
        std::vector<std::pair<int, int>> hops;
        bool inCoverage = false;
        for (const std::string& line : crlfLines(readBytes(e.path()))) {
            if (line == "Coverage") {
                // From here to "End" each line is the address of a GHOST site. The flag keeps
                // these lines away from the route tests below.
                inCoverage = true;
            } else if (inCoverage && line == "End") {
                inCoverage = false;
            } else if (inCoverage) {
                k.coverage[self].insert(ghostByAddress.at(line));
            } else if (line.rfind("route to nodes ", 0) == 0) {
                hops.clear();
                // Skips the 15 characters of "route to nodes "; the singular form below has 14 and
                // names one switch.
                std::istringstream words(line.substr(15));
                for (std::string w; words >> w;)
                    hops.push_back(switchByName(w));
            } else if (line.rfind("route to node ", 0) == 0) {
                hops = {switchByName(line.substr(14))};
            } else if (line.rfind("* ", 0) == 0 && line.find(" (Q = ") != std::string::npos) {
                // In "* c (Q = 1)" the name starts at position 2 and the next space is at 3, which
                // leaves "c". The Q test keeps out other lines that start with a star.
                k.lists[self][byLowerName.at(line.substr(2, line.find(' ', 2) - 2))] = hops;
            }
        }
    }
    return k;
}

// Equality covers the path as well as the end, so two walks that both deliver but over different
// switches count as a difference.
struct PlainEnd {
    CallEnd end;
    std::vector<std::pair<int, int>> path;
    bool operator==(const PlainEnd&) const = default;
};
using PairKey = std::tuple<int, int, int>;  // site, slot, destination

// Walks every pair that has a list, with the given links and sites out of service. Pairs that
// start or end at a failed site are left out of the result altogether, not entered as lost.
std::map<PairKey, PlainEnd> plainWalks(const NetworkModel& m, const FileKnowledge& k,
                                       const std::set<int>& failedLinks,
                                       const std::set<int>& failedSites)
{
    auto single = [&](int s) { return isSingleNode(m.sites[s].kind); };
    // Tells whether a working link runs from this switch to exactly this hop, whichever end the
    // link was entered from. At a single-node site, links at slots 1 and 3 both belong to the one
    // node, so either serves a call that stands at the other slot.
    auto joined = [&](std::pair<int, int> at, std::pair<int, int> hop) {
        for (int l = 1; l <= m.linkCount; ++l) {
            if (failedLinks.count(l))
                continue;
            const Link& x = m.links[l];
            const std::pair<int, int> ends[2][2] = {{{x.fromSite, x.fromSlot}, {x.toSite, x.toSlot}},
                                                    {{x.toSite, x.toSlot}, {x.fromSite, x.fromSlot}}};
            for (const auto& e : ends) {
                const bool mine = e[0].first == at.first &&
                                  (e[0].second == at.second ||
                                   (single(at.first) && (e[0].second == 1 || e[0].second == 3)));
                if (mine && e[1] == hop)
                    return true;
            }
        }
        return false;
    };
    std::map<PairKey, PlainEnd> out;
    for (const auto& [from, byDest] : k.lists) {
        if (failedSites.count(from.first))
            continue;
        for (const auto& [t, firstList] : byDest) {
            if (failedSites.count(t))
                continue;
            // The path starts with the calling switch itself, so a call that comes back to its
            // start is found as a loop too.
            PlainEnd r{CallEnd::Delivered, {from}};
            std::pair<int, int> at = from;
            for (;;) {
                // A switch that covers the destination delivers without another hop, so the path
                // ends here.
                if (k.coverage.count(at) && k.coverage.at(at).count(t))
                    break;
                // A switch without a list for the destination gets an empty one, which ends the
                // walk below as a dead end.
                const auto& list = k.lists.count(at) && k.lists.at(at).count(t)
                                       ? k.lists.at(at).at(t)
                                       : std::vector<std::pair<int, int>>{};
                std::optional<std::pair<int, int>> next;
                for (const auto& hop : list) {
                    // The first usable hop wins, later ones are second ways. A hop within the same
                    // site needs no link; any other needs a site in service and a working link.
                    if (hop.first == at.first ||
                        (!failedSites.count(hop.first) && joined(at, hop))) {
                        next = hop;
                        break;
                    }
                }
                if (!next) {
                    r.end = CallEnd::DeadEnd;
                    break;
                }
                // Both slots of a single-node site stand for one node, so the hop is moved to the
                // slot whose file answers: 3 if only slot 3 has a file, otherwise 1. Without this,
                // the lookups of lists and built files would miss.
                if (single(next->first)) {
                    const bool one = k.built.count({next->first, 1}) != 0;
                    const bool three = k.built.count({next->first, 3}) != 0;
                    next->second = !one && three ? 3 : 1;
                }
                // Must be asked before the hop is added, or every hop would be found in the path.
                const bool seen = std::find(r.path.begin(), r.path.end(), *next) != r.path.end();
                r.path.push_back(*next);
                // Reaching any slot of the destination site delivers, so this comes before the
                // question of whether that switch has a file.
                if (next->first == t)
                    break;
                if (!k.built.count(*next)) {
                    r.end = CallEnd::Unbuilt;
                    break;
                }
                // The repeated switch stays in the path as its last entry, as in 1/1 2/1 1/1. Each
                // step either ends the walk or adds a switch not yet visited, so the walk always
                // ends.
                if (seen) {
                    r.end = CallEnd::Loop;
                    break;
                }
                at = *next;
            }
            out[{from.first, from.second, t}] = r;
        }
    }
    return out;
}

// Brings the call model's paths into the form of plainWalks, so that the two maps can be compared
// with a plain !=.
std::map<PairKey, PlainEnd> realWalks(const CallModel& calls, const Failures& failed)
{
    std::map<PairKey, PlainEnd> out;
    for (const CallPath& p : calls.walkAll(failed)) {
        PlainEnd e{p.end, {}};
        for (const SwitchRef& s : p.path)
            e.path.push_back({s.site, s.slot});
        out[{p.from.site, p.from.slot, p.destination}] = e;
    }
    return out;
}

// One line per pair, such as "  1/1 -> 3: ... via 1/1 2/1 3/1", with the name of the end in the
// middle. Map order keeps the two printed lists aligned.
std::string describe(const std::map<PairKey, PlainEnd>& walks)
{
    std::ostringstream s;
    for (const auto& [key, e] : walks) {
        s << "  " << std::get<0>(key) << "/" << std::get<1>(key) << " -> " << std::get<2>(key)
          << ": " << callEndName(e.end) << " via";
        for (const auto& p : e.path)
            s << " " << p.first << "/" << p.second;
        s << "\n";
    }
    return s.str();
}

// What the maps held, printed so that a generator that stops making loops shows.
struct Seen {
    // The first three count pairs with nothing failed; lost sums the losses over all single
    // failures, so a pair counts once for each element whose failure cuts it.
    long pairs = 0, loops = 0, unbuilt = 0, lost = 0;
};

using Shape = std::unique_ptr<NetworkModel> (Generator::*)();

// Builds one map and compares the two models with nothing failed, then under each single failure,
// then on their lists of losses. Returns false after reporting a difference.
bool compareMap(std::uint64_t seed, const std::filesystem::path& dir, bool verbose, Seen& seen,
                Shape shape = &Generator::map)
{
    // The folder is both input and output, so only built files are removed: I.TXT must stay for
    // the next build, and a leftover file would be read as one of this map's.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".CNF")
            std::filesystem::remove(e.path());
    Generator generator(seed);
    const std::shared_ptr<const NetworkModel> m = (generator.*shape)();
    // Printed ahead of the build, so that a crash in it still leaves the map to look at.
    if (verbose) {
        std::ostringstream text;
        writeMapStream(text, *m);
        std::cout << "seed " << seed << ":\n" << text.str();
    }
    const std::string replay = "seed " + std::to_string(seed) +
                               " (replay with KESTREL_CALLS_SEED=" + std::to_string(seed) + ")";

    BuildSettings settings;
    settings.inputFolder = dir.string();
    settings.outputFolder = dir.string();
    BuildHost quiet;
    const BuildSummary summary = buildConfigurations(*m, settings, quiet);
    // Reports a build that did not complete, but the comparison goes on with the files that are
    // there.
    EXPECT_EQ(summary.outcome, BuildOutcome::Complete) << replay;

    const FileKnowledge files = readBuiltFiles(*m, dir);
    const CallModel calls(m, {.jobs = 1});

    bool same = true;
    // Compares both models under one failure and returns the plain one's walks, from which the
    // losses are later counted without using the call model.
    auto compare = [&](const std::set<int>& links, const std::set<int>& sites,
                       const std::string& what) {
        std::vector<NetworkElement> elements;
        for (int l : links)
            elements.push_back({ElementKind::Link, l});
        for (int s : sites)
            elements.push_back({ElementKind::Site, s});
        const auto want = plainWalks(*m, files, links, sites);
        const auto got = realWalks(calls, Failures(*m, elements));
        if (want != got) {
            ADD_FAILURE() << replay << ", " << what << ":\nplain:\n"
                          << describe(want) << "call model:\n"
                          << describe(got);
            same = false;
        }
        return want;
    };

    // The walks with nothing failed are what the losses below are measured against.
    const auto baseline = compare({}, {}, "nothing failed");
    for (const auto& [key, e] : baseline) {
        ++seen.pairs;
        seen.loops += e.end == CallEnd::Loop;
        seen.unbuilt += e.end == CallEnd::Unbuilt;
    }
    std::map<std::pair<ElementKind, int>, std::set<PairKey>> plainLost;
    auto losses = [&](ElementKind kind, int index, const std::map<PairKey, PlainEnd>& now) {
        // A pair is lost if it was delivered before and now loops or finds no hop. One now handed
        // to a switch without a file does not count. The at() holds because a failure only removes
        // pairs and adds none.
        for (const auto& [key, e] : now)
            if ((e.end == CallEnd::Loop || e.end == CallEnd::DeadEnd) &&
                baseline.at(key).end == CallEnd::Delivered)
                plainLost[{kind, index}].insert(key);
    };
    // Stops at the first failure that differs, since the later ones would mostly print the same
    // fault again.
    for (int l = 1; l <= m->linkCount && same; ++l)
        losses(ElementKind::Link, l, compare({l}, {}, "link " + std::to_string(l) + " failed"));
    for (int s = 1; s <= m->siteCount && same; ++s)
        losses(ElementKind::Site, s, compare({}, {s}, "site " + std::to_string(s) + " failed"));
    if (!same)
        return false;

    // Entries arise only for a pair that is lost, here as in plainLost, so an element whose
    // failure costs nothing is absent from both and does not count as a difference.
    std::map<std::pair<ElementKind, int>, std::set<PairKey>> realLost;
    for (const FailureImpact& f : calls.singleFailures(1)) {
        seen.lost += static_cast<long>(f.lost.size());
        for (const CallPair& p : f.lost)
            realLost[{f.element.kind, f.element.index}].insert(
                {p.from.site, p.from.slot, p.destination});
    }
    EXPECT_EQ(plainLost, realLost) << replay << ": losses of single failures differ";
    return plainLost == realLost;
}

TEST(CallModelDifferential, MatchesAPlainWalkOverTheBuiltFilesOnRandomMaps)
{
    ScratchDir dir;
    writeBytes(dir.path() / "I.TXT", "Hello\r\n");
    Seen seen;
    // A replay compares one map of the mixed shape and returns before the totals are printed.
    if (const long replay = envNumber("KESTREL_CALLS_SEED", 0); replay > 0) {
        compareMap(static_cast<std::uint64_t>(replay), dir.path(), true, seen);
        return;
    }
    const long first = envNumber("KESTREL_CALLS_FIRST", 1);
    const long count = envNumber("KESTREL_CALLS_COUNT", 2000);
    std::cout << "seeds " << first << ".." << first + count - 1 << "\n";
    int failures = 0;
    // Gives up after three maps that differ, as each prints both sets of walks in full.
    for (long seed = first; seed < first + count && failures < 3; ++seed)
        if (!compareMap(static_cast<std::uint64_t>(seed), dir.path(), false, seen))
            ++failures;
    std::cout << seen.pairs << " pairs: " << seen.loops << " in loops, " << seen.unbuilt
              << " handed to switches without a file; " << seen.lost
              << " losses of single links and sites\n";
}

// Long chains and dense maps: the re-walks under a failure that stop at a switch whose call is
// known must end every pair where a whole walk would. Replay with KESTREL_CALLS_SEED and the
// test's own filter; the shapes' seeds are their own.
TEST(CallModelDifferential, ChainsAndDenseMapsMatchThePlainWalkUnderEveryFailure)
{
    ScratchDir dir;
    writeBytes(dir.path() / "I.TXT", "Hello\r\n");
    // The counts are fixed here; KESTREL_CALLS_COUNT and KESTREL_CALLS_FIRST do not change them.
    const struct {
        const char* name;
        Shape shape;
        long count;
    } shapes[] = {{"chain", &Generator::chain, 40}, {"dense", &Generator::dense, 40}};
    for (const auto& s : shapes) {
        // Fresh for each shape, so the totals printed below belong to that shape alone.
        Seen seen;
        // The same seed is replayed in both shapes, hence continue and not return; each shape
        // makes its own map from it.
        if (const long replay = envNumber("KESTREL_CALLS_SEED", 0); replay > 0) {
            compareMap(static_cast<std::uint64_t>(replay), dir.path(), true, seen, s.shape);
            continue;
        }
        std::cout << s.name << " seeds 1.." << s.count << "\n";
        int failures = 0;
        for (long seed = 1; seed <= s.count && failures < 3; ++seed)
            if (!compareMap(static_cast<std::uint64_t>(seed), dir.path(), false, seen, s.shape))
                ++failures;
        std::cout << s.name << ": " << seen.pairs << " pairs, " << seen.loops << " in loops, "
                  << seen.lost << " losses of single links and sites\n";
    }
}

}  // namespace
}  // namespace kestrel
