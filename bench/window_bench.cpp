// The desktop build against the core's, side by side in one process: the real main window,
// shown offscreen, opens the map from a fresh folder and runs its Build command there until the
// status window says "Build process complete"; the core builds the same map with the same
// options (all processors, as the command line) into a fresh folder of its own, and the command
// line program itself builds it as a user runs it (`build MAP --out DIR`, default jobs; the
// wall time of the child process, start and map reading included, its output to /dev/null).
// The runs alternate, so all three see the same machine. Then how long the Stop button takes to end a
// running build: a press arrives as an event at a set time, and the wait ends when the window
// reports the build aborted.
//
//   kestrel_window_bench [--runs N] [--stops N] [--sites S] [--links L] [--whole]
//                        [--diamonds K] [--no-trace] [--cli PROGRAM]
//
// Defaults: the full-capacity dense map (100 sites, 500 links, Q in tenths), 9 runs of each,
// 9 Stop presses spread over a build, a Stop in trace mode, and a Stop on a diamond chain of
// 22 near ties (0 leaves it out). Wall-clock figures: note the machine's load with them.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "compile/buildclock.h"
#include "compile/driver.h"
#include "mapgen.h"
#include "model/mapfile.h"
#include "ui/buildstatus.h"
#include "ui/guibuild.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/text1252.h"

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

struct Stats {
    double median = 0, min = 0, max = 0;
};

Stats statsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return in ? a + " " + b + " " + c : std::string("unknown");
}

// A folder of its own holding the map and the information text every switch reads.
struct Folder {
    QTemporaryDir dir;
    QString map;
};

std::unique_ptr<Folder> freshFolder(const NetworkModel& m)
{
    auto f = std::make_unique<Folder>();
    if (!f->dir.isValid())
        return nullptr;
    f->map = f->dir.filePath(QStringLiteral("bench.map"));
    if (!writeMapFile(fileNameToBytes(f->map), m).ok)
        return nullptr;
    std::ofstream(fileNameToBytes(f->dir.filePath(QStringLiteral("INFO.TXT"))), std::ios::binary)
        << "Switch $n\r\n";
    return f;
}

NetworkModel withInfoTexts(NetworkModel m)
{
    for (int s = 1; s <= m.siteCount; ++s)
        m.sites[s].defaultInfoFile = "INFO.TXT";
    return m;
}

// Counts what the window paints while a build runs: the map (and how many of its pixels) and
// the status line.
class PaintCounter : public QObject {
public:
    int mapPaints = 0;
    double mapPixels = 0;
    int statusPaints = 0;
    QObject* map = nullptr;
    QObject* status = nullptr;

    void reset() { mapPaints = statusPaints = 0, mapPixels = 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == map) {
                ++mapPaints;
                for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                    mapPixels += double(r.width()) * r.height();
            } else if (watched == status) {
                ++statusPaints;
            }
        }
        return false;
    }
};

// Where the window thread's own work goes during a build: the real host, each call timed.
struct HostTimes {
    double started = 0, status = 0, messages = 0, frame = 0, events = 0, ended = 0;
    double total() const { return started + status + messages + frame + events + ended; }
};

class TimedHost : public GuiBuildHost {
public:
    TimedHost(const Setup& s, HostTimes& t) : GuiBuildHost(s), t_(t) {}
    void buildStarted() override { timed(t_.started, [&] { GuiBuildHost::buildStarted(); }); }
    void setStatus(const std::string& l) override { timed(t_.status, [&] { GuiBuildHost::setStatus(l); }); }
    void appendMessage(const std::string& l) override
    {
        timed(t_.messages, [&] { GuiBuildHost::appendMessage(l); });
    }
    void frameSite(int site) override { timed(t_.frame, [&] { GuiBuildHost::frameSite(site); }); }
    // Also what the Stop poll of a wait for a route table serves.
    void processEvents() override { timed(t_.events, [&] { GuiBuildHost::processEvents(); }); }
    void buildEnded(BuildOutcome o) override { timed(t_.ended, [&] { GuiBuildHost::buildEnded(o); }); }

private:
    template <class F>
    static void timed(double& into, F&& f)
    {
        const Clock::time_point t0 = Clock::now();
        f();
        into += msSince(t0, Clock::now());
    }
    HostTimes& t_;
};

class Bench {
public:
    explicit Bench(NetworkModel model) : model_(std::move(model))
    {
        window_.placeOnScreen();
        window_.show();
        window_.activateWindow();
        QApplication::processEvents();
    }

    // Opens the map of a fresh folder in the window (or of `again`, once) and times the build
    // that follows. With `times`, the host's calls are timed into it.
    std::optional<double> windowBuild(bool countPaints = false, HostTimes* times = nullptr,
                                      Folder* again = nullptr)
    {
        BuildRunner& runner = BuildRunner::of(window_);
        if (times)
            runner.makeHost = [times](const GuiBuildHost::Setup& s) {
                return std::make_unique<TimedHost>(s, *times);
            };
        else
            runner.makeHost = nullptr;
        std::unique_ptr<Folder> fresh = again ? nullptr : freshFolder(model_);
        Folder* folder = again ? again : fresh.get();
        if (!folder)
            return std::nullopt;
        if (folder != opened_ && !window_.openMapFile(folder->map))
            return std::nullopt;
        opened_ = again;
        settle();
        if (countPaints)
            watchPaints();
        const Clock::time_point t0 = Clock::now();
        buildAction()->trigger();
        // Until what the build left to draw (the status window's last lines) is drawn too.
        QApplication::processEvents();
        const Clock::time_point t1 = Clock::now();
        if (countPaints)
            unwatchPaints();
        if (statusText() != QLatin1String(kBuildComplete)) {
            std::fprintf(stderr, "window build ended with '%s'\n", qPrintable(statusText()));
            return std::nullopt;
        }
        return msSince(t0, t1);
    }

    // The core's build of the same map, read from a fresh folder (or `again`), with the
    // command line's settings; the time of buildConfigurations alone.
    std::optional<double> coreBuild(Folder* again = nullptr)
    {
        std::unique_ptr<Folder> fresh = again ? nullptr : freshFolder(model_);
        Folder* folder = again ? again : fresh.get();
        if (!folder)
            return std::nullopt;
        NetworkModel m;
        const std::string path = fileNameToBytes(folder->map);
        if (!readMapFile(path, m).ok)
            return std::nullopt;
        BuildSettings s;
        s.inputFolder = fileNameToBytes(folder->dir.path());
        s.outputFolder = s.inputFolder;
        s.mapFile = path;
        s.clock = [] { return localClockNow(); };
        s.engine = RouteEngine::Fast;
        s.jobs = 0;
        BuildHost quiet;
        const Clock::time_point t0 = Clock::now();
        const BuildSummary r = buildConfigurations(m, s, quiet);
        const Clock::time_point t1 = Clock::now();
        if (r.outcome != BuildOutcome::Complete)
            return std::nullopt;
        return msSince(t0, t1);
    }

    // The command line program building the map of a fresh folder (or `again`) into its own
    // folder, timed from the start of the child to its end.
    std::optional<double> cliBuild(const std::string& cli, Folder* again = nullptr)
    {
        std::unique_ptr<Folder> fresh = again ? nullptr : freshFolder(model_);
        Folder* folder = again ? again : fresh.get();
        if (!folder)
            return std::nullopt;
        const std::string map = fileNameToBytes(folder->map);
        const std::string out = fileNameToBytes(folder->dir.path());
        std::vector<std::string> args = {cli, "build", map, "--out", out};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        int status = 0;
        const Clock::time_point t0 = Clock::now();
        const int spawned = posix_spawn(&child, cli.c_str(), &io, nullptr, argv.data(), environ);
        const bool waited = spawned == 0 && ::waitpid(child, &status, 0) == child;
        const Clock::time_point t1 = Clock::now();
        posix_spawn_file_actions_destroy(&io);
        if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "'%s build' failed\n", cli.c_str());
            return std::nullopt;
        }
        return msSince(t0, t1);
    }

    struct StopAnswer {
        double ms = 0;         // from the press to the build being over
        bool stopped = false;  // "Build process aborted", or complete before the press was seen
    };

    // Starts the build of `model` in the window and presses Stop `pressAfter` ms later (an
    // event the window sees at its next chance). Nothing when the build was over before the
    // press.
    std::optional<StopAnswer> stopLatency(const NetworkModel& model, double pressAfter, bool trace)
    {
        auto folder = freshFolder(model);
        if (!folder || !window_.openMapFile(folder->map)) {
            std::fprintf(stderr, "the map could not be opened\n");
            return std::nullopt;
        }
        opened_ = nullptr;
        if (trace != window_.traceModeOn())
            traceAction()->trigger();
        settle();
        BuildStatusWindow* status = window_.findChild<BuildStatusWindow*>(QStringLiteral("Build"));
        QPushButton* stop = status ? status->findChild<QPushButton*>(QStringLiteral("cmdStop")) : nullptr;
        if (!stop)
            return std::nullopt;

        std::atomic<Clock::rep> pressedAt{0};
        const Clock::time_point t0 = Clock::now();
        std::thread presser([&] {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(long(pressAfter * 1000)));
            pressedAt = Clock::now().time_since_epoch().count();
            QMetaObject::invokeMethod(stop, [stop] { clickWithMouse(stop); }, Qt::QueuedConnection);
        });
        buildAction()->trigger();
        const Clock::time_point ended = Clock::now();
        presser.join();
        settle();  // a press that came after the end lands on the disabled button
        if (trace)
            traceAction()->trigger();
        const Clock::time_point pressed{Clock::duration(pressedAt.load())};
        if (pressed > ended) {
            std::fprintf(stderr, "over before the press: '%s' after %.1f ms\n",
                         qPrintable(statusText()), msSince(t0, ended));
            return std::nullopt;
        }
        return StopAnswer{msSince(pressed, ended), statusText() == QLatin1String(kBuildAborted)};
    }

private:
    static void clickWithMouse(QPushButton* button)
    {
        if (!button->isEnabled())
            return;
        const QPointF at = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
    }

    void settle()
    {
        for (int k = 0; k < 3; ++k)
            QApplication::processEvents();
    }
    QAction* buildAction() { return window_.findChild<QAction*>(QStringLiteral("compile_build")); }
    QAction* traceAction() { return window_.findChild<QAction*>(QStringLiteral("build_trace")); }
    QString statusText()
    {
        auto* s = window_.findChild<BuildStatusWindow*>(QStringLiteral("Build"));
        return s ? s->statusText() : QString();
    }
    void watchPaints()
    {
        paints.reset();
        paints.map = window_.canvas();
        auto* s = window_.findChild<BuildStatusWindow*>(QStringLiteral("Build"));
        paints.status = s ? s->findChild<QWidget*>(QStringLiteral("Label1")) : nullptr;
        for (QObject* o : {paints.map, paints.status})
            if (o)
                o->installEventFilter(&paints);
    }
    void unwatchPaints()
    {
        for (QObject* o : {paints.map, paints.status})
            if (o)
                o->removeEventFilter(&paints);
    }

    NetworkModel model_;
    MainWindow window_;
    Folder* opened_ = nullptr;  // the folder whose map the window has open, when kept

public:
    PaintCounter paints;
};

// The offscreen platform says at every window shown what it cannot do; nothing else is dropped.
void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
    standard(type, context, text);
}

struct SideBySide {
    std::vector<double> window, core, cli, ratio, cliRatio;
};

// Runs the three builds `runs` times each, reversing their order every run so that a drift of
// the machine's load stays off the ratios. Nothing when a build failed.
template <class Window, class Core, class Cli>
std::optional<SideBySide> sideBySide(int runs, Window window, Core core, Cli cli)
{
    SideBySide s;
    for (int r = 0; r < runs; ++r) {
        std::optional<double> w, c, l;
        if (r % 2) {
            l = cli();
            c = core();
            w = window(r);
        } else {
            w = window(r);
            c = core();
            l = cli();
        }
        if (!w || !c || !l)
            return std::nullopt;
        s.window.push_back(*w);
        s.core.push_back(*c);
        s.cli.push_back(*l);
        s.ratio.push_back(*w / *c);
        s.cliRatio.push_back(*w / *l);
    }
    return s;
}

void printRow(const char* what, const std::vector<double>& v, const char* unit)
{
    const Stats s = statsOf(v);
    const bool ratio = std::strcmp(unit, "x") == 0;
    std::printf(ratio ? "%s | %.2f%s | %.2f%s | %.2f%s\n" : "%s | %.1f %s | %.1f %s | %.1f %s\n", what,
                s.median, unit, s.min, unit, s.max, unit);
}

int intArg(int& k, int argc, char** argv)
{
    if (k + 1 >= argc) {
        std::fprintf(stderr, "%s needs a number\n", argv[k]);
        std::exit(2);
    }
    return std::atoi(argv[++k]);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 9, stops = 9, sites = 100, links = 500, diamonds = 22;
    bool whole = false, trace = true;
    std::string cli = KESTREL_CLI_PROGRAM;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--runs")
            runs = std::max(1, intArg(k, argc, argv));
        else if (a == "--stops")
            stops = std::max(0, intArg(k, argc, argv));
        else if (a == "--sites")
            sites = intArg(k, argc, argv);
        else if (a == "--links")
            links = intArg(k, argc, argv);
        else if (a == "--diamonds")
            diamonds = intArg(k, argc, argv);
        else if (a == "--whole")
            whole = true;
        else if (a == "--no-trace")
            trace = false;
        else if (a == "--cli" && k + 1 < argc)
            cli = argv[++k];
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--stops N] [--sites S] [--links L] [--whole] "
                         "[--diamonds K] [--no-trace] [--cli PROGRAM]\n",
                         argv[0]);
            return 2;
        }
    }
    // No display is needed; a real one may be chosen by setting the variable.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qInstallMessageHandler(quietPlatform);

    const NetworkModel model = withInfoTexts(
        bench::meshMap(sites, links, whole ? bench::QUnits::Whole : bench::QUnits::Tenths));
    std::printf("map: mesh %d sites / %d links, Q in %s, %zu switches built; %u processors; "
                "platform %s\n",
                sites, links, whole ? "whole units" : "tenths", bench::builtSwitches(model).size(),
                std::thread::hardware_concurrency(), qPrintable(QApplication::platformName()));
    std::printf("load average at the start: %s\n", loadAverage().c_str());

    Bench bench(model);
    // The first build of each opens the status window and warms the caches; not counted.
    if (!bench.windowBuild() || !bench.coreBuild() || !bench.cliBuild(cli)) {
        std::fprintf(stderr, "the first builds failed\n");
        return 1;
    }
    std::vector<HostTimes> host(runs);
    const std::optional<SideBySide> fresh = sideBySide(
        runs, [&](int r) { return bench.windowBuild(r == 1, &host[r]); },
        [&] { return bench.coreBuild(); }, [&] { return bench.cliBuild(cli); });
    // Rebuilding over the files of the previous build, the usual case: the window also counts
    // the files that changed.
    auto wf = freshFolder(model), cf = freshFolder(model), lf = freshFolder(model);
    if (!fresh || !wf || !cf || !lf || !bench.windowBuild(false, nullptr, wf.get()) ||
        !bench.coreBuild(cf.get()) || !bench.cliBuild(cli, lf.get())) {
        std::fprintf(stderr, "a build failed\n");
        return 1;
    }
    const std::optional<SideBySide> again = sideBySide(
        runs, [&](int) { return bench.windowBuild(false, nullptr, wf.get()); },
        [&] { return bench.coreBuild(cf.get()); }, [&] { return bench.cliBuild(cli, lf.get()); });
    if (!again) {
        std::fprintf(stderr, "a rebuild failed\n");
        return 1;
    }
    std::printf("\n%d runs of each, alternating | median | min | max\n", runs);
    printRow("window build (Build to \"Build process complete\")", fresh->window, "ms");
    printRow("core build (buildConfigurations, all processors)", fresh->core, "ms");
    printRow("command line build (kestrel-netman-cli build, wall)", fresh->cli, "ms");
    printRow("window / core, run by run", fresh->ratio, "x");
    printRow("window / command line, run by run", fresh->cliRatio, "x");
    printRow("window rebuild over its files", again->window, "ms");
    printRow("core rebuild over its files", again->core, "ms");
    printRow("command line rebuild over its files", again->cli, "ms");
    printRow("window / core, rebuilds", again->ratio, "x");
    printRow("window / command line, rebuilds", again->cliRatio, "x");
    auto hostMedian = [&](double HostTimes::*part) {
        std::vector<double> v;
        for (const HostTimes& h : host)
            v.push_back(h.*part);
        return statsOf(v).median;
    };
    std::vector<double> hostTotals;
    for (const HostTimes& h : host)
        hostTotals.push_back(h.total());
    std::printf("window thread in the host, medians: %.1f ms in all; start %.2f, status lines "
                "%.2f, messages %.2f, frame %.2f, serving events %.2f, end %.2f\n",
                statsOf(hostTotals).median, hostMedian(&HostTimes::started),
                hostMedian(&HostTimes::status), hostMedian(&HostTimes::messages),
                hostMedian(&HostTimes::frame), hostMedian(&HostTimes::events),
                hostMedian(&HostTimes::ended));
    std::printf("window painted in one build: the map %d times (%.0f kilopixels), the status "
                "line %d times\n",
                bench.paints.mapPaints, bench.paints.mapPixels / 1000, bench.paints.statusPaints);

    auto reportStops = [&](const char* what, const NetworkModel& m, const std::vector<double>& at,
                           bool traced) {
        std::vector<double> lat;
        int stopped = 0, late = 0;
        for (double t : at) {
            if (std::optional<Bench::StopAnswer> a = bench.stopLatency(m, t, traced)) {
                lat.push_back(a->ms);
                stopped += a->stopped;
            } else {
                ++late;
            }
        }
        const Stats s = statsOf(lat);
        std::printf("Stop, %s | %zu presses (%d stopped it, %zu came as it completed) | "
                    "median %.1f ms | max %.1f ms",
                    what, lat.size(), stopped, lat.size() - stopped, s.median, s.max);
        if (late)
            std::printf(" (%d more came after the build was over)", late);
        std::printf("\n");
    };
    if (stops > 0) {
        std::printf("\nStop pressed during a build, to the window reporting the build over\n");
        std::vector<double> at;
        for (int k = 1; k <= stops; ++k)
            at.push_back(statsOf(fresh->window).median * k / (stops + 1));
        reportStops("full map", model, at, false);
        if (trace)
            reportStops("full map in trace mode", model, {100, 300, 1000}, true);
        if (diamonds > 0)
            reportStops(("diamond chain K = " + std::to_string(diamonds)).c_str(),
                        withInfoTexts(bench::diamondChain(diamonds)), {5, 15, 30}, false);
    }
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return 0;
}
