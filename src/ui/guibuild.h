#pragma once
// The configuration build as the main window runs it: the status window, the frame over the
// site being built, trace highlighting on the map and the Stop button, all on the window thread
// with pending events processed so the windows redraw and the menus stay usable.

#include <map>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compile/cnfchanges.h"
#include "compile/cnfdiff.h"
#include "compile/driver.h"
#include "editor/editorstate.h"
#include "model/document.h"

class QAction;

namespace kestrel {

class BuildOptionsDialog;
class BuildStatusWindow;
class MainWindow;
class MapCanvas;
struct MapPlace;

// The build of the open document: does nothing (returns nothing) unless the map is idle, and
// holds the map in Building (the map editor's mode) while it runs. An empty input or output
// folder in `settings` means the document's folder.
std::optional<BuildSummary> buildDocument(const Document& doc, EditorState& state,
                                          BuildSettings settings, BuildHost& host);

// The GUI's build host.
class GuiBuildHost : public BuildHost {
public:
    struct Setup {
        Document* doc = nullptr;
        // The map editor's passing state: the build frame and the trace colours go there.
        EditorState* state = nullptr;
        BuildStatusWindow* status = nullptr;
        // Called after the drawing changed (trace colours): repaint the map.
        std::function<void()> mapChanged;
        // The trace mode; asked at every link the search follows.
        std::function<bool()> traceOn;
        // Called for the old and the new place of the build frame: repaint just there. When
        // empty, mapChanged is called instead.
        std::function<void(const RectF&)> frameAreaChanged;
    };

    // How often at most the build lets the windows redraw and the Stop button be pressed: the
    // status line and the frame are drawn about twenty times a second however fast the
    // switches go by, since drawing them for every switch cost many times the build itself.
    // A trace still draws every link.
    static constexpr qint64 kServeMilliseconds = 50;

    explicit GuiBuildHost(const Setup& setup);
    ~GuiBuildHost() override;
    GuiBuildHost(const GuiBuildHost&) = delete;
    GuiBuildHost& operator=(const GuiBuildHost&) = delete;

    void buildStarted() override;
    void setStatus(const std::string& line) override;
    void appendMessage(const std::string& line) override;
    void frameSite(int site) override;
    void processEvents() override;
    void progress(int n, int total) override;
    void jobsRunning(int jobs) override;
    void searchProgress(const SearchProgress& now) override;
    void buildEnded(BuildOutcome outcome) override;

    bool traceEnabled() override;
    void traceEnter(int link) override;
    void traceLeave(int link) override;
    bool stopRequested() override;

    // The Stop button's request; the build ends at its next check.
    void requestStop() { stop_ = true; }

    // Once a switch has run this long, its status line says that the map has near ties no Q
    // box can type, when it has (the links found once a build). Lowered by the tests.
    qint64 nearTieNoteAfterMilliseconds = 1000;

    // Links highlighted now, innermost last.
    int traceDepth() const { return static_cast<int>(setup_.state->tracedLinks.size()); }

protected:
    Document& document() { return *setup_.doc; }
    EditorState& state() { return *setup_.state; }

private:
    void mapChanged();
    // Asks the map to repaint the frame's last drawn place and its place now, once it moved.
    void repaintFrame();
    // Redraws what changed and handles pending events (the Stop button among them) now.
    void serveWindows();
    // Takes back every highlight still standing.
    void unwindHighlights();
    // Adds the near-tie note to the status line of a switch that has run long enough.
    void noteNearTies();

    Setup setup_;
    bool stop_ = false;
    // Where the frame was when the map last had the chance to draw it.
    std::optional<RectF> drawnFrame_;
    bool frameMoved_ = false;
    QElapsedTimer sincePoll_;
    // The switch being written, n of total, since when, and how far its search has come.
    int switchNumber_ = 0;
    int switchTotal_ = 0;
    QElapsedTimer switchClock_;
    SearchProgress search_;
    struct ShownProgress {
        int switchNumber = 0;
        SearchProgress search;
        qint64 seconds = 0;
        bool operator==(const ShownProgress&) const = default;
    };
    ShownProgress shownProgress_;  // what the status window's progress line says
    bool switchNoted_ = false;
    std::optional<std::vector<int>> nearTies_;
    QMetaObject::Connection stopConnection_;
};

// The Compile menu's build and options commands of one main window. Created on first use as a
// child of the window, so everything of it lives and dies with the window.
// "3 of 12 switch files changed (1 new), compared with the files that were there before".
// The status window's progress line: "Switch 3 of 12", then how far the switch's route search
// has come and, once it has taken a second, for how long ("...; 4 s").
QString switchProgressText(int n, int total, const SearchProgress& search, qint64 milliseconds);

QString changedFilesText(const CnfChangeCount& count);
// After a build that ended early: how many of the files it put in place changed, and that the
// others were not compared.
QString unfinishedFilesText(const BuildSummary& summary);

// What the build needs of the window that runs it.
struct BuildWindow {
    QWidget* window = nullptr;  // parent of the status window and the options dialog
    Document* doc = nullptr;
    MapCanvas* canvas = nullptr;
    std::function<bool()> traceOn;
    std::function<void(const MapPlace&)> showPlace;
    // Opens the route view of a switch (a warning about its calls was chosen).
    std::function<void(SwitchRef)> showRoutes;
    // The Compile menu's options and trace commands; their keys work in the status window as
    // well. (The window enables its commands itself, when the build starts and finishes.)
    QAction* optionsAction = nullptr;
    QAction* traceAction = nullptr;
};

class BuildRunner : public QObject {
    Q_OBJECT
public:
    BuildRunner(const BuildWindow& window, QObject* parent);
    // The runner of a main window (its member).
    static BuildRunner& of(MainWindow& window);

    // "&Build .CNF files": ignored unless the map is idle. Returns when the build is over.
    void build();
    // ".CN&F Build Options": shows the dialog without blocking; an open one is brought forward
    // with what the user has typed so far.
    void showOptions();

    bool running() const { return host_ != nullptr; }
    // Another map was opened or a new one started: an open options dialog shows its values, so
    // that OK never writes the previous map's options into it.
    void documentReplaced();
    // Another map was opened or a new one started: the status window's messages were about the
    // map that is gone.
    void clearStatusWindow();
    // Closing the main window while a build runs: the build is asked to stop and, once it has
    // unwound, the window is closed again. Returns false when no build runs.
    bool stopBuildThenClose();

    // The status window, created on first use.
    BuildStatusWindow* statusWindow();
    BuildOptionsDialog* optionsDialog();
    const std::optional<BuildSummary>& lastSummary() const { return lastSummary_; }

    // The clock for the files' time stamps: the local time now unless replaced (tests).
    std::function<BuildClock()> clock;
    // Makes the host of each build; replaceable so tests can watch the host.
    std::function<std::unique_ptr<GuiBuildHost>(const GuiBuildHost::Setup&)> makeHost;

signals:
    // The build is about to run: commands that need an idle map become blocked.
    void buildStarting();
    void buildFinished();

private:
    // After a complete build: the calls through the files it wrote, the summary under the
    // messages and a "Warning: " line per switch and path that loses them.
    void reportCalls(BuildStatusWindow& status);

    BuildWindow window_;
    QPointer<BuildStatusWindow> status_;
    QPointer<BuildOptionsDialog> options_;
    GuiBuildHost* host_ = nullptr;
    bool closeAfterBuild_ = false;
    std::optional<BuildSummary> lastSummary_;
    // The warning lines of the last build and the switch each one opens the route view of.
    std::map<QString, SwitchRef> callWarnings_;
};

}  // namespace kestrel
