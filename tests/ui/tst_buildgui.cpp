// The configuration build run from the main window: Ctrl+B, the status window, the frame over
// the site being built, trace mode, Stop, the options changed during a build and closing the
// window while a build runs. Keys and clicks are real events.

#include <QAction>
#include <QClipboard>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolTip>
#include <QTreeWidget>
#include <QScrollBar>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "compile/driver.h"
#include "compile/processors.h"
#include "model/mapfile.h"
#include "tst_buildmaps.h"
#include "ui/buildoptions.h"
#include "ui/buildstatus.h"
#include "ui/calloverlay.h"
#include "ui/verifypanel.h"
#include "ui/guibuild.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mapview.h"
#include "ui/networkpanel.h"

using namespace kestrel;
using namespace buildmaps;

namespace {

// One fixed time for the GUI's runner and for referenceBuild(), and the same moment is passed to
// the command-line tool as "2024-05-06 07:08:09". Output that shows the time can be compared byte
// for byte only while the three agree, so change them together.
const BuildClock kClock{2024, 5, 6, 7, 8, 9};

// What the GUI's host did, seen from inside it while the build ran.
struct Watch {
    // A copy of the drawing's frame taken just after the host handled the call. A site number of 0
    // stands for hiding the frame, so `visible` is expected to be false there.
    struct Frame {
        int site;
        bool visible;
        RectF rect;
    };
    // One highlight or restore. With the colours on both sides of the call and the depth after it,
    // a test can replay the calls as a stack and check that they nest.
    struct Trace {
        int link;
        bool enter;
        std::uint32_t before;  // the line's colour just before the call
        std::uint32_t after;   // and just after it
        int depth;             // highlights standing after the call
    };
    // The frame is stored with each status line because it has moved on by the time the build
    // ends; this is how a test learns which site was framed while a given switch was being built.
    struct Status {
        std::string line;
        bool frameVisible;
        RectF frame;
    };
    std::vector<Frame> frames;
    std::vector<Trace> traces;
    std::vector<Status> statuses;
    // Both hooks run inside the build, after the call has been recorded. A hook that asks enters()
    // therefore already counts the current link: a value of 5 means the fifth highlight is on
    // screen now.
    std::function<void(int link)> onTraceEnter;
    std::function<void(const std::string& line)> onStatus;
    int enters() const
    {
        return static_cast<int>(std::count_if(traces.begin(), traces.end(),
                                              [](const Trace& t) { return t.enter; }));
    }
};

class RecordingHost : public GuiBuildHost {
public:
    RecordingHost(const Setup& s, Watch& w) : GuiBuildHost(s), w_(w) {}
    void frameSite(int site) override
    {
        GuiBuildHost::frameSite(site);
        const EditorState& d = state();
        w_.frames.push_back({site, d.buildFrameVisible, d.buildFrame});
    }
    void setStatus(const std::string& line) override
    {
        GuiBuildHost::setStatus(line);
        const EditorState& d = state();
        w_.statuses.push_back({line, d.buildFrameVisible, d.buildFrame});
        if (w_.onStatus)
            w_.onStatus(line);
    }
    void traceEnter(int link) override
    {
        const std::uint32_t before = colour(link);
        GuiBuildHost::traceEnter(link);
        w_.traces.push_back({link, true, before, colour(link), traceDepth()});
        if (w_.onTraceEnter)
            w_.onTraceEnter(link);
    }
    void traceLeave(int link) override
    {
        const std::uint32_t before = colour(link);
        GuiBuildHost::traceLeave(link);
        w_.traces.push_back({link, false, before, colour(link), traceDepth()});
    }

private:
    // The colour the window shows the link's line in.
    std::uint32_t colour(int link)
    {
        return state().lineColor(link, document().drawing.lines.at(link).color);
    }
    Watch& w_;
};

// A build host that only keeps the messages: the reference the GUI is compared with.
struct PlainHost : BuildHost {
    std::vector<std::string> messages;
    void appendMessage(const std::string& line) override { messages.push_back(line); }
};

// Turns each byte into one character, the same way the command-line tool's output is read further
// down, so message lists from the driver, the window and the tool can be compared directly. A line
// is cut at a NUL, as it is passed as a C string.
QStringList toStrings(const std::vector<std::string>& v)
{
    QStringList out;
    for (const std::string& s : v)
        out << QString::fromLatin1(s.c_str());
    return out;
}

// Files from the GUI build and from the reference build are both read through this helper, so a
// comparison of two results treats both sides alike.
std::string bytesOf(const QString& path) { return readText(path).toStdString(); }

}  // namespace

class TestBuildGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mapWithoutSitesCompletesAndWritesNothing();
    void buildIgnoredUnlessIdle_data();
    void buildIgnoredUnlessIdle();
    void skippedSitesAndSlotsAreNeverFramedOrBuilt();
    void missingInformationTextAbortsAndBuildWorksAgain();
    void mapNamedAsOneOfItsOutputsIsRefusedAndKept();
    void traceHighlightsEachLinkBlackAndRestoresIt();
    void traceSwitchedOffDuringBuildTakesEffectAtTheNextLink();
    void stopEndsTheBuildAsAnAbortDoes_data();
    void stopEndsTheBuildAsAnAbortDoes();
    void optionsConfirmedDuringBuildApplyToLaterSwitches();
    void mapCommandsRefusedWhileBuilding();
    void closingDuringBuildStopsItFirst_data();
    void closingDuringBuildStopsItFirst();
    void guiWritesWhatTheDriverAndTheCliWrite();
    void statusWindowClosedDuringBuildComesBackAtTheEnd();
    void generateNpaDoesNothing();
    void statusWindowLooksRight();
    void statusWindowSaysWhereAndShowsTheSwitchOfAMessage();
    void changedFileCountComparesWithTheFilesBefore();
    void callsThatLoopAreWarnedAfterTheBuild();
    void mapShortcutsWorkWhileTheStatusWindowIsInFront();
    void longSwitchSaysTheMapHasNearTiesNoBoxCanType_data();
    void longSwitchSaysTheMapHasNearTiesNoBoxCanType();
    void statusWindowShowsProgressInsideASwitch();

private:
    // Opens `m` (written to the scratch folder) in a fresh, active main window.
    bool openMap(const NetworkModel& m);
    // Types a key into the window in front, as a user would.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier);
    BuildRunner& runner() { return BuildRunner::of(*window_); }
    Document& doc() { return window_->document(); }
    // Gives null for a name that does not exist, and callers use the result unchecked, so a
    // renamed action shows up as a crash of the test.
    QAction* action(const char* name) { return window_->findChild<QAction*>(name); }
    // Null until a build has been started in this window, which is why `!status()` serves as proof
    // that a key or command started none. Closing the status window only hides it; the pointer can
    // still be used.
    BuildStatusWindow* status() { return window_->findChild<BuildStatusWindow*>("Build"); }
    QString file(const QString& name) const { return dir_->filePath(name); }
    // Records what the host does in every build of this window from now on.
    void watch()
    {
        // The runner calls this factory for its host, so it must be set before the build starts.
        // The factory keeps `this` and hands out a reference to watch_, and so records of
        // successive builds pile up in the same lists unless watch_ is reset.
        runner().makeHost = [this](const GuiBuildHost::Setup& s) {
            return std::make_unique<RecordingHost>(s, watch_);
        };
    }
    // The files the driver writes for `m` in a folder of its own, with the same clock.
    std::map<QString, std::string> referenceBuild(const NetworkModel& m,
                                                  std::vector<std::string>* messages = nullptr);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> window_;
    Watch watch_;
};

void TestBuildGui::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    window_ = std::make_unique<MainWindow>();
    // Points a window without a map at the scratch folder too, so the test that builds an empty
    // map looks for stray files in the right place.
    doc().startFolder = fileNameToBytes(dir_->path());
    runner().clock = [] { return kClock; };
    // The test object is shared by all tests. Without this reset, records and hooks of the
    // previous test would carry over, and an old hook could press Stop in a build that expects
    // none.
    watch_ = Watch{};
    window_->show();
    window_->activateWindow();
    // press() sends keys to the active window, so the tests must not begin before this one has
    // become active.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestBuildGui::cleanup()
{
    // The window goes first, as its open map lies in the folder that the next line deletes.
    window_.reset();
    dir_.reset();
}

bool TestBuildGui::openMap(const NetworkModel& m)
{
    // Besides the map, the information text DEFAULT.TXT is put in the folder. An empty path means
    // that writing failed, and then nothing is opened and the result is false.
    const QString path = writeMapWithText(*dir_, m);
    return !path.isEmpty() && window_->openMapFile(path);
}

void TestBuildGui::press(Qt::Key key, Qt::KeyboardModifiers mods)
{
    // Once a build has opened the status window, that window may be the one in front, and
    // shortcuts have to work from there as well. The main window is the fallback when no window of
    // the program is active.
    QWidget* front = QApplication::activeWindow();
    QTest::keyClick(front ? front : window_.get(), key, mods);
}

std::map<QString, std::string> TestBuildGui::referenceBuild(const NetworkModel& m,
                                                            std::vector<std::string>* messages)
{
    // Numbers the output folders, reference1, reference2 and so on, so that two reference builds
    // in one test do not mix their files.
    static int n = 0;
    const QString out = dir_->filePath(QStringLiteral("reference%1").arg(++n));
    QDir().mkpath(out);
    BuildSettings s;
    // Information texts are read from the same folder as in the GUI's build, while the output goes
    // elsewhere; the GUI's own files are left as they were for the comparison.
    s.inputFolder = fileNameToBytes(dir_->path());
    s.outputFolder = fileNameToBytes(out);
    s.clock = [] { return kClock; };
    // The result is compared byte for byte with the GUI's files, so the engine has to be fixed
    // here. The command-line tool is given the same one with "--engine exhaustive".
    s.engine = RouteEngine::Exhaustive;
    PlainHost host;
    buildConfigurations(m, s, host);
    if (messages)
        *messages = host.messages;
    std::map<QString, std::string> files;
    for (const QString& f : cnfFiles(out))
        files[f] = bytesOf(out + QLatin1Char('/') + f);
    return files;
}

// ---------------------------------------------------------------------------------------------

void TestBuildGui::mapWithoutSitesCompletesAndWritesNothing()
{
    QVERIFY(!status());
    press(Qt::Key_B);
    QVERIFY(status());
    QVERIFY(status()->isVisible());
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QVERIFY(status()->messages().isEmpty());
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
    QVERIFY(action("compile_build")->isEnabled());
    QCOMPARE(editorStateOf(doc()).mapMode, MapMode::Idle);
    QVERIFY(!status()->findChild<QPushButton*>("cmdStop")->isEnabled());
}

void TestBuildGui::buildIgnoredUnlessIdle_data()
{
    // The mode travels through the data table as a plain int and is cast back to MapMode in the
    // test.
    QTest::addColumn<int>("mode");
    QTest::newRow("link selected") << int(MapMode::LinkSelected);
    QTest::newRow("drawing a link") << int(MapMode::DrawingLink);
    QTest::newRow("move pending") << int(MapMode::MovePending);
    QTest::newRow("editing a link") << int(MapMode::EditingLink);
}

void TestBuildGui::buildIgnoredUnlessIdle()
{
    QFETCH(int, mode);
    QVERIFY(openMap(chainMap(2)));
    editorStateOf(doc()).mapMode = static_cast<MapMode>(mode);
    press(Qt::Key_B);
    QVERIFY(!status());  // not even opened
    QVERIFY(cnfFiles(dir_->path()).isEmpty());
    QCOMPARE(int(editorStateOf(doc()).mapMode), mode);
    QVERIFY(action("compile_build")->isEnabled());

    // The same key builds once the map is idle again.
    editorStateOf(doc()).mapMode = MapMode::Idle;
    press(Qt::Key_B);
    QVERIFY(status());
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QCOMPARE(cnfFiles(dir_->path()), (QStringList{"ADDR1.CNF", "ADDR2.CNF"}));
}

void TestBuildGui::skippedSitesAndSlotsAreNeverFramedOrBuilt()
{
    NetworkModel m = chainMap(4);
    m.sites[2].noBuild = 1;                          // "Do not build site .CNF files"
    m.sites[4].switches[2].address = "FLAGGED";      // "Do not build switch .CNF file"
    m.sites[4].switches[2].callsign = "GB7F";
    m.sites[4].switches[2].flag = 1;
    m.sites[4].switches[5].callsign = "NOADDR";      // a slot without an address
    addSite(m, SiteKind::USER, 9000, 6000);          // kinds created with the flag set
    m.sites[5].switches[6].address = "USER5";
    QVERIFY(openMap(m));
    watch();
    press(Qt::Key_B);

    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QCOMPARE(cnfFiles(dir_->path()), (QStringList{"ADDR1.CNF", "ADDR3.CNF", "ADDR4.CNF"}));
    const Drawing& d = fixtureDrawing(doc());
    std::vector<int> framed;
    for (const Watch::Frame& f : watch_.frames) {
        framed.push_back(f.site);
        if (f.site > 0) {
            QVERIFY(f.visible);
            QCOMPARE(f.rect.left, d.icons[f.site].left);
            QCOMPARE(f.rect.top, d.icons[f.site].top);
            QCOMPARE(f.rect.width, d.icons[f.site].width);
            QCOMPARE(f.rect.height, d.icons[f.site].height);
        } else {
            QVERIFY(!f.visible);
        }
    }
    // Each site built is framed, then the frame is hidden; the end hides it once more.
    QCOMPARE(framed, (std::vector<int>{1, 0, 3, 0, 4, 0, 0}));
    // While a switch is built the frame stands over its site.
    const std::map<std::string, int> siteOf{{"ADDR1", 1}, {"ADDR3", 3}, {"ADDR4", 4}};
    int building = 0;
    for (const Watch::Status& s : watch_.statuses) {
        const std::string prefix = " Building .CNF file for ";
        if (s.line.rfind(prefix, 0) != 0)
            continue;
        ++building;
        const int site = siteOf.at(s.line.substr(prefix.size()));
        QVERIFY(s.frameVisible);
        QCOMPARE(s.frame.left, d.icons[site].left);
        QCOMPARE(s.frame.top, d.icons[site].top);
    }
    QCOMPARE(building, 3);
    QVERIFY(!editorStateOf(doc()).buildFrameVisible);
    for (const QString& msg : status()->messages()) {
        QVERIFY2(!msg.contains("ADDR2") && !msg.contains("FLAGGED") && !msg.contains("USER5"),
                 qPrintable(msg));
    }
}

void TestBuildGui::missingInformationTextAbortsAndBuildWorksAgain()
{
    NetworkModel m = chainMap(4);
    m.sites[3].switches[1].infoFile = "MISSING.TXT";
    QVERIFY(openMap(m));
    press(Qt::Key_B);

    QCOMPARE(status()->statusText(), QStringLiteral("Build process aborted"));
    QCOMPARE(status()->messages().last(),
             QStringLiteral("Fatal Error: ADDR3 File not found 'MISSING.TXT'"));
    QCOMPARE(cnfFiles(dir_->path()), (QStringList{"ADDR1.CNF", "ADDR2.CNF", "ADDR3.CNF"}));
    QVERIFY(readText(file("ADDR1.CNF")).endsWith("\r\nQUIT\r\n"));
    QVERIFY(readText(file("ADDR2.CNF")).endsWith("\r\nQUIT\r\n"));
    QVERIFY(readText(file("ADDR3.CNF")).endsWith("\r\nText\r\n"));  // ends inside "Text"
    QVERIFY(status()->isVisible());
    QVERIFY(!editorStateOf(doc()).buildFrameVisible);
    QCOMPARE(editorStateOf(doc()).mapMode, MapMode::Idle);
    QVERIFY(action("compile_build")->isEnabled());
    QVERIFY(!status()->findChild<QPushButton*>("cmdStop")->isEnabled());

    // With the file in place the same command builds everything; the window starts afresh.
    QVERIFY(writeText(file("MISSING.TXT"), "Node $a\r\n"));
    press(Qt::Key_B);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    for (const QString& msg : status()->messages())
        QVERIFY2(!msg.startsWith("Fatal Error"), qPrintable(msg));
    QCOMPARE(cnfFiles(dir_->path()).size(), 4);
    QVERIFY(readText(file("ADDR3.CNF")).endsWith("\r\nQUIT\r\n"));
}

void TestBuildGui::mapNamedAsOneOfItsOutputsIsRefusedAndKept()
{
    // Saved as the third switch's file: building it must not overwrite the map.
    const NetworkModel m = chainMap(4);
    const QString path = writeMapWithText(*dir_, m);
    QVERIFY(!path.isEmpty());
    QVERIFY(QFile::rename(path, file("ADDR3.CNF")));
    const std::string before = bytesOf(file("ADDR3.CNF"));
    QVERIFY(window_->openMapFile(file("ADDR3.CNF")));
    press(Qt::Key_B);

    QCOMPARE(status()->statusText(), QStringLiteral("Build process aborted"));
    QCOMPARE(status()->messages().last(),
             QStringLiteral("Fatal Error: ADDR3 The map file '%1' is this switch's .CNF file in "
                            "the output folder; nothing was written")
                 .arg(QString::fromStdString(fixtureModel(doc()).currentFileName)));
    QCOMPARE(bytesOf(file("ADDR3.CNF")), before);
    QCOMPARE(cnfFiles(dir_->path()), QStringList{"ADDR3.CNF"});
    QCOMPARE(editorStateOf(doc()).mapMode, MapMode::Idle);
    QVERIFY(action("compile_build")->isEnabled());
}

void TestBuildGui::traceHighlightsEachLinkBlackAndRestoresIt()
{
    NetworkModel m = chainMap(4);
    QVERIFY(openMap(m));
    std::vector<LineElement>& lines = fixtureDrawing(doc()).lines;
    QCOMPARE(int(lines.size()), 4);
    lines[2].color = kLinkPurple;  // not the normal colour: must come back as it was
    std::vector<std::uint32_t> original;
    for (const LineElement& l : lines)
        original.push_back(l.color);

    QVERIFY(!window_->traceModeOn());
    press(Qt::Key_T);
    QVERIFY(window_->traceModeOn());
    QVERIFY(action("build_trace")->isChecked());
    watch();
    press(Qt::Key_B);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));

    // Every highlight turns its line black; every restore gives back the colour found at the
    // matching highlight, innermost first.
    QVERIFY(!watch_.traces.empty());
    std::vector<Watch::Trace> open;
    int deepest = 0;
    for (const Watch::Trace& t : watch_.traces) {
        if (t.enter) {
            QCOMPARE(t.after, kLinkTrace);
            QCOMPARE(t.depth, int(open.size()) + 1);
            open.push_back(t);
            deepest = std::max(deepest, t.depth);
        } else {
            QVERIFY(!open.empty());
            QCOMPARE(t.link, open.back().link);
            QCOMPARE(t.before, kLinkTrace);
            QCOMPARE(t.after, open.back().before);
            open.pop_back();
            QCOMPARE(t.depth, int(open.size()));
        }
    }
    QVERIFY(open.empty());
    QVERIFY(deepest >= 3);  // the chain nests: 1-2, 2-3, 3-4 from switch 1
    // The purple line was highlighted too and came back purple.
    QVERIFY(std::any_of(watch_.traces.begin(), watch_.traces.end(), [](const Watch::Trace& t) {
        return t.enter && t.link == 2 && t.before == kLinkPurple;
    }));
    for (std::size_t k = 1; k < lines.size(); ++k)
        QCOMPARE(lines[k].color, original[k]);

    // Tracing shows the search; it does not change what is written.
    const std::map<QString, std::string> expected = referenceBuild(m);
    QCOMPARE(int(expected.size()), 4);
    for (const auto& [name, bytes] : expected)
        QVERIFY2(bytesOf(file(name)) == bytes, qPrintable(name));
}

void TestBuildGui::traceSwitchedOffDuringBuildTakesEffectAtTheNextLink()
{
    const NetworkModel m = meshMap(6);
    QVERIFY(openMap(m));
    press(Qt::Key_T);
    QVERIFY(window_->traceModeOn());
    watch();
    // At the first link shown the user presses Ctrl+T again, in whichever window is in front.
    watch_.onTraceEnter = [this](int) {
        // The key is a toggle, so it is pressed only while tracing is on; a second call of the
        // hook would otherwise switch it on again.
        if (window_->traceModeOn())
            press(Qt::Key_T);
    };
    press(Qt::Key_B);
    QVERIFY(!window_->traceModeOn());
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    // No link after that one is highlighted; the one that was is put back.
    QCOMPARE(watch_.enters(), 1);
    // One highlight and its restore. The restore must still come although tracing is already off
    // by then, or the line would stay black.
    QCOMPARE(int(watch_.traces.size()), 2);
    QCOMPARE(watch_.traces[1].after, watch_.traces[0].before);

    const std::map<QString, std::string> expected = referenceBuild(m);
    QCOMPARE(int(expected.size()), 6);
    for (const auto& [name, bytes] : expected)
        QVERIFY2(bytesOf(file(name)) == bytes, qPrintable(name));
}

void TestBuildGui::stopEndsTheBuildAsAnAbortDoes_data()
{
    QTest::addColumn<bool>("duringSearch");
    QTest::newRow("during a traced search") << true;
    QTest::newRow("between two switches") << false;
}

void TestBuildGui::stopEndsTheBuildAsAnAbortDoes()
{
    QFETCH(bool, duringSearch);
    // Large enough that the search from the first switch asks to stop on its own.
    QVERIFY(openMap(meshMap(9)));
    const std::vector<LineElement> before = fixtureDrawing(doc()).lines;
    watch();
    auto clickStop = [this] {
        QPushButton* stop = status()->findChild<QPushButton*>("cmdStop");
        QVERIFY(stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
    };
    if (duringSearch) {
        press(Qt::Key_T);
        watch_.onTraceEnter = [&, this](int) {
            if (watch_.enters() == 5)
                clickStop();
        };
    } else {
        watch_.onStatus = [&](const std::string& line) {
            if (line == " Building .CNF file for ADDR3")
                clickStop();
        };
    }
    press(Qt::Key_B);

    QCOMPARE(status()->statusText(), QStringLiteral("Build process aborted"));
    const QString last = status()->messages().last();
    // A Stop the user asked for is told in plain words, not as a fault.
    QVERIFY2(last.startsWith("Stopped by the user: ") && last.contains("stopped"), qPrintable(last));
    QVERIFY(runner().lastSummary());
    QCOMPARE(runner().lastSummary()->outcome, BuildOutcome::Stopped);
    QVERIFY(!cnfFiles(dir_->path()).contains("ADDR4.CNF"));
    // Only the files written were compared, and the window says so.
    QCOMPARE(status()->changedFilesText(),
             duringSearch ? QStringLiteral("The build ended before any switch file was written: "
                                           "no files were compared")
                          : QStringLiteral("%1 of the %1 switch files written changed (%1 new); "
                                           "the build ended before the others, which were not "
                                           "compared")
                                .arg(cnfFiles(dir_->path()).size()));
    if (duringSearch) {
        QVERIFY2(last.startsWith("Stopped by the user: ADDR1 "), qPrintable(last));
        QCOMPARE(watch_.enters(), 5);  // nothing highlighted after Stop
        // The search unwound: every line has its colour back.
        QCOMPARE(watch_.traces.back().depth, 0);
        for (std::size_t k = 1; k < before.size(); ++k)
            QCOMPARE(fixtureDrawing(doc()).lines[k].color, before[k].color);
    } else {
        QVERIFY(readText(file("ADDR2.CNF")).endsWith("\r\nQUIT\r\n"));
    }
    QVERIFY(!editorStateOf(doc()).buildFrameVisible);
    QCOMPARE(editorStateOf(doc()).mapMode, MapMode::Idle);
    QVERIFY(action("compile_build")->isEnabled());
    QVERIFY(!status()->findChild<QPushButton*>("cmdStop")->isEnabled());

    // The next build is not stopped by the old request.
    watch_ = Watch{};
    press(Qt::Key_T);  // trace off again, or left off
    if (window_->traceModeOn())
        press(Qt::Key_T);
    press(Qt::Key_B);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QCOMPARE(cnfFiles(dir_->path()).size(), 9);
}

void TestBuildGui::optionsConfirmedDuringBuildApplyToLaterSwitches()
{
    NetworkModel m = meshMap(6);
    m.maxSecondaryRoutes = 4;
    QVERIFY(openMap(m));
    watch();
    // While ADDR3 is being written the user opens the options (Ctrl+F), types 1 into the
    // number of secondary routes and presses Enter.
    watch_.onStatus = [this](const std::string& line) {
        if (line != " Building .CNF file for ADDR3")
            return;
        press(Qt::Key_F);
        auto* d = window_->findChild<BuildOptionsDialog*>("boptions");
        QVERIFY(d && d->isVisible());
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QLineEdit* t4 = d->findChild<QLineEdit*>("Text4");
        t4->setFocus();
        t4->selectAll();
        QTest::keyClicks(t4, QStringLiteral("1"));
        QTest::keyClick(t4, Qt::Key_Return);
        QVERIFY(!d->isVisible());
    };
    press(Qt::Key_B);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QCOMPARE(int(fixtureModel(doc()).maxSecondaryRoutes), 1);
    QCOMPARE(fixtureModel(doc()).mapDirty, 1);

    const std::map<QString, std::string> withFour = referenceBuild(m);
    m.maxSecondaryRoutes = 1;
    const std::map<QString, std::string> withOne = referenceBuild(m);
    QVERIFY(withFour.at("ADDR1.CNF") != withOne.at("ADDR1.CNF"));  // the option shows
    for (const char* name : {"ADDR1.CNF", "ADDR2.CNF"})
        QVERIFY2(bytesOf(file(name)) == withFour.at(name), name);
    for (const char* name : {"ADDR3.CNF", "ADDR4.CNF", "ADDR5.CNF", "ADDR6.CNF"})
        QVERIFY2(bytesOf(file(name)) == withOne.at(name), name);
}

void TestBuildGui::mapCommandsRefusedWhileBuilding()
{
    QVERIFY(openMap(chainMap(3)));
    const std::string mapBefore = mapFileText(fixtureModel(doc()));
    const float iconLeft = fixtureDrawing(doc()).icons[1].left;
    watch();
    bool tried = false;
    watch_.onStatus = [&, this](const std::string& line) {
        if (line != " Building .CNF file for ADDR2")
            return;
        tried = true;
        QCOMPARE(editorStateOf(doc()).mapMode, MapMode::Building);
        QVERIFY(!action("compile_build")->isEnabled());
        // Shown blocked, with the reason.
        for (const char* name : {"menu_new", "menu_load", "Menu_save", "switch_load", "menu_print"})
            QVERIFY2(!action(name)->isEnabled(), name);
        QVERIFY(!window_->blockedReason().isEmpty());
        press(Qt::Key_B);                    // no second build inside the first
        press(Qt::Key_A);                    // add site
        press(Qt::Key_U);                    // add user
        press(Qt::Key_N);                    // new
        action("add_tnc")->trigger();
        action("reduce_map")->trigger();     // does not consult the mode otherwise
        QCOMPARE(fixtureModel(doc()).siteCount, 3);
    };
    press(Qt::Key_B);
    QVERIFY(tried);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QCOMPARE(mapFileText(fixtureModel(doc())), mapBefore);
    QCOMPARE(fixtureDrawing(doc()).icons[1].left, iconLeft);
    QCOMPARE(cnfFiles(dir_->path()).size(), 3);
    QVERIFY(action("menu_new")->isEnabled());
    QVERIFY(window_->blockedReason().isEmpty());
    // One build: the building lines of the three switches, then the end.
    QCOMPARE(int(watch_.statuses.size()), 4);
}

void TestBuildGui::closingDuringBuildStopsItFirst_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<bool>("closes");
    // No question is asked about a saved map, so `agree` has no effect in this row.
    QTest::newRow("saved map") << false << false << true;
    QTest::newRow("changed map, OK") << true << true << true;
    QTest::newRow("changed map, Cancel") << true << false << false;
}

void TestBuildGui::closingDuringBuildStopsItFirst()
{
    QFETCH(bool, changed);
    QFETCH(bool, agree);
    QFETCH(bool, closes);
    QVERIFY(openMap(meshMap(5)));
    fixtureModel(doc()).mapDirty = changed ? 1 : 0;
    watch();
    std::unique_ptr<BoxAnswerer> answer;
    watch_.onStatus = [&, this](const std::string& line) {
        if (line != " Building .CNF file for ADDR2")
            return;
        if (changed)
            answer = std::make_unique<BoxAnswerer>(agree ? QMessageBox::Ok : QMessageBox::Cancel);
        window_->close();  // the window frame's close command
    };
    press(Qt::Key_B);
    QCOMPARE(answer ? answer->count() : 0, changed ? 1 : 0);
    QVERIFY(runner().lastSummary());
    if (closes) {
        QCOMPARE(runner().lastSummary()->outcome, BuildOutcome::Stopped);
        QCOMPARE(status()->statusText(), QStringLiteral("Build process aborted"));
        QTRY_VERIFY(!window_->isVisible());
        QCOMPARE(answer ? answer->count() : 0, changed ? 1 : 0);  // asked once only
    } else {
        QCOMPARE(runner().lastSummary()->outcome, BuildOutcome::Complete);
        QCOMPARE(cnfFiles(dir_->path()).size(), 5);
        QTest::qWait(50);
        QVERIFY(window_->isVisible());
    }
    QCOMPARE(editorStateOf(doc()).mapMode, MapMode::Idle);
}

void TestBuildGui::guiWritesWhatTheDriverAndTheCliWrite()
{
    // The bundled example, copied into the scratch folder.
    const QDir examples(QStringLiteral(KESTREL_TEST_DATA "/../../examples"));
    QVERIFY(examples.exists("example.map"));
    for (const QString& f : examples.entryList(QDir::Files))
        QVERIFY(QFile::copy(examples.filePath(f), file(f)));
    QVERIFY(window_->openMapFile(file("example.map")));
    press(Qt::Key_B);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    const QStringList written = cnfFiles(dir_->path());
    QVERIFY(written.size() >= 3);

    std::vector<std::string> driverMessages;
    const std::map<QString, std::string> expected =
        referenceBuild(fixtureModel(doc()), &driverMessages);
    QCOMPARE(written.size(), int(expected.size()));
    for (const auto& [name, bytes] : expected)
        QVERIFY2(bytesOf(file(name)) == bytes, qPrintable(name));
    QCOMPARE(status()->messages(), toStrings(driverMessages));

    // The command-line tool, where it has been built next to this test.
    const QString cli = QCoreApplication::applicationDirPath() + "/kestrel-netman-cli";
    if (!QFile::exists(cli))
        QSKIP("kestrel-netman-cli is not built");
    const QString out = file("cli");
    QVERIFY(QDir().mkpath(out));
    QProcess p;
    p.start(cli, {"build", file("example.map"), "--out", out, "--time", "2024-05-06 07:08:09",
                  "--engine", "exhaustive"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(cnfFiles(out), written);
    for (const QString& name : written)
        QVERIFY2(readText(out + "/" + name) == readText(file(name)), qPrintable(name));
    QStringList cliMessages = QString::fromLatin1(p.readAllStandardError()).split('\n');
    cliMessages.removeAll(QString());
    QCOMPARE(cliMessages, status()->messages());
}

void TestBuildGui::changedFileCountComparesWithTheFilesBefore()
{
    const QDir examples(QStringLiteral(KESTREL_TEST_DATA "/../../examples"));
    for (const QString& f : examples.entryList(QDir::Files))
        QVERIFY(QFile::copy(examples.filePath(f), file(f)));
    QVERIFY(window_->openMapFile(file("example.map")));
    press(Qt::Key_B);
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    // The folder held no switch files before this first build, so all twelve count as changed and
    // as new.
    QCOMPARE(status()->changedFilesText(),
             QStringLiteral("12 of 12 switch files changed (12 new), compared with the files "
                            "that were there before"));

    // A minute later every stamp differs, but only HILLTOP1's text shows the time.
    runner().clock = [] { return BuildClock{2024, 5, 6, 7, 9, 9}; };
    press(Qt::Key_B);
    QCOMPARE(status()->changedFilesText(),
             QStringLiteral("1 of 12 switch files changed, compared with the files that were "
                            "there before"));
    press(Qt::Key_B);
    // The clock is the same as for the second build, so nothing differs. Compared with the first
    // build there would still be one change, which shows that the count refers to the files found
    // just before the build.
    QVERIFY(status()->changedFilesText().startsWith(QStringLiteral("0 of 12 ")));
}

void TestBuildGui::statusWindowClosedDuringBuildComesBackAtTheEnd()
{
    QVERIFY(openMap(chainMap(3)));
    watch();
    watch_.onStatus = [this](const std::string& line) {
        if (line == " Building .CNF file for ADDR2") {
            // Closes the window while the build is still reporting to it; the remaining lines must
            // reach it although it is hidden.
            status()->close();
            QVERIFY(!status()->isVisible());
        }
    };
    press(Qt::Key_B);
    QVERIFY(status()->isVisible());
    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    QCOMPARE(cnfFiles(dir_->path()).size(), 3);
}

void TestBuildGui::generateNpaDoesNothing()
{
    QVERIFY(openMap(chainMap(2)));
    const std::string before = mapFileText(fixtureModel(doc()));
    QAction* npa = action("Make_NPA");
    QVERIFY(npa->isEnabled());
    npa->trigger();
    QVERIFY(!status());
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files),
             (QStringList{"DEFAULT.TXT", "network.map"}));
    QCOMPARE(mapFileText(fixtureModel(doc())), before);
    QCOMPARE(fixtureModel(doc()).mapDirty, 0);
}

void TestBuildGui::statusWindowLooksRight()
{
    NetworkModel m = chainMap(3);
    m.sites[2].switches[1].callsign.clear();  // some messages to show
    // Makes the build end with a fatal error at the third switch, so the window is seen with
    // several messages and in its final, aborted state.
    m.sites[3].switches[1].infoFile = "LOST.TXT";
    QVERIFY(openMap(m));
    watch();
    watch_.onStatus = [this](const std::string& line) {
        if (line == " Building .CNF file for ADDR2") {
            QVERIFY(status()->findChild<QPushButton*>("cmdStop")->isEnabled());
            QVERIFY(status()->grab().save(QStringLiteral("/tmp/kestrel-build-status-running.png")));
        }
    };
    press(Qt::Key_B);
    BuildStatusWindow* w = status();
    QCOMPARE(w->windowTitle(), QStringLiteral(".CNF Build Status"));
    QVERIFY(!w->messages().isEmpty());
    QVERIFY(w->grab().save(QStringLiteral("/tmp/kestrel-build-status.png")));
}

// ALPHA and BRAVO hand calls for DELTA to each other over their zero-Q link: the build is
// complete, and the window says that its files send those calls round in a loop, one warning
// per switch with the path verify prints; choosing a warning opens the route view on its switch.
void TestBuildGui::callsThatLoopAreWarnedAfterTheBuild()
{
    NetworkModel m;
    for (const char* name : {"ALPHA", "BRAVO", "DELTA"}) {
        const int s = addSwitchSite(m, std::to_string(1001 + m.siteCount));
        m.sites[s].name = name;
    }
    addLink(m, 1, 3, 1);
    addLink(m, 2, 3, 1);
    addLink(m, 1, 2, 0);
    QVERIFY(openMap(m));
    press(Qt::Key_B);
    BuildStatusWindow* w = status();
    QCOMPARE(w->statusText(), QStringLiteral("Build process complete"));
    const QStringList warnings =
        w->messages().filter(QRegularExpression(QStringLiteral("^Warning: (loop|dead end): ")));
    QCOMPARE(warnings,
             (QStringList{QStringLiteral("Warning: loop: ALPHA1 (1001) for DELTA: ALPHA1 -> BRAVO1 -> ALPHA1"),
                          QStringLiteral("Warning: loop: BRAVO1 (1002) for DELTA: BRAVO1 -> ALPHA1 -> BRAVO1")}));
    QVERIFY2(w->callSummaryText().startsWith(QStringLiteral(
                 "Calls through these files: 6 pairs, 4 delivered, 2 loops, 0 dead ends, 0 unbuilt. "
                 "The files are complete, but 2 of their calls loop or end dead")),
             qPrintable(w->callSummaryText()));

    w->showPendingMessages();
    auto* text = w->findChild<QPlainTextEdit*>("Text1");
    bool clicked = false;
    for (QTextBlock b = text->document()->begin(); b.isValid() && !clicked; b = b.next())
        if (b.text() == warnings[1]) {
            text->setTextCursor(QTextCursor(b));
            text->ensureCursorVisible();
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {},
                              text->cursorRect(QTextCursor(b)).center());
            clicked = true;
        }
    QVERIFY(clicked);
    QCOMPARE(window_->callOverlay()->mode(), CallOverlay::Mode::Routes);
    QCOMPARE(window_->callOverlay()->routeSource(), (SwitchRef{2, 1}));

    // Compile > Verify lists the same loops and the weak spots; each row shows its element.
    window_->callOverlay()->close();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    action("compile_verify")->trigger();
    auto* panel = window_->findChild<VerifyPanel*>("verifyPanel");
    QVERIFY(panel && panel->isVisible());
    QVERIFY2(panel->summaryText().endsWith(
                 QStringLiteral("6 pairs, 4 delivered, 2 loops, 0 dead ends, 0 unbuilt")),
             qPrintable(panel->summaryText()));
    QTreeWidget* rows = panel->rows();
    QCOMPARE(rows->topLevelItemCount(), 3);
    QTreeWidgetItem* loops = rows->topLevelItem(0);
    QCOMPARE(loops->childCount(), 2);
    QCOMPARE(QStringLiteral("Warning: ") + loops->child(1)->text(0), warnings[1]);
    auto clickRow = [rows](QTreeWidgetItem* item) {
        rows->scrollToItem(item);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(item).center());
    };
    clickRow(loops->child(0));
    QCOMPARE(window_->callOverlay()->routeSource(), (SwitchRef{1, 1}));
    // A row cut off at the panel's width shows the whole of it under the pointer.
    for (QTreeWidgetItem* row : {loops->child(0), loops->child(1)}) {
        const QPoint at = rows->visualItemRect(row).center();
        QTest::mouseMove(rows->viewport(), at);
        QHelpEvent tip(QEvent::ToolTip, at, rows->viewport()->mapToGlobal(at));
        QApplication::sendEvent(rows->viewport(), &tip);
        QTRY_VERIFY2(warnings.contains(QStringLiteral("Warning: ") + QToolTip::text()),
                     qPrintable(QToolTip::text()));
        QToolTip::hideText();
    }
    QTreeWidgetItem* weak = rows->topLevelItem(2);
    QVERIFY(weak->childCount() >= 1);
    // Link 3 (ALPHA - BRAVO) has no second way: it is the weakest, first.
    QCOMPARE(weak->child(0)->text(0), QStringLiteral("link 3 ALPHA1 - BRAVO1"));
    clickRow(weak->child(0));
    QCOMPARE(window_->callOverlay()->mode(), CallOverlay::Mode::WeakSpots);
    QVERIFY(window_->canvas()->flashShowing());
    QCOMPARE(weak->child(0)->text(1), QString::number(window_->callOverlay()->lostByLink(3)));

    // A map whose calls all arrive gets the summary and no warning about calls.
    QVERIFY(openMap(chainMap(3)));
    press(Qt::Key_B);
    QCOMPARE(w->callSummaryText(),
             QStringLiteral("Calls through these files: 6 pairs, 6 delivered, 0 loops, 0 dead ends, 0 unbuilt"));
    QVERIFY(w->messages().filter(QRegularExpression(QStringLiteral("^Warning: (loop|dead end): "))).isEmpty());
}

// After a build the status window is in front; the map window's keys still work there.
void TestBuildGui::mapShortcutsWorkWhileTheStatusWindowIsInFront()
{
    QVERIFY(openMap(chainMap(2)));
    press(Qt::Key_B);
    status()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(status()));
    doc().editLink(1, 7, "");
    QVERIFY(doc().model.mapDirty != 0);
    QTest::keyClick(QApplication::activeWindow(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(doc().model.mapDirty, std::int16_t(0));
    NetworkModel saved;
    QVERIFY(readMapFile(fileNameToBytes(file(QStringLiteral("network.map"))), saved).ok);
    QCOMPARE(saved.links[1].q, 7.0f);
}

QTEST_MAIN(TestBuildGui)
void TestBuildGui::longSwitchSaysTheMapHasNearTiesNoBoxCanType_data()
{
    QTest::addColumn<float>("lowerQ");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("noted");
    QTest::newRow("untypable near tie, switch past the time") << 0.001f + 1e-8f << qint64{0} << true;
    QTest::newRow("typed sides 0.0001 apart") << 0.0011f << qint64{0} << false;
    QTest::newRow("untypable near tie, quick switches") << 0.001f + 1e-8f << qint64{60000} << false;
}

void TestBuildGui::longSwitchSaysTheMapHasNearTiesNoBoxCanType()
{
    QFETCH(float, lowerQ);
    QFETCH(qint64, after);
    QFETCH(bool, noted);
    // A diamond: two paths from site 1 to site 4 whose sums differ only in link 4's Q.
    NetworkModel m;
    for (int k = 1; k <= 4; ++k)
        addSwitchSite(m, "ADDR" + std::to_string(k));
    addLink(m, 1, 2, 0.001f);
    addLink(m, 2, 4, 0.001f);
    addLink(m, 1, 3, 0.001f);
    addLink(m, 3, 4, lowerQ);
    QVERIFY(openMap(m));
    runner().makeHost = [this, after](const GuiBuildHost::Setup& s) {
        auto host = std::make_unique<RecordingHost>(s, watch_);
        host->nearTieNoteAfterMilliseconds = after;
        return host;
    };
    press(Qt::Key_B);

    QCOMPARE(status()->statusText(), QStringLiteral("Build process complete"));
    const std::string note = "; the map has near ties no Q box can type (link 4), which can make "
                             "the route search very long (check: near-tie-q)";
    int building = 0, withNote = 0;
    for (const Watch::Status& st : watch_.statuses) {
        if (st.line.rfind(" Building .CNF file for ", 0) != 0)
            continue;
        const bool hasNote = st.line.size() > note.size() &&
                             st.line.compare(st.line.size() - note.size(), note.size(), note) == 0;
        (hasNote ? withNote : building) += 1;
        QVERIFY2(hasNote || st.line.find("near ties") == std::string::npos, st.line.c_str());
    }
    // Each switch's line, then (past the time) the same line with the note, once.
    QCOMPARE(building, 4);
    QCOMPARE(withNote, noted ? 4 : 0);
}

#include "tst_buildgui.moc"

void TestBuildGui::statusWindowSaysWhereAndShowsTheSwitchOfAMessage()
{
    NetworkModel m = chainMap(4);
    m.sites[3].switches[1].infoFile = "MISSING.TXT";
    // Far down the board, so showing it needs a scroll.
    m.sites[3].x = 30000;
    m.sites[3].y = 20000;
    QVERIFY(openMap(m));
    window_->resize(700, 500);
    press(Qt::Key_B);
    BuildStatusWindow* w = status();
    QCOMPARE(w->messages().last(), QStringLiteral("Fatal Error: ADDR3 File not found 'MISSING.TXT'"));

    // It names the folder the files went into, and keeps clear of the main window's menus.
    QVERIFY2(w->outputFolderText().contains(QDir::toNativeSeparators(dir_->path())),
             qPrintable(w->outputFolderText()));
    // And how many jobs the build ran.
    QVERIFY(runner().lastSummary());
    const int jobs = runner().lastSummary()->jobs;
    QVERIFY(jobs >= 1);
    QVERIFY2(w->outputFolderText().endsWith(jobs == 1 ? QStringLiteral(" (1 job)")
                                                      : QStringLiteral(" (%1 jobs)").arg(jobs)),
             qPrintable(w->outputFolderText()));
    const QRect menus(window_->menuBar()->mapToGlobal(QPoint(0, 0)), window_->menuBar()->size());
    QVERIFY(!w->frameGeometry().intersects(menus));
    QVERIFY(w->height() >= 300);

    // A click on the message shows its switch on the map.
    auto* text = w->findChild<QPlainTextEdit*>("Text1");
    QTextCursor last(text->document()->lastBlock());
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->cursorRect(last).center());
    QVERIFY(window_->canvas()->flashShowing());
    MapView* view = window_->mapView();
    const QRectF seen(window_->canvas()->toMap(QPointF(view->horizontalScrollBar()->value(),
                                                       view->verticalScrollBar()->value())),
                      QSizeF(view->viewport()->width() * 15.0 / window_->canvas()->zoom(),
                             view->viewport()->height() * 15.0 / window_->canvas()->zoom()));
    QVERIFY(seen.contains(placeRect(doc(), {3, 1, 0})));

    // The messages can be selected and copied.
    text->setFocus();
    text->selectAll();
    text->copy();
    QVERIFY(QApplication::clipboard()->text().contains("ADDR3 File not found"));

    // A new map starts with an empty status window.
    window_->onNew();
    QVERIFY(w->messages().isEmpty());
    QVERIFY(w->outputFolderText().isEmpty());
}

// While a switch's file is written ahead on a worker, the status window says which switch of
// how many the build is at and how far its route search has come. The worker is held at its
// first report until the window has shown it, so the switch runs as long as it takes.
void TestBuildGui::statusWindowShowsProgressInsideASwitch()
{
    if (processorsAllowed() < 2)
        QSKIP("one processor: the build writes every switch itself, none ahead");
    QVERIFY(openMap(meshMap(6)));
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<bool> shown{false};
    setAheadProgressHook([&](const SearchProgress&) {
        if (std::this_thread::get_id() == gui)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!shown.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QString seen;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        if (BuildStatusWindow* w = status(); w && seen.isEmpty() &&
                                             w->progressText().contains(QStringLiteral("routes from link"))) {
            seen = w->progressText();
            shown = true;
        }
    });
    look.start(5);
    press(Qt::Key_B);
    setAheadProgressHook({});
    QVERIFY2(seen.contains(QRegularExpression(
                 QStringLiteral("^Switch \\d+ of 6: routes from link \\d+ of \\d+"))),
             qPrintable(seen));
    QCOMPARE(status()->statusText(), QString::fromLatin1(kBuildComplete));
    QCOMPARE(status()->progressText(), QString());  // the build is over
}
