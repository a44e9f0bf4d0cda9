#pragma once
// The build's work ahead: the files of the switches still to come written on worker threads,
// each left complete under its temporary name for the build's loop to take in visiting order.
// Only the driver uses it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "compile/cnfwriter.h"
#include "compile/driver.h"
#include "compile/parallel.h"
#include "model/fileio.h"
#include "model/network.h"

namespace kestrel {

// The build options a route table depends on; the work ahead is dropped when they change.
struct OptionValues {
    float maxQDifference;
    float maxQChangePercent;
    float maxAlternateQ;
    std::int16_t maxSecondaryRoutes;
    bool operator==(const OptionValues&) const = default;
};

OptionValues optionsOf(const NetworkModel& m);

// What the build holds for all its files: the output folder open, and the names of the files
// it writes.
struct BuildShared {
    std::shared_ptr<const OpenFolder> output;
    std::unordered_set<std::string> builtFileNames;
    // The switch file names (as the build writes them) that are symbolic links leading to the
    // same file as another switch's link, each with that other name: one file cannot be two
    // switches' own, so neither is written through.
    std::unordered_map<std::string, std::string> linksSharingAFile;
};

bool asciiOnly(std::string_view name);

// A folder's names in ASCII lower case. A name with bytes beyond ASCII is not compared: a file
// system that folds case may fold those bytes too, so then every name may lie there.
struct FolderNames {
    std::unordered_set<std::string> lowered;
    bool beyondAscii = false;
    bool links = false;  // some entry is (or may be) a symbolic link
};

// True when `names` (a listing of the folder) shows that nothing can lie at `file`'s name.
bool listedAsAbsent(const FolderNames& names, const std::string& file);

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
                const BuildSettings& settings, const BuildShared& shared, int threads);

    // Starts the workers that found no thread ready when the writer was made.
    void startRest();

    // Files not taken are dropped with their jobs, their temporary files removed.
    ~AheadWriter() { shutDown(); }

    bool running() const { return crew_.size() > 0 && !cancel_.load(); }

    // The result of plan entry k, its messages passed on and its file in place; waits for it,
    // asking the host now and then whether to stop. Nothing when the loop is to write the
    // switch itself. Live options that differ from the copy's end the work ahead for good.
    std::optional<CnfResult> take(std::size_t k, const SwitchRef& at, const NetworkModel& live,
                                  BuildHost& host);

    void cancel() { cancel_.store(true); }

    // The output folder's names, listed before any file is put in place; they must outlive
    // the writer. A worker that starts a file before this looks at its name itself.
    void listed(const FolderNames& names) { names_.store(&names, std::memory_order_release); }

    // The folder is checked and locked: workers may put files in place from now on (see the
    // class comment). Not where a symbolic link in it may make two names one file, whose
    // last writer must be the one visited last.
    void mayPlace(const std::optional<FolderNames>& names);

private:
    // Stops the workers and lets go of every file still held; once only (from the destructor,
    // or when the constructor gives up half-way).
    void shutDown();

    struct CancelHost : RouteHost {
        std::atomic<bool>* flag = nullptr;
        bool stopRequested() override { return flag->load(std::memory_order_relaxed); }
    };
    // For the switches the loop's thread writes ahead: the build's host is asked as well (it
    // may show progress, and is told that of the switch the loop waits for), and a stop it asks
    // for stops the workers too.
    struct LoopHost : RouteHost {
        AheadWriter* writer = nullptr;
        BuildHost* host = nullptr;
        std::size_t awaited = 0;
        bool stopRequested() override
        {
            if (writer->cancel_.load(std::memory_order_relaxed))
                return true;
            writer->passOnProgress(awaited, *host);
            if (!host->stopRequested())
                return false;
            writer->cancel();
            return true;
        }
        // The job the loop waits for may be the one it searches itself.
        void searchProgress(const SearchProgress&) override { writer->passOnProgress(awaited, *host); }
    };
    // The host of one job's search: stops as `stop` says, and keeps the search's progress for
    // the loop, which passes it on to the build's host while it waits for the job.
    struct JobHost : RouteHost {
        AheadWriter* writer = nullptr;
        RouteHost* stop = nullptr;
        std::size_t k = 0;
        bool stopRequested() override { return stop->stopRequested(); }
        void searchProgress(const SearchProgress& now) override;
    };
    // Tells the host the progress of job k when it moved since last told.
    void passOnProgress(std::size_t k, BuildHost& host);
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
        // Under progressMutex_: the last report of the job's route search, and its count.
        SearchProgress progress;
        std::uint64_t reports = 0;
    };

    static void letGo(Replaced& r);

    // On the worker that made it; left to the loop where that fails.
    void placeEarly(Job& job);

    // Undoes placeEarly for a switch the build did not come to; the newer file then lies
    // under the temporary name, and goes when `kept` is let go. Should the names not swap
    // back, the newer file stays and the older one goes instead: either way a complete file
    // lies there.
    static void putBack(Job& job);

    void retire(Replaced r);

    void work();

    // The switches of one site are taken together, by one worker, where there are sites
    // enough: they share the site's shortest-path runs (see computeRoutes), which a sibling
    // on another thread would otherwise wait for while the first one makes them.
    void compute();

    // False when no group is left.
    bool computeGroup(RouteHost& stopHost);

    bool computeGroupOnTheLoop(BuildHost& host, std::size_t awaited);

    void computeJob(std::size_t k, RouteHost& stopHost);
    // The file of one job, left complete under its temporary name (or placed early).
    void writeJob(Job& job, RouteHost& stopHost);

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
    std::mutex progressMutex_;
    std::size_t toldJob_ = ~std::size_t{0};  // the loop's thread: whose progress it told last
    std::uint64_t toldReports_ = 0;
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

}  // namespace kestrel
