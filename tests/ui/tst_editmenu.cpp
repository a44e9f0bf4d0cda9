// The Edit menu's Undo and Redo, driven from the keyboard and the mouse on a shown window.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <QtTest>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/maintenance.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"

using namespace kestrel;

// Drives a shown main window with key presses and mouse events, then checks the model, the drawing
// and the editor state behind it. init() makes a new window for each test and cleanup() destroys
// it, so no history or selection passes from one test to the next. Keys go through press() to the
// active window, and clicks on the map go through toPixel(), which turns map units into canvas
// pixels. Most maps start from linkedPair(), which builds through the document's own commands, so
// its steps stand in the undo history below those of the test.
class EditMenuTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        w = std::make_unique<MainWindow>();
        w->resize(1100, 800);
        w->show();
        // Shortcuts fire only in the active window, so a key pressed before this would be lost.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    void cleanup() { w.reset(); }

    void undoAndRedoFollowTheStepsAndNameThem()
    {
        QAction* undo = action("edit_undo");
        QAction* redo = action("edit_redo");
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());

        press(Qt::Key_A, Qt::ControlModifier);  // Add site
        press(Qt::Key_U, Qt::ControlModifier);  // Add user
        QCOMPARE(int(model().siteCount), 2);
        // The text names the step that Undo would take back next, here the newest of the two.
        QCOMPARE(undo->text(), QStringLiteral("&Undo Add user"));
        QVERIFY(undo->isEnabled());

        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(int(model().siteCount), 1);
        QCOMPARE(iconCount(fixtureDrawing(w->document())), 1);
        QCOMPARE(undo->text(), QStringLiteral("&Undo Add site"));
        QCOMPARE(redo->text(), QStringLiteral("&Redo Add user"));
        QVERIFY(redo->isEnabled());

        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(int(model().siteCount), 0);
        QVERIFY(!undo->isEnabled());
        QCOMPARE(undo->text(), QStringLiteral("&Undo"));
        // Both steps are undone, so the map is back in its first state and counts as unchanged
        // again.
        QCOMPARE(model().mapDirty, std::int16_t(0));
        QVERIFY2(!w->isWindowModified(), "the frame's title shows the map unchanged");

        press(Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(w->isWindowModified());
        QCOMPARE(int(model().siteCount), 1);
        // Ctrl+Shift+Z is a second shortcut for Redo, beside Ctrl+Y.
        press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(int(model().siteCount), 2);
        // Sites are numbered from 1, so index 2 is the second site, and redo must bring it back
        // with its old name.
        QCOMPARE(QString::fromStdString(model().sites[2].name), QStringLiteral("USER2"));
        QVERIFY(!redo->isEnabled());
        QCOMPARE(model().mapDirty, std::int16_t(1));
    }

    void aDragIsOneStepAndUndoPutsIconLabelAndLinesBack()
    {
        const int a = linkedPair();
        // Both this and the lines below are copies, since the drag and the undo change the live
        // model and drawing.
        const NetworkModel before = model();
        const auto linesBefore = fixtureDrawing(w->document()).lines;
        MapCanvas* c = w->canvas();
        // The press lands 337 map units inside the icon's left and top edges, about 22 pixels at
        // 15 units to the pixel.
        const QPoint centre = toPixel(model().sites[a].x + 337, model().sites[a].y + 337);
        QTest::mousePress(c, Qt::LeftButton, {}, centre);
        // Five moves of (20, 10) end at (100, 50), where the button is released. They must make
        // one step together, not five.
        for (int k = 1; k <= 5; ++k)
            QTest::mouseMove(c, centre + QPoint(20 * k, 10 * k));
        QTest::mouseRelease(c, Qt::LeftButton, {}, centre + QPoint(100, 50));
        QVERIFY(model().sites[a].x != before.sites[a].x);
        QCOMPARE(action("edit_undo")->text(), QStringLiteral("&Undo Move site"));

        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(model().sites[a].x, before.sites[a].x);
        QCOMPARE(model().sites[a].y, before.sites[a].y);
        QCOMPARE(fixtureDrawing(w->document()).icons[a].left, before.sites[a].x);
        QCOMPARE(fixtureDrawing(w->document()).labels[a].left,
                 before.sites[a].x + before.sites[a].labelDx);
        QVERIFY(fixtureDrawing(w->document()).lines == linesBefore);
        // A single undo took back the whole drag, so the next step is the last one made by
        // linkedPair().
        QCOMPARE(action("edit_undo")->text(), QStringLiteral("&Undo Add link"));
    }

    void undoToTheOpenedStateAsksNothingOnNew()
    {
        linkedPair();
        // The linked pair becomes the starting state, so the added site is the only step that can
        // be undone.
        w->document().resetHistory();
        press(Qt::Key_A, Qt::ControlModifier);
        press(Qt::Key_Z, Qt::ControlModifier);
        BoxAnswerer cancel(QMessageBox::Cancel);
        w->onNew();
        // Cancel would have kept the map had a question come up. No question and no sites left
        // show that New went straight through.
        QCOMPARE(cancel.count(), 0);
        QCOMPARE(int(model().siteCount), 0);
        QVERIFY2(!action("edit_undo")->isEnabled(), "New starts an empty history");
        QVERIFY(!action("edit_redo")->isEnabled());
    }

    void undoWaitsForAGestureButLetsGoOfASelectedLink()
    {
        const int a = linkedPair();
        Document& doc = w->document();
        press(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(int(model().siteCount), 3);

        // A link being drawn: the command is ignored.
        MapCanvas* c = w->canvas();
        // Slot 8 of site 1 has a switch but no link, as both links of the pair start at slot 4. A
        // click there begins a new line.
        const QPoint slot = toPixel(anchorX(model(), a, 8), anchorY(model(), a, 8));
        QTest::mouseClick(c, Qt::LeftButton, {}, slot);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::DrawingLink);
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(int(model().siteCount), 3);
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(900, 600));  // drop the line
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);

        // A selected link is let go, and the step is undone.
        const LineElement& l = fixtureDrawing(doc).lines[1];
        // The middle of the line is well clear of the icons at its ends, so the click picks the
        // link.
        QTest::mouseClick(c, Qt::LeftButton, {}, toPixel((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2));
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QVERIFY(action("delete_link")->isEnabled());
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        // From 3 sites to 2: the undone step is the added site, and both links stay.
        QCOMPARE(int(model().siteCount), 2);
        QVERIFY(!action("delete_link")->isEnabled());
        QVERIFY(fixtureDrawing(doc).lines[1].color != kLinkSelected);

        // During a build nothing is undone.
        editorStateOf(doc).mapMode = MapMode::Building;
        // The undo above left a step to redo, so the count would rise to 3 if the key were not
        // ignored.
        press(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(int(model().siteCount), 2);
        editorStateOf(doc).mapMode = MapMode::Idle;
    }

    void deleteLinkIsUndoneWithItsStyles()
    {
        linkedPair();
        Document& doc = w->document();
        // Copied before the link is selected, so the lines after the undo are compared with the
        // unselected drawing.
        const auto before = fixtureDrawing(doc).lines;
        const LineElement& l = fixtureDrawing(doc).lines[1];
        QTest::mouseClick(w->canvas(), Qt::LeftButton, {},
                          toPixel((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2));
        press(Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(int(model().linkCount), 1);
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(int(model().linkCount), 2);
        QVERIFY(fixtureDrawing(doc).lines == before);
    }

    // The Delete key deletes the selected link wherever the keyboard focus is in the window:
    // on the map, in the menu bar after a menu was closed with Escape, in the network panel;
    // a text field keeps the key for its text.
    void deleteKeyDeletesTheSelectedLinkWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("map") << "map" << true;
        QTest::newRow("menu closed with Escape") << "menu" << true;
        QTest::newRow("sites list of the network panel") << "panel" << true;
        QTest::newRow("the panel's filter field") << "filter" << false;
    }
    void deleteKeyDeletesTheSelectedLinkWhereverTheFocusIs()
    {
        QFETCH(QString, focus);
        QFETCH(bool, deletes);
        linkedPair();
        Document& doc = w->document();
        const LineElement& l = fixtureDrawing(doc).lines[2];
        QTest::mouseClick(w->canvas(), Qt::LeftButton, {},
                          toPixel((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2));
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QCOMPARE(editorStateOf(doc).currentLink, 2);
        if (focus == "menu") {
            auto* bar = w->menuBar();
            QAction* edit = w->findChild<QMenu*>("menu_edit")->menuAction();
            // A real click opens the menu, and Escape then closes it. The popup may come and go a
            // little later, hence the waiting checks.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit).center());
            QTRY_VERIFY(QApplication::activePopupWidget());
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
        } else if (focus == "panel") {
            w->findChild<QAction*>("view_panel")->trigger();
            auto* sites = w->findChild<QTreeView*>("panelSites");
            QVERIFY(sites);
            sites->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(sites->hasFocus());
        } else if (focus == "filter") {
            w->findChild<QAction*>("view_panel")->trigger();
            auto* field = w->findChild<QLineEdit*>("panelFilter");
            field->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClicks(field, "ab");
            // With the cursor at the start of "ab", Delete removes the "a" and leaves "b". At the
            // end of the text it would change nothing, and the check would prove less.
            QTest::keyClick(field, Qt::Key_Home);
        }
        // The key goes to whatever has the focus after the steps above, or to the window when
        // nothing has it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
        QTest::keyClick(target, Qt::Key_Delete);
        if (!deletes) {
            QCOMPARE(w->findChild<QLineEdit*>("panelFilter")->text(), QStringLiteral("b"));
            QCOMPARE(int(model().linkCount), 2);
            QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
            return;
        }
        QCOMPARE(int(model().linkCount), 1);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QCOMPARE(model().links[1].toSlot, std::int16_t(8));  // the other link stays
    }

private:
    NetworkModel& model() { return fixtureModel(w->document()); }
    QAction* action(const char* name) { return w->findChild<QAction*>(QString::fromLatin1(name)); }
    void press(Qt::Key key, Qt::KeyboardModifiers mods)
    {
        // No window may be active, and then the key goes to the main window.
        QWidget* front = QApplication::activeWindow();
        QTest::keyClick(front ? front : w.get(), key, mods);
    }
    // 1500 map units become pixel 100, and 2000 become 133. No scroll offset is added, so the
    // canvas must show the map from its origin.
    QPoint toPixel(float x, float y) const { return QPoint(qRound(x / 15), qRound(y / 15)); }

    // Two sites with switches in slots 4 and 8, and two links sharing site 1's slot 4 (so both
    // are drawn in the shared-end style). Returns site 1.
    int linkedPair()
    {
        Document& doc = w->document();
        for (float x : {1500.0f, 6000.0f}) {
            const AddResult r = doc.addNode(SiteKind::SITE, x, 2000);
            // A copy is edited and handed back through commitSite(), so the change becomes an
            // "Edit site" step of its own.
            Site s = fixtureModel(doc).sites[r.index];
            // Site 1 gets the addresses 3114 and 3118, site 2 gets 3124 and 3128, so no two
            // switches share one.
            for (int slot : {4, 8})
                s.switches[slot].address = "31" + std::to_string(r.index * 10 + slot);
            doc.commitSite(r.index, s, "Edit site");
        }
        // The order counts: tests find this link as number 1 and the next as number 2. The fixed
        // site numbers 1 and 2 hold only when the document was empty before.
        doc.addLink(1, 4, 2, 8);
        doc.addLink(1, 4, 2, 4);
        return 1;
    }

    std::unique_ptr<MainWindow> w;
};

QTEST_MAIN(EditMenuTest)
#include "tst_editmenu.moc"
