#include "compile/cnfdiff.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include <stdlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include "compile/cnfwriter.h"
#include "compile/linediff.h"
#include "compile/parallel.h"
#include "model/mapfile.h"

namespace kestrel {

namespace {

namespace fs = std::filesystem;

// A file far larger than any map can produce is not a configuration file of ours.
constexpr std::size_t kMaxCnfBytes = 64u * 1024 * 1024;
constexpr const char* kStampStart = "*  Generated ";

std::vector<std::string> splitLines(const std::string& bytes)
{
    // A line end closes a line and does not open another, so "a\r\nb\n" gives {"a", "b"} and empty
    // input gives no lines. A missing final line end and the choice of CR LF or LF are therefore
    // invisible to callers that work on lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // Only one CR directly before the line end is dropped; further ones stay part of the line.
        std::size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.push_back(bytes.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// Where each section starts; sections end where the next starts. A marker that is missing
// leaves its section empty, so a damaged or foreign file still splits.
std::array<std::size_t, kCnfSectionCount + 1> sectionBounds(const std::vector<std::string>& l)
{
    // The bounds returned never decrease and never pass n, so callers can use neighbouring pairs
    // as ranges, even for an empty file.
    const std::size_t n = l.size();
    std::size_t k = 0;
    while (k < n && l[k] != "Userport 0")
        ++k;
    // The header includes the "Userport 0" line itself. Without that line the header takes the
    // whole file and the other four sections are empty.
    const std::size_t coverage = k < n ? k + 1 : n;
    std::size_t text = coverage;
    if (text < n && l[text] == "Coverage") {
        while (text < n && l[text] != "End")
            ++text;
        text = std::min(n, text + 1);
    }
    std::size_t nodes = text;
    // "$EOF" counts only when "End" follows on the next line, which also keeps a stray "$EOF" from
    // closing the section early. The test is written as nodes + 1 < n because n - 1 would wrap
    // around for an empty file.
    while (nodes + 1 < n && !(l[nodes] == "$EOF" && l[nodes + 1] == "End"))
        ++nodes;
    // Steps past both closing lines, or back to the start of the text when the pair was not found.
    // The blank line after the pair still belongs to the text.
    nodes = nodes + 1 < n ? nodes + 2 : text;
    if (nodes < n && l[nodes].empty())
        ++nodes;
    std::size_t routes = nodes;
    // The prefix test matches "route to nodes" as well. "DNIC 0" ends the search for a switch
    // without route blocks; its trailer then forms the routes section.
    while (routes < n && l[routes].rfind("route to node", 0) != 0 && l[routes] != "DNIC 0")
        ++routes;
    return {0, coverage, text, nodes, routes, n};
}

// One step of an edit script. Indexes are zero-based and count from the start of the whole file,
// not of the changed middle; the index of the side a step does not touch is set to 0 and must not
// be read.
struct Edit {
    char kind;  // ' ', '-', '+'
    std::size_t a;  // line in before (for ' ' and '-')
    std::size_t b;  // line in after (for ' ' and '+')
};

// The edit script from the lines the two texts have in common: between two common lines, the
// lines removed come before the lines added.
std::vector<Edit> editScript(const std::vector<std::string>& x, const std::vector<std::string>& y)
{
    std::vector<Edit> out;
    std::size_t i = 0, j = 0;
    auto upTo = [&](std::size_t i1, std::size_t j1) {
        for (; i < i1; ++i)
            out.push_back({'-', i, 0});
        for (; j < j1; ++j)
            out.push_back({'+', 0, j});
    };
    for (const auto& [ci, cj] : commonLines(x, y)) {
        upTo(ci, cj);
        out.push_back({' ', i++, j++});
    }
    upTo(x.size(), y.size());
    return out;
}

// What the build does with each switch it visits, in visiting order: one entry per file name,
// with the switch that writes it last (a later switch of the same address replaces the earlier
// file), and one per switch it skips, with its "Error: " line.
struct BuildEntry {
    SwitchRef at;
    const std::string* skipped = nullptr;
};
std::vector<BuildEntry> entriesOfTheBuild(const NetworkModel& m,
                                          const std::vector<BuildSummary::Skipped>& skips)
{
    std::vector<BuildEntry> out;
    auto skipped = skips.begin();
    for (const SwitchRef& r : buildVisitingOrder(m)) {
        if (skipped != skips.end() && skipped->site == r.site && skipped->slot == r.slot) {
            out.push_back({r, &skipped->message});
            ++skipped;
            continue;
        }
        const std::string& a = m.sites[r.site].switches[r.slot].address;
        auto same = std::find_if(out.begin(), out.end(), [&](const BuildEntry& o) {
            return !o.skipped && m.sites[o.at.site].switches[o.at.slot].address == a;
        });
        if (same != out.end())
            same->at = r;
        else
            out.push_back({r, nullptr});
    }
    return out;
}

}  // namespace

// The files the build writes, one per file name, in visiting order with the switch that writes
// it last (a later switch of the same address replaces the earlier file).
std::vector<SwitchRef> filesOfTheBuild(const NetworkModel& m)
{
    std::vector<SwitchRef> out;
    for (const SwitchRef& r : buildVisitingOrder(m)) {
        if (!switchIsBuilt(m, r.site, r.slot))
            continue;
        const std::string& a = m.sites[r.site].switches[r.slot].address;
        auto same = std::find_if(out.begin(), out.end(), [&](const SwitchRef& o) {
            return m.sites[o.site].switches[o.slot].address == a;
        });
        // The later switch takes over the slot of the earlier one, so the file keeps its first
        // position in the order. With switches 1, 2 and 3 where 1 and 3 share an address, the
        // result is 3, 2.
        if (same != out.end())
            *same = r;
        else
            out.push_back(r);
    }
    return out;
}

CnfReadBack readCnfFile(const std::string& path)
{
    CnfReadBack r;
    const FileReadResult f = readRegularFile(path, kMaxCnfBytes);
    if (f.missing)
        return r;
    if (!f.ok) {
        r.error = "cannot read '" + path + "' (" + f.problem + ")";
        return r;
    }
    if (f.bytes.size() > kMaxCnfBytes) {
        r.error = "'" + path + "' is larger than any configuration file";
        return r;
    }
    r.present = true;
    r.bytes = f.bytes;
    return r;
}

const char* cnfSectionName(CnfSection s)
{
    switch (s) {
    case CnfSection::Header:
        return "header";
    case CnfSection::Coverage:
        return "coverage";
    case CnfSection::Text:
        return "text";
    case CnfSection::Nodes:
        return "nodes";
    case CnfSection::Routes:
        return "routes";
    }
    return "?";
}

const char* cnfChangeName(CnfChange c)
{
    switch (c) {
    case CnfChange::Unchanged:
        return "unchanged";
    case CnfChange::Changed:
        return "changed";
    case CnfChange::New:
        return "new";
    case CnfChange::NoLongerBuilt:
        return "no longer built";
    case CnfChange::Skipped:
        return "skipped";
    }
    return "?";
}

std::vector<std::string> cnfLinesWithoutStamp(const std::string& bytes)
{
    std::vector<std::string> lines = splitLines(bytes);
    // The whole stamp line is replaced by its fixed start, so the line count and all line numbers
    // in a diff stay those of the real file.
    if (lines.size() >= 2 && lines[1].rfind(kStampStart, 0) == 0)
        lines[1] = kStampStart;
    return lines;
}

namespace {

// The text with the stamp's date and time taken out of line 2; line ends stay as they are,
// since a file whose CR LF became LF is a different file to a switch.
std::string withoutStamp(const std::string& s)
{
    const std::size_t first = s.find('\n');
    if (first == std::string::npos)
        return s;
    const std::size_t second = std::min(s.find('\n', first + 1), s.size());
    std::string line2 = s.substr(first + 1, second - first - 1);
    if (line2.rfind(kStampStart, 0) != 0)
        return s;
    const bool cr = !line2.empty() && line2.back() == '\r';
    return s.substr(0, first + 1) + kStampStart + (cr ? "\r" : "") + s.substr(second);
}

}  // namespace

bool sameCnfIgnoringStamp(const std::string& a, const std::string& b)
{
    // Identical texts are settled first, without building the two stripped copies.
    return a == b || withoutStamp(a) == withoutStamp(b);
}

std::vector<CnfSection> changedCnfSections(const std::string& before, const std::string& after)
{
    const std::vector<std::string> x = cnfLinesWithoutStamp(before);
    const std::vector<std::string> y = cnfLinesWithoutStamp(after);
    const auto bx = sectionBounds(x);
    const auto by = sectionBounds(y);
    std::vector<CnfSection> out;
    for (int s = 0; s < kCnfSectionCount; ++s) {
        // The four-iterator form also compares lengths, so a section that is empty on one side
        // only counts as different.
        const bool same = std::equal(x.begin() + bx[s], x.begin() + bx[s + 1], y.begin() + by[s],
                                     y.begin() + by[s + 1]);
        if (!same)
            out.push_back(static_cast<CnfSection>(s));
    }
    // Only the line ends differ: the whole file is changed for the switch that reads it.
    if (out.empty() && !sameCnfIgnoringStamp(before, after))
        out.push_back(CnfSection::Header);
    return out;
}

std::string unifiedCnfDiff(const std::string& before, const std::string& after,
                           const std::string& beforeName, const std::string& afterName)
{
    const std::vector<std::string> x = cnfLinesWithoutStamp(before);
    const std::vector<std::string> y = cnfLinesWithoutStamp(after);
    std::string out = "--- " + beforeName + "\n+++ " + afterName + "\n";
    const std::vector<Edit> e = editScript(x, y);
    constexpr std::size_t context = 3;
    std::size_t k = 0;
    while (k < e.size()) {
        while (k < e.size() && e[k].kind == ' ')
            ++k;
        if (k == e.size())
            break;
        // A hunk: from `context` lines before this change to `context` lines after the last
        // change that is no more than 2 * context lines from the one before it.
        const std::size_t start = k >= context ? k - context : 0;
        std::size_t end = k;
        for (std::size_t j = k; j < e.size(); ++j) {
            if (e[j].kind == ' ')
                continue;
            if (j > end + 2 * context)
                break;
            end = j;
        }
        const std::size_t stop = std::min(e.size(), end + context + 1);
        std::size_t aStart = 0, aCount = 0, bStart = 0, bCount = 0;
        bool aSet = false, bSet = false;
        std::string body;
        for (std::size_t j = start; j < stop; ++j) {
            const Edit& d = e[j];
            if (d.kind != '+') {
                if (!aSet)
                    aStart = d.a, aSet = true;
                ++aCount;
            }
            if (d.kind != '-') {
                if (!bSet)
                    bStart = d.b, bSet = true;
                ++bCount;
            }
            body += d.kind;
            body += d.kind == '+' ? y[d.b] : x[d.a];
            body += "\n";
        }
        auto range = [](bool set, std::size_t first, std::size_t count, std::size_t fallback) {
            const std::size_t line = count == 0 ? fallback : first + 1;
            return std::to_string(set ? line : fallback) + "," + std::to_string(count);
        };
        // An empty side names the line after which the other side's lines go.
        std::size_t aBefore = 0, bBefore = 0;
        for (std::size_t j = 0; j < start; ++j) {
            aBefore += e[j].kind != '+';
            bBefore += e[j].kind != '-';
        }
        out += "@@ -" + range(aSet, aStart, aCount, aBefore) + " +" +
               range(bSet, bStart, bCount, bBefore) + " @@\n" + body;
        k = stop;
    }
    return out;
}

bool CnfFolderDiff::anyDifference() const
{
    // New files and files no longer built count as differences too. An early error leaves the list
    // empty or incomplete, so ok has to be checked before this answer is used.
    return std::any_of(files.begin(), files.end(),
                       [](const CnfComparison& c) { return c.change != CnfChange::Unchanged; });
}

CnfBuildInMemory buildInMemory(const NetworkModel& model, const BuildSettings& settings,
                               RouteHost* host)
{
    CnfBuildInMemory out;
    // Every switch the build visits: the writer itself says which it skips.
    const std::vector<SwitchRef> built = buildVisitingOrder(model);
    // A site's switches go to one thread: they share their shortest-path runs.
    std::vector<std::size_t> groups;
    for (std::size_t k = 0; k < built.size(); ++k)
        if (k == 0 || built[k].site != built[k - 1].site)
            groups.push_back(k);
    groups.push_back(built.size());

    const BuildClock clock = settings.clock ? settings.clock() : BuildClock{};
    SerialStopHost stop(host);
    std::atomic<bool> stopped{false};
    std::vector<CnfResult> results(built.size());
    prepareRoutes(model, settings.engine);
    WorkerTeam team(threadCount(settings.jobs, groups.size() - 1));
    team.forEach(groups.size() - 1, [&](std::size_t g) {
        for (std::size_t k = groups[g]; k < groups[g + 1]; ++k) {
            if (stopped || (stopped = stop.stopRequested()))
                return;
            CnfContext ctx;
            ctx.inputFolder = settings.inputFolder;
            ctx.allowTextsOutside = settings.allowTextsOutside;
            ctx.clock = clock;
            ctx.engine = settings.engine;
            ctx.host = &stop;
            ctx.formatOnly = true;
            ctx.keepFormatted = true;
            results[k] = writeSwitchConfiguration(model, built[k].site, built[k].slot, ctx);
            if (results[k].outcome == CnfOutcome::Stopped)
                stopped = true;
        }
    });
    if (stopped) {
        out.error = "stopped";
        return out;
    }
    // The build ends at the first file that fails, in visiting order; a later switch of the
    // same address replaces the earlier file.
    for (std::size_t k = 0; k < built.size(); ++k) {
        CnfResult& r = results[k];
        if (r.outcome == CnfOutcome::Aborted) {
            out.error = r.message.empty() ? std::string(kBuildAborted) : r.message;
            return out;
        }
        if (r.outcome == CnfOutcome::Complete)
            out.files[r.fileName] = std::move(r.formatted);
        else if (r.outcome == CnfOutcome::Skipped)
            out.skipped.push_back({built[k].site, built[k].slot, r.message});
    }
    out.ok = true;
    return out;
}

CnfFolderDiff diffAgainstFolder(const NetworkModel& model, BuildSettings settings,
                                const std::string& folder, BuildHost* host)
{
    CnfFolderDiff result;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        result.error = "'" + folder + "' is not a folder";
        return result;
    }
    CnfBuildInMemory built = buildInMemory(model, settings, host);
    if (!built.ok) {
        result.error = built.error;
        return result;
    }

    // The folder's names, as the build sees them: names that differ only in case are one
    // switch's file (the build's repeat rule), so a file deployed as "1001.cnf" is compared
    // with 1001's, not listed as no longer built. Where the exact name is there it is taken.
    std::map<std::string, std::vector<std::string>> inFolder;  // lower case -> names, sorted
    std::map<std::string, std::string> kindOf;                 // names that are no file
    // Listed with the C library: the standard library's listing ends the program when it
    // runs out of memory inside an iterator step that may not throw.
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        if (errno == ENOMEM)  // a shortage like any other allocation's, not a folder's fault
            throw std::bad_alloc();
        result.error = "cannot list '" + folder + "' (" + std::strerror(errno) + ")";
        return result;
    }
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{listing};
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || asciiLowerCase(name.substr(name.size() - 4)) != ".cnf")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(listing), e->d_name, &st, 0) == 0 && !S_ISREG(st.st_mode))
            kindOf[name] = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
        inFolder[asciiLowerCase(name)].push_back(name);
    }
    for (auto& [key, variants] : inFolder)
        std::sort(variants.begin(), variants.end());
    auto deployedName = [&inFolder](const std::string& name) {
        const auto at = inFolder.find(asciiLowerCase(name));
        if (at == inFolder.end() ||
            std::find(at->second.begin(), at->second.end(), name) != at->second.end())
            return name;
        return at->second.front();
    };

    // Each file read and compared on the threads, in the build's order. A skipped switch's
    // name is the build's too: the folder's file of that name is left as it is.
    const std::vector<BuildEntry> files = entriesOfTheBuild(model, built.skipped);
    std::set<std::string> names;     // lower case
    std::set<std::string> compared;  // the folder's names the build's files are compared with
    for (const BuildEntry& e : files) {
        const std::string name = cnfFileName(model.sites[e.at.site].switches[e.at.slot].address);
        names.insert(asciiLowerCase(name));
        compared.insert(deployedName(name));
    }
    std::vector<std::string> errors(files.size());
    result.files.resize(files.size());
    WorkerTeam team(threadCount(settings.jobs, files.size()));
    team.forEach(files.size(), [&](std::size_t k) {
        const SwitchRef r = files[k].at;
        CnfComparison& c = result.files[k];
        c.site = r.site;
        c.slot = r.slot;
        c.address = model.sites[r.site].switches[r.slot].address;
        if (files[k].skipped) {
            c.change = CnfChange::Skipped;
            c.message = *files[k].skipped;
            return;
        }
        const std::string name = cnfFileName(c.address);
        const auto fresh = built.files.find(name);
        if (fresh == built.files.end()) {
            errors[k] = "the build wrote no " + name;
            return;
        }
        c.after = std::move(fresh->second);  // one switch per name
        const CnfReadBack old = readCnfFile((fs::path(folder) / deployedName(name)).string());
        if (!old.error.empty()) {
            errors[k] = old.error;
            return;
        }
        if (!old.present) {
            c.change = CnfChange::New;
        } else {
            c.before = old.bytes;
            if (!sameCnfIgnoringStamp(c.before, c.after)) {
                c.change = CnfChange::Changed;
                c.sections = changedCnfSections(c.before, c.after);
            }
        }
    });
    for (const std::string& e : errors)
        if (!e.empty()) {
            result.files.clear();
            result.error = e;
            return result;
        }

    std::vector<std::string> gone;
    for (const auto& [key, variants] : inFolder)
        for (const std::string& name : variants) {
            if (const auto no = kindOf.find(name); no != kindOf.end()) {
                if (!names.count(key))
                    result.notFiles.push_back(name + " (" + no->second + ")");
            } else if (!compared.count(name)) {
                gone.push_back(name);
            }
        }
    std::sort(gone.begin(), gone.end());
    for (const std::string& name : gone) {
        CnfComparison c;
        c.address = name.substr(0, name.size() - 4);
        c.change = CnfChange::NoLongerBuilt;
        const CnfReadBack old = readCnfFile((fs::path(folder) / name).string());
        c.before = old.bytes;
        result.files.push_back(std::move(c));
    }
    result.ok = true;
    return result;
}

}  // namespace kestrel
