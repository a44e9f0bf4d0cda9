#include "compile/aheadwriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kestrel {

namespace {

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

}  // namespace

OptionValues optionsOf(const NetworkModel& m)
{
    return {m.maxQDifference, m.maxQChangePercent, m.maxAlternateQ, m.maxSecondaryRoutes};
}

bool asciiOnly(std::string_view name)
{
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool listedAsAbsent(const FolderNames& names, const std::string& file)
{
    return !names.beyondAscii &&
           !names.lowered.count(asciiLowerCase(std::filesystem::path(file).filename().string()));
}

AheadWriter::AheadWriter(const NetworkModel& model, const std::vector<SwitchRef>& plan,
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

void AheadWriter::startRest()
{
    if (const int more = threads_ - crew_.size(); more > 0 && !cancel_.load())
        WorkerPool::shared().start(more, [this] { work(); }, crew_);
}

std::optional<CnfResult> AheadWriter::take(std::size_t k, const SwitchRef& at,
                                          const NetworkModel& live, BuildHost& host)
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
        passOnProgress(k, host);
        const bool stop = host.stopRequested();
        if (!stop && settings_.loopWorks && computeGroupOnTheLoop(host, k)) {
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

void AheadWriter::mayPlace(const std::optional<FolderNames>& names)
{
    if (early_ && names && !names->links)
        placing_.store(true, std::memory_order_release);
}

void AheadWriter::shutDown()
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

void AheadWriter::letGo(Replaced& r)
{
    if (r.swapped)
        r.swapped->discard();
    if (r.fd >= 0)
        ::close(r.fd);
}

void AheadWriter::placeEarly(Job& job)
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

void AheadWriter::putBack(Job& job)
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

void AheadWriter::retire(Replaced r)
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

void AheadWriter::work()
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

void AheadWriter::compute()
{
    while (computeGroup(cancelHost_)) {
    }
}

bool AheadWriter::computeGroup(RouteHost& stopHost)
{
    const std::size_t g = next_.fetch_add(1);
    if (g + 1 >= groups_.size() || cancel_.load())
        return false;
    for (std::size_t k = groups_[g]; k < groups_[g + 1] && !cancel_.load(); ++k)
        computeJob(k, stopHost);
    return true;
}

bool AheadWriter::computeGroupOnTheLoop(BuildHost& host, std::size_t awaited)
{
    LoopHost loopHost;
    loopHost.writer = this;
    loopHost.host = &host;
    loopHost.awaited = awaited;
    return computeGroup(loopHost);
}

namespace {
// Called outside the lock: a hook may hold its thread up while others report.
using ProgressHook = std::function<void(const SearchProgress&)>;
std::mutex progressHookMutex;
std::shared_ptr<const ProgressHook> progressHook;
std::atomic<bool> progressHooked{false};
}  // namespace

void setAheadProgressHook(std::function<void(const SearchProgress&)> hook)
{
    std::lock_guard lock(progressHookMutex);
    progressHook = hook ? std::make_shared<const ProgressHook>(std::move(hook)) : nullptr;
    progressHooked.store(progressHook != nullptr);
}

void AheadWriter::JobHost::searchProgress(const SearchProgress& now)
{
    {
        std::lock_guard lock(writer->progressMutex_);
        Job& job = writer->jobs_[k];
        job.progress = now;
        ++job.reports;
    }
    stop->searchProgress(now);
    if (progressHooked.load(std::memory_order_relaxed)) {
        std::shared_ptr<const ProgressHook> hook;
        {
            std::lock_guard lock(progressHookMutex);
            hook = progressHook;
        }
        if (hook)
            (*hook)(now);
    }
}

void AheadWriter::passOnProgress(std::size_t k, BuildHost& host)
{
    SearchProgress now;
    {
        std::lock_guard lock(progressMutex_);
        const Job& job = jobs_[k];
        if (job.reports == 0 || (toldJob_ == k && toldReports_ == job.reports))
            return;
        toldJob_ = k;
        toldReports_ = job.reports;
        now = job.progress;
    }
    host.searchProgress(now);
}

void AheadWriter::writeJob(Job& job, RouteHost& stopHost)
{
    CnfContext ctx;
    ctx.inputFolder = settings_.inputFolder;
    ctx.outputFolder = settings_.outputFolder;
    ctx.outputFolderHandle = shared_.output;
    ctx.builtFileNames = &shared_.builtFileNames;
    ctx.linksSharingAFile = &shared_.linksSharingAFile;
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
    job.result = writeSwitchConfiguration(model_, job.at.site, job.at.slot, ctx);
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
    if (job.result.outcome == CnfOutcome::Complete && job.result.pending &&
        placing_.load(std::memory_order_acquire))
        placeEarly(job);
}

void AheadWriter::computeJob(std::size_t k, RouteHost& stopHost)
{
    Job& job = jobs_[k];
    // Out of memory here must not end the program (on a worker's thread it would): the job
    // ends as failed and the loop writes the file again.
    if (job.wanted) {
        // The search's progress is kept for the loop.
        JobHost jobHost;
        jobHost.writer = this;
        jobHost.stop = &stopHost;
        jobHost.k = k;
        try {
            writeJob(job, jobHost);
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

}  // namespace kestrel
