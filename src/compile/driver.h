#pragma once
// The build: one configuration file for every switch that is to be built, in visiting order
// (sites 1..siteCount without "do not build", then their slots 1..8 that have an address and no
// "do not build" flag).
//
// The driver talks to whoever shows the build (the status window of the GUI, the console of the
// command line) through BuildHost. Files, messages and status lines come out in visiting order
// whatever the number of worker threads, so the output never depends on it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/cnfwriter.h"
#include "compile/infotext.h"
#include "compile/routes.h"
#include "compile/visits.h"
#include "model/network.h"

namespace kestrel {

enum class BuildOutcome {
    Complete,  // "Build process complete" (warnings and skipped switches allowed)
    Aborted,   // an information text or a .CNF file failed: "Build process aborted"
    Stopped,   // the host asked to stop: also "Build process aborted"
};

// What the build shows and asks. The RouteHost part (trace, stop) is also handed to the route
// search. Every method has a do-nothing default.
class BuildHost : public RouteHost {
public:
    // The build starts: empty the status line and the messages, show the status window.
    virtual void buildStarted() {}
    virtual void setStatus(const std::string& /*line*/) {}
    // One message line (without its line end).
    virtual void appendMessage(const std::string& /*line*/) {}
    // The lines of one switch at once, in order; a host may show them in one go.
    virtual void appendMessages(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            appendMessage(line);
    }
    // Frame the icon of the site being built; 0 hides the frame.
    virtual void frameSite(int /*site*/) {}
    // Let the window redraw after a status change.
    virtual void processEvents() {}
    // Switch n (1-based) of the total the build will visit is about to be written. Then, as
    // RouteHost::searchProgress, how far its route search has come, on the build's thread
    // whichever thread searches: a switch written ahead reports while the build waits for it.
    virtual void progress(int /*n*/, int /*total*/) {}
    // The number of jobs the build runs (the loop's own included), told before the first switch.
    virtual void jobsRunning(int /*jobs*/) {}
    // The build is over; the status line and any fatal message are already shown.
    virtual void buildEnded(BuildOutcome /*outcome*/) {}
};

struct BuildSettings {
    std::string inputFolder;   // where information text names are resolved (the map's folder)
    std::string outputFolder;  // where the .CNF files go
    // Information texts may come from outside the map's folder: only when the user asks.
    bool allowTextsOutside = false;
    // Read once per file. When empty every file carries BuildClock{}.
    std::function<BuildClock()> clock;
    RouteEngine engine = RouteEngine::Fast;
    // Route tables computed at once: 1 computes each table while its file is written; more
    // starts worker threads that compute tables ahead (0 = one per processor). While the host
    // traces, tables are always computed inline so the trace shows the search of each file.
    int jobs = 1;
    // Another build writing into the same output folder is waited for (with a message), or
    // when false refused.
    bool waitForOtherBuild = true;
    // The map being built: refused when it is one of its own outputs. May be empty.
    std::string mapFile;
    // Each file is compared with the one it replaces as it is written (BuildSummary::placed).
    bool compareWithPrevious = false;
    // Nothing changes the model while the build runs (the command line): the threads that
    // write ahead read it in place instead of a copy.
    bool modelFixed = false;
    // The build's own thread has nothing else to do meanwhile (the command line): it writes
    // switches ahead too, as one of the `jobs`, rather than sleep while it waits for one.
    bool loopWorks = false;
};

struct BuildSummary {
    BuildOutcome outcome = BuildOutcome::Complete;
    int switchesVisited = 0;
    int filesWritten = 0;     // complete files
    int switchesSkipped = 0;  // skipped with an "Error: " message
    int jobs = 1;             // switches written at once
    struct Skipped {
        int site = 0;
        int slot = 0;
        std::string message;  // the "Error: " line
    };
    std::vector<Skipped> skipped;  // in visiting order
    std::string message;      // Aborted / Stopped: the last message line
    std::string failedFile;   // Aborted: the file that could not be read or written
    // With compareWithPrevious: every file put in place, in order, and how it compares with
    // the one it replaced.
    struct Placed {
        int site = 0;
        int slot = 0;
        CnfReplaced replaced = CnfReplaced::NotCompared;
    };
    std::vector<Placed> placed;
};

inline constexpr const char* kBuildComplete = "Build process complete";
inline constexpr const char* kBuildAborted = "Build process aborted";

// True for a temporary file name of a .CNF file ("." NAME ".CNF.saving-XXXXXX", any case):
// the build removes those that no process holds from its output folder before it writes.
bool isBuildTemporary(std::string_view name);
// The message that says how many it removed.
std::string removedTemporariesText(int count, const std::string& folder);

// The status line shown while the file of `address` is written.
std::string buildingStatusText(const std::string& address);

// How far a switch's route search has come, for people: "routes from link 2 of 3, round 4: 12
// of 43 destinations settled" (the round only once the seed is replayed); empty before it starts.
std::string searchProgressText(const SearchProgress& now);

// For tests: called on the worker thread that writes a switch ahead, after each report of its
// route search is kept for the build's thread (none while empty). Not while a build runs.
void setAheadProgressHook(std::function<void(const SearchProgress&)> hook);

// Runs the whole build. The model is read as the build goes: build options confirmed while it
// runs apply to the switches written after that. Nothing else in the model may change until it
// returns.
BuildSummary buildConfigurations(const NetworkModel& model, const BuildSettings& settings,
                                 BuildHost& host);

}  // namespace kestrel
