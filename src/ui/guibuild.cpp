#include "compile/callmodel.h"
#include "ui/guibuild.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <new>

#include "compile/buildclock.h"
#include "compile/neartie.h"
#include "ui/buildoptions.h"
#include "ui/buildstatus.h"
#include "ui/calloverlay.h"
#include "ui/networkpanel.h"
#include "editor/mapeditor.h"
#include "ui/mapcanvas.h"
#include "ui/text1252.h"

namespace kestrel {

GuiBuildHost::GuiBuildHost(const Setup& setup) : setup_(setup)
{
    if (setup_.status)
        stopConnection_ = QObject::connect(setup_.status, &BuildStatusWindow::stopClicked,
                                           setup_.status, [this] { requestStop(); });
}

GuiBuildHost::~GuiBuildHost()
{
    QObject::disconnect(stopConnection_);
    unwindHighlights();
}

void GuiBuildHost::mapChanged()
{
    if (setup_.mapChanged)
        setup_.mapChanged();
}

void GuiBuildHost::buildStarted()
{
    if (BuildStatusWindow* w = setup_.status) {
        w->clear();
        w->setBuildRunning(true);
        w->show();
    }
    const EditorState& d = state();
    drawnFrame_.reset();
    if (d.buildFrameVisible)
        drawnFrame_ = d.buildFrame;
    frameMoved_ = false;
    serveWindows();
}

void GuiBuildHost::setStatus(const std::string& line)
{
    // The driver processes events right after each status line it sets.
    if (setup_.status)
        setup_.status->setStatus(fromBytes(line));
}

void GuiBuildHost::appendMessage(const std::string& line)
{
    if (setup_.status)
        setup_.status->appendMessage(fromBytes(line));
}

void GuiBuildHost::frameSite(int site)
{
    const Drawing& drawing = document().drawing;
    EditorState& d = state();
    if (site > 0 && site < static_cast<int>(drawing.icons.size())) {
        d.buildFrame = drawing.icons[site].rect();
        d.buildFrameVisible = true;
    } else {
        d.buildFrameVisible = false;
    }
    if (!setup_.frameAreaChanged) {
        mapChanged();
        return;
    }
    // Repainted when the windows are next served: the places the frame passed in between
    // were never drawn, so only where it was drawn last and where it is now need it.
    frameMoved_ = true;
}

void GuiBuildHost::repaintFrame()
{
    if (!frameMoved_ || !setup_.frameAreaChanged)
        return;
    frameMoved_ = false;
    const EditorState& d = state();
    const auto same = [](const RectF& a, const RectF& b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    };
    if (d.buildFrameVisible && drawnFrame_ && same(*drawnFrame_, d.buildFrame))
        return;  // back where it was drawn: the screen is right as it is
    if (drawnFrame_)
        setup_.frameAreaChanged(*drawnFrame_);
    drawnFrame_.reset();
    if (d.buildFrameVisible) {
        setup_.frameAreaChanged(d.buildFrame);
        drawnFrame_ = d.buildFrame;
    }
}

QString switchProgressText(int n, int total, const SearchProgress& search, qint64 milliseconds)
{
    if (n < 1)
        return {};
    QString text = QStringLiteral("Switch %1 of %2").arg(n).arg(total);
    if (const std::string routes = searchProgressText(search); !routes.empty())
        text += QStringLiteral(": ") + QString::fromStdString(routes);
    if (milliseconds >= 1000)
        text += QStringLiteral("; %1 s").arg(milliseconds / 1000);
    return text;
}

void GuiBuildHost::jobsRunning(int jobs)
{
    if (setup_.status)
        setup_.status->setJobs(jobs);
}

void GuiBuildHost::progress(int n, int total)
{
    switchNumber_ = n;
    switchTotal_ = total;
    search_ = {};
    switchClock_.start();
    switchNoted_ = false;
}

void GuiBuildHost::searchProgress(const SearchProgress& now) { search_ = now; }

void GuiBuildHost::serveWindows()
{
    repaintFrame();
    if (setup_.status) {
        // Made anew only when it says something new: the windows are served many times a
        // second.
        const qint64 seconds = switchClock_.isValid() ? switchClock_.elapsed() / 1000 : 0;
        const ShownProgress now{switchNumber_, search_, seconds};
        if (!(now == shownProgress_)) {
            shownProgress_ = now;
            setup_.status->setProgress(
                switchProgressText(switchNumber_, switchTotal_, search_, seconds * 1000));
        }
        setup_.status->showPendingMessages();
    }
    QCoreApplication::processEvents();
    sincePoll_.restart();
}

void GuiBuildHost::noteNearTies()
{
    if (switchNoted_ || !switchClock_.isValid() ||
        switchClock_.elapsed() < nearTieNoteAfterMilliseconds)
        return;
    switchNoted_ = true;
    if (!nearTies_)
        nearTies_ = untypableNearTieLinks(document().model);
    // The line the driver set for the switch, taken back from the window: nothing is kept of
    // it on every switch.
    if (!nearTies_->empty() && setup_.status)
        setStatus(toBytes(setup_.status->statusText()) + "; " + nearTieProgressNote(*nearTies_));
}

void GuiBuildHost::processEvents()
{
    // Asked often by a long search too (see stopRequested).
    noteNearTies();
    if (!sincePoll_.isValid() || sincePoll_.elapsed() >= kServeMilliseconds)
        serveWindows();
}

void GuiBuildHost::buildEnded(BuildOutcome outcome)
{
    // A Stop the user asked for is no fault of the map: said so in plain words.
    if (outcome == BuildOutcome::Stopped && stop_ && setup_.status) {
        const QStringList lines = setup_.status->messages();
        const QString fatal = QStringLiteral("Fatal Error: ");
        if (!lines.isEmpty() && lines.last().startsWith(fatal))
            setup_.status->replaceLastMessage(QStringLiteral("Stopped by the user: ") +
                                              lines.last().mid(fatal.size()));
    }
    // A search stopped half-way has unwound its highlights already; this is the safety net.
    unwindHighlights();
    EditorState& d = state();
    if (d.buildFrameVisible) {
        d.buildFrameVisible = false;
        frameMoved_ = true;
    }
    if (!setup_.frameAreaChanged)
        mapChanged();
    switchNumber_ = 0;
    if (BuildStatusWindow* w = setup_.status) {
        w->setBuildRunning(false);
        w->show();
        w->raise();
    }
    serveWindows();
}

bool GuiBuildHost::traceEnabled()
{
    // Once Stop is pressed nothing more is shown: the search runs on without redrawing and
    // reaches its next stop check at once instead of after thousands of highlights.
    return !stop_ && setup_.traceOn && setup_.traceOn();
}

void GuiBuildHost::traceEnter(int link)
{
    // Drawn in the trace colour over the map's own while it stands; nested levels of the same
    // link unwind one by one.
    state().tracedLinks.push_back(link);
    mapChanged();
    // Every link of the trace is drawn as it is followed: never skipped like the status lines.
    serveWindows();
}

void GuiBuildHost::traceLeave(int link)
{
    // Normally the innermost highlight; searched from the top so a stray call cannot take
    // back another one.
    std::vector<int>& traced = state().tracedLinks;
    for (auto it = traced.rbegin(); it != traced.rend(); ++it) {
        if (*it != link)
            continue;
        traced.erase(std::next(it).base());
        mapChanged();
        // After Stop the search unwinds without showing each level: drawn once at the end.
        if (!stop_)
            serveWindows();
        return;
    }
}

void GuiBuildHost::unwindHighlights()
{
    if (!setup_.state || setup_.state->tracedLinks.empty())
        return;
    setup_.state->tracedLinks.clear();
    mapChanged();
}

bool GuiBuildHost::stopRequested()
{
    // Asked very often by a long search: the windows are served at most every few
    // milliseconds, so the Stop button works without slowing the search down.
    processEvents();
    return stop_;
}

// ---------------------------------------------------------------------------------------------

std::optional<BuildSummary> buildDocument(const Document& doc, EditorState& state,
                                          BuildSettings settings, BuildHost& host)
{
    if (state.mapMode != MapMode::Idle)
        return std::nullopt;
    if (settings.inputFolder.empty())
        settings.inputFolder = documentFolder(doc);
    if (settings.outputFolder.empty())
        settings.outputFolder = documentFolder(doc);
    state.mapMode = MapMode::Building;
    // Held until the build returns, by any way out.
    struct Idle {
        EditorState& s;
        ~Idle() { s.mapMode = MapMode::Idle; }
    } idleAfter{state};
    return buildConfigurations(doc.model, settings, host);
}

BuildRunner::BuildRunner(const BuildWindow& window, QObject* parent)
    : QObject(parent), window_(window)
{
    setObjectName(QStringLiteral("buildRunner"));
    clock = [] { return localClockNow(); };
}

BuildStatusWindow* BuildRunner::statusWindow()
{
    if (!status_) {
        status_ = new BuildStatusWindow(window_.window);
        status_->placeBeside(window_.window);
        connect(status_, &BuildStatusWindow::messageClicked, this, [this](const QString& line) {
            const MapPlace place = placeNamedIn(window_.doc->model, line);
            if (place.site != 0 && window_.showPlace)
                window_.showPlace(place);
            // A warning about calls opens the route view of the switch they start from.
            if (const auto at = callWarnings_.find(line);
                at != callWarnings_.end() && window_.showRoutes)
                window_.showRoutes(at->second);
        });
        // The map window's keys work while the status window is in front: the trace mode can
        // be switched during a build, Ctrl+B builds again once it is over and Ctrl+S saves.
        for (QAction* a : window_.window->findChildren<QAction*>())
            if (!a->shortcuts().isEmpty())
                status_->addAction(a);
    }
    return status_;
}

BuildOptionsDialog* BuildRunner::optionsDialog()
{
    if (!options_)
        options_ = new BuildOptionsDialog(*window_.doc, window_.window);
    return options_;
}

QString unfinishedFilesText(const BuildSummary& s)
{
    // Only the files put in place were compared; the switches the build never came to say
    // nothing about the folder.
    if (s.placed.empty())
        return QStringLiteral("The build ended before any switch file was written: no files were "
                              "compared");
    int changed = 0, added = 0;
    for (const BuildSummary::Placed& p : s.placed) {
        changed += p.replaced == CnfReplaced::Different || p.replaced == CnfReplaced::NoFile;
        added += p.replaced == CnfReplaced::NoFile;
    }
    QString text = QStringLiteral("%1 of the %2 switch files written changed").arg(changed).arg(s.placed.size());
    if (added > 0)
        text += QStringLiteral(" (%1 new)").arg(added);
    return text + QStringLiteral("; the build ended before the others, which were not compared");
}

QString changedFilesText(const CnfChangeCount& n)
{
    const int written = n.changed + n.added + n.unchanged;
    QString text = QStringLiteral("%1 of %2 switch files changed").arg(n.changed + n.added).arg(written);
    if (n.added > 0)
        text += QStringLiteral(" (%1 new)").arg(n.added);
    return text + QStringLiteral(", compared with the files that were there before");
}

void BuildRunner::build()
{
    Document& doc = *window_.doc;
    EditorState& state = window_.canvas->editor().state();
    if (state.mapMode != MapMode::Idle || host_)
        return;

    GuiBuildHost::Setup setup;
    setup.doc = &doc;
    setup.state = &state;
    setup.status = statusWindow();
    setup.mapChanged = [c = QPointer<MapCanvas>(window_.canvas)] {
        if (c)
            c->updateChanged();
    };
    // The canvas finds the frame's old and new places itself.
    setup.frameAreaChanged = [c = QPointer<MapCanvas>(window_.canvas)](const RectF&) {
        if (c)
            c->updateChanged();
    };
    setup.traceOn = window_.traceOn;
    std::unique_ptr<GuiBuildHost> host =
        makeHost ? makeHost(setup) : std::make_unique<GuiBuildHost>(setup);

    BuildSettings settings;
    settings.inputFolder = documentFolder(doc);
    settings.outputFolder = settings.inputFolder;
    settings.allowTextsOutside = doc.allowTextsOutside;
    // A map saved under one of its own switch files' names is refused, not replaced.
    if (doc.model.currentFileName != kUntitledMap)
        settings.mapFile = doc.model.currentFileName;
    // An untitled map writes into the start folder; the window says where the files go.
    setup.status->setOutputFolder(
        QDir(fileNameFromBytes(settings.outputFolder)).absolutePath());
    settings.clock = clock ? clock : std::function<BuildClock()>(localClockNow);
    // The fast engine gives the same files; while tracing the search itself uses the
    // exhaustive order so the user sees every link. The tables are computed ahead on every
    // processor as on the command line; while tracing the driver computes each one on this
    // thread, where the highlights are drawn. Waiting for a table serves the windows, so the
    // Stop button keeps working.
    settings.engine = RouteEngine::Fast;
    settings.jobs = 0;
    // Each file is compared with the one it replaces where it is written, so this thread
    // need not read the folder before and after.
    settings.compareWithPrevious = true;

    bool outOfMemory = false;
    try {
        host_ = host.get();
        emit buildStarting();
        // Files that several switches write are read before the build, so the window can say
        // which switches really need their new file; the others the build compares itself.
        const CnfSnapshot shared = snapshotSharedCnfFiles(doc.model, settings.outputFolder);
        callWarnings_.clear();
        lastSummary_ = buildDocument(doc, state, settings, *host);
        if (lastSummary_ && setup.status)
            setup.status->setChangedFiles(
                lastSummary_->outcome == BuildOutcome::Complete
                    ? changedFilesText(countChangedFiles(doc.model, settings.outputFolder, shared,
                                                         *lastSummary_))
                    : unfinishedFilesText(*lastSummary_));
        if (lastSummary_ && lastSummary_->outcome == BuildOutcome::Complete && setup.status)
            reportCalls(*setup.status);
    } catch (const std::bad_alloc&) {
        // Unwound half-way (every file it wrote is complete, no temporary file is left): the
        // map, the status window and the menus are put back as after any other ending, and
        // the window's command reports it.
        outOfMemory = true;
        host_ = nullptr;
        state.mapMode = MapMode::Idle;
        lastSummary_.reset();
        host->buildEnded(BuildOutcome::Aborted);
        if (setup.status) {
            setup.status->setStatus(QString::fromLatin1(kBuildAborted));
            setup.status->appendMessage(
                QStringLiteral("Fatal Error: not enough memory, the build was stopped"));
        }
    }
    host_ = nullptr;
    host.reset();
    emit buildFinished();

    if (closeAfterBuild_) {
        closeAfterBuild_ = false;
        // Closed from the event loop, once this call chain has returned.
        QTimer::singleShot(0, window_.window, [w = window_.window] { w->close(); });
    }
    if (outOfMemory)
        throw std::bad_alloc();
}

void BuildRunner::reportCalls(BuildStatusWindow& status)
{
    const Document& doc = *window_.doc;
    const CallModel calls(doc.model, CallModelSettings{.inputFolder = documentFolder(doc),
                                                       .allowTextsOutside = doc.allowTextsOutside});
    if (calls.stopped() || calls.walks().empty())
        return;
    std::size_t lost = 0;
    for (CallEnd kind : {CallEnd::Loop, CallEnd::DeadEnd})
        for (const CallGroup& g : groupCallEnds(calls.walks(), kind)) {
            const QString line =
                QStringLiteral("Warning: ") + fromBytes(callGroupText(doc.model, calls.walks(), g, kind));
            callWarnings_[line] = g.from;
            status.appendMessage(line);
            lost += g.destinations.size();
        }
    QString summary = QStringLiteral("Calls through these files: ") +
                      QString::fromLatin1(callSummaryText(calls.walks()).c_str());
    if (lost > 0)
        summary += QStringLiteral(". The files are complete, but %1 of their calls loop or end "
                                  "dead (the warnings above; choose one to see its routes)")
                       .arg(lost);
    status.setCallSummary(summary);
}

bool BuildRunner::stopBuildThenClose()
{
    if (!host_)
        return false;
    closeAfterBuild_ = true;
    host_->requestStop();
    return true;
}

void BuildRunner::clearStatusWindow()
{
    if (status_ && !host_) {
        status_->clear();
        status_->setOutputFolder({});
    }
}

void BuildRunner::documentReplaced()
{
    if (options_ && options_->isVisible())
        options_->load();
}

void BuildRunner::showOptions()
{
    BuildOptionsDialog* d = optionsDialog();
    if (!d->isVisible())
        d->load();
    d->show();
    d->raise();
    d->activateWindow();
}

}  // namespace kestrel
