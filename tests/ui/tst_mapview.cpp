// The map view: gestures at several zooms (and, run a second time, at a device-pixel ratio of
// 2) checked in map units against the model; scroll bars, wheel, pan and zoom; the board
// growing to hold every site; commands blocked by the mode shown disabled with the reason; the
// discard question's default; remembered settings.

#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "editor/mapeditor.h"
#include "model/drawing.h"
#include "model/mapfile.h"
#include "model/maintenance.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mapview.h"

using namespace kestrel;

namespace {

// A SITE at (x, y) with one switch in `slot`.
int addSwitchSite(Document& doc, float x, float y, int slot)
{
    // Only the model is changed here, so a caller has to rebuild the drawing, through
    // reloadFixture or showMap, before it reads lines, icons or labels.
    const AddResult r = addSite(fixtureModel(doc), SiteKind::SITE, x, y);
    Site& s = fixtureModel(doc).sites[r.index];
    // The index goes into both the callsign and the address, so two sites of one test differ: site
    // 1 with slot 4 gets Q1AB and 311014, site 2 with slot 8 gets Q2AB and 311028.
    s.switches[slot].callsign = "Q" + std::to_string(r.index) + "AB";
    s.switches[slot].address = "3110" + std::to_string(r.index) + std::to_string(slot);
    return r.index;
}

// A view of a document's map, its drawing built from the model, shown at a size.
struct ShownView {
    // Sites are added to the document before this is built, because the constructor makes the
    // drawing from the model as it stands and then shows it. The document must outlive the view,
    // so each test declares it first.
    ShownView(Document& doc, QSize size) : canvas(new MapCanvas(doc)), view(canvas)
    {
        view.resize(size);
        reloadFixture(doc);
        view.show();
    }
    // Declared before `view` because members are initialised in this order, and the view's
    // initialiser reads this pointer.
    MapCanvas* canvas;
    MapView view;
};

}  // namespace

// QtTest runs initTestCase first and then each private slot, once per row where a matching _data
// slot exists. Each test builds its own Document or MainWindow, so what they have in common is the
// settings folder alone. Positions are in map units, 15 to a pixel at a zoom of 1, and the
// gestures are sent in canvas pixels.
class MapViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Settings go to a folder of this run, never to the user's.
        QVERIFY(settingsDir.isValid());
        // This has to happen before a QSettings object is made, since a later change of path does
        // not reach objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }

    // One pixel is 30 map units at half, 15 at actual size, 7.5 at double and 10 at one and a
    // half. The same 60-pixel drag therefore moves a site 1800, 900, 450 or 600 units.
    void gesturesWorkAtEveryZoom_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::newRow("half") << 0.5;
        QTest::newRow("actual size") << 1.0;
        QTest::newRow("double") << 2.0;
        QTest::newRow("one and a half") << 1.5;
    }
    void gesturesWorkAtEveryZoom()
    {
        QFETCH(qreal, zoom);
        // Small enough for every gesture to stay inside the window at every zoom and density.
        Document doc;
        // These positions are close to the origin on purpose: at double zoom, site b at (1800,
        // 1000) is still only about 240 by 133 pixels in.
        const int a = addSwitchSite(doc, 300, 300, 4);
        const int b = addSwitchSite(doc, 1800, 1000, 8);
        ShownView shownView(doc, QSize(380, 290));
        MapCanvas* canvas = shownView.canvas;
        MapView& view = shownView.view;
        canvas->setZoom(zoom);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Both helpers work out the pixel when called, from the zoom and the model of that moment,
        // so the zoom must be set before they are used. Rounding to a whole pixel can miss the
        // exact map point by half a pixel.
        auto at = [&](float x, float y) { return canvas->toPixel(x, y).toPoint(); };
        auto anchor = [&](int s, int slot) {
            return at(anchorX(fixtureModel(doc), s, slot), anchorY(fixtureModel(doc), s, slot));
        };

        // A link drawn from slot 4 of a to slot 8 of b.
        QTest::mouseMove(canvas, anchor(a, 4));
        // A bare move over a slot, with no button down, is enough to make its address the hovered
        // one.
        QCOMPARE(editorStateOf(doc).hoverAddress, fixtureModel(doc).sites[a].switches[4].address);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, anchor(a, 4));
        // The mode outlasts the release of the button: a link is made by two clicks, one at each
        // end, not by a drag.
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::DrawingLink);
        QTest::mouseMove(canvas, anchor(b, 8));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, anchor(b, 8));
        QCOMPARE(int(fixtureModel(doc).linkCount), 1);
        // Sites and links both count from 1, so the first link sits in links[1] and joins site 1,
        // slot 4, to site 2, slot 8. A freshly drawn link carries a Q of 1.
        QCOMPARE(fixtureModel(doc).links[1], (Link{1, 4, 2, 8, 1, ""}));

        // Selected by a press on its middle, let go of with Escape.
        const LineElement& line = fixtureDrawing(doc).lines[1];
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at((line.x1 + line.x2) / 2, (line.y1 + line.y2) / 2));
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QCOMPARE(int(editorStateOf(doc).currentLink), 1);
        // lineColor takes the line's stored colour and answers with the one to show, so the same
        // call gives the selected colour now and green once Escape has ended the selection.
        QCOMPARE(editorStateOf(doc).lineColor(1, doc.drawing.lines[1].color), kLinkSelected);
        QTest::keyClick(canvas, Qt::Key_Escape);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QCOMPARE(editorStateOf(doc).lineColor(1, doc.drawing.lines[1].color), kLinkGreen);

        // Icon a dragged by (60, 40) pixels moves by that much in map units at this zoom.
        const QPoint centre = anchor(a, 0);
        const QPoint delta(60, 40);
        QTest::mousePress(canvas, Qt::LeftButton, {}, centre);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::DraggingSite);
        QTest::mouseMove(canvas, centre + delta);
        // The frame is checked between the move and the release, the only time the drag is under
        // way.
        QVERIFY(editorStateOf(doc).dragFrameVisible());
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre + delta);
        const float tol = float(15 / zoom);  // one pixel
        // At a zoom of 1.5 the drag is worth 60 * 15 / 1.5 = 600 units, so x should come to 900,
        // give or take 10.
        QVERIFY(qAbs(fixtureModel(doc).sites[a].x - (300 + delta.x() * 15 / zoom)) <= tol);
        QVERIFY(qAbs(fixtureModel(doc).sites[a].y - (300 + delta.y() * 15 / zoom)) <= tol);
        // The drop must also update the drawing: the link's first end has to sit at the anchor of
        // slot 4 on the moved site.
        QCOMPARE(fixtureDrawing(doc).lines[1].x1, anchorX(fixtureModel(doc), a, 4));

        // The label of b dragged by the same pixels changes its offset by that much.
        const LabelElement& label = fixtureDrawing(doc).labels[b];
        // Halfway across the label and 50 units below its top, which is 3.3 pixels at actual size
        // and 1.7 at half.
        const QPoint inLabel = at(label.left + label.width / 2, label.top + 50);
        // Copies of the old offset, since the drag changes the values in the model.
        const float dx = fixtureModel(doc).sites[b].labelDx,
                    dy = fixtureModel(doc).sites[b].labelDy;
        QTest::mousePress(canvas, Qt::LeftButton, {}, inLabel);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::DraggingLabel);
        QTest::mouseMove(canvas, inLabel + delta);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, inLabel + delta);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        // A label's place is kept as an offset from its site, so the drag is measured against the
        // old offset and not against a map position.
        QVERIFY(qAbs(fixtureModel(doc).sites[b].labelDx - (dx + delta.x() * 15 / zoom)) <= tol);
        QVERIFY(qAbs(fixtureModel(doc).sites[b].labelDy - (dy + delta.y() * 15 / zoom)) <= tol);
    }

    void qFactorsAreDrawnOnlyWhenAskedFor()
    {
        // No window is needed: the drawing is built with showMap and painted straight into an
        // image. Both sites have the same y, so the link is horizontal and y1 alone gives its
        // height.
        Document doc;
        const int a = addSwitchSite(doc, 1500, 3000, 4);
        const int b = addSwitchSite(doc, 9000, 3000, 8);
        fixtureModel(doc).links[1] = Link{std::int16_t(a), 4, std::int16_t(b), 8, 7.5f, ""};
        fixtureModel(doc).linkCount = 1;
        showMap(fixtureModel(doc), fixtureDrawing(doc));
        const LineElement& line = fixtureDrawing(doc).lines[1];
        for (qreal zoom : {1.0, 2.0}) {
            auto paint = [&](bool q) {
                // The image grows with the zoom, 700 by 300 pixels at 1 and 1400 by 600 at 2, so
                // the whole link stays inside it. A new QImage holds undefined pixels, hence the
                // white fill before painting.
                QImage img(QSize(700, 300) * zoom, QImage::Format_RGB32);
                img.fill(Qt::white);
                QPainter p(&img);
                DrawOptions o;
                o.linkQFactors = q;
                MapCanvas::paintDrawing(p, doc, zoom, o);
                return img;
            };
            // The same conversion as on the canvas: map units divided by 15, times the zoom.
            const QPoint mid(qRound((line.x1 + line.x2) / 2 / 15 * zoom),
                             qRound(line.y1 / 15 * zoom));
            // Ink just above and below the line's middle, where only the Q text can be.
            auto inkBesideTheLine = [&](const QImage& img) {
                // The rows nearest the line are skipped so that its own stroke is not taken for
                // text. At a zoom of 1 the search covers rows 3 to 5 on either side and 8 columns
                // each way; at 2 it covers rows 6 to 10 and 16 columns.
                for (int dy = qRound(3 * zoom); dy <= qRound(5 * zoom); ++dy)
                    for (int dx = -qRound(8 * zoom); dx <= qRound(8 * zoom); ++dx)
                        for (int sign : {-1, 1})
                            if (img.pixel(mid + QPoint(dx, sign * dy)) != qRgb(255, 255, 255))
                                return true;
                return false;
            };
            // The plain drawing is checked first: if something else left ink in the searched area,
            // finding ink with the option on would prove nothing.
            QVERIFY2(!inkBesideTheLine(paint(false)), "the default drawing is the plain line");
            QVERIFY2(inkBesideTheLine(paint(true)), "the option writes the Q at the middle");
        }
    }

    void escapeCancelsTheGestureInProgress()
    {
        Document doc;
        const int a = addSwitchSite(doc, 1500, 1500, 4);
        // A canvas on its own, without a MapView round it: Escape has to work from the canvas's
        // own key handling.
        MapCanvas canvas(doc);
        reloadFixture(doc);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        const QPoint slot =
            canvas.toPixel(anchorX(fixtureModel(doc), a, 4), anchorY(fixtureModel(doc), a, 4))
                .toPoint();
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, slot);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::DrawingLink);
        QTest::keyClick(&canvas, Qt::Key_Escape);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        // The half-drawn link must leave no line behind in the drawing.
        QCOMPARE(lineCount(fixtureDrawing(doc)), 0);

        const QPoint centre =
            canvas.toPixel(anchorX(fixtureModel(doc), a, 0), anchorY(fixtureModel(doc), a, 0))
                .toPoint();
        // A double click on the icon leaves the site waiting for a place, with no button held.
        // After Escape, the click at (600, 500), far from the site, must find nothing to place.
        QTest::mouseDClick(&canvas, Qt::LeftButton, {}, centre);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::MovePending);
        const float x = fixtureModel(doc).sites[a].x;
        QTest::keyClick(&canvas, Qt::Key_Escape);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(600, 500));
        QCOMPARE(fixtureModel(doc).sites[a].x, x);  // the pending move was given up
    }

    void scrollBarsShowWheneverTheBoardDoesNotFit()
    {
        MainWindow w;
        w.resize(640, 480);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Lets the pending layout and resize events run, so that sizes and scroll bars are settled
        // before they are read.
        QApplication::processEvents();
        MapView* view = w.mapView();
        // The map window fills the work area.
        QCOMPARE(w.mapWindow()->size(), w.centralWidget()->size());
        QVERIFY(view->verticalScrollBar()->isVisible());
        QVERIFY(view->horizontalScrollBar()->isVisible());
        // A range above zero shows that the bar can really scroll and is not merely displayed.
        QVERIFY(view->verticalScrollBar()->maximum() > 0);

        // Zoomed out far enough, the whole board fits and the bars go.
        w.canvas()->setZoom(0.25);
        QApplication::processEvents();
        // The bars follow the layout and may go a little after the zoom changes, so this waits; by
        // then the other one must be gone too.
        QTRY_VERIFY(!view->verticalScrollBar()->isVisible());
        QVERIFY(!view->horizontalScrollBar()->isVisible());
    }

    void wheelScrollsShiftWheelScrollsSidewaysCtrlWheelZoomsAroundThePointer()
    {
        Document doc;
        ShownView shownView(doc, QSize(500, 400));
        MapCanvas* canvas = shownView.canvas;
        MapView& view = shownView.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Sends one notch of the wheel towards the user, -120, to the viewport. The position is
        // given in both viewport and global coordinates, as a wheel event needs.
        auto wheel = [&](Qt::KeyboardModifiers mods, QPoint at) {
            QWheelEvent e(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &e);
        };
        wheel(Qt::NoModifier, QPoint(100, 100));
        QVERIFY(view.verticalScrollBar()->value() > 0);
        // A plain wheel moves the vertical bar alone, so the value the next step finds on the
        // horizontal bar comes from Shift.
        QCOMPARE(view.horizontalScrollBar()->value(), 0);
        wheel(Qt::ShiftModifier, QPoint(100, 100));
        QVERIFY(view.horizontalScrollBar()->value() > 0);

        const QPoint pointer(200, 150);
        auto mapUnder = [&] {
            // The canvas lies shifted under the viewport by the scroll values, so adding them
            // turns the pointer into a canvas position: with the bars at 50 and 30, (200, 150)
            // becomes (250, 180). The bars are read at each call, so the second call sees the
            // scrolling done by the zoom.
            return canvas->toMap(QPointF(pointer) + QPointF(view.horizontalScrollBar()->value(),
                                                            view.verticalScrollBar()->value()));
        };
        const QPointF before = mapUnder();
        QWheelEvent in(pointer, view.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &in);
        QVERIFY(canvas->zoom() > 1.0);
        const QPointF after = mapUnder();
        // Scroll bars move in whole pixels, so the point may drift by about one. The limit is one
        // pixel in map units plus 1, for example 13 units at a zoom of 1.25.
        QVERIFY2(QLineF(before, after).length() < 15 / canvas->zoom() + 1,
                 "the map point under the pointer stays under it");
    }

    void middleDragPansTheViewAndTouchesNothing()
    {
        Document doc;
        const int a = addSwitchSite(doc, 1500, 1500, 4);
        ShownView shownView(doc, QSize(400, 300));
        MapCanvas* canvas = shownView.canvas;
        MapView& view = shownView.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The drag starts on the site's icon on purpose, where a left press would take hold of the
        // site.
        const QPoint centre =
            canvas->toPixel(anchorX(fixtureModel(doc), a, 0), anchorY(fixtureModel(doc), a, 0))
                .toPoint();
        QTest::mousePress(canvas, Qt::MiddleButton, {}, centre);
        // Built by hand so that it states the middle button as held while no button changes, which
        // is what a move during a drag looks like.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre - QPoint(50, 30)),
                         canvas->mapToGlobal(QPointF(centre - QPoint(50, 30))), Qt::NoButton,
                         Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::MiddleButton, {}, centre - QPoint(50, 30));
        // The map follows the hand: dragging 50 pixels left and 30 up scrolls the view 50 to the
        // right and 30 down.
        QCOMPARE(view.horizontalScrollBar()->value(), 50);
        QCOMPARE(view.verticalScrollBar()->value(), 30);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QCOMPARE(fixtureModel(doc).sites[a].x, 1500.0f);
    }

    void boardGrowsToHoldEverySite()
    {
        Document doc;
        // The site is in the model before the view is made, so the board has to be large enough
        // from the start, without a drag to make it grow.
        const int far = addSwitchSite(doc, 30000, 20000, 4);
        ShownView shownView(doc, QSize(600, 400));
        MapCanvas* canvas = shownView.canvas;
        MapView& view = shownView.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A map whose site lies beyond the board opens with it reachable.
        QVERIFY(canvas->boardSize().width() > 30000 + 675);
        // The canvas's bottom right corner, turned back into map units, must lie past the site
        // too: scrolling reaches only as far as the canvas, whatever size the board claims.
        QVERIFY(canvas->toMap(QPointF(canvas->width(), canvas->height())).x() > 30675);
        QVERIFY(canvas->toMap(QPointF(canvas->width(), canvas->height())).y() > 20675);

        // In a window larger than the board a site may be dropped beyond it; it stays reachable
        // once the window is small again.
        Document small;
        const int s = addSwitchSite(small, 1500, 1500, 4);
        ShownView shownV2(small, QSize(1400, 900));
        MapCanvas* c2 = shownV2.canvas;
        MapView& v2 = shownV2.view;
        QVERIFY(QTest::qWaitForWindowExposed(&v2));
        const QPoint centre = c2->toPixel(anchorX(small.model, s, 0), anchorY(small.model, s, 0)).toPoint();
        // At actual size this pixel is map point (19500, 12750). The site lands a little short of
        // it, since its icon is held by the anchor, which is why the checks below ask only for
        // more than 15000 and 10000.
        const QPoint drop(1300, 850);
        QTest::mousePress(c2, Qt::LeftButton, {}, centre);
        QTest::mouseMove(c2, drop);
        QTest::mouseRelease(c2, Qt::LeftButton, {}, drop);
        QVERIFY(small.model.sites[s].x > 15000);
        QVERIFY(small.model.sites[s].y > 10000);
        v2.resize(500, 400);
        QApplication::processEvents();
        // Multiplying by 15 is right only because this view is still at a zoom of 1.
        QVERIFY(c2->width() * 15 >= small.model.sites[s].x + 675);
        QVERIFY(c2->height() * 15 >= small.model.sites[s].y + 675);
        // The largest scroll value plus the visible width is the furthest canvas column that can
        // be shown, so it must cover the canvas.
        QVERIFY(v2.horizontalScrollBar()->maximum() + v2.viewport()->width() >= c2->width());

        // The border rule still refuses a drop whose top-left is off the board.
        BoxAnswerer answer(QMessageBox::Ok);
        // Worked out again because the site has moved. The events go straight to the canvas, so
        // the site need not be scrolled into view.
        const QPoint c3 = c2->toPixel(anchorX(small.model, s, 0), anchorY(small.model, s, 0)).toPoint();
        const float x = small.model.sites[s].x;
        QTest::mousePress(c2, Qt::LeftButton, {}, c3);
        // Five pixels from the left is 75 map units for the icon's anchor, which puts its left
        // edge below zero. The y is kept, so only the x breaks the rule.
        QTest::mouseMove(c2, QPoint(5, c3.y()));
        QTest::mouseRelease(c2, Qt::LeftButton, {}, QPoint(5, c3.y()));
        QTRY_COMPARE(answer.count(), 1);
        QCOMPARE(answer.text(), QStringLiteral("Site can not be placed outsite map boarder."));
        // A refused drop puts the site back where the drag began.
        QCOMPARE(small.model.sites[s].x, x);
        (void)far;
    }

    // Fit (Ctrl+9, zoomed in before so that both bars show) leaves no scroll bar, on an empty
    // map and on maps whose sites lie away from the origin, in wide and tall windows, and
    // beside the legend, where the map window's room once made the bars come and go for ever.
    void fitLeavesNoScrollBar_data()
    {
        QTest::addColumn<QList<QPointF>>("sites");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("legend");
        // A typed empty list, because the type of each value streamed into a row has to match its
        // column.
        const QList<QPointF> none;
        const QList<QPointF> offOrigin{{9000, 6000}, {30000, 9000}, {20000, 21000}};
        const QList<QPointF> corner{{700, 700}, {2500, 1200}};
        QTest::newRow("empty map, wide") << none << QSize(1000, 500) << false;
        QTest::newRow("empty map, tall") << none << QSize(500, 900) << false;
        QTest::newRow("sites away from the origin, wide") << offOrigin << QSize(1100, 500) << false;
        QTest::newRow("sites away from the origin, tall") << offOrigin << QSize(450, 900) << false;
        QTest::newRow("a few sites in a corner") << corner << QSize(800, 600) << false;
        QTest::newRow("a few sites in a corner, beside the legend")
            << corner << QSize(1200, 900) << true;
    }
    void fitLeavesNoScrollBar()
    {
        QFETCH(QList<QPointF>, sites);
        QFETCH(QSize, window);
        QFETCH(bool, legend);
        MainWindow w;
        Document& doc = w.document();
        for (const QPointF& p : sites)
            addSwitchSite(doc, float(p.x()), float(p.y()), 4);
        // The sites were written to the model only, and fitting and the icon checks below rely on
        // the drawing.
        reloadFixture(doc);
        w.resize(window);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (legend)
            w.findChild<QAction*>(QStringLiteral("view_legend"))->trigger();
        MapView* view = w.mapView();
        // Shows both bars first; without this the test could pass with a fit that does nothing.
        // The waits confirm that starting point.
        view->setZoomAround(4.0, QPoint(0, 0));
        QTRY_VERIFY(view->horizontalScrollBar()->isVisible());
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());

        QTest::keyClick(&w, Qt::Key_9, Qt::ControlModifier);
        // The failure message gives the bar's range, which tells by how many pixels the map was
        // too large.
        QTRY_VERIFY2(!view->horizontalScrollBar()->isVisible(),
                     qPrintable(QString::number(view->horizontalScrollBar()->maximum())));
        QTRY_VERIFY2(!view->verticalScrollBar()->isVisible(),
                     qPrintable(QString::number(view->verticalScrollBar()->maximum())));
        MapCanvas* c = w.canvas();
        // And they stay gone: the map is no larger than the room that shows it.
        QTest::qWait(100);
        // Bars that come and go could happen to be hidden at the moment of the first check, so
        // they are looked at again after a pause.
        QVERIFY(!view->horizontalScrollBar()->isVisible() && !view->verticalScrollBar()->isVisible());
        QVERIFY2(c->width() <= view->viewport()->width() && c->height() <= view->viewport()->height(),
                 qPrintable(QStringLiteral("map %1 x %2, room %3 x %4")
                                .arg(c->width()).arg(c->height())
                                .arg(view->viewport()->width()).arg(view->viewport()->height())));
        for (int s = 1; s <= int(fixtureModel(doc).siteCount); ++s) {
            const IconElement& icon = fixtureDrawing(doc).icons[s];
            // With no bar there is no scrolling, so canvas pixels can be compared with the
            // viewport's rectangle as they are.
            const QRectF px(c->toPixel(icon.left, icon.top),
                            c->toPixel(icon.left + icon.width, icon.top + icon.height));
            QVERIFY2(QRectF(view->viewport()->rect()).contains(px), qPrintable(QString::number(s)));
        }
        // The fitted map fills the window along one side at least.
        const QPointF board =
            c->toPixel(float(c->boardSize().width()), float(c->boardSize().height()));
        const QSize shown = view->viewport()->size();
        // Guards against a fit that is needlessly small. Only one side can be filled when the
        // shapes differ, and 2 pixels are allowed for rounding.
        QVERIFY(board.x() >= shown.width() - 2 || board.y() >= shown.height() - 2);
    }

    void fitMapShowsEverySite()
    {
        Document doc;
        addSwitchSite(doc, 500, 500, 4);
        const int b = addSwitchSite(doc, 40000, 25000, 4);
        ShownView shownView(doc, QSize(600, 400));
        MapCanvas* canvas = shownView.canvas;
        MapView& view = shownView.view;
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.fitMap();
        QApplication::processEvents();
        // The visible part of the canvas in canvas pixels. Unlike the test above, this one does
        // not require the bars to be gone, so the scroll values are counted in.
        const QRect seen(QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value()),
                         view.viewport()->size());
        for (int s : {1, b}) {
            const IconElement& icon = fixtureDrawing(doc).icons[s];
            const QRectF px(canvas->toPixel(icon.left, icon.top),
                            canvas->toPixel(icon.left + icon.width, icon.top + icon.height));
            QVERIFY2(QRectF(seen).contains(px), qPrintable(QString::number(s)));
        }
    }

    void blockedCommandsAreDisabledWithTheReason()
    {
        MainWindow w;
        Document& doc = w.document();
        const int a = addSwitchSite(doc, 1500, 1500, 4);
        const int b = addSwitchSite(doc, 6000, 1500, 8);
        fixtureModel(doc).links[1] = Link{std::int16_t(a), 4, std::int16_t(b), 8, 1, ""};
        fixtureModel(doc).linkCount = 1;
        reloadFixture(w.document());
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Commands that need the map to be idle; each must go off and come back together with the
        // mode.
        const QStringList guarded{"menu_new", "menu_load", "Menu_save", "Menu_saveas",
                                  "switch_load", "add_user", "add_interface", "add_ghost",
                                  "add_tnc", "add_dr200", "menu_print", "compile_build"};
        // True only if every command in the list is in the expected state, so enabled(false) means
        // that all are disabled. A name with no action fails either way.
        auto enabled = [&](bool expected) {
            for (const QString& name : guarded) {
                QAction* act = w.findChild<QAction*>(name);
                if (!act || act->isEnabled() != expected)
                    return false;
            }
            return true;
        };
        auto* reason = w.findChild<QLabel*>("blockedReason");
        QVERIFY(reason);
        QVERIFY(enabled(true));
        QVERIFY(reason->text().isEmpty());

        MapCanvas* c = w.canvas();
        const LineElement& line = fixtureDrawing(doc).lines[1];
        // Both sites have the same y, so y1 serves for the middle of the link as well.
        const QPoint mid = c->toPixel((line.x1 + line.x2) / 2, line.y1).toPoint();
        QTest::mouseClick(c, Qt::LeftButton, {}, mid);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QVERIFY(enabled(false));
        QCOMPARE(reason->text(), QStringLiteral("A link is selected: click the map to release it"));
        // The selected link is what this command works on, so it stays available while the others
        // are blocked.
        QVERIFY(w.findChild<QAction*>("delete_link")->isEnabled());
        // Ctrl+S while blocked saves nothing and asks nothing.
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        // An unchanged name shows that the shortcut was blocked too, not just the menu entry.
        QCOMPARE(fixtureModel(doc).currentFileName, std::string(kUntitledMap));

        // Bare map, 9000 units down and clear of both sites and the link, so the click lets go of
        // the selection.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, 600));
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QVERIFY(enabled(true));
        QVERIFY(reason->text().isEmpty());

        const QPoint slot =
            c->toPixel(anchorX(fixtureModel(doc), a, 4), anchorY(fixtureModel(doc), a, 4))
                .toPoint();
        QTest::mouseClick(c, Qt::LeftButton, {}, slot);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::DrawingLink);
        QVERIFY(enabled(false));
        QVERIFY(!reason->text().isEmpty());
        QTest::keyClick(c, Qt::Key_Escape);
        QVERIFY(enabled(true));

        // Delete on the map deletes the selected link like Edit > Delete link.
        QTest::mouseClick(c, Qt::LeftButton, {}, mid);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QTest::keyClick(c, Qt::Key_Delete);
        QCOMPARE(int(fixtureModel(doc).linkCount), 0);
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QVERIFY(enabled(true));
    }

    void discardQuestionDefaultsToCancel()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.addNode(SiteKind::SITE);
        // The question is asked only about unsaved changes, so the added site must have marked the
        // map as changed.
        QCOMPARE(fixtureModel(w.document()).mapDirty, std::int16_t(1));
        QString text;
        QMessageBox::StandardButton def = QMessageBox::NoButton;
        // Enter on the question: the default button answers, and the map must survive.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            def = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
        });
        w.onNew();
        QCOMPARE(def, QMessageBox::Cancel);
        QCOMPARE(text, QStringLiteral("Current map not Saved.  Changes will be\nlost.  Do you want to continue?"));
        // The site is still there, so Enter cancelled the command and did not throw the map away.
        QCOMPARE(int(fixtureModel(w.document()).siteCount), 1);
    }

    void settingsRememberZoomFolderAndRecentMaps()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("remember.map");
        {
            MainWindow w;
            w.restoreSettings();
            w.addNode(SiteKind::SITE);
            // Stands in for the file dialog and answers with the same path whatever it is asked,
            // so that saving does not wait for a user.
            w.chooseFile = [&](MainWindow::FileDialogKind, const QString&) { return path; };
            w.onSaveAs();
            QVERIFY(QFileInfo::exists(path));
            w.canvas()->setZoom(2.0);
            w.saveSettings();
        }
        // Finding the file here also shows that the path set in initTestCase took effect.
        QVERIFY(QFileInfo::exists(settingsDir.filePath("kestrel/netman.conf")));
        MainWindow again;
        // value(0) gives an empty string for an empty list, where indexing would go out of range.
        QCOMPARE(again.recentFiles().value(0), QString());  // not read unless asked
        again.restoreSettings();
        QCOMPARE(again.recentFiles().value(0), QFileInfo(path).absoluteFilePath());
        QCOMPARE(again.canvas()->zoom(), 2.0);
        auto* recent = again.findChild<QMenu*>("menu_recent");
        QVERIFY(recent);
        QVERIFY(recent->menuAction()->isEnabled());
        QCOMPARE(recent->actions().size(), 1);
        // The entry must do more than show a name: triggering it opens the map, with its one site,
        // in the second window.
        recent->actions().first()->trigger();
        QCOMPARE(QString::fromStdString(fixtureModel(again.document()).currentFileName), path);
        QCOMPARE(int(fixtureModel(again.document()).siteCount), 1);
    }

private:
    // A member, so the folder lasts for all the tests and is removed when the test object is
    // destroyed.
    QTemporaryDir settingsDir;
};

QTEST_MAIN(MapViewTest)
#include "tst_mapview.moc"
