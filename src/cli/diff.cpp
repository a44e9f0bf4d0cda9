// kestrel-netman-cli diff: which switches need their new file.

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/jsonformat.h"
#include "cli/report.h"
#include "compile/cnfdiff.h"
#include "compile/parallel.h"
#include "model/codepage.h"
#include "model/mapfile.h"

namespace kestrel {

namespace {

// Hands the interrupt flag to the comparison. cmdDiff reads the same flag once more after the
// call, since the result alone would not separate a stop from a failure.
struct StopOnInterrupt : BuildHost {
    bool stopRequested() override { return cliInterrupted != 0; }
};

// The comparison as one JSON object ("kestrel-diff/1"); with `diffText`, each changed file's
// unified diff too.
void writeDiffJson(std::ostream& out, const std::string& mapPath, const std::string& folder,
                   const NetworkModel& model, const CnfFolderDiff& d,
                   const std::function<std::string(const CnfComparison&)>& diffText)
{
    // Indexed by the numeric value of CnfChange. The closing members read 0 as unchanged, 1 as
    // changed, 2 as new, 3 as no longer built and 4 as skipped, so reordering the enumeration
    // would mislabel the counts and a sixth value would write past the array.
    int counts[5] = {0, 0, 0, 0, 0};
    out << "{\n  \"format\": \"" << kDiffJsonFormat << "\",\n  \"map\": " << jsonPathString(mapPath)
        << ",\n  \"folder\": " << jsonPathString(folder) << ",\n  \"files\": [";
    // The first entry is preceded by a bare line break and later ones by a comma and a line break,
    // so no comma trails the last. With no files at all nothing is added and the array closes as
    // [].
    const char* sep = "\n";
    for (const CnfComparison& c : d.files) {
        ++counts[static_cast<int>(c.change)];
        out << sep << "    {\"address\": " << jsonString(c.address) << ", \"change\": \""
            << cnfChangeName(c.change) << "\"";
        // Site 0 stands for a file without a switch. The three members are then written as null
        // rather than left out, so every entry has them.
        if (c.site != 0)
            out << ", \"switch\": " << jsonString(switchName(model, c.site, c.slot))
                << ", \"site\": " << c.site << ", \"slot\": " << c.slot;
        else
            out << ", \"switch\": null, \"site\": null, \"slot\": null";
        out << ", \"sections\": [";
        for (std::size_t k = 0; k < c.sections.size(); ++k)
            out << (k ? ", " : "") << '"' << cnfSectionName(c.sections[k]) << '"';
        out << "]";
        if (c.change == CnfChange::Skipped)
            out << ", \"message\": " << jsonString(c.message);
        // An empty std::function tests false, which is how the caller asks for output without
        // diffs.
        if (diffText && c.change == CnfChange::Changed)
            out << ", \"diff\": " << jsonString(diffText(c));
        out << "}";
        sep = ",\n";
    }
    out << (d.files.empty() ? "" : "\n  ") << "],\n  \"notFiles\": [";
    for (std::size_t k = 0; k < d.notFiles.size(); ++k)
        out << (k ? ", " : "") << jsonPathString(d.notFiles[k]);
    out << "],\n  \"unchanged\": " << counts[0]
        << ",\n  \"changed\": " << counts[1] << ",\n  \"new\": " << counts[2]
        << ",\n  \"noLongerBuilt\": " << counts[3] << ",\n  \"skipped\": " << counts[4]
        << "\n}\n";
}

}  // namespace

// Arguments are checked before the map is read, so a usage error costs no work. Both output forms
// take their exit status from anyDifference(), so the format chosen does not change what a script
// sees.
int cmdDiff(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    const bool verbose = p.flags.count("--verbose") != 0;
    bool json = false;
    if (auto f = p.options.find("--format"); f != p.options.end()) {
        if (f->second != "text" && f->second != "json")
            return usage(err, "--format takes text or json", call);
        json = f->second == "json";
    }
    if (p.positional.size() != 2)
        return usage(err, "diff takes a map file and a folder", call);
    const std::string& mapPath = p.positional[0];
    const std::string& folder = p.positional[1];
    std::error_code ec;
    // The overload with an error code does not throw: a path that is missing or can't be examined
    // ends in the usage error too.
    if (!std::filesystem::is_directory(folder, ec))
        return usage(err, "'" + folder + "' is not a folder", call);

    BuildSettings settings;
    // Taken from the map's own path, not from the folder compared against.
    settings.inputFolder = folderOf(mapPath);
    settings.allowTextsOutside = p.flags.count("--allow-outside-texts") != 0;
    // The same 0 goes to threadCount below, so that the early start and the comparison ask for the
    // same number of jobs.
    settings.jobs = 0;
    // The same clock as the build: it only shows where an information text asks for the time.
    if (const std::string problem = clockFromOptions(p, settings.clock); !problem.empty())
        return usage(err, problem, call);

    // The build's workers start while the map is read; the calling thread is one of them.
    WorkerPool::shared().prestart(threadCount(0, kMaxSites * kSlotsPerSite) - 1);
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(mapPath, *model);
    if (!r.ok) {
        err << terminalMessage(r.message, {mapPath}) << "\n";
        return kExitUnreadableMap;
    }

    StopOnInterrupt host;
    const CnfFolderDiff d = diffAgainstFolder(*model, settings, folder, &host);
    // Tested before d.ok, so that an interrupted run ends with status 130 whatever state the
    // result was left in.
    if (cliInterrupted) {
        err << "kestrel-netman-cli: diff of " << terminalPath(mapPath) << " stopped\n";
        return kExitInterrupted;
    }
    if (!d.ok) {
        err << "kestrel-netman-cli: " << terminalMessage(d.error, {mapPath, folder}) << "\n";
        return kExitCannotCompare;
    }

    // The side `before` is labelled with the path inside the folder and `after` with the map it
    // was built from. Everything is captured by reference, so the lambda must not outlive this
    // call.
    auto diffText = [&](const CnfComparison& c) {
        const std::string name = cnfFileName(c.address);
        return unifiedCnfDiff(c.before, c.after, (std::filesystem::path(folder) / name).string(),
                              name + " (built from " + mapPath + ")");
    };
    int counts[5] = {0, 0, 0, 0, 0};
    for (const CnfComparison& c : d.files)
        ++counts[static_cast<int>(c.change)];
    if (json) {
        // Without --verbose the null function leaves the "diff" member out of every entry.
        writeDiffJson(out, mapPath, folder, *model, d,
                      verbose ? std::function<std::string(const CnfComparison&)>(diffText)
                              : nullptr);
        return d.anyDifference() ? kExitFailed : kExitOk;
    }
    // Unchanged files are listed as well; --verbose only adds the diffs of changed ones.
    for (const CnfComparison& c : d.files) {
        out << cnfChangeName(c.change) << ": " << terminalText(c.address);
        if (c.site != 0)
            out << " " << terminalText(switchName(*model, c.site, c.slot));
        if (c.change == CnfChange::Changed) {
            const char* sep = " (";
            for (CnfSection s : c.sections) {
                out << sep << cnfSectionName(s);
                sep = ", ";
            }
            out << ")";
        }
        if (c.change == CnfChange::Skipped)
            out << ": " << terminalMessage(c.message, {mapPath, folder});
        out << "\n";
        if (verbose && c.change == CnfChange::Changed) {
            const std::string diff = diffText(c);
            // One line at a time: map text must not drive the terminal.
            for (std::size_t at = 0; at < diff.size();) {
                // For "a\nbc" the first round finds 1, prints "a" and moves to 2. The second finds
                // no line break, so substr cuts the overlong length to the rest, "bc", and `at`
                // becomes the size, 4. A diff ending in a line break gives no extra empty line.
                const std::size_t end = diff.find('\n', at);
                out << terminalMessage(std::string_view(diff).substr(at, end - at),
                                       {mapPath, folder})
                    << "\n";
                at = end == std::string::npos ? diff.size() : end + 1;
            }
        }
    }
    for (const std::string& name : d.notFiles)
        out << "not a file: " << printableText(name) << "\n";
    out << counts[0] << " unchanged, " << counts[1] << " changed, " << counts[2] << " new, "
        << counts[3] << " no longer built";
    // Named only when there are any, unlike the other four counts, which are shown even at zero.
    if (counts[4] > 0)
        out << ", " << counts[4] << " skipped";
    out << "\n";
    return d.anyDifference() ? kExitFailed : kExitOk;
}

}  // namespace kestrel
