#include "ui/mapcanvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QTransform>

#include <algorithm>
#include <random>

#include "editor/mapeditor.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/numbers.h"
#include "ui/artwork.h"
#include "ui/calloverlay.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/maptooltip.h"
#include "ui/messages.h"
#include "ui/placetips.h"
#include "ui/text1252.h"
#include "ui/units.h"

namespace kestrel {

namespace {

// In floating point, so positions in pixels keep their fractions.
constexpr qreal kTwips = kTwipsPerPixel;
constexpr qreal kBoardWidth = 15000;
constexpr qreal kBoardHeight = 10000;

// The build frame is drawn this far outside the icon, its pen included (logical pixels).
constexpr qreal kBuildFrameOutset = 2.0;
constexpr qreal kBuildFramePen = 2.0;

// False only when nothing painted within `r` can reach into `exposed`; no `exposed` is the
// whole drawing. The slack covers pen widths, round caps and smoothing.
bool mayReach(const QRegion* exposed, QRectF r, qreal slack)
{
    if (!exposed)
        return true;
    return exposed->intersects(
        r.normalized().adjusted(-slack, -slack, slack, slack).toAlignedRect());
}

QRectF toPixels(const RectF& r)
{
    return QRectF(r.left / kTwips, r.top / kTwips, r.width / kTwips,
                  r.height / kTwips);
}

// True when nothing painted before element `at` of the drawing order reaches into `area`
// (pixels of the drawing), which thus is still the board's white. Every icon, label and line
// is looked at, visible or not, with the same slack the exposed test gives it.
bool whiteBeneath(const Drawing& d, const DrawOptions& options, std::size_t at, const QRectF& area)
{
    auto meets = [&area](QRectF r, qreal slack) {
        return area.intersects(r.normalized().adjusted(-slack, -slack, slack, slack));
    };
    if (options.gridSpacing > 0)
        return false;  // the grid's lines run beneath every icon
    if (options.hoverLabels &&
        (meets(toPixels(kHoverCallsignRect), 2) || meets(toPixels(kHoverAddressRect), 2)))
        return false;
    for (std::size_t k = 0; k < at; ++k) {
        const ElementRef& ref = d.zOrder[k];
        switch (ref.type) {
        case ElementType::Icon:
            if (ref.index >= 1 && ref.index < static_cast<int>(d.icons.size()) &&
                meets(toPixels(d.icons[ref.index].rect()), 2))
                return false;
            break;
        case ElementType::Label:
            if (ref.index >= 1 && ref.index < static_cast<int>(d.labels.size()) &&
                meets(toPixels(d.labels[ref.index].rect()), 2))
                return false;
            break;
        case ElementType::Line:
            if (ref.index >= 1 && ref.index < static_cast<int>(d.lines.size())) {
                const LineElement& l = d.lines[ref.index];
                if (meets(QRectF(QPointF(l.x1 / kTwipsPerPixel, l.y1 / kTwipsPerPixel),
                                 QPointF(l.x2 / kTwipsPerPixel, l.y2 / kTwipsPerPixel)),
                          l.width / 2.0 + 2))
                    return false;
            }
            break;
        }
    }
    return true;
}

QColor colorOf(std::uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QString displayText(const std::string& bytes)
{
    QString s = fromBytes(bytes);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// 8.25 points and 18 points at 96 dpi, given in pixels so that printing scales them with the
// rest of the drawing.
QFont labelFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    return f;
}

QFont hoverFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                   QStringLiteral("Times"), QStringLiteral("DejaVu Serif")});
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(24);
    return f;
}

// "A small square inside a square", drawn for the screen's pixel density.
QCursor moveTargetCursor(qreal dpr)
{
    const int size = 24;
    QPixmap pm(static_cast<int>(size * dpr), static_cast<int>(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int pass = 0; pass < 2; ++pass) {
        // A white halo under the black strokes keeps the cursor visible on lines and icons.
        p.setPen(QPen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 3 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3.5, 3.5, 16, 16));
        p.setBrush(pass == 0 ? Qt::white : Qt::black);
        p.drawRect(QRectF(9.5, 9.5, 4, 4));
    }
    p.end();
    return QCursor(pm, 12, 12);
}

// Each stored link's Q factor, in small type on a white patch at the line's middle.
void paintQFactors(QPainter& p, const Document& doc, const EditorState* state)
{
    QFont f = labelFont();
    f.setPixelSize(10);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const int n = std::min<int>(doc.model.linkCount, static_cast<int>(doc.drawing.lines.size()) - 1);
    for (int k = 1; k <= n; ++k) {
        const LineElement& line = doc.drawing.lines[k];
        const QString text = QString::fromStdString(singleText(doc.model.links[k].q));
        const QPointF mid((line.x1 + line.x2) / 2 / kTwips,
                          (line.y1 + line.y2) / 2 / kTwips);
        QRectF r(QPointF(0, 0), QSizeF(fm.horizontalAdvance(text) + 4, fm.height()));
        r.moveCenter(mid);
        p.fillRect(r, Qt::white);
        p.setPen(colorOf(state ? state->lineColor(k, line.color) : line.color));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

MouseButton buttonOf(Qt::MouseButton b)
{
    if (b == Qt::LeftButton)
        return MouseButton::Left;
    if (b == Qt::RightButton)
        return MouseButton::Right;
    return MouseButton::Other;
}

}  // namespace

class CanvasHost : public MapEditorHost {
public:
    explicit CanvasHost(MapCanvas& canvas) : canvas_(canvas) {}

    void openNodeDialog(int site, int slot) override
    {
        runNodeDialog(canvas_.doc_, site, slot, &canvas_);
        canvas_.update();
    }
    void openLinkEditor(int link) override
    {
        canvas_.update();
        runLinkEditor(canvas_.doc_, link, &canvas_);
        canvas_.update();
    }
    bool askYesNo(const std::string& text) override
    {
        canvas_.repaint();
        return kestrel::askYesNo(&canvas_, fromBytes(text));
    }
    void openContextMenu(ContextMenu menu, float x, float y) override
    {
        emit canvas_.contextMenuRequested(menu, QPointF(x, y));
    }
    void selectionChanged(int count) override { emit canvas_.selectionChanged(count); }
    void showMessage(const std::string& text, MessageIcon icon) override
    {
        QMessageBox::Icon qicon = QMessageBox::NoIcon;
        if (icon == MessageIcon::Stop)
            qicon = QMessageBox::Critical;
        canvas_.repaint();
        showAppMessage(&canvas_, fromBytes(text), qicon);
    }
    void beep() override { QApplication::beep(); }
    void setPointerShape(PointerShape shape) override
    {
        if (shape == PointerShape::MoveTarget)
            canvas_.setCursor(moveTargetCursor(canvas_.devicePixelRatioF()));
        else
            canvas_.unsetCursor();
    }
    void setDeleteLinkEnabled(bool enabled) override
    {
        emit canvas_.deleteLinkEnabledChanged(enabled);
    }
    void repaint() override { canvas_.update(); }

private:
    MapCanvas& canvas_;
};

QFont MapCanvas::labelFont() { return kestrel::labelFont(); }

MapCanvas::MapCanvas(Document& doc, QWidget* parent)
    : QWidget(parent), doc_(doc), host_(std::make_unique<CanvasHost>(*this)),
      editor_(std::make_unique<MapEditor>(doc, *host_)),
      pictures_(std::make_unique<PictureCache>())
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
        update();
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
    update();
    emit mapChanged();
    if (change.has(DocumentChange::Replaced))
        emit modeChanged();
}

MapCanvas::~MapCanvas() = default;

QSize MapCanvas::sizeHint() const
{
    // 15000 x 10000 map units.
    return QSize(1000, 667);
}

void MapCanvas::setRandomSource(std::function<double()> random) { random_ = std::move(random); }

void MapCanvas::animateGhosts() { editor_->animateGhosts(random_); }

QPointF MapCanvas::toMap(const QPointF& pixel) const { return pixel * (kTwips / zoom_); }

QPointF MapCanvas::toPixel(float x, float y) const
{
    return QPointF(x, y) * (zoom_ / kTwips);
}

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
    doc_.setBoardSize(static_cast<float>(w), static_cast<float>(h));
    const QPointF px = toPixel(static_cast<float>(w), static_cast<float>(h));
    const QSize size(std::max(qCeil(px.x() - 1e-6), viewport_.width()),
                     std::max(qCeil(px.y() - 1e-6), viewport_.height()));
    if (size != this->size())
        resize(size);
}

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
    update();
}

void MapCanvas::flash(const QRectF& mapRect)
{
    flashRect_ = mapRect;
    flashTicks_ = 7;  // on, off, on, off, on, off, on
    flashTimer_.start();
    update();
}

void MapCanvas::setCachedPictures(bool on)
{
    if (on == cachedPictures())
        return;
    pictures_ = on ? std::make_unique<PictureCache>() : nullptr;
    update();
}

void MapCanvas::setDrawOptions(const DrawOptions& options)
{
    options_ = options;
    update();
}

void MapCanvas::updateBuildFrameArea(const RectF& frame)
{
    const qreal out = kBuildFrameOutset + kBuildFramePen + 1;
    const QRectF r = toPixels(frame).adjusted(-out, -out, out, out);
    update(QRectF(r.topLeft() * zoom_, r.size() * zoom_).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void MapCanvas::paintDrawing(QPainter& p, const Document& doc, qreal zoom,
                             const DrawOptions& options, const QRegion* exposed,
                             const EditorState* state, PictureCache* pictures)
{
    const Drawing& d = doc.drawing;
    p.save();
    p.scale(zoom, zoom);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(0, 0, d.width / kTwips, d.height / kTwips), Qt::white);
    if (options.gridSpacing > 0)
        paintGrid(p, d, options.gridSpacing, exposed);

    // The two framed hover labels, at their fixed places.
    p.setFont(hoverFont());
    static const std::string none;
    const std::pair<RectF, const std::string*> hovers[2] = {
        {kHoverCallsignRect, state ? &state->hoverCallsign : &none},
        {kHoverAddressRect, state ? &state->hoverAddress : &none}};
    for (const auto& [rect, text] : hovers) {
        if (!options.hoverLabels)
            continue;
        const QRectF r = toPixels(rect);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, displayText(*text));
    }

    const QFont lf = labelFont();
    for (std::size_t at = 0; at < d.zOrder.size(); ++at) {
        const ElementRef& ref = d.zOrder[at];
        switch (ref.type) {
        case ElementType::Icon: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.icons.size()))
                break;
            const IconElement& icon = d.icons[ref.index];
            if (!icon.visible || !mayReach(exposed, toPixels(icon.rect()), 2))
                break;
            const Picture picture = state ? state->pictureOf(ref.index, icon.picture) : icon.picture;
            const QRectF r = toPixels(icon.rect());
            const qreal reach = PictureCache::margin() / std::max(p.deviceTransform().m11(), 1e-3);
            if (!pictures || !whiteBeneath(d, options, at, r.adjusted(-reach, -reach, reach, reach)) ||
                !pictures->paintOverWhite(p, picture, r))
                paintPicture(p, picture, r);
            break;
        }
        case ElementType::Label: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.labels.size()))
                break;
            const LabelElement& label = d.labels[ref.index];
            if (!label.visible || !mayReach(exposed, toPixels(label.rect()), 2))
                break;
            p.setFont(lf);
            p.setPen(Qt::black);
            p.drawText(toPixels(label.rect()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       displayText(options.printableLabels ? printableLabel(label.text)
                                                           : label.text));
            break;
        }
        case ElementType::Line: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.lines.size()))
                break;
            const LineElement& line = d.lines[ref.index];
            const QPointF a(line.x1 / kTwips, line.y1 / kTwips);
            const QPointF b(line.x2 / kTwips, line.y2 / kTwips);
            // Stroking every line is most of a repaint: a small exposed area skips the others.
            if (!mayReach(exposed, QRectF(a, b), line.width / 2.0 + 2))
                break;
            // Unsmoothed, so a line shows its colour exactly and its width in whole pixels.
            p.setRenderHint(QPainter::Antialiasing, false);
            const std::uint32_t color =
                state ? state->lineColor(ref.index, line.color) : line.color;
            p.setPen(QPen(colorOf(color), line.width, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(a, b);
            p.setRenderHint(QPainter::Antialiasing, true);
            break;
        }
        }
    }
    if (state && state->mapMode == MapMode::DrawingLink) {
        // The line being drawn lies over every element, like the link it may become.
        const LineElement& line = state->newLine;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(colorOf(line.color), line.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(line.x1 / kTwips, line.y1 / kTwips),
                   QPointF(line.x2 / kTwips, line.y2 / kTwips));
        p.setRenderHint(QPainter::Antialiasing, true);
    }

    if (options.linkQFactors)
        paintQFactors(p, doc, state);
    if (state)
        paintEditorState(p, doc, *state);
    p.restore();
}

void MapCanvas::paintGrid(QPainter& p, const Drawing& d, float spacing, const QRegion* exposed)
{
    // Faint dots where grid lines cross; fewer than one dot per four pixels is left out.
    if (spacing / kTwips < 4)
        return;
    const QRectF area = exposed ? QRectF(exposed->boundingRect())
                                : QRectF(0, 0, d.width / kTwips, d.height / kTwips);
    const qreal step = spacing / kTwips;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1));
    QVector<QPointF> dots;
    for (qreal x = std::floor(area.left() / step) * step; x <= area.right(); x += step)
        for (qreal y = std::floor(area.top() / step) * step; y <= area.bottom(); y += step)
            dots.push_back(QPointF(x, y));
    p.drawPoints(dots.data(), static_cast<int>(dots.size()));
    p.restore();
}

void MapCanvas::paintEditorState(QPainter& p, const Document& doc, const EditorState& state)
{
    const Drawing& d = doc.drawing;
    if (!state.selection.empty()) {
        // Selected nodes are outlined just outside their icons.
        p.setPen(QPen(colorOf(kLinkSelected), 1.5, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        for (int s : state.selection)
            if (s >= 1 && s < static_cast<int>(d.icons.size()) && d.icons[s].visible)
                p.drawRect(toPixels(d.icons[s].rect()).adjusted(-3, -3, 3, 3));
    }
    if (state.slotMarkerVisible) {
        p.setPen(QPen(QColor(0xd3, 0x54, 0x00), 1.2));
        p.setBrush(QColor(0xf3, 0x9c, 0x12, 150));
        p.drawRect(toPixels(state.slotMarker));
    }
    if (!state.dragFrames.empty()) {
        QPen pen(Qt::black, 1, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const RectF& frame : state.dragFrames)
            p.drawRect(toPixels(frame));
    }
    if (state.rubberBandVisible) {
        p.setPen(QPen(colorOf(kLinkSelected), 1, Qt::DotLine));
        p.setBrush(QColor(0x00, 0x00, 0xFF, 24));
        p.drawRect(toPixels(state.rubberBand));
    }
    if (state.buildFrameVisible) {
        p.setPen(QPen(QColor(0xC0, 0, 0), kBuildFramePen));
        p.setBrush(Qt::NoBrush);
        p.drawRect(toPixels(state.buildFrame)
                       .adjusted(-kBuildFrameOutset, -kBuildFrameOutset, kBuildFrameOutset,
                                 kBuildFrameOutset));
    }
}

void MapCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    // Beyond the map board (a window larger than the board) the background is white as well.
    p.fillRect(event->rect(), Qt::white);
    // The exposed area in the drawing's own pixels, before the zoom.
    const QRegion exposed = QTransform::fromScale(1 / zoom_, 1 / zoom_).map(event->region());
    paintDrawing(p, doc_, zoom_, options_, &exposed, &editor_->state(), pictures_.get());
    if (flashShowing()) {
        const QPointF a = toPixel(float(flashRect_.left()), float(flashRect_.top()));
        const QPointF b = toPixel(float(flashRect_.right()), float(flashRect_.bottom()));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(0xff, 0x8c, 0x00), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(a, b).adjusted(-6, -6, 6, 6), 4, 4);
    }
    if (overlay_)
        overlay_->paint(p, zoom_);
    for (const auto& paint : painters_)
        paint(p, zoom_);
}

bool MapCanvas::overlayTakes(const QMouseEvent* event) const
{
    return overlay_ && overlay_->active() && event->button() != Qt::MiddleButton;
}

void MapCanvas::describePointer(float x, float y)
{
    pointerSeen_ = true;
    pointerX_ = x;
    pointerY_ = y;
    QString text;
    const MapTarget t = targetAt(doc_.drawing, x, y);
    const NetworkModel& m = doc_.model;
    if (t.index >= 1 && t.index <= m.siteCount) {
        const Site& s = m.sites[t.index];
        text = fromBytes(s.name);
        if (t.type == MapTarget::Icon && t.index < static_cast<int>(doc_.drawing.icons.size())) {
            const IconElement& icon = doc_.drawing.icons[t.index];
            const int slot = slotAtPoint(m, t.index, x - icon.left, y - icon.top);
            if (slotIndexValid(slot) && !s.switches[slot].address.empty())
                text += QStringLiteral("   switch %1: %2  %3")
                            .arg(slot)
                            .arg(fromBytes(s.switches[slot].callsign),
                                 fromBytes(s.switches[slot].address));
        }
        text += QStringLiteral("   ");
    }
    text += QStringLiteral("x %1, y %2").arg(qRound(x)).arg(qRound(y));
    if (text != pointerText_) {
        pointerText_ = text;
        emit pointerDescriptionChanged(text);
    }
}

MapMode MapCanvas::mode() const { return editor_->state().mapMode; }

void MapCanvas::afterEvent(MapMode modeBefore)
{
    if (mode() != modeBefore)
        emit modeChanged();
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    // The middle button pans the view and is kept away from the map's own gestures.
    if (event->button() == Qt::MiddleButton) {
        panning_ = true;
        panFrom_ = event->globalPosition().toPoint();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (overlayTakes(event))
        return;
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    // The element under the first button keeps every event until the last button is up.
    if ((event->buttons() & ~Qt::MiddleButton) == event->button() || !captured_) {
        const MapTarget t = targetAt(doc_.drawing, x, y);
        captured_ = true;
        captureType_ = t.type;
        captureIndex_ = t.index;
        pressType_ = t.type == MapTarget::Background ? 1 : 0;
    }
    const MapMode before = mode();
    KeyModifiers keys;
    keys.toggle = (event->modifiers() & Qt::ControlModifier) != 0;
    editor_->press({static_cast<MapTarget::Type>(captureType_), captureIndex_},
                   buttonOf(event->button()), x, y, keys);
    afterEvent(before);
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton || overlayTakes(event))
        return;
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    const MapTarget t = targetAt(doc_.drawing, x, y);
    captured_ = true;
    captureType_ = t.type;
    captureIndex_ = t.index;
    pressType_ = 0;  // the release that follows a double-click is not a click
    const MapMode before = mode();
    editor_->doubleClick(t, buttonOf(event->button()), x, y);
    afterEvent(before);
}

bool MapCanvas::event(QEvent* event)
{
    // The call views show tooltips of their own as the pointer moves. The normal view's say
    // what the node or link is, then where it is.
    if (event->type() == QEvent::ToolTip && !(overlay_ && overlay_->active())) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF pos = toMap(help->pos());
        const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
        QStringList lines = mapTooltipLines(doc_, x, y);
        const TooltipTarget t = tooltipTargetAt(doc_, x, y);
        const QString places = t.site ? sitePlaceTooltip(doc_.model, t.site)
                                      : t.link ? linkPlaceTooltip(doc_.model, t.link) : QString();
        if (!places.isEmpty())
            lines << places;
        if (lines.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), lines.join(QLatin1Char('\n')), this);
        }
        return true;
    }
    return QWidget::event(event);
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        if (panning_) {
            panning_ = false;
            // Back to the shape the map's mode asks for.
            if (mode() == MapMode::MovePending)
                setCursor(moveTargetCursor(devicePixelRatioF()));
            else
                unsetCursor();
        }
        return;
    }
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    if (overlayTakes(event)) {
        QString tip;
        if (event->button() == Qt::LeftButton)
            overlay_->click(x, y, &tip);
        if (!tip.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), tip, this);
        update();
        return;
    }
    MapTarget target = captured_ ? MapTarget{static_cast<MapTarget::Type>(captureType_),
                                             captureIndex_}
                                 : targetAt(doc_.drawing, x, y);
    const bool click = pressType_ == 1 &&
                       targetAt(doc_.drawing, x, y).type == MapTarget::Background;
    if ((event->buttons() & ~Qt::MiddleButton) == Qt::NoButton) {
        captured_ = false;
        pressType_ = 0;
    }
    const MapMode before = mode();
    const MouseButton b = buttonOf(event->button());
    editor_->release(target, b, x, y);
    if (click)
        editor_->backgroundClick(b, x, y);
    afterEvent(before);
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (panning_) {
        const QPoint now = event->globalPosition().toPoint();
        emit panRequested(panFrom_ - now);
        panFrom_ = now;
        return;
    }
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    if (overlay_ && overlay_->active()) {
        QString tip;
        overlay_->hover(x, y, &tip);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPosition().toPoint(), tip, this);
        describePointer(x, y);
        return;
    }
    if (captured_ && (event->buttons() & ~Qt::MiddleButton) != Qt::NoButton)
        editor_->move({static_cast<MapTarget::Type>(captureType_), captureIndex_}, x, y);
    else
        editor_->move(targetAt(doc_.drawing, x, y), x, y);
    describePointer(x, y);
}

void MapCanvas::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && overlay_ && overlay_->active()) {
        overlay_->close();
        return;
    }
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const int steps = shift ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Lets go of what a background click would let go of: a line being drawn, a pending
        // move, a selected link, the selected nodes. A drag in progress ends with its own
        // release.
        if (mode() == MapMode::DrawingLink || mode() == MapMode::MovePending ||
            mode() == MapMode::LinkSelected || !editor_->selection().empty()) {
            editor_->reset();
            emit modeChanged();
        }
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (editor_->selection().empty() || mode() != MapMode::Idle) {
            QWidget::keyPressEvent(event);
            return;
        }
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        const int dx = event->key() == Qt::Key_Left    ? -steps
                       : event->key() == Qt::Key_Right ? steps
                                                       : 0;
        const int dy = event->key() == Qt::Key_Up     ? -steps
                       : event->key() == Qt::Key_Down ? steps
                                                      : 0;
        editor_->nudge(dx, dy, clock.elapsed());
        event->accept();
        return;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        emit deleteKeyPressed();
        event->accept();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

}  // namespace kestrel
