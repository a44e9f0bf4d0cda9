/*
 * Drives a complete main window through its menu actions, looked up by object name, and checks the
 * effect on the document, the window titles and the status bar. Each test builds its own
 * MainWindow, so no map carries over from one to the next. Tests read and preset the document
 * through fixtureModel, fixtureDrawing and editorStateOf, with siteCount and mapDirty as the usual
 * evidence. File dialogs are replaced by setting chooseFile, and message boxes are answered by a
 * BoxAnswerer; both must be in place before the action that needs them. A BoxAnswerer also counts
 * its boxes, which is how a test proves that a question was asked once or not at all.
 */
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/mapfile.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"

using namespace kestrel;

// QtTest runs the private slots in the order declared here. A failed check returns from its own
// slot, and the slots after it still run.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void menuTree();
    void addNodesStackAtTheSamePoint();
    void addNodeIgnoredUnlessIdle();
    void hundredAndFirstNodeIsRefused();
    void saveAsThenNewAsksNothing();
    void saveOnUntitledAsksForAName();
    void newWithChangesAsksAndCancelKeepsTheMap();
    void newPutsTheMapWindowBackAtTheTopLeft();
    void openReadsTheMapAndTitlesTheWindow();
    void openOldLayoutTellsTheUser();
    void openUnreadableFileLeavesAnEmptyUntitledMap();
    void failedSaveKeepsTheMapChanged();
    void closingWithChangesAsks();
    void newAndOpenDuringABuildAskNothing();
    void openOptionsDialogFollowsTheOpenedMap();
    void statusBarForgetsASiteOnceItIsDeleted();
};

// Checks the menus against a table: order, captions, shortcuts and enabled state as they are in a
// window with an empty map. A new menu entry needs a row at its place in the table, or the index
// or size check fails.
void TestMainWindow::menuTree()
{
    MainWindow w;
    // An empty caption marks a separator and an empty key an action without a shortcut. Rows of
    // the same menu must stand in the order in which the menu shows them.
    struct Item {
        const char* menu;
        const char* name;
        const char* caption;
        const char* key;
        bool enabled;
    } items[] = {
        {"File_menu", "menu_new", "&New", "Ctrl+N", true},
        {"File_menu", "menu_load", "&Open", "Ctrl+O", true},
        {"File_menu", "menu_recent_item", "Open &recent", "", false},  // no map opened yet
        {"File_menu", "Menu_save", "&Save", "Ctrl+S", true},
        {"File_menu", "s1", "", "", true},
        {"File_menu", "Menu_saveas", "Sa&ve as ...", "Ctrl+V", true},
        {"File_menu", "export_picture", "Export picture…", "", true},
        {"File_menu", "export_network", "Export network…", "", true},
        {"File_menu", "s2", "", "", true},
        {"File_menu", "switch_load", "&Add site", "Ctrl+A", true},
        {"File_menu", "add_user", "Add &user", "Ctrl+U", true},
        {"File_menu", "add_interface", "Add map interface", "", true},
        {"File_menu", "add_ghost", "Add ghost site", "", true},
        {"File_menu", "add_tnc", "Add single TNC", "", true},
        {"File_menu", "add_dr200", "Add DR200", "", true},
        {"File_menu", "s3", "", "", true},
        {"File_menu", "menu_print", "&Print", "Ctrl+P", true},
        {"File_menu", "print_preview", "Print pre&view…", "", true},
        {"File_menu", "menu_print_setup", "Print setup", "", false},
        {"File_menu", "s4", "", "", true},
        {"File_menu", "menu_exit", "E&xit", "Ctrl+X", true},
        {"menu_edit", "edit_undo", "&Undo", "Ctrl+Z", false},
        {"menu_edit", "edit_redo", "&Redo", "Ctrl+Y; Ctrl+Shift+Z", false},
        {"menu_edit", "edit_history_separator", "", "", true},
        {"menu_edit", "delete_link", "&Delete link", "Ctrl+D", false},
        {"menu_edit", "reduce_map", "Reduce Map", "", true},
        {"menu_edit", "edit_selection_separator", "", "", true},
        {"menu_edit", "edit_select_all", "Select all", "Ctrl+Shift+A", true},
        {"menu_edit", "edit_copy", "Copy", "Ctrl+C", true},
        {"menu_edit", "edit_paste", "Paste", "Ctrl+Shift+V", true},
        {"menu_edit", "edit_delete_selection", "Delete selection", "", true},
        {"menu_edit", "edit_align_item", "Align", "", true},
        {"compile_menu", "compile_build", "&Build .CNF files", "Ctrl+B", true},
        {"compile_menu", "Make_NPA", "Generate .NPA File", "", true},
        {"compile_menu", "sepx1", "", "", true},
        {"compile_menu", "build_options", ".CN&F Build Options", "Ctrl+F", true},
        {"compile_menu", "compile_verify", "&Verify", "", true},
        {"compile_menu", "s5", "", "", true},
        {"compile_menu", "build_trace", "&Trace mode on", "Ctrl+T", true},
        {"compile_menu", "allow_outside_texts", "Allow information texts outside the map's folder",
         "", true},
        {"compile_menu", "compile_sep_atlas", "", "", true},
        {"compile_menu", "compile_atlas", "Check against neighbouring maps…", "", true},
        {"menu_view", "view_zoom_in", "Zoom &in", "Ctrl++; Ctrl+=", true},
        {"menu_view", "view_zoom_out", "Zoom &out", "Ctrl+-", true},
        {"menu_view", "view_actual_size", "&Actual size", "Ctrl+0", true},
        {"menu_view", "view_fit", "&Fit map", "Ctrl+9", true},
        {"menu_view", "view_sep1", "", "", true},
        {"menu_view", "view_q_factors", "Show link &Q factors", "", true},
        {"menu_view", "view_show_grid", "Show grid", "", true},
        {"menu_view", "view_snap_grid", "Snap to grid", "", true},
        {"menu_view", "view_grid_spacing", "Grid spacing...", "", true},
        {"menu_view", "view_sep2", "", "", true},
        {"menu_view", "view_panel", "&Network panel", "", true},
        {"menu_view", "view_legend", "&Legend", "", true},
        {"menu_view", "view_find", "&Find ...", "Ctrl+Shift+F", true},
        {"menu_view", "view_find_next", "Find &next", "F3", true},
        {"menu_view", "view_sep_places", "", "", true},
        {"menu_view", "view_arrange_places", "Arrange by places", "", true},
        {"menu_view", "view_sep3", "", "", true},
        {"menu_view", "view_routes", "&Routes of a switch...", "", true},
        {"menu_view", "view_weak_spots", "&Weak spots", "", true},
        {"menu_view", "view_close_calls", "&Close route view", "", true},
    };
    const QList<QMenu*> menus = w.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    // The leading spaces are part of the titles.
    QCOMPARE(titles, (QStringList{"&File", "   &Edit", "     &Compile", "     &View"}));

    // Counts the rows met so far for each menu, which is also the index the next row must have. A
    // menu starts at 0 because QMap's operator[] inserts a zero for a new key.
    QMap<QString, int> position;
    for (const Item& it : items) {
        auto* menu = w.findChild<QMenu*>(it.menu);
        QVERIFY2(menu, it.menu);
        auto* a = w.findChild<QAction*>(it.name);
        QVERIFY2(a, it.name);
        const int index = menu->actions().indexOf(a);
        // Menu_save is the fourth File_menu row, so it must be at index 3. An action that sits in
        // another menu gives -1 and fails here too.
        QVERIFY2(index == position[it.menu]++, it.name);
        if (*it.caption) {
            // Some captions contain an ellipsis character, so they are read as UTF-8.
            QCOMPARE(a->text(), QString::fromUtf8(it.caption));
            QVERIFY(!a->isSeparator());
        } else {
            QVERIFY2(a->isSeparator(), it.name);
        }
        // Several shortcuts are joined by a semicolon and a space, with the main one first, as in
        // "Ctrl++; Ctrl+=".
        QCOMPARE(QKeySequence::listToString(a->shortcuts()), QString::fromLatin1(it.key));
        QCOMPARE(a->isEnabled(), it.enabled);
    }
    // By now each count is the number of rows for that menu, 21 for File_menu. Comparing it with
    // the menu's size catches an action added after the last listed one, which the index check
    // cannot see.
    for (auto it = position.begin(); it != position.end(); ++it)
        QCOMPARE(w.findChild<QMenu*>(it.key())->actions().size(), it.value());

    auto* trace = w.findChild<QAction*>("build_trace");
    QVERIFY(trace->isCheckable());
    QVERIFY(!trace->isChecked());
    // Triggering a checkable action flips it, so two triggers check both directions and leave the
    // mode off.
    trace->trigger();
    QVERIFY(w.traceModeOn());
    trace->trigger();
    QVERIFY(!w.traceModeOn());

    // Never the default: a map from elsewhere must not copy local files into switch texts.
    auto* outside = w.findChild<QAction*>("allow_outside_texts");
    QVERIFY(outside->isCheckable());
    QVERIFY(!outside->isChecked());
    outside->trigger();
    // The switch is kept in the document, whereas trace mode is asked of the window.
    QVERIFY(w.document().allowTextsOutside);
    outside->trigger();
    QVERIFY(!w.document().allowTextsOutside);

    QCOMPARE(w.windowTitle(), QString("Network Manager[*]"));  // shown without the mark
    QVERIFY(!w.isWindowModified());
    QCOMPARE(w.mapWindow()->windowTitle(), QString("UNTITLED.MAP"));
}

void TestMainWindow::addNodesStackAtTheSamePoint()
{
    MainWindow w;
    w.findChild<QAction*>("switch_load")->trigger();
    w.findChild<QAction*>("switch_load")->trigger();
    w.findChild<QAction*>("add_dr200")->trigger();
    const NetworkModel& m = fixtureModel(w.document());
    QCOMPARE(m.siteCount, 3);
    QCOMPARE(QString::fromStdString(m.sites[1].name), QString("SITE1"));
    QCOMPARE(QString::fromStdString(m.sites[2].name), QString("SITE2"));
    // The number is the site's place in the whole list, not a count for its kind: the first DR200
    // comes third, so it is DR200 followed by 3.
    QCOMPARE(QString::fromStdString(m.sites[3].name), QString("DR2003"));
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(m.sites[i].x, 150.f);
        QCOMPARE(m.sites[i].y, 500.f);
    }
    QCOMPARE(m.mapDirty, 1);
    // The icon added last lies beneath the earlier ones.
    const auto& z = fixtureDrawing(w.document()).zOrder;
    // Gives the place of a site's icon in the drawing order; a lower place lies further beneath.
    auto at = [&](int icon) {
        return std::find(z.begin(), z.end(), ElementRef{ElementType::Icon, icon}) - z.begin();
    };
    QVERIFY(at(2) < at(1));
    // Together with the line above this gives the order 3, 2, 1 from the bottom up, so the first
    // site stays on top of the stack.
    QVERIFY(at(3) < at(2));
}

void TestMainWindow::addNodeIgnoredUnlessIdle()
{
    MainWindow w;
    // The mode is set directly, standing for a move that the user has begun and not finished.
    editorStateOf(w.document()).mapMode = MapMode::MovePending;
    w.findChild<QAction*>("add_user")->trigger();
    // Save is tried as well. On an untitled map it would ask for a file name, and no chooseFile is
    // set here.
    w.findChild<QAction*>("Menu_save")->trigger();
    QCOMPARE(fixtureModel(w.document()).siteCount, 0);
    // The same action works once the mode is Idle again, which shows that the mode was what held
    // it back.
    editorStateOf(w.document()).mapMode = MapMode::Idle;
    w.findChild<QAction*>("add_user")->trigger();
    QCOMPARE(fixtureModel(w.document()).siteCount, 1);
}

void TestMainWindow::hundredAndFirstNodeIsRefused()
{
    MainWindow w;
    for (int i = 0; i < kMaxSites; ++i)
        w.addNode(SiteKind::GHOST);
    // Made after the loop, because the sites up to the limit must go in without any box.
    BoxAnswerer ok(QMessageBox::Ok);
    w.addNode(SiteKind::SITE);
    QCOMPARE(ok.count(), 1);
    QCOMPARE(ok.title(), QString("KESTREL Network Manager"));
    // The refused site leaves the count at the limit. The number is written out, so changing
    // kMaxSites makes this test fail.
    QCOMPARE(fixtureModel(w.document()).siteCount, 100);
}

void TestMainWindow::saveAsThenNewAsksNothing()
{
    QTemporaryDir dir;
    MainWindow w;
    w.addNode(SiteKind::SITE);
    const QString path = dir.filePath("net.map");
    QString preset;
    w.chooseFile = [&](MainWindow::FileDialogKind kind, const QString& p) {
        // On failure QCOMPARE does a plain return, which does not compile in a function returning
        // a QString. The inner lambda returns nothing and so gives it a place to return from.
        [&] { QCOMPARE(kind, MainWindow::FileDialogKind::Save); }();
        preset = p;
        return path;
    };
    w.findChild<QAction*>("Menu_saveas")->trigger();
    // The dialog is offered the name that the map window has as its title.
    QCOMPARE(preset, QString("UNTITLED.MAP"));
    QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
    QCOMPARE(w.mapWindow()->windowTitle(), path);
    QVERIFY(QFile::exists(path));

    // Cancel is the answer that would keep the old map, so an unwanted question would show in the
    // site count as well as in the box count.
    BoxAnswerer cancel(QMessageBox::Cancel);
    w.findChild<QAction*>("menu_new")->trigger();
    // Gives a box that comes up late the time to be counted.
    QTest::qWait(30);
    QCOMPARE(cancel.count(), 0);
    QCOMPARE(fixtureModel(w.document()).siteCount, 0);
    QCOMPARE(w.mapWindow()->windowTitle(), QString("UNTITLED.MAP"));
}

void TestMainWindow::saveOnUntitledAsksForAName()
{
    QTemporaryDir dir;
    MainWindow w;
    w.addNode(SiteKind::USER);
    int asked = 0;
    w.chooseFile = [&](MainWindow::FileDialogKind, const QString&) {
        ++asked;
        return dir.filePath("a.map");
    };
    w.findChild<QAction*>("Menu_save")->trigger();
    QCOMPARE(asked, 1);
    // The second site changes the map again, so the second Save has something new to write.
    w.addNode(SiteKind::USER);
    w.findChild<QAction*>("Menu_save")->trigger();  // a second Save writes without a dialog
    QCOMPARE(asked, 1);
    QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
    auto m = std::make_unique<NetworkModel>();
    // The file is read back to prove that the second Save reached the disk: after the first one
    // alone it would hold one site, not two.
    QVERIFY(readMapFile(dir.filePath("a.map").toStdString(), *m).ok);
    QCOMPARE(m->siteCount, 2);
}

void TestMainWindow::newWithChangesAsksAndCancelKeepsTheMap()
{
    MainWindow w;
    w.addNode(SiteKind::SITE);
    {
        // The inner block ends this answerer before the one that says OK is made, so the two do
        // not compete for a box.
        BoxAnswerer cancel(QMessageBox::Cancel);
        w.findChild<QAction*>("menu_new")->trigger();
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(cancel.text(),
                 QString("Current map not Saved.  Changes will be\nlost.  Do you want to continue?"));
        QCOMPARE(cancel.icon(), QMessageBox::Question);
        QCOMPARE(fixtureModel(w.document()).siteCount, 1);
        // Cancel must also leave the mark for unsaved changes, or the next New would drop the map
        // without asking.
        QCOMPARE(fixtureModel(w.document()).mapDirty, 1);
    }
    BoxAnswerer ok(QMessageBox::Ok);
    w.findChild<QAction*>("menu_new")->trigger();
    QCOMPARE(ok.count(), 1);
    QCOMPARE(fixtureModel(w.document()).siteCount, 0);
    QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
}

void TestMainWindow::newPutsTheMapWindowBackAtTheTopLeft()
{
    MainWindow w;
    w.show();
    w.mapWindow()->move(40, 30);
    // Nothing has been added to the map, so New has no changes to ask about and no answerer is
    // needed.
    w.findChild<QAction*>("menu_new")->trigger();
    QCOMPARE(w.mapWindow()->pos(), QPoint(0, 0));
}

void TestMainWindow::openReadsTheMapAndTitlesTheWindow()
{
    MainWindow w;
    const QString path = QStringLiteral(KESTREL_TEST_DATA "/../../examples/example.map");
    w.chooseFile = [&](MainWindow::FileDialogKind kind, const QString&) {
        // Only an Open dialog gets the path; any other kind gets an empty string, as if the user
        // had chosen nothing.
        return kind == MainWindow::FileDialogKind::Open ? path : QString();
    };
    w.findChild<QAction*>("menu_load")->trigger();
    const NetworkModel& m = fixtureModel(w.document());
    QVERIFY(m.siteCount > 5);
    QCOMPARE(m.mapDirty, 0);
    QCOMPARE(w.mapWindow()->windowTitle(), path);
    // Icons and lines are numbered from 1 like the sites and links, so each list is one longer
    // than its count: six sites would give seven entries.
    QCOMPARE(int(fixtureDrawing(w.document()).icons.size()) - 1, int(m.siteCount));
    QCOMPARE(int(fixtureDrawing(w.document()).lines.size()) - 1, int(m.linkCount));
    // Plain names now resolve against the map's folder.
    QCOMPARE(QString::fromStdString(documentFolder(w.document())), QFileInfo(path).path());
}

void TestMainWindow::openOldLayoutTellsTheUser()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.map");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mapversion110\r\n 0 \r\n 0 \r\n");
    // Closing writes out what QFile still holds in its buffer, so that the window reads the
    // complete file.
    f.close();
    MainWindow w;
    BoxAnswerer ok(QMessageBox::Ok);
    // An old layout is still a success: the map opens, and the box just informs.
    QVERIFY(w.openMapFile(path));
    QCOMPARE(ok.count(), 1);
    QCOMPARE(ok.text(), QString("Map file is currently a old format.  It will be saved\nin the new format"));
    // Opening does not count as a change, although the box says that the file will get the new
    // format when saved.
    QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
}

void TestMainWindow::openUnreadableFileLeavesAnEmptyUntitledMap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.map");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mapversion130\r\n 2 \r\n");
    f.close();
    MainWindow w;
    w.addNode(SiteKind::SITE);
    // Takes away the mark left by addNode, so that a question about unsaved changes cannot add to
    // the one box counted below.
    fixtureModel(w.document()).mapDirty = 0;
    BoxAnswerer ok(QMessageBox::Ok);
    QVERIFY(!w.openMapFile(path));
    QCOMPARE(ok.count(), 1);
    QVERIFY(ok.text().contains(path));
    QVERIFY(ok.text().contains("line 3"));
    // The site added before is gone too: a failed open does not bring back the map that was there.
    QCOMPARE(fixtureModel(w.document()).siteCount, 0);
    QCOMPARE(w.mapWindow()->windowTitle(), QString("UNTITLED.MAP"));
}

void TestMainWindow::failedSaveKeepsTheMapChanged()
{
    MainWindow w;
    w.addNode(SiteKind::SITE);
    w.chooseFile = [](MainWindow::FileDialogKind, const QString&) {
        // The folder does not exist, so the file cannot be created and the write fails.
        return QStringLiteral("/nonexistent-folder/x.map");
    };
    BoxAnswerer ok(QMessageBox::Ok);
    w.findChild<QAction*>("Menu_saveas")->trigger();
    QCOMPARE(ok.count(), 1);
    QVERIFY(ok.text().contains("/nonexistent-folder/x.map"));
    QCOMPARE(fixtureModel(w.document()).mapDirty, 1);
    // The chosen path becomes the title after a successful write, not before; here the map stays
    // untitled and changed.
    QCOMPARE(w.mapWindow()->windowTitle(), QString("UNTITLED.MAP"));
}

void TestMainWindow::closingWithChangesAsks()
{
    MainWindow w;
    w.show();
    w.addNode(SiteKind::SITE);
    {
        BoxAnswerer cancel(QMessageBox::Cancel);
        // Leaving through the menu and closing the window must ask the same question, so both are
        // tried with Cancel first.
        w.findChild<QAction*>("menu_exit")->trigger();
        QCOMPARE(cancel.count(), 1);
        QVERIFY(w.isVisible());
    }
    {
        BoxAnswerer cancel(QMessageBox::Cancel);
        // close() returns false when the window turns the request down.
        QVERIFY(!w.close());
        QCOMPARE(cancel.count(), 1);
        QVERIFY(w.isVisible());
    }
    // With OK the changes are given up and the window goes.
    BoxAnswerer ok(QMessageBox::Ok);
    w.findChild<QAction*>("menu_exit")->trigger();
    QCOMPARE(ok.count(), 1);
    QVERIFY(!w.isVisible());
}

void TestMainWindow::newAndOpenDuringABuildAskNothing()
{
    MainWindow w;
    // The added site leaves the map changed, so outside a build New would ask here, as in
    // newWithChangesAsksAndCancelKeepsTheMap.
    w.addNode(SiteKind::SITE);
    editorStateOf(w.document()).mapMode = MapMode::Building;
    int dialogs = 0;
    w.chooseFile = [&](MainWindow::FileDialogKind, const QString&) {
        ++dialogs;
        return QString();
    };
    // OK is the answer that would let New go on, so a question that slipped through would also
    // cost the site checked at the end.
    BoxAnswerer ok(QMessageBox::Ok);
    w.findChild<QAction*>("menu_new")->trigger();
    w.findChild<QAction*>("menu_load")->trigger();
    QTest::qWait(30);
    QCOMPARE(ok.count(), 0);
    QCOMPARE(dialogs, 0);
    QCOMPARE(fixtureModel(w.document()).siteCount, 1);
}

void TestMainWindow::openOptionsDialogFollowsTheOpenedMap()
{
    QTemporaryDir dir;
    auto m = std::make_unique<NetworkModel>();
    // Any value other than the 0 of a new map would do; it lets the test tell the opened map's
    // option from the old one.
    m->maxQDifference = 7.5f;
    const QString path = dir.filePath("opts.map");
    QVERIFY(writeMapFile(path.toStdString(), *m).ok);

    MainWindow w;
    w.show();
    // The dialog is opened before the map, because the test is about a dialog that is already
    // showing.
    w.findChild<QAction*>("build_options")->trigger();
    auto* options = w.findChild<QDialog*>("boptions");
    QVERIFY(options && options->isVisible());
    auto* text1 = options->findChild<QLineEdit*>("Text1");
    QCOMPARE(text1->text(), QString("0"));
    QVERIFY(w.openMapFile(path));
    // The field shows the new map's value without the dialog being closed and opened again.
    QCOMPARE(text1->text(), QString("7.5"));
}

// The status bar names the site under the pointer; once that site is deleted it no longer does.
void TestMainWindow::statusBarForgetsASiteOnceItIsDeleted()
{
    MainWindow w;
    w.show();
    // The window has to be on screen before a mouse move over the canvas can mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Document& doc = w.document();
    const AddResult added = doc.addNode(SiteKind::SITE, 600, 600);
    QVERIFY(added.ok);
    // The site is copied, changed and handed to commitSite, so the new name goes through the
    // document like a real edit instead of being written into the model.
    Site edited = doc.model.sites[added.index];
    edited.name = "HILLTOP";
    doc.commitSite(added.index, edited, "Edit site");
    // This refers into the drawing's own list, so it is taken after the edit and last used before
    // the site is deleted.
    const IconElement& icon = doc.drawing.icons[added.index];
    MapCanvas* canvas = w.canvas();
    // The middle of the icon, turned from map units into canvas pixels, keeps the pointer well
    // inside the icon.
    const QPoint over = canvas->toPixel(icon.left + icon.width / 2, icon.top + icon.height / 2).toPoint();
    QTest::mouseMove(canvas, over);
    auto* label = w.findChild<QLabel*>("pointerInfo");
    // The move takes effect through the event loop, so the label is checked repeatedly until the
    // name appears or the time runs out.
    QTRY_VERIFY2(label->text().startsWith(QStringLiteral("HILLTOP")), qPrintable(label->text()));
    doc.deleteSite(added.index);
    // The pointer has not moved since, so the deletion itself must bring the label up to date, and
    // without a wait.
    QVERIFY2(!label->text().contains(QStringLiteral("HILLTOP")), qPrintable(label->text()));
    // With no site under the pointer the label begins with the x position instead.
    QVERIFY(label->text().startsWith(QStringLiteral("x ")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
