#include "compile/driver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compile/parallel.h"
#include "model/fileio.h"

namespace kestrel {

namespace {

struct OptionValues {
    float maxQDifference;
    float maxQChangePercent;
    float maxAlternateQ;
    std::int16_t maxSecondaryRoutes;
    bool operator==(const OptionValues&) const = default;
};

OptionValues optionsOf(const NetworkModel& m)
{
    return {m.maxQDifference, m.maxQChangePercent, m.maxAlternateQ, m.maxSecondaryRoutes};
}

// The output file as the build's messages name it.
std::string fileShown(const BuildSettings& settings, const std::string& address)
{
    return settings.outputFolder.empty()
               ? cnfFileName(address)
               : (std::filesystem::path(settings.outputFolder) / cnfFileName(address)).string();
}

// What the build holds for all its files: the output folder open, and the names of the files
// it writes.
struct BuildShared {
    std::shared_ptr<const OpenFolder> output;
    std::unordered_set<std::string> builtFileNames;
};

CnfResult writeSwitch(const NetworkModel& model, int site, int slot, const BuildSettings& settings,
                      const BuildShared& shared, BuildHost& host)
{
    CnfContext ctx;
    ctx.outputFolderHandle = shared.output;
    ctx.builtFileNames = &shared.builtFileNames;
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

bool asciiOnly(std::string_view name)
{
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A folder's names in ASCII lower case. A name with bytes beyond ASCII is not compared: a file
// system that folds case may fold those bytes too, so then every name may lie there.
struct FolderNames {
    std::unordered_set<std::string> lowered;
    bool beyondAscii = false;
    bool links = false;  // some entry is (or may be) a symbolic link
};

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

// True when `names` (a listing of the folder) shows that nothing can lie at `file`'s name.
bool listedAsAbsent(const FolderNames& names, const std::string& file)
{
    return !names.beyondAscii &&
           !names.lowered.count(asciiLowerCase(std::filesystem::path(file).filename().string()));
}

// Puts `file` in place by swapping names with the file it replaces, `held` (taken and looked
// at by the worker); that one then lies under the temporary name until the file is discarded.
// False when nothing was swapped: the file system cannot, or the name no longer holds the file
// held (another program replaced it), in which case the swap is undone.
// Swaps the names of the file and the one it replaces, in the folder the file was made in.
bool exchangeNames(const AtomicFile& file)
{
    const int at = file.folderFd();
    return ::renameat2(at, file.temporaryName().c_str(), at, file.destinationName().c_str(),
                       RENAME_EXCHANGE) == 0;
}

bool swapIn(AtomicFile& file, const struct stat& held)
{
    if (!exchangeNames(file))
        return false;
    struct stat now {};
    if (::fstatat(file.folderFd(), file.temporaryName().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(now.st_mode) && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        return true;
    (void)exchangeNames(file);
    return false;
}

// Writes the files ahead of the build's loop on worker threads: route table, text and file,
// each left complete under its temporary name. The loop then takes each switch's result in
// visiting order, passes on its messages and puts its file in place, so messages, status
// lines, which file a repeated address leaves and where an abort stops are exactly those of a
// build on one thread. A result that is not complete (a failure, a stop) is not taken: the
// loop writes that switch itself, as it does every switch without a result ahead.
//
// The workers read a copy of the model taken when the build starts, so the window thread may
// change build options meanwhile without a data race; a result is only taken while the live
// options still equal the copy's. Where nothing can change the model they read it in place.
//
// A file that replaces an older one swaps names with it in one step (or, where the file system
// cannot swap, is renamed over it while a worker holds the older one open): the older file is
// then removed and its blocks freed by a worker, not inside the rename on the loop's thread,
// which would otherwise spend most of a rebuild there.
//
// Where the loop's thread has nothing else to do (BuildSettings::loopWorks), it takes groups of
// switches too while it waits, and one worker fewer is started: a thread more than there are
// processors would, once woken, wait for one (a whole time slice) as each worker does in turn.
//
// Where nothing can change the model, a worker puts a complete file in place itself, once the
// loop has checked and locked the folder (placeEarly): the loop, held up by a slow switch,
// would otherwise put a backlog of files in place one by one after the workers are done. The
// loop then only confirms each in visiting order, and the files of switches the build never
// comes to (a stop, an abort before them) are put back when it ends (putBack), so the folder
// ends as a build on one thread leaves it. Only a file whose placing can be undone is placed
// early: one that swaps names with the file it replaces, or one that takes a free name.
class AheadWriter {
public:
    AheadWriter(const NetworkModel& model, const std::vector<SwitchRef>& plan,
                const BuildSettings& settings, const BuildShared& shared, int threads)
        : snapshot_(settings.modelFixed ? nullptr : std::make_unique<NetworkModel>(model)),
          model_(snapshot_ ? *snapshot_ : model), settings_(settings), shared_(shared),
          jobs_(plan.size()),
          early_(settings.modelFixed)
    {
        // A file name given twice is written in visiting order by the loop itself: the later
        // switch's file must be the one left. Files placed early keep that order also for two
        // names a file system may take for one (differing in case); a name beyond ASCII may
        // match another in ways not worked out here, so then no file is placed early.
        std::vector<std::string> keys;
        for (const SwitchRef& r : plan)
            keys.push_back(cnfFileName(model_.sites[r.site].switches[r.slot].address));
        early_ = early_ && std::all_of(keys.begin(), keys.end(), asciiOnly);
        if (early_)
            for (std::string& key : keys)
                key = asciiLowerCase(key);
        std::map<std::string, int> uses;
        for (const std::string& key : keys)
            ++uses[key];
        std::size_t sites = 0;
        for (std::size_t k = 0; k < plan.size(); ++k)
            sites += k == 0 || plan[k].site != plan[k - 1].site;
        // With few sites for the threads, siblings are spread out all the same.
        const bool bySite = sites >= 2 * static_cast<std::size_t>(threads);
        for (std::size_t k = 0; k < plan.size(); ++k) {
            if (!bySite || k == 0 || plan[k].site != plan[k - 1].site)
                groups_.push_back(k);
            jobs_[k].at = plan[k];
            jobs_[k].wanted = uses[keys[k]] == 1;
        }
        groups_.push_back(plan.size());
        cancelHost_.flag = &cancel_;
        // Threads not up yet are waited for only once the loop has made the map's route graph
        // and checked the folder (startRest). A thread that cannot be started (a process or
        // memory limit) leaves fewer workers; with none, running() is false and the loop
        // writes every file itself. Out of memory ends the build as anywhere else, once the
        // threads already running have stopped (leaving them joinable would end the program).
        threads_ = settings.loopWorks ? threads - 1 : threads;
        try {
            WorkerPool::shared().startOnIdle(threads_, [this] { work(); }, crew_);
            // Made here while the workers write their files' first sections.
            prepareRoutes(model_, settings.engine);
        } catch (const std::bad_alloc&) {
            shutDown();
            throw;
        }
    }

    // Starts the workers that found no thread ready when the writer was made.
    void startRest()
    {
        if (const int more = threads_ - crew_.size(); more > 0 && !cancel_.load())
            WorkerPool::shared().start(more, [this] { work(); }, crew_);
    }

    // Files not taken are dropped with their jobs, their temporary files removed.
    ~AheadWriter() { shutDown(); }

    bool running() const { return crew_.size() > 0 && !cancel_.load(); }

    // The result of plan entry k, its messages passed on and its file in place; waits for it,
    // asking the host now and then whether to stop. Nothing when the loop is to write the
    // switch itself. Live options that differ from the copy's end the work ahead for good.
    std::optional<CnfResult> take(std::size_t k, const SwitchRef& at, const NetworkModel& live,
                                  BuildHost& host)
    {
        const std::optional<CnfResult> none;
        if (!running() || k >= jobs_.size() || !(jobs_[k].at == at) || !jobs_[k].wanted ||
            host.traceEnabled())
            return none;
        if (optionsOf(live) != snapshotOptions_) {
            cancel();
            return none;
        }
        std::unique_lock lock(mutex_);
        while (!jobs_[k].done) {
            lock.unlock();
            const bool stop = host.stopRequested();
            if (!stop && settings_.loopWorks && computeGroupOnTheLoop(host)) {
                lock.lock();
                continue;
            }
            lock.lock();
            if (stop)
                return none;
            if (!jobs_[k].done) {
                awaited_ = k;
                done_.wait_for(lock, std::chrono::milliseconds(20));
                awaited_ = kNone;
            }
        }
        Job& job = jobs_[k];
        lock.unlock();
        const CnfOutcome status = job.result.outcome;
        if (job.placed) {
            job.placed = false;
            retire(std::move(job.kept));
        } else if (status == CnfOutcome::Complete) {
            std::shared_ptr<AtomicFile>& file = job.result.pending;
            if (!file)
                return none;
            if (job.replaced >= 0 && swapIn(*file, job.held))
                retire({std::exchange(job.replaced, -1), std::move(file)});
            else if (file->commit())
                retire({std::exchange(job.replaced, -1), nullptr});
            else
                return none;  // written again here, which reports what went wrong
        } else if (status != CnfOutcome::Skipped) {
            return none;
        }
        job.result.pending.reset();
        host.appendMessages(job.messages);
        return std::move(job.result);
    }

    void cancel() { cancel_.store(true); }

    // The output folder's names, listed before any file is put in place; they must outlive
    // the writer. A worker that starts a file before this looks at its name itself.
    void listed(const FolderNames& names) { names_.store(&names, std::memory_order_release); }

    // The folder is checked and locked: workers may put files in place from now on (see the
    // class comment). Not where a symbolic link in it may make two names one file, whose
    // last writer must be the one visited last.
    void mayPlace(const std::optional<FolderNames>& names)
    {
        if (early_ && names && !names->links)
            placing_.store(true, std::memory_order_release);
    }

private:
    // Stops the workers and lets go of every file still held; once only (from the destructor,
    // or when the constructor gives up half-way).
    void shutDown()
    {
        cancel();
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        replacedReady_.notify_all();
        crew_.wait();
        for (Job& job : jobs_)
            if (job.placed) {
                putBack(job);
                letGo(job.kept);
            }
        for (Replaced& r : replaced_)
            letGo(r);
        for (const Job& job : jobs_)
            if (job.replaced >= 0)
                ::close(job.replaced);
    }

    struct CancelHost : RouteHost {
        std::atomic<bool>* flag = nullptr;
        bool stopRequested() override { return flag->load(std::memory_order_relaxed); }
    };
    // For the switches the loop's thread writes ahead: the build's host is asked as well (it
    // may show progress), and a stop it asks for stops the workers too.
    struct LoopHost : RouteHost {
        AheadWriter* writer = nullptr;
        BuildHost* host = nullptr;
        bool stopRequested() override
        {
            if (writer->cancel_.load(std::memory_order_relaxed))
                return true;
            if (!host->stopRequested())
                return false;
            writer->cancel();
            return true;
        }
    };
    // A replaced file still to be let go: held open after a rename, or lying under the
    // temporary name after a swap.
    struct Replaced {
        int fd = -1;
        std::shared_ptr<AtomicFile> swapped;
    };
    struct Job {
        SwitchRef at;
        bool wanted = false;
        bool done = false;
        CnfResult result;
        std::vector<std::string> messages;
        int replaced = -1;  // the file the complete one replaces, held open
        struct stat held {};  // what `replaced` is
        // Put in place by a worker and not yet confirmed by the loop: `kept` is the file it
        // swapped names with; where it took a free name, `mine` is what it is.
        bool placed = false;
        Replaced kept;
        struct stat mine {};
    };

    static void letGo(Replaced& r)
    {
        if (r.swapped)
            r.swapped->discard();
        if (r.fd >= 0)
            ::close(r.fd);
    }

    // On the worker that made it; left to the loop where that fails.
    void placeEarly(Job& job)
    {
        std::shared_ptr<AtomicFile>& file = job.result.pending;
        if (job.replaced >= 0) {
            if (!swapIn(*file, job.held))
                return;
            job.kept = {std::exchange(job.replaced, -1), std::move(file)};
        } else {
            // Only the file itself may be taken away again: another may have taken the name.
            if (::fstatat(file->folderFd(), file->temporaryName().c_str(), &job.mine,
                          AT_SYMLINK_NOFOLLOW) != 0 ||
                !file->commit())
                return;
        }
        job.placed = true;
    }

    // Undoes placeEarly for a switch the build did not come to; the newer file then lies
    // under the temporary name, and goes when `kept` is let go. Should the names not swap
    // back, the newer file stays and the older one goes instead: either way a complete file
    // lies there.
    static void putBack(Job& job)
    {
        job.placed = false;
        if (AtomicFile* swapped = job.kept.swapped.get()) {
            (void)exchangeNames(*swapped);
            return;
        }
        const AtomicFile& file = *job.result.pending;
        const char* name = file.destinationName().c_str();
        struct stat now {};
        if (::fstatat(file.folderFd(), name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == job.mine.st_dev && now.st_ino == job.mine.st_ino)
            (void)::unlinkat(file.folderFd(), name, 0);
    }

    void retire(Replaced r)
    {
        if (r.fd < 0 && !r.swapped)
            return;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            replaced_.push_back(std::move(r));
            wake = letGoing_ == 0;
        }
        // A worker already letting go takes this one too: waking more of them would only
        // have them wait for the folder, as the loop does for its next rename.
        if (wake)
            replacedReady_.notify_one();
    }

    void work()
    {
        compute();
        // The files replaced so far are let go here, off the loop's thread.
        std::unique_lock lock(mutex_);
        for (;;) {
            ++letGoing_;
            while (!replaced_.empty()) {
                Replaced r = std::move(replaced_.back());
                replaced_.pop_back();
                lock.unlock();
                letGo(r);
                lock.lock();
            }
            --letGoing_;
            if (finished_)
                return;
            replacedReady_.wait(lock);
        }
    }

    // The switches of one site are taken together, by one worker, where there are sites
    // enough: they share the site's shortest-path runs (see computeRoutes), which a sibling
    // on another thread would otherwise wait for while the first one makes them.
    void compute()
    {
        while (computeGroup(cancelHost_)) {
        }
    }

    // False when no group is left.
    bool computeGroup(RouteHost& stopHost)
    {
        const std::size_t g = next_.fetch_add(1);
        if (g + 1 >= groups_.size() || cancel_.load())
            return false;
        for (std::size_t k = groups_[g]; k < groups_[g + 1] && !cancel_.load(); ++k)
            computeJob(k, stopHost);
        return true;
    }

    bool computeGroupOnTheLoop(BuildHost& host)
    {
        LoopHost loopHost;
        loopHost.writer = this;
        loopHost.host = &host;
        return computeGroup(loopHost);
    }

    void computeJob(std::size_t k, RouteHost& stopHost)
    {
        Job& job = jobs_[k];
        if (job.wanted) {
            CnfContext ctx;
            ctx.inputFolder = settings_.inputFolder;
            ctx.outputFolder = settings_.outputFolder;
            ctx.outputFolderHandle = shared_.output;
            ctx.builtFileNames = &shared_.builtFileNames;
            ctx.allowTextsOutside = settings_.allowTextsOutside;
            ctx.deferCommit = true;
            ctx.compareWithPrevious = settings_.compareWithPrevious;
            if (settings_.clock) {
                std::lock_guard clockLock(clockMutex_);
                ctx.clock = settings_.clock();
            }
            ctx.engine = settings_.engine;
            ctx.host = &stopHost;
            ctx.knownAbsent = [this](const std::string& file) {
                const FolderNames* names = names_.load(std::memory_order_acquire);
                return names && listedAsAbsent(*names, file);
            };
            ctx.message = [&job](const std::string& line) { job.messages.push_back(line); };
            // Out of memory here must not end the program: the loop writes the file again.
            try {
                job.result =
                    writeSwitchConfiguration(model_, job.at.site, job.at.slot, ctx);
                // A path handle needs no read permission and opens nothing.
                if (job.result.pending && job.result.pending->replacesFile()) {
                    const AtomicFile& file = *job.result.pending;
                    job.replaced = ::openat(file.folderFd(), file.destinationName().c_str(),
                                            O_PATH | O_NOFOLLOW | O_CLOEXEC);
                    if (job.replaced >= 0 && ::fstat(job.replaced, &job.held) != 0) {
                        ::close(job.replaced);
                        job.replaced = -1;
                    }
                }
                if (job.wanted && job.result.outcome == CnfOutcome::Complete &&
                    job.result.pending && placing_.load(std::memory_order_acquire))
                    placeEarly(job);
            } catch (const std::bad_alloc&) {
                job.result = CnfResult{};
                job.result.outcome = CnfOutcome::Aborted;
                job.messages.clear();
            }
        }
        std::lock_guard lock(mutex_);
        job.done = true;
        // Only the job the loop waits for wakes it: each wakeup takes a processor from a
        // worker.
        if (awaited_ == k)
            done_.notify_all();
    }

    std::unique_ptr<NetworkModel> snapshot_;  // none when the model is fixed
    const NetworkModel& model_;
    OptionValues snapshotOptions_ = optionsOf(model_);
    const BuildSettings& settings_;
    const BuildShared& shared_;
    std::vector<Job> jobs_;
    std::vector<std::size_t> groups_;  // where each group of jobs starts, then the end
    std::atomic<std::size_t> next_{0};  // the next group
    std::atomic<bool> cancel_{false};
    std::atomic<const FolderNames*> names_{nullptr};
    bool early_;  // files may be placed early (see the class comment)
    std::atomic<bool> placing_{false};  // ... from now on
    CancelHost cancelHost_;
    std::mutex mutex_;
    std::mutex clockMutex_;
    std::condition_variable done_;
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t awaited_ = kNone;  // the job the loop waits for
    std::condition_variable replacedReady_;
    std::vector<Replaced> replaced_;
    int letGoing_ = 0;  // workers in the loop of work() that lets replaced files go
    bool finished_ = false;
    int threads_ = 0;  // workers wanted in the pool
    WorkerPool::Crew crew_;
};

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
    for (const SwitchRef& r : builtSwitches(model))
        shared.builtFileNames.insert(
            asciiLowerCase(cnfFileName(model.sites[r.site].switches[r.slot].address)));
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
    if (shared.output)
        if (const int removed = removeUnheldTemporaries(shared.output->fd, isBuildTemporary))
            host.appendMessage(removedTemporariesText(removed, settings.outputFolder));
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
