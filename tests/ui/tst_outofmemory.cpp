// Memory running out while the window's commands run. This program replaces the allocator
// (support/failingnew.h) and arms it on the window thread. Each test runs a real command (keys,
// mouse) once for every allocation it makes, or a spread of them, failing that allocation;
// whichever one fails, the user must get a message, and the map in the window must be the one
// before the command or the one after it, never a mix, with the files on disk whole.

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/history.h"
#include "model/mapfile.h"
#include "support/failingnew.h"
#include "support/files.h"
#include "tst_buildmaps.h"
#include "ui/application.h"
#include "ui/buildstatus.h"
#include "ui/dialogs/sitedialog.h"
#include "ui/guibuild.h"
#include "ui/mainwindow.h"

using namespace kestrel;
using kestrel::testing::disarm;
using kestrel::testing::failAfter;
namespace fs = std::filesystem;

namespace {

// Arms the allocator when the program starts handling the next key or mouse press, so what
// fails is the program's work, not the test's making of the event.
class ArmAtInput : public QObject {
public:
    explicit ArmAtInput(long pass) : pass_(pass) { qApp->installEventFilter(this); }
    ~ArmAtInput() override { disarm(); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (!started_ && (t == QEvent::ShortcutOverride || t == QEvent::KeyPress ||
                          t == QEvent::MouseButtonPress)) {
            started_ = true;
            qApp->removeEventFilter(this);
            failAfter(pass_);
        }
        return false;
    }

private:
    long pass_;
    bool started_ = false;
};

// Arms the allocator when `sender` emits `signal`.
class ArmAtSignal {
public:
    template <class Sender, class Signal>
    ArmAtSignal(Sender* sender, Signal signal, long pass)
        : connection_(QObject::connect(sender, signal, [pass] { failAfter(pass); }))
    {
    }
    ~ArmAtSignal()
    {
        QObject::disconnect(connection_);
        disarm();
    }

private:
    QMetaObject::Connection connection_;
};

// Sends one key or click (`input`) with allocation `pass` failing (none when LONG_MAX). False
// when the failure hit the test's own work between the events of a click, outside the program.
template <class Input>
bool inputFailing(long pass, Input&& input)
{
    ArmAtInput arm(pass);
    try {
        input();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Runs `attempt` once, with no allocation failing; how many allocations it made.
template <class Attempt>
long allocationsOf(Attempt&& attempt)
{
    attempt(LONG_MAX);
    disarm();
    return kestrel::testing::allocationsSinceArmedForNone();
}

// Which allocations of `total` to fail: every one of a short command, a spread over a long one
// (the first ones always, where the toolkit is still handling the key or the click).
std::vector<long> failurePoints(long total, long most)
{
    std::vector<long> points;
    const long step = std::max(1L, total / most);
    for (long k = 0; k < total; k += k < 16 ? 1 : step)
        points.push_back(k);
    return points;
}

// Whether a failure of this sweep escaped through the toolkit's own event handling (the
// program's last line: "finish the last action"). The toolkit does not unwind what it was
// building then (a connection half made for a widget's animation, say), and destroying such a
// window touches those objects; what the program promises there is the message and the map
// kept, which the checks see before the window would be destroyed.
bool toolkitLeftHalfDone = false;

// The test's main window, left undestroyed when a failure escaped through the toolkit.
struct SweptWindow {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    ~SweptWindow()
    {
        if (std::exchange(toolkitLeftHalfDone, false))
            (void)window.release();
    }
};

bool saysOutOfMemory(const QString& text)
{
    return text.startsWith(QStringLiteral("Not enough memory to ")) &&
           text.endsWith(QStringLiteral(". The map is kept; save it if you can."));
}

// For each allocation of failurePoints(total, most): `prepare`, then `attempt(k)` (false: the
// failure hit the test's own work), then, when the program met the failure, its message must
// have said so, and `check(at, message)` looks at what was left. Stops at the first attempt
// that ran to its end without reaching the allocation, and at the first failed check.
template <class Prepare, class Attempt, class Check>
void eachAllocationFailing(long total, long most, Prepare&& prepare, Attempt&& attempt,
                           Check&& check)
{
    for (const long k : failurePoints(total, most)) {
        prepare();
        BoxAnswerer ok(QMessageBox::Ok);
        const bool inProgram = attempt(k);
        if (!disarm())
            return;
        if (!inProgram)
            continue;
        const QByteArray at = QByteArray::number(static_cast<qlonglong>(k));
        QVERIFY2(ok.count() == 1 && saysOutOfMemory(ok.text()), at + ": " + ok.text().toUtf8());
        toolkitLeftHalfDone |= ok.text().contains(QLatin1String("finish the last action"));
        check(at, ok.text());
        if (QTest::currentTestFailed())
            return;
    }
}

// A key command of the main window as an attempt.
auto keyAttempt(QWidget& w, Qt::Key key)
{
    return [&w, key](long pass) {
        return inputFailing(pass, [&] { QTest::keyClick(&w, key, Qt::ControlModifier); });
    };
}

QStringList temporaryFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.saving-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

std::string bytesOf(const QString& s) { return fileNameToBytes(s); }

// The map as the window holds it, drawing included.
MapState stateOf(const Document& doc)
{
    return captureState(fixtureModel(doc), fixtureDrawing(doc));
}

void writeMap(const QString& path, const NetworkModel& m)
{
    const WriteResult w = writeMapFile(bytesOf(path), m);
    QVERIFY2(w.ok, w.message.c_str());
}

}  // namespace

class TestOutOfMemory : public QObject {
    Q_OBJECT
private slots:
    void saveKeepsTheMapAndTheFile();
    void openTakesTheWholeMapOrNone();
    void buildEndsAndTheWindowIsIdle();
    void dialogSaveKeepsTheRecord();
    void addSiteTakesTheWholeSiteOrNone();
    void undoAndRedoTakeTheWholeStepOrNone();
};

void TestOutOfMemory::saveKeepsTheMapAndTheFile()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("net.map");
    writeMap(path, buildmaps::chainMap(3));
    const std::string old = testing::readBytes(bytesOf(path));

    SweptWindow swept;
    MainWindow& w = *swept.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const auto openAndEdit = [&] {
        testing::writeBytes(bytesOf(path), old);
        QVERIFY(w.openMapFile(path));
        w.addNode(SiteKind::USER);
    };
    openAndEdit();
    const MapState edited = stateOf(w.document());
    const std::string ours = mapFileText(fixtureModel(w.document()));
    const auto save = keyAttempt(w, Qt::Key_S);  // File > Save
    const long total = allocationsOf(save);
    QCOMPARE(testing::readBytes(bytesOf(path)), ours);

    QStringList doing;  // what the messages said could not be done
    eachAllocationFailing(total, 150, openAndEdit, save, [&](const QByteArray& at, const QString& said) {
        doing << said;
        const Document& doc = w.document();
        QVERIFY2(stateOf(doc) == edited, at);
        QVERIFY2(stateOf(doc) == doc.history().current(), at);
        const std::string onDisk = testing::readBytes(bytesOf(path));
        QVERIFY2(onDisk == old || onDisk == ours, at);
        // Marked saved only when the file really holds the map.
        QVERIFY2(fixtureModel(doc).mapDirty == 1 || onDisk == ours, at);
        QVERIFY2(temporaryFiles(tmp.path()).isEmpty(), at);
        QCOMPARE(w.blockedReason(), QString());
    });
    QVERIFY(doing.contains(QStringLiteral(
        "Not enough memory to save the map. The map is kept; save it if you can.")));
}

void TestOutOfMemory::openTakesTheWholeMapOrNone()
{
    QTemporaryDir tmp;
    const QString first = tmp.filePath("first.map");
    const QString second = tmp.filePath("second.map");
    writeMap(first, buildmaps::chainMap(2));
    writeMap(second, buildmaps::meshMap(4));

    SweptWindow swept;
    MainWindow& w = *swept.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.openMapFile(second));
    const MapState secondState = stateOf(w.document());
    QVERIFY(w.openMapFile(first));
    const MapState firstState = stateOf(w.document());
    w.chooseFile = [&](MainWindow::FileDialogKind, const QString&) { return second; };
    const auto open = keyAttempt(w, Qt::Key_O);  // File > Open
    const long total = allocationsOf(open);
    QCOMPARE(stateOf(w.document()), secondState);

    eachAllocationFailing(
        total, 150, [&] { QVERIFY(w.openMapFile(first)); }, open,
        [&](const QByteArray& at, const QString&) {
            const Document& doc = w.document();
            const std::string name = fixtureModel(doc).currentFileName;
            QVERIFY2(name == bytesOf(first) || name == bytesOf(second), at);
            QVERIFY2(stateOf(doc) == (name == bytesOf(first) ? firstState : secondState), at);
            QVERIFY2(stateOf(doc) == doc.history().current(), at);
            QVERIFY2(!doc.canUndo() && fixtureModel(doc).mapDirty == 0, at);
        });
}

void TestOutOfMemory::buildEndsAndTheWindowIsIdle()
{
    QTemporaryDir tmp;
    const QString path = buildmaps::writeMapWithText(tmp, buildmaps::chainMap(5));
    QVERIFY(!path.isEmpty());

    SweptWindow swept;
    MainWindow& w = *swept.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.openMapFile(path));
    BuildRunner& runner = BuildRunner::of(w);
    runner.clock = [] { return BuildClock{2024, 5, 6, 7, 8, 9}; };
    auto* buildAction = w.findChild<QAction*>("compile_build");
    QVERIFY(buildAction);
    const auto cnfFiles = [&] {
        std::map<QString, std::string> files;
        for (const QString& f : QDir(tmp.path()).entryList({"*.CNF"}, QDir::Files))
            files[f] = testing::readBytes(bytesOf(tmp.filePath(f)));
        return files;
    };
    const auto build = keyAttempt(w, Qt::Key_B);  // Compile > Build .CNF files
    const long total = allocationsOf(build);
    BuildStatusWindow* status = runner.statusWindow();
    QCOMPARE(status->statusText(), QStringLiteral("Build process complete"));
    const std::map<QString, std::string> complete = cnfFiles();
    QCOMPARE(complete.size(), std::size_t{5});
    const auto anew = [&] {
        for (const auto& [name, bytes] : complete)
            QFile::remove(tmp.filePath(name));
        status->setStatus({});
        w.activateWindow();  // back from the status window
        QVERIFY(QTest::qWaitForWindowActive(&w));
    };

    eachAllocationFailing(total, 40, anew, build, [&](const QByteArray& at, const QString&) {
        QCOMPARE(w.canvas()->editor().state().mapMode, MapMode::Idle);
        QVERIFY2(!runner.running() && w.blockedReason().isEmpty(), at);
        QVERIFY2(buildAction->isEnabled(), at);
        auto* stop = status->findChild<QPushButton*>();
        QVERIFY2(!stop || !stop->isEnabled(), at);
        // Not begun, or ended either way, never left at a switch; a build cut short says why.
        const QString ended = status->statusText();
        QVERIFY2(ended.isEmpty() || ended == "Build process complete" ||
                     ended == "Build process aborted",
                 at + ": " + ended.toUtf8());
        if (ended == "Build process aborted")
            QVERIFY2(status->messages().last().startsWith("Fatal Error: not enough memory"), at);
        // Each file there is whole, as a complete build writes it.
        for (const auto& [name, bytes] : cnfFiles())
            QVERIFY2(bytes == complete.at(name), at + " " + name.toUtf8());
        QVERIFY2(temporaryFiles(tmp.path()).isEmpty(), at);
    });
    // And the next build runs as ever.
    anew();
    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(status->statusText(), QStringLiteral("Build process complete"));
    QVERIFY(cnfFiles() == complete);
}

void TestOutOfMemory::dialogSaveKeepsTheRecord()
{
    Document doc;
    fixtureModel(doc) = buildmaps::chainMap(2);
    showMap(fixtureModel(doc), fixtureDrawing(doc));
    doc.resetHistory();
    const Document before = doc;

    const auto clickSave = [&](long failAt) {
        SiteDialog d(doc, NodeRef{1, 1}, nullptr);
        d.show();
        if (!QTest::qWaitForWindowActive(&d))
            return false;
        FieldEdit* name = d.field("sname");
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "RENAMED");
        QPushButton* save = d.button("Command1");
        // Armed once the button is let go: a click that fails while the button is still being
        // drawn pressed is the toolkit's, not the dialog's.
        ArmAtSignal arm(save, &QPushButton::released, failAt);
        try {
            QTest::mouseClick(save, Qt::LeftButton);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    const long total = allocationsOf(clickSave);
    QCOMPARE(fixtureModel(doc).sites[1].name, std::string("RENAMED"));

    QStringList doing;
    eachAllocationFailing(
        total, 150, [&] { doc = before; }, clickSave,
        [&](const QByteArray& at, const QString& said) {
            doing << said;
            // The record as it was, or as edited: never half copied, the drawing matching it.
            const std::string& n = fixtureModel(doc).sites[1].name;
            QVERIFY2(n == "RENAMED" || stateOf(doc) == stateOf(before), at);
            QVERIFY2(stateOf(doc) == doc.history().current(), at);
        });
    // Both lines were met: the dialog's Save, and the application's for an allocation made
    // once the dialog had done its part.
    QVERIFY(doing.contains(QStringLiteral(
        "Not enough memory to store the changes. The map is kept; save it if you can.")));
    QVERIFY(doing.contains(QStringLiteral(
        "Not enough memory to finish the last action. The map is kept; save it if you can.")));
}

void TestOutOfMemory::addSiteTakesTheWholeSiteOrNone()
{
    SweptWindow swept;
    MainWindow& w = *swept.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    fixtureModel(w.document()) = buildmaps::chainMap(3);
    showMap(fixtureModel(w.document()), fixtureDrawing(w.document()));
    w.document().resetHistory();
    const Document before = w.document();
    const auto addSite = keyAttempt(w, Qt::Key_A);  // File > Add site
    const long total = allocationsOf(addSite);
    QCOMPARE(fixtureModel(w.document()).siteCount, 4);
    const MapState added = stateOf(w.document());

    eachAllocationFailing(
        total, 150, [&] { w.document() = before; }, addSite,
        [&](const QByteArray& at, const QString&) {
            // A site in the model has its icon and label, and the history knows it, or there
            // is none.
            const Document& doc = w.document();
            QVERIFY2(stateOf(doc) == stateOf(before) || stateOf(doc) == added, at);
            QVERIFY2(stateOf(doc) == doc.history().current(), at);
            QVERIFY2(fixtureDrawing(doc).icons.size() ==
                         std::size_t(fixtureModel(doc).siteCount) + 1,
                     at);
        });
}

void TestOutOfMemory::undoAndRedoTakeTheWholeStepOrNone()
{
    SweptWindow swept;
    MainWindow& w = *swept.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Document& doc = w.document();
    fixtureModel(doc) = buildmaps::chainMap(3);
    showMap(fixtureModel(doc), fixtureDrawing(doc));
    doc.resetHistory();
    const MapState opened = stateOf(doc);
    w.addNode(SiteKind::USER);
    const MapState oneAdded = stateOf(doc);
    w.addNode(SiteKind::SITE);
    const MapState twoAdded = stateOf(doc);
    auto* undo = w.findChild<QAction*>("edit_undo");
    auto* redo = w.findChild<QAction*>("edit_redo");
    QVERIFY(undo && redo);

    struct Case {
        const char* name;
        Qt::Key key;                    // Edit > Undo is Ctrl+Z, Edit > Redo Ctrl+Y
        std::function<void()> toStart;  // through the document, so the menus follow
        const MapState& before;
        const MapState& after;
        std::size_t stepsAfter;  // undo steps once done
        QString said;
    };
    const Case cases[] = {
        {"undo", Qt::Key_Z,
         [&] {
             while (doc.canRedo())
                 doc.redo();
         },
         twoAdded, oneAdded, 1,
         "Not enough memory to undo the change. The map is kept; save it if you can."},
        {"redo", Qt::Key_Y,
         [&] {
             while (doc.canUndo())
                 doc.undo();
         },
         opened, oneAdded, 1,
         "Not enough memory to redo the change. The map is kept; save it if you can."},
    };
    for (const Case& c : cases) {
        const auto prepare = [&] {
            c.toStart();
            w.activateWindow();  // back from the last message box
            QVERIFY(QTest::qWaitForWindowActive(&w));
        };
        prepare();
        const std::size_t stepsBefore = doc.history().undoSteps();
        const auto step = keyAttempt(w, c.key);
        const long total = allocationsOf(step);
        QVERIFY2(stateOf(doc) == c.after, c.name);

        QStringList doing;
        eachAllocationFailing(
            total, 150, prepare, step, [&](const QByteArray& at, const QString& said) {
                doing << said;
                const QByteArray where = c.name + QByteArray(" ") + at;
                const bool done = stateOf(doc) == c.after;
                QVERIFY2(done || stateOf(doc) == c.before, where);
                QVERIFY2(doc.history().undoSteps() == (done ? c.stepsAfter : stepsBefore), where);
                QVERIFY2(stateOf(doc) == doc.history().current(), where);
                QCOMPARE(w.blockedReason(), QString());
                // The menu offers what the history holds.
                QVERIFY2(undo->isEnabled() == doc.canUndo() && redo->isEnabled() == doc.canRedo(),
                         where);
                QVERIFY2(undo->text().endsWith(QString::fromStdString(doc.undoName())), where);
            });
        QVERIFY2(doing.contains(c.said), c.name);
    }
}

// The program's application object, with paintings kept clear of failures: the toolkit cannot
// unwind a painting half done, and a painting is no command of ours.
class TestApplication : public Application {
public:
    using Application::Application;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool paint = event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
        if (paint)
            kestrel::testing::holdFailures();
        const bool r = Application::notify(receiver, event);
        if (paint)
            kestrel::testing::releaseFailures();
        return r;
    }
};

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    TestOutOfMemory t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_outofmemory.moc"
