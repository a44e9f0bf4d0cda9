/*
 * Compares several network maps that meet at interface sites (kind MAP) and reports where two maps
 * disagree. The AtlasCheck constructor indexes each map and gathers the real switches of all maps
 * by address; run() then takes each interface slot with an address, looks for that switch in
 * another map, and compares callsign, DNIC and the links on both sides. A second pass finds
 * switches of different maps whose addresses give one file name. Slot states are settled last,
 * because a finding made from one map can also mark a slot of another. The functions at the end
 * turn the report into text and find files named twice.
 */
#include "compile/atlas.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "compile/cnfwriter.h"
#include "compile/driver.h"
#include "model/numbers.h"

#include <sys/stat.h>

namespace kestrel {

namespace {

// Sites and slots count from 1, so row 0 and column 0 stay unused. The highest end, site kMaxSites
// at slot kSlotsPerSite, gets index kEnds - 1.
constexpr int kEnds = (kMaxSites + 1) * (kSlotsPerSite + 1);
int endIndex(int site, int slot) { return site * (kSlotsPerSite + 1) + slot; }

// A DNIC as the build compares it: the value of its leading digits; none without a digit.
std::optional<std::int32_t> dnicKey(std::string_view text)
{
    // Only spaces are skipped: a sign, a letter or a tab in front means no key.
    const std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    return leadingDigitsValue(text);
}

// Two DNICs without a digit are not the same, even when their texts are equal.
bool sameDnic(const std::string& a, const std::string& b)
{
    const auto ka = dnicKey(a);
    const auto kb = dnicKey(b);
    return ka && kb && *ka == *kb;
}

// The map is a position in the list given to checkAtlas, from 0; site and slot count from 1.
struct SwitchAt {
    int map = 0;
    int site = 0;
    int slot = 0;
};

// What the check looks up in one map: its real switches, the links at each slot, its DNICs.
struct MapIndex {
    const NetworkModel* model = nullptr;
    std::vector<bool> real;                // by endIndex
    std::vector<std::vector<int>> linksAt;  // by endIndex: the links ending there
    std::unordered_set<std::int32_t> dnics;  // of its sites that are not interfaces

    // Keeps a pointer to the model, which must outlive the index and not change while it is used.
    explicit MapIndex(const NetworkModel& m) : model(&m), real(kEnds), linksAt(kEnds)
    {
        for (int i = 1; i <= m.siteCount; ++i) {
            const Site& s = m.sites[i];
            // An interface's DNIC is the one expected of the neighbour. Counted here, it would
            // make this map look like the owner of that DNIC, and mapWithDnic would turn an
            // unchecked slot into an error.
            if (s.kind != SiteKind::MAP)
                if (const auto k = dnicKey(s.dnic))
                    dnics.insert(*k);
            if (!isSwitchBearing(s.kind))
                continue;
            for (int j = 1; j <= kSlotsPerSite; ++j)
                real[endIndex(i, j)] = switchIsBuilt(m, i, j);
        }
        // A link with an end off the map (an old or damaged file; the map check names it)
        // joins nothing here.
        for (int l = 1; l <= m.linkCount; ++l) {
            // Tested before endIndex is used, as a bad number would reach outside linksAt.
            const Link& k = m.links[l];
            if (!siteIndexValid(m, k.fromSite) || !slotIndexValid(k.fromSlot) ||
                !siteIndexValid(m, k.toSite) || !slotIndexValid(k.toSlot))
                continue;
            linksAt[endIndex(k.fromSite, k.fromSlot)].push_back(l);
            // A link from a slot to itself is entered once, so that a walk over the slot's links
            // does not meet it twice.
            if (k.toSite != k.fromSite || k.toSlot != k.fromSlot)
                linksAt[endIndex(k.toSite, k.toSlot)].push_back(l);
        }
    }
    bool isReal(int site, int slot) const { return real[endIndex(site, slot)]; }
    // The other end of link l from (site, slot).
    std::pair<int, int> otherEnd(int l, int site, int slot) const
    {
        // Link l must end at (site, slot); for a link that does not, the from end comes back
        // unnoticed.
        const Link& k = model->links[l];
        if (k.fromSite == site && k.fromSlot == slot)
            return {k.toSite, k.toSlot};
        return {k.fromSite, k.fromSlot};
    }
};

AtlasSlot slotOf(const NetworkModel& m, int site, int slot)
{
    const SwitchSlot& sw = m.sites[site].switches[slot];
    return {site, slot, m.sites[site].name, switchName(m, site, slot), sw.address, sw.callsign};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }
std::string digiText(const std::string& digi) { return digi.empty() ? "none" : quoted(digi); }

// One check of one list of maps. It holds references to the list and its models, so both must
// outlive it, and run() may be called once only because it moves the report out.
class AtlasCheck {
public:
    explicit AtlasCheck(const std::vector<AtlasMap>& maps) : maps_(maps)
    {
        index_.reserve(maps.size());
        for (std::size_t n = 0; n < maps.size(); ++n) {
            const NetworkModel& m = *maps[n].model;
            index_.emplace_back(m);
            // Filled in order of map, site and slot, which decides the switch neighbourSwitch
            // falls back on.
            for (int i = 1; i <= m.siteCount; ++i)
                for (int j = 1; j <= kSlotsPerSite; ++j)
                    if (index_[n].isReal(i, j))
                        byAddress_[m.sites[i].switches[j].address].push_back(
                            {static_cast<int>(n), i, j});
        }
        slotAt_.assign(maps.size(), std::vector<int>(kEnds, -1));
    }

    AtlasReport run()
    {
        report_.maps = static_cast<int>(maps_.size());
        for (std::size_t n = 0; n < maps_.size(); ++n) {
            const NetworkModel& m = *maps_[n].model;
            for (int i = 1; i <= m.siteCount; ++i) {
                if (m.sites[i].kind != SiteKind::MAP)
                    continue;
                ++report_.interfaces;
                // A slot without an address is in neither count and gets no entry in
                // interfaceSlots.
                for (int k = 1; k <= kSlotsPerSite; ++k)
                    if (!m.sites[i].switches[k].address.empty())
                        checkInterfaceSlot(static_cast<int>(n), i, k);
            }
        }
        checkAddressClashes();
        // Must follow the loop above: a finding may name an interface slot of a later map, which
        // has no entry until that map's turn.
        markSlots();
        return std::move(report_);
    }

private:
    const NetworkModel& model(int map) const { return *maps_[static_cast<std::size_t>(map)].model; }
    const MapIndex& index(int map) const { return index_[static_cast<std::size_t>(map)]; }

    void add(CheckSeverity severity, const char* code, AtlasSide here, AtlasSide there,
             std::string message)
    {
        report_.findings.push_back(
            {severity, code, std::move(here), std::move(there), std::move(message)});
    }

    // The real switch of another map with `address`: one in `dnic` first, else the first.
    std::optional<SwitchAt> neighbourSwitch(int map, const std::string& address,
                                            const std::string& dnic) const
    {
        const auto it = byAddress_.find(address);
        if (it == byAddress_.end())
            return std::nullopt;
        std::optional<SwitchAt> first;
        for (const SwitchAt& f : it->second) {
            // The interface's own map may hold a switch of this address too; that one is no
            // neighbour.
            if (f.map == map)
                continue;
            // Say maps 1 and 2 both hold the address and only map 2's switch lies in the DNIC: map
            // 1's is kept as the first, then map 2's is returned. Without a DNIC match anywhere,
            // map 1's is the answer and the caller warns of the difference.
            if (sameDnic(model(f.map).sites[f.site].dnic, dnic))
                return f;
            if (!first)
                first = f;
        }
        return first;
    }

    // The first other map with sites of `dnic`, or -1.
    int mapWithDnic(int map, const std::string& dnic) const
    {
        const auto key = dnicKey(dnic);
        // An interface whose DNIC has no digit fits no map, so its slot ends as not checked unless
        // the address itself is found.
        if (!key)
            return -1;
        for (std::size_t n = 0; n < index_.size(); ++n)
            if (static_cast<int>(n) != map && index_[n].dnics.count(*key))
                return static_cast<int>(n);
        return -1;
    }

    // Enters one result for the slot, on either path, then compares it with the switch found. The
    // state entered here is Matched or NotChecked; errors and warnings reach it through markSlots.
    void checkInterfaceSlot(int a, int i, int k)
    {
        const NetworkModel& ma = model(a);
        const Site& iface = ma.sites[i];
        AtlasSlotResult result{a, slotOf(ma, i, k), iface.dnic, AtlasSlotState::Matched};
        // The position the result will take, noted before it is pushed; nothing else may be pushed
        // in between.
        slotAt_[static_cast<std::size_t>(a)][endIndex(i, k)] =
            static_cast<int>(report_.interfaceSlots.size());
        const AtlasSide here{a, result.interfaceSlot, {}, 0};
        const std::optional<SwitchAt> found =
            neighbourSwitch(a, result.interfaceSlot.address, iface.dnic);
        if (!found) {
            // Without a switch of that address, the DNIC decides. If no other map has it, the
            // neighbour was probably not given and no finding is made; if one has it, the switch
            // should have been there.
            const int b = mapWithDnic(a, iface.dnic);
            if (b < 0) {
                result.state = AtlasSlotState::NotChecked;
                ++report_.slotsNotChecked;
            } else {
                ++report_.slotsChecked;
                add(CheckSeverity::Error, kAtlasSwitchMissing, here, {b, {}, {}, 0},
                    "no other map has a switch with this address, though that map has sites "
                    "of the interface's DNIC " + quoted(iface.dnic));
            }
            report_.interfaceSlots.push_back(std::move(result));
            return;
        }
        ++report_.slotsChecked;
        report_.interfaceSlots.push_back(std::move(result));

        const SwitchAt f = *found;
        const NetworkModel& mb = model(f.map);
        const AtlasSlot far = slotOf(mb, f.site, f.slot);
        const AtlasSide there{f.map, {}, far, 0};
        // Taken from `here`, which has its own copy: `result` has been moved from by now.
        const AtlasSlot& near = here.interfaceSlot;
        if (near.callsign != far.callsign)
            add(CheckSeverity::Error, kAtlasCallsignDiffers, here, there,
                "the interface slot has callsign " + quoted(near.callsign) + ", the switch " +
                    quoted(far.callsign));
        // Reached with a difference only when no other map's switch of this address lies in the
        // DNIC, since neighbourSwitch prefers one that does.
        if (!sameDnic(iface.dnic, mb.sites[f.site].dnic))
            add(CheckSeverity::Warning, kAtlasDnicDiffers, here, there,
                "the interface names DNIC " + quoted(iface.dnic) + ", the switch's site has " +
                    quoted(mb.sites[f.site].dnic));

        const MapIndex& ia = index(a);
        for (const int l : ia.linksAt[endIndex(i, k)]) {
            const auto [s, j] = ia.otherEnd(l, i, k);
            if (!ia.isReal(s, j))
                continue;
            checkMirror(here, l, slotOf(ma, s, j), there, f);
        }
    }

    // Link l of `here`'s map joins its real switch `near` to the interface slot; the
    // neighbour's switch f must be linked back to an interface slot holding near's address.
    void checkMirror(AtlasSide here, int l, AtlasSlot near, AtlasSide there, const SwitchAt& f)
    {
        const NetworkModel& ma = model(here.map);
        const NetworkModel& mb = model(f.map);
        const MapIndex& ib = index(f.map);
        const Link& mine = ma.links[l];
        // Q factors are compared as text, so two values that give the same text count as equal.
        const std::string myQ = singleText(mine.q);
        // Links count from 1, so 0 means none found. The score starts below 0 so that a link with
        // another Q is still taken when there is no better one.
        int best = 0;
        int bestScore = -1;
        for (const int l2 : ib.linksAt[endIndex(f.site, f.slot)]) {
            const auto [s, j] = ib.otherEnd(l2, f.site, f.slot);
            if (mb.sites[s].kind != SiteKind::MAP || mb.sites[s].switches[j].address != near.address)
                continue;
            const Link& theirs = mb.links[l2];
            const bool sameQ = singleText(theirs.q) == myQ;
            // Parallel links are told apart by Q first, then digi. For Q 5 and digi A on this
            // side, a link with Q 7 and digi A scores 0, Q 5 without digi 1, and Q 5 with digi A
            // 2. On equal scores the first link stays.
            const int score = sameQ ? (theirs.digi == mine.digi ? 2 : 1) : 0;
            if (score > bestScore) {
                best = l2;
                bestScore = score;
            }
        }
        // Moved only now, as the loop above still compares near's address.
        here.realSwitch = std::move(near);
        here.link = l;
        if (best == 0) {
            // Built before the call: among the arguments, `here` might be moved from before its
            // address is read.
            std::string message =
                "the neighbour has no link between its switch and an interface slot with "
                "address " + quoted(here.realSwitch.address);
            add(CheckSeverity::Error, kAtlasLinkNotMirrored, std::move(here), std::move(there),
                std::move(message));
            return;
        }
        // Each side meets the pair from its own interface: compared once.
        auto key = std::make_tuple(here.map, l, f.map, best);
        if (std::make_pair(f.map, best) < std::make_pair(here.map, l))
            key = std::make_tuple(f.map, best, here.map, l);
        if (!pairsSeen_.insert(key).second)
            return;
        const auto [s, j] = ib.otherEnd(best, f.site, f.slot);
        // Naming the neighbour's interface slot lets markSlots mark it too, although the pair is
        // reported once.
        there.interfaceSlot = slotOf(mb, s, j);
        there.link = best;
        const Link& theirs = mb.links[best];
        // Score 0 means that no candidate had this Q. Digi is tested on its own, so one pair can
        // give both an error and a warning.
        if (bestScore == 0)
            add(CheckSeverity::Error, kAtlasQDiffers, here, there,
                "Q factor " + myQ + " on this side, " + singleText(theirs.q) +
                    " on the neighbour's");
        if (theirs.digi != mine.digi)
            add(CheckSeverity::Warning, kAtlasDigiDiffers, here, there,
                "digi " + digiText(mine.digi) + " on this side, " + digiText(theirs.digi) +
                    " on the neighbour's");
    }

    // Each file name belongs to the first switch that has it, and each other map is reported once
    // against that switch. With one address in maps 0, 1 and 2, the findings are 1 against 0 and 2
    // against 0, but not 2 against 1. Repeats inside the first map are passed over.
    void checkAddressClashes()
    {
        struct First {
            SwitchAt at;
            std::set<int> mapsReported;
        };
        std::unordered_map<std::string, First> first;
        for (std::size_t n = 0; n < maps_.size(); ++n) {
            const NetworkModel& m = model(static_cast<int>(n));
            for (int i = 1; i <= m.siteCount; ++i)
                for (int j = 1; j <= kSlotsPerSite; ++j) {
                    if (!index_[n].isReal(i, j))
                        continue;
                    const SwitchAt here{static_cast<int>(n), i, j};
                    const std::string& address = m.sites[i].switches[j].address;
                    // Keyed by the file name in lower case, not by the address, so addresses that
                    // differ as text can still meet here.
                    const auto [it, isNew] =
                        first.try_emplace(asciiLowerCase(cnfFileName(address)), First{here, {}});
                    const SwitchAt& f = it->second.at;
                    // The insert comes last, so a map is noted as reported only when its finding
                    // follows.
                    if (isNew || f.map == here.map || !it->second.mapsReported.insert(here.map).second)
                        continue;
                    const AtlasSlot other = slotOf(model(f.map), f.site, f.slot);
                    std::string message = "the other map has a switch of this address";
                    if (other.address != address)
                        message = "its file " + cnfFileName(address) + " and the other map's " +
                                  cnfFileName(other.address) + " are one name to the build";
                    // Only the real switches are filled in, so these findings leave the interface
                    // slots' states alone.
                    add(CheckSeverity::Error, kAtlasAddressClash,
                        {here.map, {}, slotOf(m, i, j), 0}, {f.map, {}, other, 0},
                        std::move(message));
                }
        }
    }

    void mark(const AtlasSide& side, CheckSeverity severity)
    {
        // Findings may name a map alone, or a switch without an interface slot; those mark
        // nothing.
        if (side.map < 0 || side.interfaceSlot.site == 0)
            return;
        const int at = slotAt_[static_cast<std::size_t>(side.map)]
                              [endIndex(side.interfaceSlot.site, side.interfaceSlot.slot)];
        if (at < 0)
            return;
        AtlasSlotState& state = report_.interfaceSlots[static_cast<std::size_t>(at)].state;
        // An error replaces whatever state is there, and a warning only Matched, so the order of
        // the findings does not matter.
        if (severity == CheckSeverity::Error)
            state = AtlasSlotState::Error;
        else if (state == AtlasSlotState::Matched)
            state = AtlasSlotState::Warning;
    }

    void markSlots()
    {
        for (const AtlasFinding& f : report_.findings) {
            mark(f.here, f.severity);
            mark(f.there, f.severity);
        }
    }

    const std::vector<AtlasMap>& maps_;
    std::vector<MapIndex> index_;
    std::unordered_map<std::string, std::vector<SwitchAt>> byAddress_;
    std::vector<std::vector<int>> slotAt_;  // per map, by endIndex: the slot's entry in slots
    // Map and link of one side, then of the other, the lower pair first.
    std::set<std::tuple<int, int, int, int>> pairsSeen_;
    AtlasReport report_;
};

}  // namespace

int AtlasReport::errors() const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.severity == CheckSeverity::Error;
    }));
}

int AtlasReport::warnings() const
{
    // Counts everything that is not an error; the check adds findings of these two severities
    // only.
    return static_cast<int>(findings.size()) - errors();
}

AtlasReport checkAtlas(const std::vector<AtlasMap>& maps)
{
    return AtlasCheck(maps).run();
}

// The first file that is the same as an earlier one, as (earlier, later) positions. Device and
// inode are compared, not names, so another path or a link to the same file is found: for a, b and
// a link to a, the answer is (0, 2).
std::optional<std::pair<std::size_t, std::size_t>> repeatedFile(
    const std::vector<std::string>& files)
{
    std::vector<std::pair<struct stat, std::size_t>> seen;
    for (std::size_t k = 0; k < files.size(); ++k) {
        struct stat st {};
        // An empty name, or a file that cannot be looked up, takes no part and is not reported
        // here.
        if (files[k].empty() || ::stat(files[k].c_str(), &st) != 0)
            continue;
        for (const auto& [other, at] : seen)
            if (other.st_dev == st.st_dev && other.st_ino == st.st_ino)
                return std::make_pair(at, k);
        seen.push_back({st, k});
    }
    return std::nullopt;
}

namespace {

std::string slotText(const char* what, const AtlasSlot& s)
{
    return std::string(what) + " " + s.switchName + " (site " + std::to_string(s.site) +
           ", address " + s.address + ")";
}

std::string counted(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Site 0 and link 0 stand for a part the finding does not have; a side with none of them gives an
// empty text.
std::string atlasPlacesText(const AtlasSide& side)
{
    std::string parts;
    auto part = [&parts](const std::string& text) {
        parts += (parts.empty() ? "" : ", ") + text;
    };
    if (side.realSwitch.site != 0)
        part(slotText("switch", side.realSwitch));
    if (side.interfaceSlot.site != 0)
        part(slotText("interface slot", side.interfaceSlot));
    if (side.link != 0)
        part("link " + std::to_string(side.link));
    return parts;
}

// `maps` must be the list the check was given, in the same order, because a side holds only a
// position in it. A position outside the list gives "no map".
std::string atlasSideText(const AtlasSide& side, const std::vector<AtlasMap>& maps)
{
    if (side.map < 0 || static_cast<std::size_t>(side.map) >= maps.size())
        return "no map";
    const std::string parts = atlasPlacesText(side);
    const std::string& file = maps[static_cast<std::size_t>(side.map)].file;
    // The file stands alone where a finding knows only the map, as for the neighbour of a missing
    // switch.
    return parts.empty() ? file : file + ": " + parts;
}

std::string atlasFindingText(const AtlasFinding& f, const std::vector<AtlasMap>& maps)
{
    return std::string(severityName(f.severity)) + ": " + atlasSideText(f.here, maps) + "; " +
           atlasSideText(f.there, maps) + ": " + f.message + " [" + f.code + "]";
}

// Slots not checked have no finding, so they need a text of their own. The state is not looked at
// here; the caller picks the slots.
std::string atlasNotCheckedText(const AtlasSlotResult& s, const std::vector<AtlasMap>& maps)
{
    return "not checked: " + atlasSideText({s.map, s.interfaceSlot, {}, 0}, maps) +
           ": no map given has sites of DNIC " + quoted(s.dnic);
}

// Checked and not checked together make up the interface slots that have an address.
std::string atlasSummaryText(const AtlasReport& r)
{
    return counted(r.maps, "map", "maps") + ", " +
           counted(r.interfaces, "interface", "interfaces") + ", " +
           counted(r.slotsChecked, "interface slot", "interface slots") + " checked, " +
           std::to_string(r.slotsNotChecked) + " not checked, " +
           counted(static_cast<int>(r.findings.size()), "finding", "findings") + " (" +
           counted(r.errors(), "error", "errors") + ", " +
           counted(r.warnings(), "warning", "warnings") + ")";
}

}  // namespace kestrel
