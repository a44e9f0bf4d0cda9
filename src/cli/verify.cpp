// kestrel-netman-cli verify: every call followed through the lists the built files would hold.

#include <algorithm>
#include <memory>
#include <ostream>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/jsonformat.h"
#include "cli/report.h"
#include "compile/callmodel.h"
#include "compile/parallel.h"
#include "model/codepage.h"
#include "model/mapfile.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

// What one run found, filled by cmdVerify and then read by either writer. `walks` must be set
// before writing and its vector must outlive the report. The ranked `failures` and the --fail
// members `lost` and `failed` are not filled in the same run. Pairs that end at a switch without a
// file have no counter here.
struct VerifyReport {
    std::vector<SkippedSwitch> skipped;  // the build writes no file for them
    // The model's own walks when nothing is failed: a copy would double the largest part.
    const std::vector<CallPath>* walks = nullptr;
    std::vector<FailureImpact> failures;  // single failures, ranked
    LostCalls lost;                       // --fail: the pairs the given failures lose
    std::vector<NetworkElement> failed;   // --fail: the elements
    int delivered = 0;
    int loops = 0;
    int deadEnds = 0;
};

// Indexes the model directly, so site and slot must be in range. It serves lines that are few; the
// lost calls use the texts ReportNames has ready.
std::string switchText(const NetworkModel& m, SwitchRef s)
{
    return terminalText(switchName(m, s.site, s.slot)) + " (" +
           terminalText(m.sites[s.site].switches[s.slot].address) + ")";
}

// An unnamed site is shown by its number, so that the line still says which one is meant.
std::string siteText(const NetworkModel& m, int site)
{
    return m.sites[site].name.empty() ? "site " + std::to_string(site)
                                      : terminalText(m.sites[site].name);
}

std::string shownElement(const NetworkModel& m, NetworkElement e)
{
    return terminalText(elementText(m, e));
}

std::string pathText(const NetworkModel& m, const CallPath& p)
{
    return terminalText(callPathText(m, p));
}

// Takes both forms because "dead end" and "pair" are counted alike here: 1 gives "1 pair", 0 gives
// "0 pairs".
std::string countText(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The texts of every switch and destination a report names, made once: the lost calls alone
// name them hundreds of thousands of times on a long chain.
class ReportNames {
public:
    // The texts are already escaped for where they go, so the writers append them as they are.
    struct Switch {
        std::string text;         // NAME (ADDRESS), for a terminal
        std::string jsonName;     // "NAME"
        std::string jsonAddress;  // "ADDRESS"
        std::string json;         // {"site": S, "slot": L, "name": ..., "address": ...  (open)
    };
    struct Destination {
        std::string text;      // its name, or "site N", for a terminal
        std::string jsonTail;  // , "destination": N, "destinationName": ...
    };

    explicit ReportNames(const NetworkModel& m)
    {
        // The clamp bounds both the table sizes and the loop below, whatever count the model
        // holds.
        const int sites = std::clamp<int>(m.siteCount, 0, kMaxSites);
        // Row 0 and column 0 stay blank so that numbers counted from 1 serve as indexes without an
        // offset: site 2, slot 3 lies at 2 * (kSlotsPerSite + 1) + 3.
        switches_.resize(static_cast<std::size_t>(sites + 1) * (kSlotsPerSite + 1));
        destinations_.resize(static_cast<std::size_t>(sites) + 1);
        for (int site = 1; site <= sites; ++site) {
            destinations_[site] = {siteText(m, site), ", \"destination\": " + std::to_string(site) +
                                                          ", \"destinationName\": " +
                                                          jsonString(m.sites[site].name)};
            for (int slot = 1; slot <= kSlotsPerSite; ++slot) {
                const std::string name = switchName(m, site, slot);
                const std::string& address = m.sites[site].switches[slot].address;
                Switch& w = switches_[static_cast<std::size_t>(site) * (kSlotsPerSite + 1) + slot];
                w.text = terminalText(name) + " (" + terminalText(address) + ")";
                w.jsonName = jsonString(name);
                w.jsonAddress = jsonString(address);
                // The object is left without its closing brace so that a writer can add the
                // destination, and a path, before closing it.
                w.json = "{\"site\": " + std::to_string(site) + ", \"slot\": " +
                         std::to_string(slot) + ", \"name\": " + w.jsonName +
                         ", \"address\": " + w.jsonAddress;
            }
        }
    }
    // There is no range check: the switch must lie within the sites and slots the constructor
    // covered. The reference lives as long as this object.
    const Switch& of(SwitchRef s) const
    {
        return switches_[static_cast<std::size_t>(s.site) * (kSlotsPerSite + 1) + s.slot];
    }
    const Destination& destination(int site) const { return destinations_[site]; }

private:
    std::vector<Switch> switches_;
    std::vector<Destination> destinations_;
};

// Text collected and handed to the stream in large pieces: each insertion into the command's
// output costs more than the few bytes of a lost call.
class Pieces {
public:
    explicit Pieces(std::ostream& out) : out_(out) {}
    // Callers append here directly, call full() between entries and done() at the end. There is no
    // flush on destruction, so text left without done() would be lost.
    std::string& text() { return text_; }
    // Tested between entries, so the buffer may pass 64 KiB by the length of one entry before it
    // is written.
    void full()
    {
        if (text_.size() >= 64 * 1024)
            done();
    }
    // Must come before anything else is written to the same stream, or that would appear ahead of
    // the text still held. The string is emptied rather than replaced, so references to it stay
    // valid.
    void done()
    {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

private:
    std::ostream& out_;
    std::string text_;
};

// Lost calls shown under each failure unless every pair is asked for.
constexpr std::size_t kLostShown = 3;

void writeLost(std::ostream& out, const ReportNames& names, const LostCalls& lost, bool all)
{
    // Without `all`, just the first few pairs are asked for, which spares making the whole list.
    // With 5 pairs lost, three lines are followed by "and 2 more".
    const std::vector<CallPair> shown = all ? lost.list() : lost.first(kLostShown);
    Pieces pieces(out);
    for (const CallPair& c : shown) {
        pieces.text() += "  ";
        pieces.text() += names.of(c.from).text;
        pieces.text() += " for ";
        pieces.text() += names.destination(c.destination).text;
        pieces.text() += "\n";
        pieces.full();
    }
    // The remainder line below goes straight to the stream, so the collected pairs have to be out
    // first.
    pieces.done();
    if (shown.size() < lost.size())
        out << "  and " << lost.size() - shown.size() << " more\n";
}

// Loops and dead ends of one kind, one line per switch and path: the destinations whose calls
// take the same path from the same switch share its line.
void writeGroupedEnds(std::ostream& out, const NetworkModel& m, const VerifyReport& r,
                      CallEnd kind)
{
    // callGroupText gets the same walks the groups were made from, so the two calls must not be
    // given different vectors.
    for (const CallGroup& g : groupCallEnds(*r.walks, kind))
        out << terminalText(callGroupText(m, *r.walks, g, kind)) << "\n";
}

// Calls handed to switches without a file, one line per such switch.
void writeGroupedUnbuilt(std::ostream& out, const NetworkModel& m, const VerifyReport& r)
{
    // A vector searched from the front keeps the switches in the order the walks first reach them,
    // so the output order follows the walks.
    std::vector<std::pair<SwitchRef, std::size_t>> counts;
    for (const CallPath& p : *r.walks) {
        if (p.end != CallEnd::Unbuilt)
            continue;
        // The last switch on an unbuilt path is the one without a file, and the calls are counted
        // under it whatever switch they came from. The path must not be empty here.
        const SwitchRef last = p.path.back();
        auto at = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == last; });
        if (at == counts.end())
            counts.push_back({last, 1});
        else
            ++at->second;
    }
    for (const auto& [s, n] : counts)
        out << "unbuilt: " << countText(n, "call", "calls") << " handed to " << switchText(m, s)
            << ", which gets no file from this map\n";
}

// `analysed` tells a run in which no single failure loses a call from one in which that was not
// examined: r.failures is empty in both. `all` lists each failed call and each lost pair instead
// of groups and first examples.
void writeText(std::ostream& out, const std::string& mapPath, const NetworkModel& m,
               const VerifyReport& r, bool analysed, bool all)
{
    const ReportNames names(m);
    out << "Calls of " << terminalPath(mapPath);
    if (!r.failed.empty()) {
        out << " with";
        const char* sep = " ";
        for (const NetworkElement& e : r.failed) {
            out << sep << shownElement(m, e);
            sep = ", ";
        }
        out << " failed";
    }
    // Whatever the three counters do not cover is unbuilt: 100 pairs with 90 delivered, 2 loops
    // and 3 dead ends leave 5. The counters must therefore be filled from these same walks.
    const std::size_t unbuilt = r.walks->size() - r.delivered - r.loops - r.deadEnds;
    out << ": " << countText(r.walks->size(), "pair", "pairs") << ", " << r.delivered
        << " delivered, " << countText(r.loops, "loop", "loops") << ", "
        << countText(r.deadEnds, "dead end", "dead ends") << ", " << unbuilt << " unbuilt\n";
    for (const SkippedSwitch& s : r.skipped)
        out << "skipped by the build: " << switchText(m, s.at) << ": " << terminalText(s.message)
            << "\n";
    if (all) {
        // One pass over the walks for each kind puts all loops first, then dead ends, then unbuilt
        // calls, each in the order of the walks.
        for (CallEnd kind : {CallEnd::Loop, CallEnd::DeadEnd, CallEnd::Unbuilt})
            for (const CallPath& p : *r.walks)
                if (p.end == kind)
                    out << callEndName(kind) << ": " << switchText(m, p.from) << " for "
                        << siteText(m, p.destination) << ": " << pathText(m, p) << "\n";
    } else {
        writeGroupedEnds(out, m, r, CallEnd::Loop);
        writeGroupedEnds(out, m, r, CallEnd::DeadEnd);
        writeGroupedUnbuilt(out, m, r);
    }
    if (!r.failed.empty()) {
        out << "Lost by these failures: " << countText(r.lost.size(), "pair", "pairs") << "\n";
        writeLost(out, names, r.lost, all);
    }
    // Stops here so that the sentence about no failure losing a call is not printed for a run that
    // did not look.
    if (!analysed)
        return;
    if (r.failures.empty()) {
        out << "No single link or site failure loses a call.\n";
        return;
    }
    out << "Single failures that lose calls, most first:\n";
    for (const FailureImpact& f : r.failures) {
        out << shownElement(m, f.element) << ": " << countText(f.lost.size(), "pair", "pairs")
            << " lost\n";
        writeLost(out, names, f.lost, all);
    }
}

// Writes a complete object, closing brace included, unlike the open text in ReportNames::Switch.
// It is used for the ends of links, which are few.
void writeJsonSwitch(std::ostream& out, const NetworkModel& m, SwitchRef s)
{
    out << "{\"site\": " << s.site << ", \"slot\": " << s.slot
        << ", \"name\": " << jsonString(switchName(m, s.site, s.slot))
        << ", \"address\": " << jsonString(m.sites[s.site].switches[s.slot].address) << "}";
}

// The caller has already written the key and the opening bracket; this adds the entries and the
// closing bracket. Walks of other kinds are passed over.
void writeJsonPairs(std::ostream& out, const ReportNames& names,
                    const std::vector<CallPath>& walks, CallEnd kind)
{
    const char* sep = "\n";
    // Whether an entry was written decides the closing: an empty array ends on its own line as
    // "[]". The buffer cannot tell, since full() may just have emptied it.
    bool any = false;
    Pieces pieces(out);
    std::string& text = pieces.text();
    for (const CallPath& p : walks) {
        if (p.end != kind)
            continue;
        text += sep;
        text += "    ";
        // The open object from ReportNames gets the destination first and then the two arrays; the
        // "]}" further down closes it.
        text += names.of(p.from).json;
        text += names.destination(p.destination).jsonTail;
        text += ", \"path\": [";
        const char* s2 = "";
        for (const SwitchRef& s : p.path) {
            text += s2;
            text += names.of(s).jsonAddress;
            s2 = ", ";
        }
        text += "], \"pathNames\": [";
        s2 = "";
        // The same switches in the same order as in "path", so entry i of both arrays belongs to
        // one switch.
        for (const SwitchRef& s : p.path) {
            text += s2;
            text += names.of(s).jsonName;
            s2 = ", ";
        }
        text += "]}";
        sep = ",\n";
        any = true;
        pieces.full();
    }
    text += any ? "\n  ]" : "]";
    pieces.done();
}

// Listed one failure at a time, as it is written: the lists of all failures together grow as
// the cube of a chain's length.
void writeJsonLost(std::ostream& out, const ReportNames& names, const LostCalls& lost)
{
    Pieces pieces(out);
    std::string& text = pieces.text();
    text += "[";
    const char* sep = "";
    for (const CallPair& c : lost.list()) {
        text += sep;
        text += names.of(c.from).json;
        text += names.destination(c.destination).jsonTail;
        text += "}";
        sep = ", ";
        pieces.full();
    }
    text += "]";
    pieces.done();
}

// A failed element by its number and, beside it, by name: a link by the switches at its ends,
// a site by its name.
void writeJsonElement(std::ostream& out, const NetworkModel& m, const NetworkElement& e)
{
    out << "\"kind\": \"" << elementKindName(e.kind) << "\", \"index\": " << e.index;
    if (e.kind == ElementKind::Site) {
        out << ", \"name\": " << jsonString(m.sites[e.index].name);
        return;
    }
    const Link& l = m.links[e.index];
    out << ", \"from\": ";
    writeJsonSwitch(out, m, {l.fromSite, l.fromSlot});
    out << ", \"to\": ";
    writeJsonSwitch(out, m, {l.toSite, l.toSlot});
}

// Takes no `all`: the JSON lists each pair in full whether or not --all was given. The three
// arrays of failed calls hold their pairs one by one, where the text report groups them.
void writeJson(std::ostream& out, const NetworkModel& m, const VerifyReport& r)
{
    const ReportNames names(m);
    out << "{\n  \"format\": " << jsonString(kVerifyJsonFormat) << ",\n  \"pairs\": "
        << r.walks->size() << ",\n  \"delivered\": " << r.delivered
        << ",\n  \"loops\": [";
    writeJsonPairs(out, names, *r.walks, CallEnd::Loop);
    out << ",\n  \"deadEnds\": [";
    writeJsonPairs(out, names, *r.walks, CallEnd::DeadEnd);
    out << ",\n  \"unbuilt\": [";
    writeJsonPairs(out, names, *r.walks, CallEnd::Unbuilt);
    out << ",\n  \"skipped\": [";
    const char* sep = "\n";
    for (const SkippedSwitch& s : r.skipped) {
        out << sep << "    {\"site\": " << s.at.site << ", \"slot\": " << s.at.slot
            << ", \"address\": " << jsonString(m.sites[s.at.site].switches[s.at.slot].address)
            << ", \"name\": " << jsonString(switchName(m, s.at.site, s.at.slot))
            << ", \"message\": " << jsonString(s.message) << "}";
        sep = ",\n";
    }
    out << (r.skipped.empty() ? "]" : "\n  ]");
    out << ",\n  \"failures\": [";
    // Set back to a bare newline, because the loop above may have left a comma in it.
    sep = "\n";
    for (const FailureImpact& f : r.failures) {
        out << sep << "    {";
        writeJsonElement(out, m, f.element);
        out << ", \"lost\": ";
        writeJsonLost(out, names, f.lost);
        out << "}";
        sep = ",\n";
    }
    out << (r.failures.empty() ? "]" : "\n  ]");
    // These two keys are present only when --fail named something. "failures" is written in each
    // report and is empty in such a run.
    if (!r.failed.empty()) {
        out << ",\n  \"failed\": [";
        sep = "";
        for (const NetworkElement& e : r.failed) {
            out << sep << "{";
            writeJsonElement(out, m, e);
            out << "}";
            sep = ", ";
        }
        out << "],\n  \"lost\": ";
        writeJsonLost(out, names, r.lost);
    }
    out << "\n}\n";
}

}  // namespace

// Options that can be judged alone are checked before the map is read; the numbers of --fail have
// to wait, as their range comes from the map. Then the calls are followed, the report is filled
// and written, and the exit code is taken from what was found.
int cmdVerify(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    std::vector<std::pair<std::string, std::string>> fails;
    for (const auto& [name, words] : p.lists)
        if (name == "--fail")
            fails.emplace_back(words[0], words[1]);
    const bool noFailures = p.flags.count("--no-failures") != 0;
    const bool all = p.flags.count("--all") != 0;
    if (p.positional.size() != 1)
        return usage(err, "verify takes one map file", call);
    // One asks to leave out the study of failures, the other names failures to study.
    if (noFailures && !fails.empty())
        return usage(err, "--no-failures and --fail exclude each other", call);
    bool json = false;
    if (auto o = p.options.find("--format"); o != p.options.end()) {
        if (o->second != "text" && o->second != "json")
            return usage(err, "--format takes text or json, not '" + o->second + "'", call);
        json = o->second == "json";
    }
    const std::optional<int> jobsGiven = jobsOption(p);
    if (!jobsGiven)
        return usage(err, kJobsProblem, call);
    const int jobs = *jobsGiven;

    const std::string& mapPath = p.positional[0];
    // Shared because the call model below takes a const share of it, while this function goes on
    // reading it for the report.
    auto model = std::make_shared<NetworkModel>();
    const MapReadResult read = readMapFile(mapPath, *model);
    if (!read.ok) {
        err << terminalMessage(read.message, {mapPath}) << "\n";
        return kExitUnreadableMap;
    }

    std::vector<NetworkElement> failed;
    for (const auto& [kind, number] : fails) {
        const bool link = kind == "link";
        if (!link && kind != "site")
            return usage(err, "--fail takes 'link N' or 'site N', not '" + kind + "'", call);
        // The upper end is the map's own count: with 12 links, "link 13" is refused, and a map
        // without links accepts no link number.
        const int count = link ? model->linkCount : model->siteCount;
        const auto n = plainInteger(number, 1, count);
        if (!n)
            return usage(err,
                         "--fail " + kind + " takes a number from 1 to " + std::to_string(count) +
                             ", not '" + number + "'",
                         call);
        failed.push_back({link ? ElementKind::Link : ElementKind::Site, static_cast<int>(*n)});
    }

    // Declared before the call model, which is given its address, so that it is also destroyed
    // after it.
    SwitchCountHost host(err, stderrProgressKind(false),
                         threadCount(jobs, kMaxSites * kSlotsPerSite));
    const CallModel calls(std::shared_ptr<const NetworkModel>(model),
                          {.jobs = jobs,
                           .engine = RouteEngine::Fast,
                           .inputFolder = folderOf(mapPath),
                           .host = &host});
    // Takes progress off the error stream before a message or the report follows.
    host.clear();
    // A stopped run has no complete result, so it prints no report and ends with its own exit
    // code.
    if (calls.stopped()) {
        err << "kestrel-netman-cli: verify of " << terminalPath(mapPath) << " stopped\n";
        return kExitInterrupted;
    }

    VerifyReport r;
    r.skipped = calls.skipped();
    const Failures failures(*model, failed);
    r.failed = failures.elements();
    // Declared outside the branch because r.walks may point to it until the report has been
    // written.
    std::vector<CallPath> walkedUnderFailures;
    if (r.failed.empty()) {
        r.walks = &calls.walks();
    } else {
        // With failures given, the calls are walked afresh, since the model's own walks are those
        // with nothing failed. The lost pairs are asked for separately: a walk's end alone does
        // not say whether the call got through before.
        walkedUnderFailures = calls.walkAll(failures, jobs);
        r.walks = &walkedUnderFailures;
        r.lost = calls.lostCalls(failures);
    }
    // The same condition is passed to writeText below as `analysed`. If the two differed, the text
    // could say that no failure loses a call without having looked.
    if (r.failed.empty() && !noFailures)
        r.failures = calls.singleFailures(jobs);
    // Each comparison adds 0 or 1. Unbuilt walks match none of the three and are left for
    // writeText to work out.
    for (const CallPath& w : *r.walks) {
        r.delivered += w.end == CallEnd::Delivered;
        r.loops += w.end == CallEnd::Loop;
        r.deadEnds += w.end == CallEnd::DeadEnd;
    }
    if (json)
        writeJson(out, *model, r);
    else
        writeText(out, mapPath, *model, r, r.failed.empty() && !noFailures, all);
    // Loops and dead ends outrank skipped switches in the exit code. Under --fail they are those
    // met with the failures in place; lost or unbuilt pairs do not change the code by themselves.
    if (r.loops > 0 || r.deadEnds > 0)
        return kExitFailed;
    return r.skipped.empty() ? kExitOk : kExitSkipped;
}

}  // namespace kestrel
