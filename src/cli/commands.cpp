#include "cli/commands.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "compile/callmodel.h"
#include "compile/driver.h"
#include "compile/mapcheck.h"
#include "compile/neartie.h"
#include "compile/parallel.h"
#include "compile/routes.h"
#include "model/codepage.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "model/numbers.h"

namespace kestrel {

namespace {

// Check and routes have no messages or progress to show, so their host answers just the stop
// question. Nothing here resets the flag, so an interrupt seen by one calculation is seen by the
// next one using the host too.
struct StopOnInterrupt : RouteHost {
    bool stopRequested() override { return cliInterrupted != 0; }
};

// The console as build host: messages to standard error as they arise, the final status line
// to standard output. Progress once a build has taken a second: on a terminal one line kept up
// to date, with --progress on a pipe too (a line a second). It also moves on inside a long
// switch, since the build asks whether to stop many times a second while it waits or searches.
class ConsoleHost : public BuildHost {
public:
    using Progress = ProgressKind;

    // quiet: only the "Error: " and "Fatal Error: " messages, no status line.
    // paths: the file names messages may hold (the map's, the output folder), shown as the
    // system gave them; the rest of a message is map text.
    ConsoleHost(std::ostream& out, std::ostream& err, Progress progress, bool quiet,
                const NetworkModel& model, std::vector<std::string> paths)
        : out_(out), err_(err), line_(err, quiet ? Progress::Off : progress), quiet_(quiet),
          model_(model), paths_(std::move(paths))
    {
    }

    void appendMessage(const std::string& line) override
    {
        if (!shown(line))
            return;
        clearProgress();
        // No terminal escape sequence from a map reaches the terminal.
        err_ << terminalMessage(line, paths_) << "\n";
        err_.flush();
    }
    // One write for a switch's lines: a build of a large map gives hundreds.
    void appendMessages(const std::vector<std::string>& lines) override
    {
        clearProgress();
        std::string text;
        for (const std::string& line : lines)
            if (shown(line))
                text += terminalMessage(line, paths_) + "\n";
        if (text.empty())
            return;
        err_ << text;
        err_.flush();
    }
    void setStatus(const std::string& line) override
    {
        if (!quiet_ && (line == kBuildComplete || line == kBuildAborted)) {
            clearProgress();
            out_ << line << "\n";
            out_.flush();
        }
    }
    void jobsRunning(int jobs) override { jobs_ = jobs; }
    void progress(int n, int total) override
    {
        switchStart_ = std::chrono::steady_clock::now();
        n_ = n;
        total_ = total;
        search_ = {};
        showProgress();
    }
    void searchProgress(const SearchProgress& now) override
    {
        search_ = now;
        showProgress();
    }
    bool stopRequested() override
    {
        showProgress();
        return cliInterrupted != 0;
    }

private:
    bool shown(const std::string& line) const
    {
        return !quiet_ || line.rfind("Error: ", 0) == 0 || line.rfind("Fatal Error: ", 0) == 0;
    }
    void showProgress()
    {
        if (total_ == 0 || !line_.due())
            return;
        // A switch that takes seconds: say why it may, if the map is of the kind that can, and
        // how far its route search has come.
        const bool inside = std::chrono::steady_clock::now() - switchStart_ >= std::chrono::seconds(1);
        if (inside && !nearTies_)
            nearTies_ = untypableNearTieLinks(model_);
        line_.show(switchCountText(n_, total_, line_.seconds(), jobs_,
                                   inside ? searchProgressText(search_) : std::string()) +
                   (nearTies_ && !nearTies_->empty() ? "; " + nearTieProgressNote(*nearTies_) : ""));
    }
    void clearProgress() { line_.clear(); }

    std::ostream& out_;
    std::ostream& err_;
    ProgressLine line_;
    bool quiet_;
    int n_ = 0;
    int total_ = 0;
    int jobs_ = 1;
    const NetworkModel& model_;
    std::vector<std::string> paths_;
    std::optional<std::vector<int>> nearTies_;  // found once a switch has run a second
    SearchProgress search_;  // of the switch being written
    std::chrono::steady_clock::time_point switchStart_{};
};

}  // namespace

int cmdCheck(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() != 1)
        return usage(err, "check takes one map file", call);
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
    // The check's workers start while the map is read (the calling thread is one of them).
    WorkerPool::shared().prestart(threadCount(jobs, kMaxSites * kSlotsPerSite) - 1);
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(mapPath, *model);
    if (!r.ok) {
        err << terminalMessage(r.message, {mapPath}) << "\n";
        return kExitUnreadableMap;
    }

    SwitchCountHost host(err, stderrProgressKind(false),
                         threadCount(jobs, kMaxSites * kSlotsPerSite));
    const CheckReport report = checkNetwork(*model, folderOf(mapPath), &host,
                                            p.flags.count("--allow-outside-texts") != 0, jobs);
    host.clear();
    if (report.stopped) {
        err << "kestrel-netman-cli: check of " << terminalPath(mapPath) << " stopped\n";
        return kExitInterrupted;
    }

    if (json)
        writeCheckJson(out, mapPath, r, *model, report);
    else
        writeCheckText(out, mapPath, r, *model, report);
    return report.errors() > 0 ? kExitFailed : kExitOk;
}

int cmdUpgrade(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() != 2)
        return usage(err, "upgrade takes an input and an output map file", call);
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(p.positional[0], *model);
    if (!r.ok) {
        err << terminalMessage(r.message, {p.positional[0]}) << "\n";
        return kExitUnreadableMap;
    }
    const WriteResult w = writeMapFile(p.positional[1], *model, /*linksInsideFolder=*/true);
    if (!w.ok) {
        err << terminalMessage(w.message, {p.positional[1]}) << "\n";
        return kExitFailed;
    }
    out << "wrote " << terminalPath(p.positional[1]) << " (" << layoutName(MapLayout::V130) << ", from "
        << layoutName(r.layout) << ")\n";
    return kExitOk;
}

int cmdBuild(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() != 1)
        return usage(err, "build takes one map file", call);

    BuildSettings settings;
    const std::string mapPath = p.positional[0];
    settings.inputFolder = folderOf(mapPath);
    settings.outputFolder = settings.inputFolder;
    settings.mapFile = mapPath;
    settings.waitForOtherBuild = p.flags.count("--no-wait") == 0;
    settings.allowTextsOutside = p.flags.count("--allow-outside-texts") != 0;
    if (auto o = p.options.find("--out"); o != p.options.end()) {
        std::error_code ec;
        const auto kind = std::filesystem::status(o->second, ec).type();
        if (o->second.empty() || kind == std::filesystem::file_type::not_found)
            return usage(err, "output folder '" + o->second + "' does not exist", call);
        if (kind != std::filesystem::file_type::directory)
            return usage(err,
                         "output folder '" + o->second + "' " +
                             (ec ? "cannot be looked at (" + ec.message() + ")"
                                 : std::string("is not a folder")),
                         call);
        settings.outputFolder = o->second;
    }
    if (auto o = p.options.find("--engine"); o != p.options.end()) {
        const auto e = engineFromText(o->second);
        if (!e)
            return usage(err, "unknown engine '" + o->second + "'", call);
        settings.engine = *e;
    }
    settings.modelFixed = true;
    settings.loopWorks = true;
    const std::optional<int> jobs = jobsOption(p);
    if (!jobs)
        return usage(err, kJobsProblem, call);
    settings.jobs = *jobs;
    if (const std::string problem = clockFromOptions(p, settings.clock); !problem.empty())
        return usage(err, problem, call);

    // The build's workers start while the map is read; the calling thread is one of them.
    if (settings.jobs != 1)
        WorkerPool::shared().prestart(threadCount(settings.jobs, kMaxSites * kSlotsPerSite) - 1);
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(mapPath, *model);
    if (!r.ok) {
        err << terminalMessage(r.message, {mapPath}) << "\n";
        return kExitUnreadableMap;
    }

    ConsoleHost host(out, err,
                     stderrProgressKind(p.flags.count("--progress") != 0),
                     p.flags.count("--quiet") != 0, *model,
                     {settings.mapFile, settings.outputFolder});
    const BuildSummary s = buildConfigurations(*model, settings, host);
    switch (s.outcome) {
    case BuildOutcome::Complete:
        return s.switchesSkipped > 0 ? kExitSkipped : kExitOk;
    case BuildOutcome::Aborted:
        return kExitFailed;
    case BuildOutcome::Stopped:
        return kExitInterrupted;
    }
    return kExitFailed;
}

int cmdRoutes(const Invocation& call, std::ostream& out, std::ostream& err)
{
    const ParsedArgs& p = call.args;
    if (p.positional.size() != 2)
        return usage(err, "routes takes a map file and a switch address", call);
    RouteEngine engine = RouteEngine::Fast;
    if (auto o = p.options.find("--engine"); o != p.options.end()) {
        const auto e = engineFromText(o->second);
        if (!e)
            return usage(err, "unknown engine '" + o->second + "'", call);
        engine = *e;
    }
    auto model = std::make_unique<NetworkModel>();
    const MapReadResult r = readMapFile(p.positional[0], *model);
    if (!r.ok) {
        err << terminalMessage(r.message, {p.positional[0]}) << "\n";
        return kExitUnreadableMap;
    }
    const std::string& address = p.positional[1];
    int site = 0;
    int slot = 0;
    for (int i = 1; i <= model->siteCount && site == 0; ++i) {
        if (!isSwitchBearing(model->sites[i].kind))
            continue;
        for (int j = 1; j <= kSlotsPerSite && site == 0; ++j)
            if (model->sites[i].switches[j].address == address) {
                site = i;
                slot = j;
            }
    }
    if (site == 0) {
        err << "kestrel-netman-cli: no switch with address '" << terminalText(address) << "' in "
            << terminalPath(p.positional[0]) << "\n";
        return kExitFailed;
    }

    StopOnInterrupt host;
    const RouteResult routes =
        computeRoutes(*model, site, slot, coveredGhosts(*model, site, slot), engine, &host);
    if (routes.stopped) {
        err << "kestrel-netman-cli: stopped while computing the routes of " << terminalText(address)
            << "\n";
        return kExitInterrupted;
    }
    // Where calls really end depends on every other switch's list as well.
    const CallModel calls(*model, {.jobs = 0,
                                   .engine = RouteEngine::Fast,
                                   .inputFolder = folderOf(p.positional[0]),
                                   .host = &host});
    if (calls.stopped()) {
        err << "kestrel-netman-cli: stopped while following the calls of " << terminalText(address) << "\n";
        return kExitInterrupted;
    }
    writeRouteTable(out, *model, site, slot, routes, &calls);
    return kExitOk;
}

}  // namespace kestrel
