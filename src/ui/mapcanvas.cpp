#include "ui/mapcanvas.h"

#include <QCoreApplication>

#include <algorithm>
#include <random>

#include "editor/mapeditor.h"
#include "model/drawing.h"
#include "ui/artwork.h"
#include "ui/calloverlay.h"
#include "ui/iconlayers.h"
#include "ui/repaintareas.h"
#include "ui/units.h"

// The canvas as a view: the board's size, the zoom, what to repaint after a change. Its
// painting is in canvaspaint.cpp, its events in canvasevents.cpp.

namespace kestrel {

namespace {

// In floating point, so positions in pixels keep their fractions.
constexpr qreal kTwips = kTwipsPerPixel;
// The smallest board in map units. boardSize() starts from these and only ever enlarges them.
constexpr qreal kBoardWidth = 15000;
constexpr qreal kBoardHeight = 10000;

}  // namespace

MapCanvas::MapCanvas(Document& doc, QWidget* parent)
    : QWidget(parent), doc_(doc), host_(makeHost(*this)),
      editor_(std::make_unique<MapEditor>(doc, *host_)),
      pictures_(std::make_unique<PictureCache>()), layers_(std::make_unique<IconLayers>()),
      scene_(std::make_unique<ShownScene>())
{
    setObjectName(QStringLiteral("mapCanvas"));
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    updateBoard();

    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    random_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    ghostTimer_.setInterval(2000);
    connect(&ghostTimer_, &QTimer::timeout, this, &MapCanvas::animateGhosts);
    ghostTimer_.start();
    flashTimer_.setInterval(180);
    connect(&flashTimer_, &QTimer::timeout, this, [this] {
        if (--flashTicks_ <= 0)
            flashTimer_.stop();
        update(flashArea());
    });

    changes_ = doc_.subscribe([this](const DocumentChange& c) { documentChanged(c); });
}

void MapCanvas::documentChanged(const DocumentChange& change)
{
    if (change.has(DocumentChange::Replaced)) {
        // Every element may be new: no element keeps the pointer, nothing stays selected.
        captured_ = false;
        panning_ = false;
        if (editor_->state().mapMode != MapMode::Building)
            editor_->reset();
    }
    // Sites may have moved, come or gone: the board follows them, and so does what the status
    // bar says is under the pointer.
    updateBoard();
    if (pointerSeen_)
        describePointer(pointerX_, pointerY_);
    if (change.has(DocumentChange::Replaced))
        repaintWhole();
    else
        updateChanged();
    emit mapChanged();
    if (change.has(DocumentChange::Replaced))
        emit modeChanged();
}

// Defined here because destroying the owned host needs the complete CanvasHost type, which exists
// only in this file.
MapCanvas::~MapCanvas() = default;

QSize MapCanvas::sizeHint() const
{
    // 15000 x 10000 map units.
    return QSize(1000, 667);
}

void MapCanvas::setRandomSource(std::function<double()> random) { random_ = std::move(random); }

void MapCanvas::animateGhosts() { editor_->animateGhosts(random_); }

// Widget pixels to map units, the inverse of toPixel(). With 15 units to a pixel, pixel 100 at
// zoom 2 is 100 x 15 / 2 = 750 units.
QPointF MapCanvas::toMap(const QPointF& pixel) const { return pixel * (kTwips / zoom_); }

QPointF MapCanvas::toPixel(float x, float y) const
{
    return QPointF(x, y) * (zoom_ / kTwips);
}

// The smallest rectangle around the visible icons and labels, in map units; lines are not counted.
// United with a null rectangle, the first element simply becomes the box, so a drawing with
// nothing visible returns a null rectangle.
QRectF MapCanvas::contentRect(const Drawing& d)
{
    QRectF box;
    auto add = [&box](const RectF& r) { box = box.united(QRectF(r.left, r.top, r.width, r.height)); };
    for (std::size_t i = 1; i < d.icons.size(); ++i)
        if (d.icons[i].visible)
            add(d.icons[i].rect());
    for (std::size_t i = 1; i < d.labels.size(); ++i)
        if (d.labels[i].visible)
            add(d.labels[i].rect());
    return box;
}

QSizeF MapCanvas::boardSize() const
{
    // A margin beyond the farthest element leaves room to drag it further out.
    constexpr qreal kMargin = 1500;
    const QRectF box = contentRect();
    qreal w = kBoardWidth, h = kBoardHeight;
    // Only the right and bottom edges can move, as the origin stays at 0, 0. An element ending at
    // x = 14000 needs 14000 + 1500 = 15500 units, which is more than the minimum of 15000. With no
    // visible element the minimum size stands.
    if (!box.isNull()) {
        w = std::max(w, box.right() + kMargin);
        h = std::max(h, box.bottom() + kMargin);
    }
    return {w, h};
}

void MapCanvas::updateBoard()
{
    // Sites may be placed anywhere on the board, and anywhere the window shows beyond it; a
    // site placed there grows the board, so it stays reachable when the window gets smaller.
    const QSizeF board = boardSize();
    const QPointF seen = toMap(QPointF(viewport_.width(), viewport_.height()));
    const qreal w = std::max(board.width(), seen.x());
    const qreal h = std::max(board.height(), seen.y());
    const bool grew = doc_.drawing.width != static_cast<float>(w) ||
                      doc_.drawing.height != static_cast<float>(h);
    doc_.setBoardSize(static_cast<float>(w), static_cast<float>(h));
    // The board's white and the grid reach to its edges.
    if (grew)
        repaintWhole();
    // Sized from the elements' board and the viewport itself, never from the viewport turned
    // into map units and back: that round trip in floats can come out a pixel larger than the
    // viewport, which then shows a scroll bar whose room makes the viewport smaller, and so on
    // for ever. Less than a hundredth of a pixel past a whole one is rounding, too.
    const QPointF px = toPixel(static_cast<float>(board.width()), static_cast<float>(board.height()));
    const QSize size(std::max(qCeil(px.x() - 0.01), viewport_.width()),
                     std::max(qCeil(px.y() - 0.01), viewport_.height()));
    if (size != this->size())
        resize(size);
}

// Expects the size of the visible area around the canvas, not of the canvas itself, which may be
// much larger.
void MapCanvas::setViewportSize(const QSize& size)
{
    viewport_ = size;
    updateBoard();
}

void MapCanvas::setZoom(qreal zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (qFuzzyCompare(zoom, zoom_))
        return;
    zoom_ = zoom;
    updateBoard();
    repaintWhole();
}

void MapCanvas::flash(const QRectF& mapRect)
{
    if (flashShowing())
        update(flashArea());
    flashRect_ = mapRect;
    flashTicks_ = 7;  // on, off, on, off, on, off, on
    flashTimer_.start();
    update(flashArea());
}

QRect MapCanvas::flashArea() const
{
    const QPointF a = toPixel(float(flashRect_.left()), float(flashRect_.top()));
    const QPointF b = toPixel(float(flashRect_.right()), float(flashRect_.bottom()));
    // The frame's outset, half its pen and the smoothing.
    return QRectF(a, b).normalized().adjusted(-9, -9, 9, 9).toAlignedRect();
}

void MapCanvas::setCachedPictures(bool on)
{
    if (on == cachedPictures())
        return;
    pictures_ = on ? std::make_unique<PictureCache>() : nullptr;
    layers_ = on ? std::make_unique<IconLayers>() : nullptr;
    repaintWhole();
}

void MapCanvas::setLayeredIcons(bool on)
{
    if (on == layeredIcons() || !cachedPictures())
        return;
    layers_ = on ? std::make_unique<IconLayers>() : nullptr;
    repaintWhole();
}

void MapCanvas::setDrawOptions(const DrawOptions& options)
{
    options_ = options;
    repaintWhole();
}

QRect MapCanvas::widgetArea(const QRectF& area) const
{
    // Two pixels more all round for the smoothing at fractional zooms and pixel ratios.
    return QRectF(area.topLeft() * zoom_, area.size() * zoom_).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void MapCanvas::updateChanged()
{
    std::optional<std::vector<QRectF>> areas =
        scene_->changes(doc_, editor_->state(), options_.hoverLabels, options_.linkQFactors);
    if (!partial_ || !areas) {
        update();
        return;
    }
    for (const QRectF& a : *areas)
        update(widgetArea(a));
}

void MapCanvas::paintChangesNow()
{
    updateChanged();
    // The window meets repaint requests when it next handles its update event: now.
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
}

void MapCanvas::repaintWhole()
{
    scene_->forget();
    updateChanged();
}

void MapCanvas::setPartialRepaint(bool on)
{
    partial_ = on;
    repaintWhole();
}

}  // namespace kestrel
