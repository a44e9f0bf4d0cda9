/*
 * Scrolls and zooms the map canvas. The canvas holds the zoom and the scroll bars hold the
 * position, so each zoom change sets the canvas first and then moves the bars to match. The zoom
 * commands and the Ctrl wheel share setZoomAround, which keeps one map point in place, while
 * fitMap computes its own zoom from the board's size.
 */
#include "ui/mapview.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ui/mapcanvas.h"
#include "ui/units.h"

namespace kestrel {

namespace {
// Must stay in ascending order: nextZoomStep takes the first match from either end.
constexpr qreal kZoomSteps[] = {0.1, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 1.0,
                                1.25, 1.5,  2.0,     3.0, 4.0,     6.0,  8.0};
}  // namespace

MapView::MapView(MapCanvas* canvas, QWidget* parent) : QScrollArea(parent), canvas_(canvas)
{
    setObjectName(QStringLiteral("mapView"));
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With the canvas at the top-left corner, a viewport pixel plus the scroll values is a canvas
    // pixel, even when the canvas is smaller than the viewport. setZoomAround relies on this.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFrameShape(QFrame::NoFrame);
    setWidget(canvas);
    connect(canvas, &MapCanvas::panRequested, this, &MapView::panBy);
}

// The 0.1% tolerance keeps a zoom that differs from a step only by rounding from counting as a new
// step. From 1.0 the next steps are 1.25 and 0.75; from 0.9 upwards it is 1.0. When no step lies
// further in the direction asked, the end of the table is returned.
qreal MapView::nextZoomStep(qreal zoom, int direction)
{
    if (direction > 0) {
        for (qreal z : kZoomSteps)
            if (z > zoom * 1.001)
                return z;
        return std::end(kZoomSteps)[-1];
    }
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom / 1.001)
            return *it;
    return kZoomSteps[0];
}

void MapView::setZoomAround(qreal zoom, const QPoint& pixel)
{
    const qreal before = canvas_->zoom();
    // Taken before the zoom changes, because toMap depends on the current zoom.
    const QPointF mapPoint =
        canvas_->toMap(QPointF(pixel) + QPointF(horizontalScrollBar()->value(),
                                                verticalScrollBar()->value()));
    canvas_->setZoom(zoom);
    // Compares what the canvas now holds, not what was asked for, so an unchanged zoom neither
    // scrolls nor signals.
    if (qFuzzyCompare(before, canvas_->zoom()))
        return;
    const QPointF at = canvas_->toPixel(static_cast<float>(mapPoint.x()),
                                        static_cast<float>(mapPoint.y()));
    // If the point moves from canvas pixel 400 to 800 while the cursor stays at 100, the bar goes
    // from 300 to 700. The bars clamp to their range, so near the board's edge the point can
    // shift.
    horizontalScrollBar()->setValue(qRound(at.x() - pixel.x()));
    verticalScrollBar()->setValue(qRound(at.y() - pixel.y()));
    emit zoomChanged(canvas_->zoom());
}

void MapView::zoomIn()
{
    setZoomAround(nextZoomStep(canvas_->zoom(), 1), viewport()->rect().center());
}

void MapView::zoomOut()
{
    setZoomAround(nextZoomStep(canvas_->zoom(), -1), viewport()->rect().center());
}

void MapView::fitMap()
{
    // The board starts at the map's origin and reaches past the farthest element, so the whole
    // board is what shows every element without a scroll bar left over: one would only move
    // over empty board. The room is the viewport's without scroll bars, which then go.
    const QSizeF board = canvas_->boardSize();
    const QSize room = maximumViewportSize();
    // At zoom 1 a pixel covers kTwipsPerPixel (15) map units: 1000 pixels of room for a board
    // 15000 wide gives 1. The smaller of the two ratios fits both sides, and it need not be one of
    // the zoom steps.
    const qreal zx = room.width() * qreal(kTwipsPerPixel) / board.width();
    const qreal zy = room.height() * qreal(kTwipsPerPixel) / board.height();
    canvas_->setZoom(std::min(zx, zy));
    centreOn(QPointF(board.width() / 2, board.height() / 2));
    emit zoomChanged(canvas_->zoom());
}

void MapView::centreOn(const QPointF& mapPoint)
{
    const QPointF at =
        canvas_->toPixel(static_cast<float>(mapPoint.x()), static_cast<float>(mapPoint.y()));
    horizontalScrollBar()->setValue(qRound(at.x() - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(qRound(at.y() - viewport()->height() / 2.0));
}

void MapView::panBy(const QPoint& delta)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
}

void MapView::wheelEvent(QWheelEvent* event)
{
    const QPoint steps = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // A sideways wheel reports only x. Just the sign matters here, so each event moves one
        // zoom step whatever its size.
        const int dy = steps.y() != 0 ? steps.y() : steps.x();
        if (dy != 0) {
            // Wheel events reach the view through its viewport, in viewport coordinates.
            setZoomAround(nextZoomStep(canvas_->zoom(), dy > 0 ? 1 : -1),
                          event->position().toPoint());
        }
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift turns the wheel sideways.
        const int d = steps.y() != 0 ? steps.y() : steps.x();
        QScrollBar* bar = horizontalScrollBar();
        // A wheel notch is 120 units and moves three single steps; turning up scrolls left.
        // Multiplying before dividing keeps small touchpad deltas from being rounded to zero too
        // early.
        bar->setValue(bar->value() - d * bar->singleStep() * 3 / 120);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

bool MapView::viewportEvent(QEvent* event)
{
    // The viewport changes size with the window and whenever a scroll bar comes or goes.
    if (event->type() == QEvent::Resize)
        canvas_->setViewportSize(static_cast<QResizeEvent*>(event)->size());
    return QScrollArea::viewportEvent(event);
}

}  // namespace kestrel
