#include "compile/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <map>
#include <system_error>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compile/aheadwriter.h"
#include "compile/cnfoutput.h"
#include "compile/parallel.h"
#include "model/fileio.h"

namespace kestrel {

namespace {

// The output file as the build's messages name it.
std::string fileShown(const BuildSettings& settings, const std::string& address)
{
    return settings.outputFolder.empty()
               ? cnfFileName(address)
               : (std::filesystem::path(settings.outputFolder) / cnfFileName(address)).string();
}

CnfResult writeSwitch(const NetworkModel& model, int site, int slot, const BuildSettings& settings,
                      const BuildShared& shared, BuildHost& host)
{
    CnfContext ctx;
    ctx.outputFolderHandle = shared.output;
    ctx.builtFileNames = &shared.builtFileNames;
    ctx.linksSharingAFile = &shared.linksSharingAFile;
    ctx.inputFolder = settings.inputFolder;
    ctx.outputFolder = settings.outputFolder;
    ctx.allowTextsOutside = settings.allowTextsOutside;
    ctx.clock = settings.clock ? settings.clock() : BuildClock{};
    ctx.engine = settings.engine;
    ctx.host = &host;
    ctx.message = [&host](const std::string& line) { host.appendMessage(line); };
    ctx.compareWithPrevious = settings.compareWithPrevious;
    return writeSwitchConfiguration(model, site, slot, ctx);
}

// Nothing when the folder cannot be listed.
std::optional<FolderNames> namesInFolder(const OpenFolder* folder)
{
    const int fd = folder ? ::openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    FolderNames names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        names.links |= e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
        if (asciiOnly(name))
            names.lowered.insert(asciiLowerCase(name));
        else
            names.beyondAscii = true;
    }
    ::closedir(dir);
    return names;
}

// An advisory lock on the output folder itself (nothing is left in it), held for one build.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False only when another build holds the folder; a folder that cannot be opened is left
    // to fail where its files are written.
    bool tryTake() { return fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

private:
    int fd_;
};

// The address of the switch whose file in the output folder is the map itself, if any. The
// folder is listed once and only names found there are looked at: while the workers create
// their files, each look for a name that is not there would wait for the folder.
const std::string* outputThatIsTheMap(const NetworkModel& model, const std::vector<SwitchRef>& plan,
                                      const BuildSettings& settings,
                                      const std::optional<FolderNames>& names)
{
    struct stat mapFile {};
    if (settings.mapFile.empty() || ::stat(settings.mapFile.c_str(), &mapFile) != 0)
        return nullptr;
    for (const SwitchRef& r : plan) {
        const std::string& address = model.sites[r.site].switches[r.slot].address;
        if (!addressUsableAsFileName(address))
            continue;
        if (names && listedAsAbsent(*names, cnfFileName(address)))
            continue;
        struct stat cnf {};
        if (::stat(fileShown(settings, address).c_str(), &cnf) == 0 &&
            cnf.st_dev == mapFile.st_dev && cnf.st_ino == mapFile.st_ino)
            return &address;
    }
    return nullptr;
}

// The symbolic links among the switch file names in the output folder, followed as the build's
// writes follow them (the same confined walk, so this goes nowhere a write would not).
//
// Two switch names whose links lead to one file are noted in `shared` (linksSharingAFile):
// written through, that file would end up holding one switch's configuration under both names.
//
// The temporary files killed builds left beside the files that links lead to, in a folder
// below the output folder, are removed: a link to a file there is written through, and its
// temporary file made in that folder. Only temporaries of that one file are taken there.
// Returns how many went.
int lookBehindLinks(const BuildSettings& settings, BuildShared& shared,
                    const std::unordered_set<std::string>& exactNames)
{
    const int fd = ::openat(shared.output->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    std::vector<std::string> links;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (shared.builtFileNames.count(asciiLowerCase(e->d_name)) &&
            (e->d_type == DT_LNK ||
             (e->d_type == DT_UNKNOWN &&
              ::fstatat(shared.output->fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISLNK(st.st_mode))))
            links.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(links.begin(), links.end());  // messages in the same order however listed
    CnfContext ctx;
    ctx.outputFolder = settings.outputFolder;
    ctx.outputFolderHandle = shared.output;
    using Where = std::tuple<dev_t, ino_t, std::string>;
    std::map<Where, std::vector<std::string>> leadingTo;
    int removed = 0;
    for (const std::string& name : links) {
        AtomicFile file(CnfOutput::optionsFor(ctx));
        struct stat folder {};
        if (!file.create((std::filesystem::path(settings.outputFolder) / name).string()) ||
            ::fstat(file.folderFd(), &folder) != 0)
            continue;
        std::vector<std::string>& names =
            leadingTo[{folder.st_dev, folder.st_ino, file.destinationName()}];
        const bool first = names.empty();
        if (exactNames.count(name))
            names.push_back(name);
        if (!first || file.inConfiningFolder())
            continue;
        const std::string& target = file.destinationName();
        removed += removeUnheldTemporaries(file.folderFd(), [&target](std::string_view n) {
            return isTemporaryNameOf(n, target);
        });
    }
    for (const auto& [where, names] : leadingTo)
        for (std::size_t k = 0; names.size() > 1 && k < names.size(); ++k)
            shared.linksSharingAFile[names[k]] = names[k == 0 ? 1 : 0];
    return removed;
}

}  // namespace

bool isBuildTemporary(std::string_view name)
{
    constexpr std::string_view kSuffix = ".cnf";
    if (!isTemporaryName(name))
        return false;
    const std::string_view target = name.substr(1, name.rfind(".saving-") - 1);
    return target.size() > kSuffix.size() &&
           asciiLowerCase(target.substr(target.size() - kSuffix.size())) == kSuffix;
}

std::string removedTemporariesText(int count, const std::string& folder)
{
    return "Removed " + std::to_string(count) + " temporary " +
           (count == 1 ? "file" : "files") + " left in '" + (folder.empty() ? "." : folder) +
           "' by an earlier build that was stopped";
}

std::string buildingStatusText(const std::string& address)
{
    return " Building .CNF file for " + address;
}

std::string searchProgressText(const SearchProgress& now)
{
    if (now.seed < 1)
        return {};
    std::string text = "routes from link " + std::to_string(now.seed) + " of " +
                       std::to_string(std::max(now.seed, now.seeds));
    if (now.round > 0)
        text += ", round " + std::to_string(now.round) + ": " + std::to_string(now.settled) +
                " of " + std::to_string(now.settled + now.open) + " destinations settled";
    return text;
}

BuildSummary buildConfigurations(const NetworkModel& model, const BuildSettings& settings,
                                 BuildHost& host)
{
    BuildSummary summary;
    host.buildStarted();

    const std::vector<SwitchRef> plan = buildVisitingOrder(model);
    const int total = static_cast<int>(plan.size());
    const int workers = threadCount(settings.jobs, static_cast<std::size_t>(total));
    std::optional<FolderNames> names;  // outlives the writer, which reads it
    BuildShared shared;                // so does this
    shared.output = openFolder(settings.outputFolder);
    std::unordered_set<std::string> exactNames;
    for (const SwitchRef& r : builtSwitches(model)) {
        const std::string name = cnfFileName(model.sites[r.site].switches[r.slot].address);
        shared.builtFileNames.insert(asciiLowerCase(name));
        exactNames.insert(name);
    }
    std::unique_ptr<AheadWriter> ahead;
    std::size_t planPos = 0;

    auto finish = [&](BuildOutcome outcome, const std::string& fatal, const std::string& file) {
        ahead.reset();
        // The files were renamed into place without syncing each: their folder is synced once.
        if (summary.filesWritten > 0 || outcome == BuildOutcome::Aborted)
            (void)syncFolder(settings.outputFolder);
        host.frameSite(0);
        summary.outcome = outcome;
        if (outcome == BuildOutcome::Complete) {
            host.setStatus(kBuildComplete);
        } else {
            summary.message = fatal;
            summary.failedFile = file;
            host.setStatus(kBuildAborted);
            host.appendMessage(fatal);
        }
        host.buildEnded(outcome);
        return summary;
    };

    // One build at a time into one folder, so each file comes wholly from one of them.
    FolderLock lock(settings.outputFolder);
    if (!lock.tryTake()) {
        const std::string folder = settings.outputFolder.empty() ? "." : settings.outputFolder;
        if (!settings.waitForOtherBuild)
            return finish(BuildOutcome::Aborted,
                          "Fatal Error: another build is writing into '" + folder +
                              "'; nothing was written",
                          {});
        host.appendMessage("Waiting for another build into '" + folder + "' to finish");
        while (!lock.tryTake()) {
            if (host.stopRequested())
                return finish(BuildOutcome::Stopped,
                              "Fatal Error: Build stopped while waiting for another build into '" +
                                  folder + "'",
                              {});
            host.processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // What killed builds left: no process holds it, and this build holds the folder now (its
    // own workers, which leave complete files closed, have not started yet).
    if (shared.output) {
        const int removed = removeUnheldTemporaries(shared.output->fd, isBuildTemporary) +
                            lookBehindLinks(settings, shared, exactNames);
        if (removed > 0)
            host.appendMessage(removedTemporariesText(removed, settings.outputFolder));
    }
    // The work ahead starts next; nothing it does is seen until the loop below takes it, and
    // everything it left is removed when the build ends before that.
    if (workers > 1 && !host.traceEnabled())
        ahead = std::make_unique<AheadWriter>(model, plan, settings, shared, workers);
    summary.jobs = ahead ? workers : 1;
    host.jobsRunning(summary.jobs);

    // The output folder as it stands before this build puts any file in place: a name not in
    // it cannot be the map, and the workers need not look for it.
    names = namesInFolder(shared.output.get());
    if (ahead && names)
        ahead->listed(*names);
    // A map that is one of its own outputs would be replaced by a switch file.
    if (const std::string* address = outputThatIsTheMap(model, plan, settings, names))
        return finish(BuildOutcome::Aborted,
                      "Fatal Error: " + *address + " The map file '" + settings.mapFile +
                          "' is this switch's .CNF file in the output folder; nothing was "
                          "written",
                      settings.mapFile);
    if (ahead) {
        ahead->mayPlace(names);
        ahead->startRest();
    }
    // The model is walked live (not through the plan) so that it is the model's own flags that
    // decide, exactly as they stand when each switch comes up.
    for (int i = 1; i <= model.siteCount; ++i) {
        if (!buildVisitsSite(model.sites[i]))
            continue;
        host.frameSite(i);
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (!buildVisits(model, i, j))
                continue;
            const std::string& address = model.sites[i].switches[j].address;
            if (host.stopRequested()) {
                const std::string file = fileShown(settings, address);
                return finish(BuildOutcome::Stopped,
                              "Fatal Error: " + address + " Build stopped before '" + file +
                                  "' was written",
                              file);
            }
            ++summary.switchesVisited;
            host.progress(summary.switchesVisited, total);
            host.setStatus(buildingStatusText(address));
            host.processEvents();

            // A stop while waiting leaves the switch to the writer here, which stops at once
            // and says so as a build on one thread would.
            std::optional<CnfResult> taken;
            if (ahead)
                taken = ahead->take(planPos++, {i, j}, model, host);
            const CnfResult r =
                taken ? std::move(*taken) : writeSwitch(model, i, j, settings, shared, host);
            if (r.replaced != CnfReplaced::NotCompared)
                summary.placed.push_back({i, j, r.replaced});
            switch (r.outcome) {
            case CnfOutcome::Complete:
                ++summary.filesWritten;
                break;
            case CnfOutcome::Skipped:
                ++summary.switchesSkipped;
                summary.skipped.push_back({i, j, r.message});
                break;
            case CnfOutcome::Aborted:
                return finish(BuildOutcome::Aborted, r.message, r.failedFile);
            case CnfOutcome::Stopped:
                return finish(BuildOutcome::Stopped, r.message, r.fileName);
            }
        }
        host.frameSite(0);
    }
    return finish(BuildOutcome::Complete, {}, {});
}

}  // namespace kestrel
