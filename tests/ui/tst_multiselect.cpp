// Several nodes at once in the main window, driven with real mouse and key events: the rubber
// band and the status bar's count, Ctrl+click, the arrow keys, Escape and Delete, the context
// menus, copy and paste through the clipboard.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "editor/clipboard.h"
#include "support/documentfixture.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"

using namespace kestrel;

// Drives a real main window through Qt Test and compares what the selection, status bar, model and
// history hold afterwards. Qt Test calls init before each test and cleanup after it, so a test
// starts from a fresh window with the same four sites and inherits no selection or undo step.
// Tests give places in map units, which the helpers turn into canvas pixels for the events. Where
// a command opens a message box or popup menu, the answer has to be queued before the event that
// opens it, because that event does not return until the box or menu closes.
class MultiSelectTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> w;
    // Borrowed from the window: init sets it, and it dangles once cleanup has destroyed w, until
    // the next init.
    MapCanvas* canvas = nullptr;

    // Three sites in a row at y 2000 (x 1500, 4500, 7500) and one below at (1500, 6000).
    void threeAndOne()
    {
        // Sites are numbered from 1 in the order they are added, so the row is 1, 2, 3 and the one
        // below is 4. The tests' expected selections rely on this order.
        NetworkModel& m = fixtureModel(w->document());
        for (const auto& [x, y] : {std::pair{1500.0f, 2000.0f},
                                   {4500.0f, 2000.0f},
                                   {7500.0f, 2000.0f},
                                   {1500.0f, 6000.0f}})
            addSite(m, SiteKind::SITE, x, y);
        // Comes after the last addSite, since the sites were put straight into the model. centreOf
        // needs their icons in the drawing, and the tests count undo steps from zero after this.
        reloadFixture(w->document());
    }
    QPoint at(float x, float y) const { return canvas->toPixel(x, y).toPoint(); }
    QPoint centreOf(int site) const
    {
        // Uses the icon's rectangle in the drawing, not the site's own x and y, so a click lands
        // in the middle of what is drawn. The index is the site number, with the first site at 1.
        const IconElement& i = w->document().drawing.icons[site];
        return at(i.left + i.width / 2, i.top + i.height / 2);
    }
    const std::vector<int>& selection() const { return canvas->editor().selection(); }
    QString countText() const { return w->findChild<QLabel*>("selectionCount")->text(); }
    void band(QPoint from, QPoint to)
    {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }
    // Answers the next modal message box with its Yes button.
    void answerYesSoon(QString* question)
    {
        // The zero timer fires inside the message box's own event loop, while the key press that
        // opened the box is still being handled. The pointer must stay valid until then. If no box
        // is up, the text stays empty and the caller's comparison fails.
        QTimer::singleShot(0, [question] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *question = box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
    }
    // Picks an item of the next popup menu by its object name.
    void chooseFromMenuSoon(const QString& name, QString* firstItem)
    {
        // Works like answerYesSoon, but for a popup, which is not the active modal widget. Call it
        // before the right click.
        QTimer::singleShot(0, [name, firstItem] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            *firstItem = menu->actions().value(0) ? menu->actions().value(0)->text() : QString();
            // A name that matches nothing triggers nothing, which lets a test read the first item
            // only.
            if (auto* a = menu->findChild<QAction*>(name))
                a->trigger();
            // Triggering an action from code does not close the menu, so it is closed here in
            // either case; otherwise the right click would never return.
            menu->close();
        });
    }

private slots:
    void init()
    {
        w = std::make_unique<MainWindow>();
        w->resize(1200, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        canvas = w->canvas();
        threeAndOne();
    }
    void cleanup()
    {
        // Nothing is left to save, so closing asks nothing.
        fixtureModel(w->document()).mapDirty = 0;
        w.reset();
    }

    void rubberBandSelectsWhatItHoldsAndTheStatusBarCounts()
    {
        // The band spans x 1000 to 5500 and y 1500 to 3000, so it holds sites 1 and 2 but not site
        // 3 at x 7500 or site 4 at y 6000.
        band(at(1000, 1500), at(5500, 3000));
        QCOMPARE(selection(), (std::vector<int>{1, 2}));
        QCOMPARE(countText(), QStringLiteral("2 nodes selected"));
        // Selecting is not an edit and must leave no undo step.
        QVERIFY(!w->document().canUndo());
        // The count does not run into the zoom beside it ("2 nodes selected 100 %").
        {
            auto* count = w->findChild<QLabel*>("selectionCount");
            auto* zoom = w->findChild<QLabel*>("zoomLevel");
            // Lets the status bar lay itself out for the new text before positions are read.
            QApplication::processEvents();
            auto textStart = [this](QLabel* l) {
                return l->mapTo(w.get(), QPoint(l->contentsRect().left(), 0)).x();
            };
            // From the end of the count's text to the start of the zoom's text, both in window
            // coordinates. Label edges would not do, as a label can be wider than its text.
            const int gap = textStart(zoom) -
                            (textStart(count) + count->fontMetrics().horizontalAdvance(count->text()));
            QVERIFY2(gap >= count->fontMetrics().horizontalAdvance(QStringLiteral("   ")),
                     qPrintable(QStringLiteral("%1 pixels apart").arg(gap)));
        }

        QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, centreOf(4));
        QCOMPARE(selection(), (std::vector<int>{1, 2, 4}));
        // Ctrl+click toggles: site 4 joined the selection, and site 1, already in it, drops out
        // while the others stay.
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, centreOf(1));
        QCOMPARE(selection(), (std::vector<int>{2, 4}));

        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Escape);
        QVERIFY(selection().empty());
        QVERIFY(countText().isEmpty());

        w->findChild<QAction*>("edit_select_all")->trigger();
        QCOMPARE(selection().size(), std::size_t(4));
        // A click on the empty map lets go.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at(12000, 8000));
        QVERIFY(selection().empty());
    }

    void aGroupDragMovesEveryNodeAsOneStep()
    {
        band(at(1000, 1500), at(8500, 3000));
        const QPoint from = centreOf(2);
        // One pixel is 15 map units here, so x 1500 becomes 1800 and y 2000 becomes 2150. Site 4
        // lies outside the band and keeps its x.
        const QPoint by(20, 10);  // pixels: 300 and 150 map units at the first zoom
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, from + by);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + by);
        const NetworkModel& m = w->document().model;
        QCOMPARE(m.sites[1].x, 1800.0f);
        QCOMPARE(m.sites[3].y, 2150.0f);
        QCOMPARE(m.sites[4].x, 1500.0f);
        QCOMPARE(QString::fromStdString(w->document().undoName()),
                 QStringLiteral("Move selection"));
    }

    void arrowKeysNudgeAndFollowingPressesAreOneStep()
    {
        band(at(1000, 1500), at(5500, 3000));
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Right);
        // A plain press moves 150 units, so two take x from 1500 to 1800. With Shift it is 1500,
        // taking y from 2000 to 3500.
        QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
        const NetworkModel& m = w->document().model;
        QCOMPARE(m.sites[1].x, 1800.0f);
        QCOMPARE(m.sites[2].y, 3500.0f);
        QCOMPARE(w->document().history().undoSteps(), std::size_t(1));
        QVERIFY(w->isWindowModified());
        // One undo must take back all three presses, in both directions.
        w->findChild<QAction*>("edit_undo")->trigger();
        QCOMPARE(m.sites[1].x, 1500.0f);
        QCOMPARE(m.sites[2].y, 2000.0f);
    }

    void deleteAsksOnceNamingNodesAndLinks()
    {
        band(at(1000, 1500), at(5500, 3000));
        canvas->setFocus();
        QString question;
        // Queued before the key press, which blocks until the box is answered.
        answerYesSoon(&question);
        QTest::keyClick(canvas, Qt::Key_Delete);
        QCOMPARE(question, QStringLiteral("Delete 2 nodes and 0 links?"));
        QCOMPARE(int(w->document().model.siteCount), 2);
        QCOMPARE(QString::fromStdString(w->document().undoName()),
                 QStringLiteral("Delete selection"));
    }

    void contextMenuOnTheEmptyMapAddsANodeAtThePointer()
    {
        QString first;
        chooseFromMenuSoon(QStringLiteral("add_user_here"), &first);
        QTest::mouseClick(canvas, Qt::RightButton, {}, at(12000, 7500));
        QCOMPARE(first, QStringLiteral("Add site here"));
        const NetworkModel& m = w->document().model;
        QCOMPARE(int(m.siteCount), 5);
        QCOMPARE(m.sites[5].kind, SiteKind::USER);
        const IconElement& icon = w->document().drawing.icons[5];
        // The pointer sits on a whole pixel, so the node may be off by up to one pixel, 15 map
        // units.
        QVERIFY(qAbs(icon.left + icon.width / 2 - 12000) <= 15);
        QVERIFY(qAbs(icon.top + icon.height / 2 - 7500) <= 15);
    }

    void copyAndPasteGoThroughTheClipboard()
    {
        band(at(1000, 1500), at(5500, 3000));
        w->findChild<QAction*>("edit_copy")->trigger();
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.startsWith(QString::fromLatin1(kCopyMarker)));
        w->findChild<QAction*>("edit_paste")->trigger();
        const NetworkModel& m = w->document().model;
        QCOMPARE(int(m.siteCount), 6);
        // Paste shifts the copy by 300 units, from 1500 to 1800, and the selection passes to the
        // new nodes 5 and 6.
        QCOMPARE(m.sites[5].x, 1800.0f);
        QCOMPARE(selection(), (std::vector<int>{5, 6}));
        QCOMPARE(countText(), QStringLiteral("2 nodes selected"));

        // The selection's own menu offers Copy, Delete selection and Align; "Paste here" on the
        // empty map puts the copy's corner at the pointer.
        QString first;
        chooseFromMenuSoon(QStringLiteral("no such item"), &first);
        // (The copies lie under the originals' icons, which are drawn above them: a corner of
        // the copy that nothing covers.)
        QTest::mouseClick(canvas, Qt::RightButton, {}, at(2400, 2900));
        QCOMPARE(first, QStringLiteral("Copy"));
        chooseFromMenuSoon(QStringLiteral("paste_here"), &first);
        QTest::mouseClick(canvas, Qt::RightButton, {}, at(9000, 7500));
        // Copy was only read from the menu, not triggered, so the clipboard still holds the first
        // two nodes: 6 + 2 = 8. Site 7 is the copy of the left one, and so marks the corner.
        QCOMPARE(int(m.siteCount), 8);
        QVERIFY(qAbs(m.sites[7].x - 9000) <= 15);
        QVERIFY(qAbs(m.sites[7].y - 7500) <= 15);
    }
};

QTEST_MAIN(MultiSelectTest)
#include "tst_multiselect.moc"
