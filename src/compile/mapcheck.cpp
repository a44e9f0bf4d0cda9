#include "compile/mapcheck.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "compile/callmodel.h"
#include "compile/cnfwriter.h"
#include "compile/driver.h"
#include "compile/findingcodes.h"
#include "compile/infotext.h"
#include "compile/neartie.h"
#include "model/numbers.h"
#include "model/place.h"
#include "compile/parallel.h"

namespace kestrel {

namespace {

using Findings = std::vector<CheckFinding>;

void add(Findings& out, const NetworkModel& m, CheckSeverity sev, FindingCode code, int site,
         int slot, std::string address, std::string message)
{
    CheckFinding f;
    f.severity = sev;
    f.code = code.text;
    f.site = site;
    if (siteIndexValid(m, site))
        f.siteName = m.sites[site].name;
    f.slot = slot;
    f.address = std::move(address);
    f.message = std::move(message);
    out.push_back(std::move(f));
}

std::string siteAndSlot(const NetworkModel& m, int site, int slot)
{
    const std::string name = m.sites[site].name.empty() ? "site " + std::to_string(site)
                                                        : m.sites[site].name;
    return name + " slot " + std::to_string(slot);
}

// Far beyond any real Q, yet small enough that sums along a route of every link stay finite.
constexpr float kMaxUsableQ = 1e30f;
constexpr const char* kQOutOfRange =
    " is negative or too large: route sums go wrong (the files show them as -inf or inf)";

bool qUsable(float q) { return q >= 0 && q <= kMaxUsableQ; }

// A link from a slot to itself, a second link between the same two slots, and a Q factor that
// breaks the route sums: the build goes on, but not as the drawing suggests.
void checkLinkShape(const NetworkModel& m, int l, Findings& out)
{
    const Link& k = m.links[l];
    if (k.fromSite == k.toSite && k.fromSlot == k.toSlot)
        add(out, m, CheckSeverity::Warning, "link-to-itself", k.fromSite, k.fromSlot, {},
            "link " + std::to_string(l) + " joins the slot to itself");
    for (int e = 1; e < l; ++e) {
        const Link& o = m.links[e];
        const bool same = (o.fromSite == k.fromSite && o.fromSlot == k.fromSlot &&
                           o.toSite == k.toSite && o.toSlot == k.toSlot) ||
                          (o.fromSite == k.toSite && o.fromSlot == k.toSlot &&
                           o.toSite == k.fromSite && o.toSlot == k.fromSlot);
        if (same) {
            add(out, m, CheckSeverity::Warning, "duplicate-link", k.fromSite, k.fromSlot, {},
                "link " + std::to_string(l) + " joins the same two slots as link " +
                    std::to_string(e));
            break;
        }
    }
    if (!qUsable(k.q))
        add(out, m, CheckSeverity::Warning, "q-out-of-range", k.fromSite, 0, {},
            "the Q factor " + singleText(k.q) + " of link " + std::to_string(l) +
                kQOutOfRange);
    // Only frequencies both read: a field holding other text says nothing either way.
    if (const LinkFrequency f = linkFrequency(m, l); f.mismatch())
        add(out, m, CheckSeverity::Warning, "link-frequency-mismatch", k.fromSite, k.fromSlot,
            m.sites[k.fromSite].switches[k.fromSlot].address,
            "link " + std::to_string(l) + " joins this port on " + frequencyText(*f.fromHz) +
                " to " + siteAndSlot(m, k.toSite, k.toSlot) + " on " + frequencyText(*f.toHz) +
                ": the two ports cannot hear each other");
}

void checkLinks(const NetworkModel& m, Findings& out)
{
    for (int l = 1; l <= m.linkCount; ++l) {
        const Link& k = m.links[l];
        const int ends[2][4] = {{k.fromSite, k.fromSlot, k.toSite, k.toSlot},
                                {k.toSite, k.toSlot, k.fromSite, k.fromSlot}};
        if (!siteIndexValid(m, k.fromSite) || !siteIndexValid(m, k.toSite) ||
            !slotIndexValid(k.fromSlot) || !slotIndexValid(k.toSlot)) {
            // The route search ignores such a link; a map read from a file never holds one.
            const int site = siteIndexValid(m, k.fromSite) ? k.fromSite
                             : siteIndexValid(m, k.toSite) ? k.toSite
                                                           : 0;
            add(out, m, CheckSeverity::Error, "link-bad-end", site, 0, {},
                "link " + std::to_string(l) + " joins site " + std::to_string(k.fromSite) +
                    " slot " + std::to_string(k.fromSlot) + " to site " +
                    std::to_string(k.toSite) + " slot " + std::to_string(k.toSlot) +
                    ", which are not on the map; the build ignores the link");
            continue;
        }
        for (const auto& e : ends) {
            const int site = e[0];
            const Site& s = m.sites[site];
            if (s.kind == SiteKind::USER)
                continue;  // a user's links attach to a corner; its data lives in slot 6
            // A ghost's address is always in slot 6, whatever slot its links attach to.
            const int dataSlot = s.kind == SiteKind::GHOST ? 6 : e[1];
            if (!s.switches[dataSlot].address.empty())
                continue;
            add(out, m, CheckSeverity::Error, "link-empty-slot", site, dataSlot, {},
                "link " + std::to_string(l) + " (from " + siteAndSlot(m, e[2], e[3]) +
                    ") ends at a slot without an address; the files of the switches it joins "
                    "name a neighbour or route without one");
        }
        checkLinkShape(m, l, out);
    }
    for (int i = 1; i <= m.siteCount; ++i)
        if (!qUsable(m.sites[i].matrixQ))
            add(out, m, CheckSeverity::Warning, "q-out-of-range", i, 0, {},
                "the matrix Q-factor " + singleText(m.sites[i].matrixQ) + kQOutOfRange);
}

// Q factors more precise than a Q box can type, making paths within the search's tolerance of
// each other: the one kind of map on which the search may run for hours.
void checkNearTies(const NetworkModel& m, Findings& out)
{
    const std::vector<int> links = untypableNearTieLinks(m);
    if (links.empty())
        return;
    add(out, m, CheckSeverity::Warning, "near-tie-q", 0, 0, {},
        linkNumbersText(links, 12) +
            (links.size() == 1 ? " has a Q factor" : " have Q factors") +
            " more precise than a Q box can type (" + std::to_string(kQBoxCharacters) +
            " characters), making paths whose Q differ by less than 0.0001: the route search "
            "follows every such path and may take very long; round them as a dialog would");
}

void checkDuplicateAddresses(const NetworkModel& m, const std::vector<SwitchRef>& built,
                             Findings& out)
{
    std::map<std::string, SwitchRef> first;
    for (const SwitchRef& r : built) {
        const std::string& a = m.sites[r.site].switches[r.slot].address;
        const auto [it, isNew] = first.emplace(a, r);
        if (isNew)
            continue;
        add(out, m, CheckSeverity::Error, "duplicate-address", r.site, r.slot, a,
            "has the same address as " + siteAndSlot(m, it->second.site, it->second.slot) +
                " (site " + std::to_string(it->second.site) + "); its " + cnfFileName(a) +
                " replaces that switch's");
    }
    // Equal but for the case of ASCII letters: one file where names fold case (the build
    // counts them as repeats too). Each such address against the first of its spelling.
    std::map<std::string, const std::string*> folded;
    for (const auto& [address, at] : first) {
        const auto [it, isNew] = folded.emplace(asciiLowerCase(address), &address);
        if (isNew)
            continue;
        const SwitchRef earlier = first.at(*it->second);
        const bool later = at.site > earlier.site || (at.site == earlier.site && at.slot > earlier.slot);
        const SwitchRef shown = later ? at : earlier, other = later ? earlier : at;
        const std::string& mine = m.sites[shown.site].switches[shown.slot].address;
        const std::string& theirs = m.sites[other.site].switches[other.slot].address;
        add(out, m, CheckSeverity::Error, "address-case-clash", shown.site, shown.slot, mine,
            "differs only in case from the address " + theirs + " of " +
                siteAndSlot(m, other.site, other.slot) + " (site " + std::to_string(other.site) +
                "): " + cnfFileName(mine) + " and " + cnfFileName(theirs) +
                " are one file where file names ignore case");
    }
}

void checkCallsigns(const NetworkModel& m, Findings& out)
{
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        if (s.kind == SiteKind::USER) {
            if (s.switches[6].callsign.empty())
                add(out, m, CheckSeverity::Error, "no-callsign", i, 6, {},
                    "user without callsign; the switches it is linked to get an empty path");
            continue;
        }
        if (s.kind == SiteKind::GHOST)
            continue;
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            const SwitchSlot& sw = s.switches[j];
            // A built switch gets the writer's own "callsign undefined" instead.
            if (sw.address.empty() || !sw.callsign.empty() || switchIsBuilt(m, i, j))
                continue;
            add(out, m, CheckSeverity::Error, "no-callsign", i, j, sw.address,
                "switch without callsign; the files that name it as a neighbour or sibling "
                "get an empty path");
        }
    }
}

bool fourDigits(const std::string& t)
{
    return t.size() == 4 && std::all_of(t.begin(), t.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

void checkDnics(const NetworkModel& m, const std::vector<SwitchRef>& built, Findings& out)
{
    for (int i = 1; i <= m.siteCount; ++i) {
        const std::string& d = m.sites[i].dnic;
        if (fourDigits(d))
            continue;
        if (d.empty()) {
            // The writer warns about it for every switch it builds here.
            const bool hasBuilt = std::any_of(built.begin(), built.end(),
                                              [i](const SwitchRef& r) { return r.site == i; });
            if (!hasBuilt)
                add(out, m, CheckSeverity::Warning, "dnic-not-four-digits", i, 0, {},
                    "the site has no DNIC; files that route to it read it as DNIC 0");
            continue;
        }
        add(out, m, CheckSeverity::Warning, "dnic-not-four-digits", i, 0, {},
            "DNIC '" + d + "' is not four digits");
    }
}

// Every ghost a built switch lists as its own coverage, the 32nd and later included.
// A control character in a value a configuration file carries: the build skips every switch
// whose file would hold it. Reported once per value, where it is held.
void checkControlCharacters(const NetworkModel& m, Findings& out)
{
    for (const CnfTextValue& v : cnfTextValues(m)) {
        if (!holdsControlCharacter(*v.value))
            continue;
        const std::string address =
            v.slot != 0 ? m.sites[v.site].switches[v.slot].address : std::string();
        add(out, m, CheckSeverity::Error, "control-character", v.site, v.slot, address,
            textValueName(m, v) + " holds a control character; the build skips every switch "
                                   "whose file would carry it");
    }
}

std::vector<bool> ghostsCovered(const NetworkModel& m, const std::vector<SwitchRef>& built)
{
    std::vector<bool> covered(static_cast<std::size_t>(m.siteCount) + 1, false);
    for (const SwitchRef& r : built)
        for (int g : ghostsListedAsCoverage(m, r.site, r.slot))
            covered[static_cast<std::size_t>(g)] = true;
    return covered;
}

void checkGhosts(const NetworkModel& m, const std::vector<bool>& covered, Findings& out)
{
    for (int g = 1; g <= m.siteCount; ++g)
        if (m.sites[g].kind == SiteKind::GHOST && !covered[g])
            add(out, m, CheckSeverity::Warning, "ghost-not-covered", g, 6,
                m.sites[g].switches[6].address,
                "no built switch lists this ghost as its coverage; link it to a switch that "
                "is built");
}

// A place text that is not ours is kept as it is; the user should know the site counts as
// having no place.
void checkPlaces(const NetworkModel& m, Findings& out)
{
    for (int i = 1; i <= m.siteCount; ++i)
        if (sitePlace(m.sites[i]).kind == PlaceReading::Kind::Unreadable)
            add(out, m, CheckSeverity::Note, "place-unreadable", i, 0, {},
                "the site's place field holds '" + m.sites[i].reserved2 +
                    "', which is neither a locator nor LAT,LON; it is kept as it is and the "
                    "site has no place");
}

struct WriterMessage {
    std::string_view text;  // after "Warning: " or "Error: " and the address
    FindingCode code;
};

// The writer's messages by name. The writer decides when each arises; this only labels them.
constexpr std::array<WriterMessage, 11> kWriterMessages{{
    {"L3W not defined, using default value of 2", "default-l3w"},
    {"Timeout not defined, using default value of 900", "default-timeout"},
    {"MaxVC not defined, using default value of 20", "default-maxvc"},
    {"DNIC not defined", "no-dnic"},
    {"site name undefined", "no-site-name"},
    {"callsign undefined", "no-callsign"},
    {"digicall undefined, using switchcall as digicall", "no-digicall"},
    {"Ghost DNIC does not match site DNIC", "ghost-dnic-mismatch"},
    {"Too Many Ghosts at one site", "too-many-ghosts"},
    {"no info text file specified, using default text", "no-info-file"},
    {"address can not be used as a file name, switch skipped", "unusable-address"},
}};

// Splits "Warning: A text" into its severity and text. The address in a message may have had
// control characters replaced, but it keeps its length.
bool splitWriterMessage(std::string_view line, std::size_t addressLength, CheckSeverity& sev,
                        std::string_view& text)
{
    for (const auto& [prefix, s] : {std::pair<std::string_view, CheckSeverity>{
                                        "Warning: ", CheckSeverity::Warning},
                                    {"Error: ", CheckSeverity::Error},
                                    {"Fatal Error: ", CheckSeverity::Error}}) {
        if (line.substr(0, prefix.size()) != prefix)
            continue;
        sev = s;
        text = line.substr(prefix.size());
        if (text.size() > addressLength && text[addressLength] == ' ')
            text.remove_prefix(addressLength + 1);
        return true;
    }
    sev = CheckSeverity::Warning;
    text = line;
    return false;
}

// The writer's messages that carry a file name or a line number, by how they end.
constexpr std::array<WriterMessage, 3> kWriterMessageEnds{{
    // The value itself is reported where it is held (control-character); this names the
    // switch that the build skips for it.
    {"holds a control character, switch skipped", "skipped-for-control-character"},
    {"reads $EOF, which would end the text early; left out", "info-text-eof"},
    {"holds NUL or ^Z characters, not copied", "info-text-control"},
}};

void addWriterMessage(const NetworkModel& m, const SwitchRef& r, const std::string& line,
                      Findings& out)
{
    const std::string& address = m.sites[r.site].switches[r.slot].address;
    CheckSeverity sev = CheckSeverity::Warning;
    std::string_view text;
    splitWriterMessage(line, address.size(), sev, text);
    FindingCode code = sev == CheckSeverity::Error ? FindingCode("build-error")
                                                   : FindingCode("build-warning");
    for (const WriterMessage& w : kWriterMessages)
        if (text == w.text)
            code = w.code;
    for (const WriterMessage& w : kWriterMessageEnds)
        if (text.ends_with(w.text))
            code = w.code;
    add(out, m, sev, code, r.site, r.slot, address, std::string(text));
}

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// One file of the trial build (trialSwitch): the writer's messages and its failure, as findings.
void addTrialFindings(const NetworkModel& m, const SwitchRef& r, const CnfResult& res,
                      const std::vector<std::string>& messages, Findings& out)
{
    for (const std::string& line : messages)
        addWriterMessage(m, r, line, out);
    if (res.outcome != CnfOutcome::Aborted)
        return;

    const std::string& address = m.sites[r.site].switches[r.slot].address;
    CheckSeverity sev = CheckSeverity::Error;
    std::string_view text;
    splitWriterMessage(res.message, address.size(), sev, text);
    std::string message(text);
    if (res.failedFile == res.fileName) {
        // Only the name matters to the map's owner, not where the check put the file.
        replaceAll(message, res.fileName, cnfFileName(address));
        add(out, m, CheckSeverity::Error, "cnf-write-failed", r.site, r.slot, address,
            message + " (in the check's scratch folder)");
    } else if (message.ends_with(std::string("(") + kOutsideFolderReason + ")")) {
        add(out, m, CheckSeverity::Error, "info-file-outside", r.site, r.slot, address,
            message + "; the build stops at this switch");
    } else {
        add(out, m, CheckSeverity::Error, "info-file-missing", r.site, r.slot, address,
            message + " in the map's folder; the build stops at this switch");
    }
}

}  // namespace

int CheckReport::errors() const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.severity == CheckSeverity::Error;
    }));
}

int CheckReport::warnings() const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.severity == CheckSeverity::Warning;
    }));
}

int CheckReport::notes() const
{
    return static_cast<int>(findings.size()) - errors() - warnings();
}

const char* severityName(CheckSeverity s)
{
    switch (s) {
    case CheckSeverity::Error: return "error";
    case CheckSeverity::Warning: return "warning";
    case CheckSeverity::Note: return "note";
    }
    return "warning";
}

namespace {

// Calls that the lists of the files send round in a circle, or to a switch that cannot pass
// them on: the files are what the switches will do, so these are errors of the map. The calls
// of built switch k, in destination order.
void checkCalls(const CallModel& calls, std::size_t k, Findings& out)
{
    const NetworkModel& m = calls.network();
    const Failures none;
    for (int t = 1; t <= m.siteCount; ++t) {
        if (calls.list(static_cast<int>(k), t).empty())
            continue;
        const CallEnd end = calls.endOf(calls.switches()[k], t, none);
        if (end != CallEnd::Loop && end != CallEnd::DeadEnd)
            continue;
        const CallPath p = calls.walk(calls.switches()[k], t, none);
        const std::string& address = m.sites[p.from.site].switches[p.from.slot].address;
        const std::string dest = m.sites[p.destination].name.empty()
                                     ? "site " + std::to_string(p.destination)
                                     : m.sites[p.destination].name;
        if (p.end == CallEnd::Loop)
            add(out, m, CheckSeverity::Error, "forwarding-loop", p.from.site, p.from.slot, address,
                "a call for " + dest + " goes round in a loop: " + callPathText(m, p));
        else
            add(out, m, CheckSeverity::Error, "dead-end", p.from.site, p.from.slot, address,
                "a call for " + dest + " ends at a switch that cannot pass it on: " +
                    callPathText(m, p));
    }
}

}  // namespace

CheckReport checkNetwork(const NetworkModel& m, const std::string& mapFolder, RouteHost* host,
                         bool allowTextsOutside, int jobs)
{
    CheckReport report;
    Findings& out = report.findings;
    const std::vector<SwitchRef> built = builtSwitches(m);

    auto checkMap = [&] {
        checkLinks(m, out);
        checkNearTies(m, out);
        checkControlCharacters(m, out);
        checkDuplicateAddresses(m, built, out);
        checkCallsigns(m, out);
        checkDnics(m, built, out);
        checkPlaces(m, out);
    };

    // One pipeline on every processor, as a build runs: each switch's route table is computed
    // where its trial file asks for it, the file is formatted in memory for the writer's
    // messages, and the call model's walks then run on the same threads over those tables.
    // The checks of the map itself are one more piece of the first round, taken first so that
    // they are not the one piece left at its end.
    const std::vector<SwitchRef> visited = buildVisitingOrder(m);
    SerialStopHost stop(host, static_cast<int>(visited.size()));
    std::vector<SwitchTrial> trials(visited.size());
    std::vector<Findings> trial(visited.size());
    std::atomic<bool> stopped{false};
    const TrialSettings trialSettings{mapFolder, allowTextsOutside, RouteEngine::Fast, &stop};
    WorkerTeam team(threadCount(jobs, visited.size() + 1));
    team.forEach(visited.size() + 1, [&](std::size_t piece) {
        if (piece == 0) {
            checkMap();
            return;
        }
        if (stopped || (stopped = stop.stopRequested()))
            return;
        const std::size_t k = piece - 1;
        std::vector<std::string> messages;
        const CnfResult res =
            trialSwitch(m, visited[k], trialSettings, trials[k],
                        [&messages](const std::string& line) { messages.push_back(line); });
        if (res.outcome == CnfOutcome::Stopped) {
            stopped = true;
            return;
        }
        addTrialFindings(m, visited[k], res, messages, trial[k]);
        stop.switchDone();
    });
    if (stopped) {
        report.stopped = true;
        return report;
    }
    // The caller's network outlives the call model, which is only read here. The switches the
    // trial skipped get no file, so they cover no ghost and pass no call on.
    const CallModel calls(std::shared_ptr<const NetworkModel>(std::shared_ptr<void>(), &m),
                          std::move(trials), team, false);
    const std::vector<bool> covered = ghostsCovered(m, calls.switches());
    checkGhosts(m, covered, out);
    std::vector<Findings> callFindings(calls.switches().size());
    team.forEach(callFindings.size(), [&](std::size_t k) { checkCalls(calls, k, callFindings[k]); });
    std::vector<bool> reached(static_cast<std::size_t>(m.siteCount) + 1, false);
    for (const SwitchRef& r : visited)
        if (const int k = calls.switchIndex(r); k >= 0)
            for (int t = 1; t <= m.siteCount; ++t)
                if (t != r.site && calls.table(k).routes[t][1].viaSite != 0)
                    reached[t] = true;
    // A destination counts once some built switch on another site could route to it. Users take
    // no routes, and a covered ghost is answered for by its switch's coverage.
    for (int t = 1; t <= m.siteCount; ++t) {
        if (m.sites[t].kind == SiteKind::USER || reached[t] || covered[t])
            continue;
        const bool builtElsewhere =
            std::any_of(calls.switches().begin(), calls.switches().end(),
                        [t](const SwitchRef& r) { return r.site != t; });
        if (builtElsewhere)
            add(out, m, CheckSeverity::Warning, "unreachable-site", t, 0, {},
                "no route from any built switch reaches this site; calls for it cannot be "
                "routed");
    }
    for (std::vector<Findings>* stage : {&callFindings, &trial})
        for (Findings& f : *stage)
            std::move(f.begin(), f.end(), std::back_inserter(out));

    std::stable_sort(out.begin(), out.end(), [](const CheckFinding& a, const CheckFinding& b) {
        const int sa = a.site == 0 ? INT_MAX : a.site;
        const int sb = b.site == 0 ? INT_MAX : b.site;
        return sa != sb ? sa < sb : a.slot < b.slot;
    });
    return report;
}

}  // namespace kestrel
