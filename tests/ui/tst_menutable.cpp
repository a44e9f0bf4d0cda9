// The menus are the command table: every command of the menu bar is a row of it, and in each
// state of the window every command is enabled exactly as its row's guard says, with the
// commands the state is about checked by name as well.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <set>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "tst_buildmaps.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"

using namespace kestrel;

namespace {

// Walks the menu depth first and puts a submenu's own name before those of its entries, so an
// entry that opens a submenu counts as a command too.
QStringList menuActionNames(const QMenu* menu)
{
    QStringList names;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        names << a->objectName();
        // This submenu is listed by its own name only; its entries are left out of the comparison
        // with the table.
        if (a->menu() && a->objectName() != QLatin1String("edit_align_item"))
            names << menuActionNames(a->menu());
    }
    return names;
}

}  // namespace

// The two tests lean on each other: the first ties the names in the menus to the rows of the
// table, and the second uses those names to find each action and hold it against its row's guard.
class TestMenuTable : public QObject {
    Q_OBJECT
private slots:
    void everyMenuCommandIsARow();
    void guardsFollowTheWindowsState();
};

void TestMenuTable::everyMenuCommandIsARow()
{
    MainWindow w;
    std::set<QString> rows;
    // Rows that are menus or separators are not commands and are skipped. The insert fails on a
    // name already present, so a duplicate row is caught here.
    for (const CommandRow& row : MainWindow::commandTable())
        if (row.kind != CommandRow::Kind::Menu && row.kind != CommandRow::Kind::Separator)
            QVERIFY2(rows.insert(QString::fromLatin1(row.name)).second, row.name);
    QStringList inMenus;
    for (QAction* top : w.menuBar()->actions())
        inMenus << menuActionNames(top->menu());
    // The totals are cast because the two containers count in different types, which QCOMPARE does
    // not accept.
    QCOMPARE(int(inMenus.size()), int(rows.size()));
    for (const QString& name : inMenus)
        QVERIFY2(rows.count(name) == 1, qPrintable(name));
}

void TestMenuTable::guardsFollowTheWindowsState()
{
    QTemporaryDir dir;
    const QString mapPath = dir.filePath(QStringLiteral("chain.map"));
    // Written to disk because the cases open it through the window, which is also what fills the
    // recent list.
    QVERIFY(writeMapFile(mapPath.toStdString(), buildmaps::chainMap(2)).ok);

    const auto press = [](MainWindow& w, Qt::Key key) {
        QTest::keyClick(&w, key, Qt::ControlModifier);
    };
    // Needs a map with at least one link, so a map must be opened first. A failed QCOMPARE leaves
    // only this lambda, so the loop below has to ask whether the test has failed.
    const auto clickLink = [](MainWindow& w) {
        const LineElement& line = fixtureDrawing(w.document()).lines[1];
        MapCanvas* c = w.canvas();
        QTest::mouseClick(c, Qt::LeftButton, {},
                          c->toPixel((line.x1 + line.x2) / 2, (line.y1 + line.y2) / 2).toPoint());
        QCOMPARE(editorStateOf(w.document()).mapMode, MapMode::LinkSelected);
    };
    // The mode is set by hand, with no build running, so the window must be told to work out its
    // commands again.
    const auto building = [](MainWindow& w) {
        editorStateOf(w.document()).mapMode = MapMode::Building;
        w.updateCommandStates();
    };

    // `expected` is written by hand for each case, and the two lists name commands whose state
    // matters there.
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> setUp;
        CommandConditions expected;
        QStringList enabled, disabled;
    };
    const auto conditions = [](bool idle, bool undo, bool redo, bool link, bool recent) {
        CommandConditions c;
        c.idle = idle;
        c.canUndo = undo;
        c.canRedo = redo;
        c.linkPicked = link;
        c.hasRecent = recent;
        return c;
    };
    // Guards can combine conditions. With a link picked, menu_recent_item is disabled although
    // there is a recent map, because the window is not idle; while building, edit_undo stays
    // enabled because there is something to undo.
    const Case cases[] = {
        {"new map", [](MainWindow&) {}, conditions(true, false, false, false, false),
         {"menu_new", "switch_load", "compile_build", "edit_copy", "menu_exit"},
         {"edit_undo", "edit_redo", "delete_link", "menu_recent_item", "menu_print_setup"}},
        {"a site added", [&](MainWindow& w) { press(w, Qt::Key_A); },
         conditions(true, true, false, false, false), {"edit_undo", "Menu_save"},
         {"edit_redo", "delete_link"}},
        {"added and undone",
         [&](MainWindow& w) {
             press(w, Qt::Key_A);
             press(w, Qt::Key_Z);
         },
         conditions(true, false, true, false, false), {"edit_redo"}, {"edit_undo"}},
        {"map opened", [&](MainWindow& w) { QVERIFY(w.openMapFile(mapPath)); },
         conditions(true, false, false, false, true), {"menu_recent_item", "view_arrange_places"},
         {"edit_undo", "delete_link"}},
        {"link picked",
         [&](MainWindow& w) {
             QVERIFY(w.openMapFile(mapPath));
             clickLink(w);
         },
         conditions(false, false, false, true, true), {"delete_link", "reduce_map", "menu_exit"},
         {"menu_new", "Menu_save", "compile_build", "menu_recent_item", "export_picture"}},
        {"link let go",
         [&](MainWindow& w) {
             QVERIFY(w.openMapFile(mapPath));
             clickLink(w);
             QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, QPoint(5, 5));
         },
         conditions(true, false, false, false, true), {"menu_new"}, {"delete_link"}},
        {"building",
         [&](MainWindow& w) {
             press(w, Qt::Key_A);
             building(w);
         },
         conditions(false, true, false, false, false),
         {"edit_undo", "build_trace", "build_options", "menu_exit", "view_zoom_in"},
         {"compile_build", "menu_new", "menu_load", "switch_load", "add_dr200", "menu_print",
          "print_preview", "export_network", "view_arrange_places"}},
    };

    for (const Case& c : cases) {
        // A new window for each case, so no undo step, recent map or mode carries over from the
        // one before.
        MainWindow w;
        w.resize(1100, 800);
        w.show();
        // Waits for the window to be active, not just visible, because shortcuts such as Ctrl+A
        // depend on it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        c.setUp(w);
        if (QTest::currentTestFailed())
            QFAIL(c.name);
        const CommandConditions now = w.commandConditions();
        // Checked before the commands, so that a later failure points at a guard or an action and
        // not at the state itself.
        QVERIFY2(now.idle == c.expected.idle && now.canUndo == c.expected.canUndo &&
                     now.canRedo == c.expected.canRedo &&
                     now.linkPicked == c.expected.linkPicked &&
                     now.hasRecent == c.expected.hasRecent,
                 c.name);
        for (const CommandRow& row : MainWindow::commandTable()) {
            if (row.kind == CommandRow::Kind::Menu || row.kind == CommandRow::Kind::Separator)
                continue;
            auto* a = w.findChild<QAction*>(QString::fromLatin1(row.name));
            QVERIFY2(a, row.name);
            // The guard is worked out from the hand-written conditions, not from those the window
            // reports.
            QVERIFY2(a->isEnabled() == commandEnabled(row.guard, c.expected),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, row.name)));
        }
        // The loop above would agree with a wrong guard in the table, since it takes the guard
        // from there. These fixed names do not depend on the table.
        for (const QString& name : c.enabled)
            QVERIFY2(w.findChild<QAction*>(name)->isEnabled(),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, name)));
        for (const QString& name : c.disabled)
            QVERIFY2(!w.findChild<QAction*>(name)->isEnabled(),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, name)));
    }
}

QTEST_MAIN(TestMenuTable)
#include "tst_menutable.moc"
