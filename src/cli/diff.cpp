// kestrel-netman-cli diff: which switches need their new file.

#include <filesystem>
#include <memory>
#include <ostream>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "compile/cnfdiff.h"
#include "compile/parallel.h"
#include "model/codepage.h"
#include "model/mapfile.h"

namespace kestrel {

namespace {

struct StopOnInterrupt : BuildHost {
    bool stopRequested() override { return cliInterrupted != 0; }
};

}  // namespace

int cmdDiff(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    const bool verbose = p.flags.count("--verbose") != 0;
    if (p.positional.size() != 2)
        return usage(err, "diff takes a map file and a folder", call);
    const std::string& mapPath = p.positional[0];
    const std::string& folder = p.positional[1];
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return usage(err, "'" + folder + "' is not a folder", call);

    BuildSettings settings;
    settings.inputFolder = folderOf(mapPath);
    settings.allowTextsOutside = p.flags.count("--allow-outside-texts") != 0;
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
    if (cliInterrupted) {
        err << "kestrel-netman-cli: diff of " << terminalPath(mapPath) << " stopped\n";
        return kExitInterrupted;
    }
    if (!d.ok) {
        err << "kestrel-netman-cli: " << terminalMessage(d.error, {mapPath, folder}) << "\n";
        return kExitCannotCompare;
    }

    int counts[4] = {0, 0, 0, 0};
    for (const CnfComparison& c : d.files) {
        ++counts[static_cast<int>(c.change)];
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
        out << "\n";
        if (verbose && c.change == CnfChange::Changed) {
            const std::string name = cnfFileName(c.address);
            const std::string diff = unifiedCnfDiff(
                c.before, c.after, (std::filesystem::path(folder) / name).string(),
                name + " (built from " + mapPath + ")");
            // One line at a time: map text must not drive the terminal.
            for (std::size_t at = 0; at < diff.size();) {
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
        << counts[3] << " no longer built\n";
    return d.anyDifference() ? kExitFailed : kExitOk;
}

}  // namespace kestrel
