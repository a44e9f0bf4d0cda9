#include "compile/driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// Computes route tables ahead of the writer on worker threads. The workers read a copy of the
// model taken when the build starts, so the window thread may change build options meanwhile
// without a data race; a table is only used while the live options still equal the copy's.
class RoutePrefetcher {
public:
    RoutePrefetcher(const NetworkModel& model, std::vector<SwitchRef> plan, RouteEngine engine,
                    int threads)
        : snapshot_(std::make_unique<NetworkModel>(model)), engine_(engine),
          jobs_(plan.size())
    {
        for (std::size_t k = 0; k < plan.size(); ++k) {
            jobs_[k].at = plan[k];
            jobs_[k].ghosts = coveredGhosts(*snapshot_, plan[k].site, plan[k].slot);
            // A skipped switch writes nothing: computing its table would be wasted.
            jobs_[k].wanted = switchIsBuilt(*snapshot_, plan[k].site, plan[k].slot);
        }
        cancelHost_.flag = &cancel_;
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this] { work(); });
    }

    ~RoutePrefetcher()
    {
        cancel_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }

    const OptionValues& options() const { return snapshotOptions_; }
    std::size_t size() const { return jobs_.size(); }
    const SwitchRef& at(std::size_t k) const { return jobs_[k].at; }
    const std::vector<int>& ghosts(std::size_t k) const { return jobs_[k].ghosts; }

    // Waits for table k, asking the host now and then whether to stop.
    RouteResult take(std::size_t k, RouteHost& host)
    {
        std::unique_lock lock(mutex_);
        while (!jobs_[k].done) {
            lock.unlock();
            const bool stop = host.stopRequested();
            lock.lock();
            if (stop) {
                RouteResult r;
                r.stopped = true;
                return r;
            }
            if (!jobs_[k].done)
                done_.wait_for(lock, std::chrono::milliseconds(20));
        }
        RouteResult r = std::move(jobs_[k].result);
        jobs_[k].result = RouteResult{};
        return r;
    }

    // Once cancelled the remaining tables may be incomplete: they are never used again.
    void cancel() { cancel_.store(true); }
    bool cancelled() const { return cancel_.load(); }

private:
    struct CancelHost : RouteHost {
        std::atomic<bool>* flag = nullptr;
        bool stopRequested() override { return flag->load(std::memory_order_relaxed); }
    };
    struct Job {
        SwitchRef at;
        std::vector<int> ghosts;
        bool wanted = true;
        bool done = false;
        RouteResult result;
    };

    void work()
    {
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= jobs_.size() || cancel_.load())
                return;
            RouteResult r;
            if (jobs_[k].wanted) {
                r = computeRoutes(*snapshot_, jobs_[k].at.site, jobs_[k].at.slot,
                                  jobs_[k].ghosts, engine_, &cancelHost_);
            }
            std::lock_guard lock(mutex_);
            jobs_[k].result = std::move(r);
            jobs_[k].done = true;
            done_.notify_all();
        }
    }

    std::unique_ptr<NetworkModel> snapshot_;
    OptionValues snapshotOptions_ = optionsOf(*snapshot_);
    RouteEngine engine_;
    std::vector<Job> jobs_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancel_{false};
    CancelHost cancelHost_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};

int workerCount(int jobs)
{
    if (jobs > 0)
        return jobs;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// Where the writer gets a switch's route table: from the workers while their copy of the model
// is still valid, else computed on the spot.
class RouteSupply {
public:
    RouteSupply(const NetworkModel& model, const BuildSettings& settings, BuildHost& host,
                const std::vector<SwitchRef>& plan)
        : model_(model), settings_(settings), host_(host)
    {
        const int total = static_cast<int>(plan.size());
        const int workers = workerCount(settings.jobs);
        if (workers > 1 && total > 1 && !host.traceEnabled())
            prefetch_ = std::make_unique<RoutePrefetcher>(model, plan, settings.engine,
                                                          std::min(workers, total));
    }

    // The table source for the switch that comes up next; called once per visited switch, in
    // visiting order.
    std::function<RouteResult(const std::vector<int>&)> forSwitch(int site, int slot)
    {
        std::optional<std::size_t> job;
        if (prefetch_ && planPos_ < prefetch_->size() &&
            prefetch_->at(planPos_) == SwitchRef{site, slot})
            job = planPos_++;
        return [this, site, slot, job](const std::vector<int>& ghosts) {
            const bool usable = prefetch_ && job && !prefetch_->cancelled() &&
                                !host_.traceEnabled() &&
                                optionsOf(model_) == prefetch_->options() &&
                                prefetch_->ghosts(*job) == ghosts;
            if (usable)
                return prefetch_->take(*job, host_);
            if (prefetch_ && optionsOf(model_) != prefetch_->options())
                prefetch_->cancel();  // options changed: the copies are stale from here on
            return computeRoutes(model_, site, slot, ghosts, settings_.engine, &host_);
        };
    }

    // The build is over: the workers stop and are joined.
    void stop() { prefetch_.reset(); }

private:
    const NetworkModel& model_;
    const BuildSettings& settings_;
    BuildHost& host_;
    std::unique_ptr<RoutePrefetcher> prefetch_;
    std::size_t planPos_ = 0;
};

// The output file as the build's messages name it.
std::string fileShown(const BuildSettings& settings, const std::string& address)
{
    return settings.outputFolder.empty()
               ? cnfFileName(address)
               : (std::filesystem::path(settings.outputFolder) / cnfFileName(address)).string();
}

CnfResult writeSwitch(const NetworkModel& model, int site, int slot, const BuildSettings& settings,
                      BuildHost& host, RouteSupply& routes)
{
    CnfContext ctx;
    ctx.inputFolder = settings.inputFolder;
    ctx.outputFolder = settings.outputFolder;
    ctx.clock = settings.clock ? settings.clock() : BuildClock{};
    ctx.engine = settings.engine;
    ctx.host = &host;
    ctx.message = [&host](const std::string& line) { host.appendMessage(line); };
    ctx.routes = routes.forSwitch(site, slot);
    return writeSwitchConfiguration(model, site, slot, ctx);
}

}  // namespace

std::string buildingStatusText(const std::string& address)
{
    return " Building .CNF file for " + address;
}

bool buildVisitsSite(const Site& site) { return site.noBuild == 0; }

bool buildVisits(const NetworkModel& model, int site, int slot)
{
    const SwitchSlot& sw = model.sites[site].switches[slot];
    return buildVisitsSite(model.sites[site]) && sw.flag == 0 && !sw.address.empty();
}

bool switchIsBuilt(const NetworkModel& model, int site, int slot)
{
    return buildVisits(model, site, slot) &&
           addressUsableAsFileName(model.sites[site].switches[slot].address);
}

std::vector<SwitchRef> buildVisitingOrder(const NetworkModel& model)
{
    std::vector<SwitchRef> order;
    for (int i = 1; i <= model.siteCount; ++i)
        for (int j = 1; j <= kSlotsPerSite; ++j)
            if (buildVisits(model, i, j))
                order.push_back({i, j});
    return order;
}

BuildSummary buildConfigurations(const NetworkModel& model, const BuildSettings& settings,
                                 BuildHost& host)
{
    BuildSummary summary;
    host.buildStarted();

    const std::vector<SwitchRef> plan = buildVisitingOrder(model);
    const int total = static_cast<int>(plan.size());
    RouteSupply routes(model, settings, host, plan);

    auto finish = [&](BuildOutcome outcome, const std::string& fatal, const std::string& file) {
        routes.stop();
        // The files were renamed into place without syncing each: their folder is synced once.
        if (summary.filesWritten > 0 || outcome == BuildOutcome::Aborted)
            (void)syncFolder(settings.outputFolder);
        host.frameSite(0);
        summary.outcome = outcome;
        if (outcome == BuildOutcome::Complete) {
            host.setStatus(kBuildComplete);
        } else {
            summary.fatalMessage = fatal;
            summary.failedFile = file;
            host.setStatus(kBuildAborted);
            host.appendMessage(fatal);
        }
        host.buildEnded(outcome);
        return summary;
    };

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

            const CnfResult r = writeSwitch(model, i, j, settings, host, routes);
            switch (r.status) {
            case CnfStatus::Finished:
                ++summary.filesWritten;
                break;
            case CnfStatus::Skipped:
                ++summary.switchesSkipped;
                break;
            case CnfStatus::Aborted:
                return finish(BuildOutcome::Aborted, r.fatalMessage, r.failedFile);
            case CnfStatus::Stopped:
                return finish(BuildOutcome::Stopped, r.fatalMessage, r.fileName);
            }
        }
        host.frameSite(0);
    }
    return finish(BuildOutcome::Complete, {}, {});
}

std::optional<BuildSummary> buildDocument(Document& doc, BuildSettings settings, BuildHost& host)
{
    if (doc.mapMode != MapMode::Idle)
        return std::nullopt;
    if (settings.inputFolder.empty())
        settings.inputFolder = documentFolder(doc);
    if (settings.outputFolder.empty())
        settings.outputFolder = documentFolder(doc);
    doc.mapMode = MapMode::Building;
    BuildSummary s = buildConfigurations(doc.model, settings, host);
    doc.mapMode = MapMode::Idle;
    return s;
}

}  // namespace kestrel
