// The main window's map commands as the user reaches them: Delete link on a link selected with
// the mouse, Reduce Map, and Print without a printer.

#include <QAction>
#include <QDir>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"

using namespace kestrel;

// Each test builds its own MainWindow, so no document, selection or history carries over. The
// tests that need a map fill it with twoLinkedSites, then run the command through its action or
// slot and compare model, drawing and action state.
class MapCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void deleteLinkRemovesTheSelectedLink()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A reference into the window, valid only as long as w lives.
        Document& doc = w.document();
        twoLinkedSites(w);
        // Found by object name; a renamed action gives null, which the next check catches before
        // it is used.
        QAction* del = w.findChild<QAction*>(QStringLiteral("delete_link"));
        QVERIFY(del);
        QVERIFY(!del->isEnabled());

        const LineElement line = fixtureDrawing(doc).lines[2];
        // Dividing by 30 takes the mean of the two ends and turns map units into pixels in one
        // step: ends at 1500 and 6000 give 250. The click lies 2 pixels below the middle.
        const QPoint mid(qRound((line.x1 + line.x2) / 30), qRound((line.y1 + line.y2) / 30) + 2);
        QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, mid);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QCOMPARE(editorStateOf(doc).currentLink, std::int16_t(2));
        QVERIFY(del->isEnabled());
        // Cleared by hand, so that the 1 expected later can only come from the deletion.
        fixtureModel(doc).mapDirty = 0;

        // Triggering a disabled action does nothing, which is why it was checked to be enabled
        // just before.
        del->trigger();
        QCOMPARE(int(fixtureModel(doc).linkCount), 1);
        // Model and drawing each keep their own list of links, so both counts are compared.
        QCOMPARE(lineCount(fixtureDrawing(doc)), 1);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QCOMPARE(editorStateOf(doc).currentLink, std::int16_t(0));
        QCOMPARE(fixtureModel(doc).mapDirty, std::int16_t(1));
        QVERIFY(!del->isEnabled());
        // The remaining link no longer shares an end: back to the normal style.
        QCOMPARE(fixtureDrawing(doc).lines[1].width, 1);
        // Both links ended at site 2, slot 8. With link 2 gone, link 1 is the only one there and
        // keeps its index.
        QCOMPARE(fixtureDrawing(doc).lines[1].color, kLinkGreen);
    }

    void deleteLinkWithNothingToDeleteReportsTheInternalError()
    {
        MainWindow w;
        // Created before the call, so it is in place when the message box opens.
        BoxAnswerer answer(QMessageBox::Ok);
        // Called directly, because the action is disabled while no link is selected and would not
        // get this far.
        w.onDeleteLink();
        QCOMPARE(answer.count(), 1);
        QCOMPARE(answer.text(), QStringLiteral("Internal NODEWARD error, can not delete line"));
        QCOMPARE(answer.title(), QStringLiteral("KESTREL Network Manager"));
        // The map counts as changed even when there was no line to delete.
        QCOMPARE(fixtureModel(w.document()).mapDirty, std::int16_t(1));
    }

    void reduceMapShrinksThePositionsMarksTheMapChangedAndUndoes()
    {
        MainWindow w;
        Document& doc = w.document();
        twoLinkedSites(w);
        // Set beforehand, so the later check shows that the command does not clear it on its way
        // through the scratch file.
        fixtureModel(doc).mapDirty = 1;
        const float dx = fixtureModel(doc).sites[1].labelDx;
        // A temporary folder of this test's own, so nobody else's files come and go in it.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QByteArray oldTmp = qgetenv("TMPDIR");
        // On Unix, Qt takes the temporary folder from this variable each time it is asked. It must
        // be changed before the command runs; the comparison below proves that the change took
        // effect.
        qputenv("TMPDIR", scratch.path().toLocal8Bit());
        QCOMPARE(QDir::tempPath(), scratch.path());

        w.findChild<QAction*>(QStringLiteral("reduce_map"))->trigger();

        // Positions shrink to three quarters: 1000 becomes 750 and 2000 becomes 1500. The label's
        // distance from its site is not scaled.
        QCOMPARE(fixtureModel(doc).sites[1].x, 1000 * 0.75f);
        QCOMPARE(fixtureModel(doc).sites[1].y, 2000 * 0.75f);
        QCOMPARE(fixtureModel(doc).sites[1].labelDx, dx);
        // The reduction is not in the file: quitting now must ask.
        QCOMPARE(fixtureModel(doc).mapDirty, std::int16_t(1));
        QCOMPARE(int(fixtureModel(doc).linkCount), 2);
        QCOMPARE(fixtureDrawing(doc).icons[1].left, 750.0f);
        // Line ends are compared with the anchor at the new position, not with the old end times
        // 0.75.
        QCOMPARE(fixtureDrawing(doc).lines[1].x1, anchorX(fixtureModel(doc), 1, 4));
        QVERIFY2(QDir(scratch.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot),
                 "the scratch file is removed");
        qputenv("TMPDIR", oldTmp);

        auto* undo = w.findChild<QAction*>(QStringLiteral("edit_undo"));
        // The menu text names the step that would be undone, so the reduction must be the latest
        // entry in the history.
        QCOMPARE(undo->text(), QStringLiteral("&Undo Reduce map"));
        undo->trigger();
        QCOMPARE(fixtureModel(doc).sites[1].x, 1000.0f);
        QCOMPARE(fixtureDrawing(doc).icons[1].left, 1000.0f);
        QCOMPARE(fixtureDrawing(doc).lines[1].x1, anchorX(fixtureModel(doc), 1, 4));
        // Undoing ends with an unchanged map, although the flag was set to 1 by hand before the
        // reduction; the earlier value is not simply put back.
        QCOMPARE(fixtureModel(doc).mapDirty, std::int16_t(0));
    }

    void printWithoutAPrinterSaysSo()
    {
        // With a default printer the command would take another path, so the test applies only
        // where none is set.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("a printer is configured here");
        MainWindow w;
        twoLinkedSites(w);
        BoxAnswerer answer(QMessageBox::Ok);
        w.findChild<QAction*>(QStringLiteral("menu_print"))->trigger();
        QCOMPARE(answer.count(), 1);
        QVERIFY2(answer.text().contains(QStringLiteral("printer")), qPrintable(answer.text()));
        // A failed attempt to print must not mark the map as changed.
        QCOMPARE(fixtureModel(w.document()).mapDirty, std::int16_t(0));
    }

private:
    // Needs a document without sites, because the links name sites 1 and 2 outright. It fills the
    // model directly, then rebuilds the drawing, and resets the history last so that a test's own
    // command is the first step to undo.
    static void twoLinkedSites(MainWindow& w)
    {
        Document& doc = w.document();
        for (float x : {1000.0f, 5000.0f}) {
            const AddResult r = addSite(fixtureModel(doc), SiteKind::SITE, x, 2000);
            for (int s : {4, 8, 6})
                fixtureModel(doc).sites[r.index].switches[s].address =
                    "31" + std::to_string(r.index * 10 + s);
        }
        fixtureModel(doc).links[1] = Link{1, 4, 2, 8, 1, ""};
        // Ends at the same switch as link 1, so the two lines share an end until one of them is
        // deleted.
        fixtureModel(doc).links[2] = Link{1, 6, 2, 8, 1, ""};
        fixtureModel(doc).linkCount = 2;
        reloadFixture(w.document());
        doc.resetHistory();
    }
};

QTEST_MAIN(MapCommandsTest)
#include "tst_mapcanvas_commands.moc"
