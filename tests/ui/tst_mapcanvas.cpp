// The map canvas driven with real mouse events: link drawing between two real icons, an icon
// drag and its border refusal, the double-click move, selection and the dialogs it opens.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "editor/mapeditor.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "ui/mapcanvas.h"

using namespace kestrel;

namespace {

// Closes the next modal window once it is up, after recording its title and text.
struct ModalAnswer {
    // Title and text stay from the previous window until poll finds the next one, as arm clears
    // only the flag. Text is filled for message boxes alone.
    QString title;
    QString text;
    // Turns true once a modal window has been found; the tests wait on it with QTRY_VERIFY, which
    // also limits how long the polling matters.
    bool seen = false;

    // Call it before the click that opens the window. A modal window that runs its own event loop
    // holds that click until it is closed, so the closing timer must already be pending. The timer
    // keeps a plain pointer to this object, which therefore has to live until the window was
    // found.
    void arm()
    {
        seen = false;
        QTimer::singleShot(0, [this] { poll(); });
    }
    // Looks for an active modal window and, while there is none, schedules itself again every 10
    // ms. It has no limit of its own.
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            QTimer::singleShot(10, [this] { poll(); });
            return;
        }
        // Flag, title and text are recorded first, because closing the window may let the waiting
        // code run on.
        seen = true;
        title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w))
            text = box->text();
        // A QMessageBox is a QDialog too, so after its text is read it also ends here.
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->done(QDialog::Rejected);  // the forms close through their buttons only
        else
            w->close();
    }
};

// Map units to canvas pixels: 15 units make one pixel, rounded to the nearest. Map position 1500,
// 6000 becomes pixel 100, 400.
QPoint toPixel(float x, float y) { return QPoint(qRound(x / 15), qRound(y / 15)); }

}  // namespace

// Each test gets a fresh document and a shown canvas from init, works the canvas with mouse events
// and then reads the result from the model, the drawing and the editor state. Sites, links and
// slots are addressed by number, with the first site and the first link at index 1.
class MapCanvasTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The document comes first because the canvas is constructed on it.
        doc = std::make_unique<Document>();
        canvas = std::make_unique<MapCanvas>(*doc);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
    }
    void cleanup()
    {
        // The reverse of init: the canvas goes before the document it was built on.
        canvas.reset();
        doc.reset();
    }

    void drawsALinkBetweenTwoIconsWithTheMouse()
    {
        // On an empty document the two sites get the indices 1 and 2, which the expected Link
        // below relies on.
        const int a = site(1500, 1500, 4);
        const int b = site(6000, 1500, 8);
        QSignalSpy changed(canvas.get(), &MapCanvas::mapChanged);

        const QPoint from = anchor(a, 4), to = anchor(b, 8);
        // Moving without a button is enough to find the switch under the pointer: its address and
        // the slot marker are set before any click.
        QTest::mouseMove(canvas.get(), from);
        QCOMPARE(QString::fromStdString(editorStateOf(*doc).hoverAddress),
                 QString::fromStdString(fixtureModel(*doc).sites[a].switches[4].address));
        QVERIFY(editorStateOf(*doc).slotMarkerVisible);
        // A full click, press and release, starts the link and leaves the canvas in drawing mode.
        // The link is made by click, move, click, not by dragging.
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, from);
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::DrawingLink);
        QTest::mouseMove(canvas.get(), QPoint(200, 400));
        // The loose end of the new line is kept in map units, so pixel 200 is stored as about
        // 3000.
        QCOMPARE(qRound(editorStateOf(*doc).newLine.x2 / 15), 200);
        QTest::mouseMove(canvas.get(), to);
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, to);

        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::Idle);
        QCOMPARE(int(fixtureModel(*doc).linkCount), 1);
        // The ends are stored in drawing order: site 1 slot 4, where the first click fell, then
        // site 2 slot 8.
        QCOMPARE(fixtureModel(*doc).links[1], (Link{1, 4, 2, 8, 1, ""}));
        QCOMPARE(fixtureModel(*doc).mapDirty, std::int16_t(1));
        // Only the fact of a signal matters here; how many are sent is left open.
        QVERIFY(changed.count() >= 1);
        const LineElement& line = fixtureDrawing(*doc).lines[1];
        QCOMPARE(line.x1, anchorX(fixtureModel(*doc), a, 4));
        QCOMPARE(line.x2, anchorX(fixtureModel(*doc), b, 8));
        QCOMPARE(line.color, kLinkGreen);

        // The same link drawn backwards is refused with a message.
        ModalAnswer answer;
        // Armed before the first click, although the message is expected after the second one;
        // until then the poll just repeats.
        answer.arm();
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, to);
        QTest::mouseMove(canvas.get(), from);
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, from);
        QTRY_VERIFY(answer.seen);
        QCOMPARE(answer.text, QStringLiteral("Duplicate link not allowed"));
        QCOMPARE(answer.title, QStringLiteral("KESTREL Network Manager"));
        // The refusal must leave both the model and the drawing with the one link.
        QCOMPARE(int(fixtureModel(*doc).linkCount), 1);
        QCOMPARE(lineCount(fixtureDrawing(*doc)), 1);
    }

    void dragsAnIconAndRefusesADropOffTheBoard()
    {
        const int a = site(1500, 1500, 4);
        const int b = site(6000, 1500, 8);
        // The link is written straight into the model, so its count is set by hand and
        // reloadFixture follows before the drawing is read.
        fixtureModel(*doc).links[1] = Link{1, 4, 2, 8, 1, ""};
        fixtureModel(*doc).linkCount = 1;
        reloadFixture(*doc);

        // Slot 0 gives the grip for dragging the icon. A press there starts a drag, while a click
        // on a used switch slot starts a link.
        const QPoint centre = anchor(a, 0);
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, centre);
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::DraggingSite);
        QTest::mouseMove(canvas.get(), centre + QPoint(100, 200));
        QVERIFY(editorStateOf(*doc).dragFrameVisible());
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, centre + QPoint(100, 200));
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::Idle);
        // 100 pixels right and 200 down are 1500 and 3000 map units, so the site goes from 1500,
        // 1500 to 3000, 4500.
        QCOMPARE(fixtureModel(*doc).sites[a].x, 1500.0f + 1500);
        QCOMPARE(fixtureModel(*doc).sites[a].y, 1500.0f + 3000);
        // The end of the link has to follow the icon it is attached to.
        QCOMPARE(fixtureDrawing(*doc).lines[1].x1, anchorX(fixtureModel(*doc), a, 4));

        // Dragged so that the icon's left edge would be at 0: refused, the icon stays.
        ModalAnswer answer;
        answer.arm();
        // Asked again, because the first drag moved the icon and the old pixel no longer lies on
        // it.
        const QPoint c2 = anchor(a, 0);
        // Distance in pixels from the icon's left edge to the grip. The edge is at 3000 / 15 =
        // 200, so moving the pointer to x = offset shifts the icon 200 pixels left, to 0.
        const int offset = c2.x() - qRound(fixtureModel(*doc).sites[a].x / 15);
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, c2);
        QTest::mouseMove(canvas.get(), QPoint(offset, c2.y()));
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(offset, c2.y()));
        QTRY_VERIFY(answer.seen);
        QCOMPARE(answer.text, QStringLiteral("Site can not be placed outsite map boarder."));
        // Still the x of the first, accepted drop. The refusal also ends the drag, as the mode
        // shows.
        QCOMPARE(fixtureModel(*doc).sites[a].x, 3000.0f);
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::Idle);
        (void)b;
    }

    void doubleClickThenPressMovesTheSite()
    {
        const int a = site(1500, 1500, 4);
        const QPoint centre = anchor(a, 0);
        QTest::mouseDClick(canvas.get(), Qt::LeftButton, {}, centre);
        // The double-click only picks the site up; it stays in place until the next click names
        // the target.
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::MovePending);
        // Qt reports this shape for a cursor made from a picture, so it tells that the pointer was
        // replaced for the move.
        QCOMPARE(canvas->cursor().shape(), Qt::BitmapCursor);
        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(500, 300));
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::Idle);
        // The site's position ends up 337.5 units, or 22.5 pixels, left of and above the clicked
        // point: 7500 - 337.5 = 7162.5 and 4500 - 337.5 = 4162.5.
        QCOMPARE(fixtureModel(*doc).sites[a].x, 500 * 15 - 337.5f);
        QCOMPARE(fixtureModel(*doc).sites[a].y, 300 * 15 - 337.5f);
        // The label keeps its own offset from the site, so it has to move along.
        QCOMPARE(fixtureDrawing(*doc).labels[a].left,
                 fixtureModel(*doc).sites[a].x + fixtureModel(*doc).sites[a].labelDx);
        QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    }

    void selectsALinkAndOpensTheLinkEditorWithTheRightButton()
    {
        site(1500, 1500, 4);
        site(6000, 1500, 8);
        fixtureModel(*doc).links[1] = Link{1, 4, 2, 8, 1, ""};
        fixtureModel(*doc).linkCount = 1;
        reloadFixture(*doc);
        QSignalSpy enabled(canvas.get(), &MapCanvas::deleteLinkEnabledChanged);
        const LineElement line = fixtureDrawing(*doc).lines[1];
        // Halfway along the line in x, and 30 units, which is 2 pixels, below the height of its
        // first end: the click need not hit the line exactly.
        const QPoint mid = toPixel((line.x1 + line.x2) / 2, line.y1 + 30);

        QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, mid);
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::LinkSelected);
        // The colour is asked of the editor state, with the line's stored colour passed in, since
        // selection is part of the editing state.
        QCOMPARE(canvas->editor().state().lineColor(1, doc->drawing.lines[1].color), kLinkSelected);
        // Checked first because last() must not be called on an empty spy.
        QVERIFY(!enabled.isEmpty());
        QCOMPARE(enabled.last().at(0).toBool(), true);

        ModalAnswer answer;
        answer.arm();
        QTest::mouseClick(canvas.get(), Qt::RightButton, {}, mid);
        QTRY_VERIFY(answer.seen);
        QCOMPARE(answer.title, QStringLiteral("Edit Link"));
        // Rejecting the dialog also drops the selection: no current link, the normal colour and
        // the delete command disabled again. Link 0 means none, as the table starts at 1.
        QCOMPARE(editorStateOf(*doc).mapMode, MapMode::Idle);
        QCOMPARE(editorStateOf(*doc).currentLink, std::int16_t(0));
        QCOMPARE(canvas->editor().state().lineColor(1, doc->drawing.lines[1].color), kLinkGreen);
        QCOMPARE(enabled.last().at(0).toBool(), false);
    }

    void rightReleaseOnAnIconOpensItsDialog()
    {
        const int a = site(1500, 1500, 4);
        ModalAnswer answer;
        answer.arm();
        QTest::mouseClick(canvas.get(), Qt::RightButton, {}, anchor(a, 4));
        QTRY_VERIFY(answer.seen);
        QVERIFY(!answer.title.isEmpty());
        // Site and slot are set back to 0 once the dialog is closed, so nothing stays selected.
        QCOMPARE(editorStateOf(*doc).currentSite, std::int16_t(0));
        QCOMPARE(editorStateOf(*doc).currentSlot, std::int16_t(0));
    }

    void ghostTimerUsesTheInjectedRandomSource()
    {
        const AddResult r = doc->addNode(SiteKind::GHOST, 3000, 3000);
        // A fixed value of 0.875 takes the place of chance, and animateGhosts is called directly,
        // so the test neither waits for a timer nor depends on luck.
        canvas->setRandomSource([] { return 35.0 / 40; });
        canvas->animateGhosts();
        QCOMPARE(canvas->editor().state().pictureOf(r.index, doc->drawing.icons[r.index].picture),
                 Picture::Ghost2);
    }

private:
    // Adds a site with one used switch and returns its index. The address is built from index and
    // slot, so site 1 with slot 4 gets 311014 and the hover test can tell which switch was found.
    int site(float x, float y, int switchSlot)
    {
        const AddResult r = doc->addNode(SiteKind::SITE, x, y);
        // A copy is changed and handed back through commitSite; the model's own record is not
        // touched directly.
        Site s = fixtureModel(*doc).sites[r.index];
        s.switches[switchSlot].callsign = "Q1AB";
        s.switches[switchSlot].address =
            "3110" + std::to_string(r.index) + std::to_string(switchSlot);
        doc->commitSite(r.index, s, "Edit switch", Document::Label::Keep);
        doc->resetHistory();
        return r.index;
    }
    // Pixel of a slot at the site's present position. It reads the model on every call, so a value
    // kept from before a move is out of date.
    QPoint anchor(int s, int slot) const
    {
        return toPixel(anchorX(fixtureModel(*doc), s, slot), anchorY(fixtureModel(*doc), s, slot));
    }

    // Declared before the canvas, so that it is destroyed after it even when cleanup has not run.
    std::unique_ptr<Document> doc;
    std::unique_ptr<MapCanvas> canvas;
};

QTEST_MAIN(MapCanvasTest)
#include "tst_mapcanvas.moc"
