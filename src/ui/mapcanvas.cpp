#include "ui/mapcanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>

#include <algorithm>
#include <random>

#include "model/drawing.h"
#include "ui/artwork.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/mapeditor.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

// Map units are twips; the canvas works in logical pixels at 96 dpi, 15 twips each, and lets
// the device-pixel ratio take care of high-density screens.
constexpr qreal kTwipsPerPixel = 15.0;

QRectF toPixels(const RectF& r)
{
    return QRectF(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel,
                  r.height / kTwipsPerPixel);
}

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

    void openNodeDialog() override
    {
        runNodeDialog(canvas_.doc_, &canvas_);
        canvas_.update();
    }
    void openLinkEditor() override
    {
        canvas_.update();
        runLinkEditor(canvas_.doc_, &canvas_);
        canvas_.update();
    }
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

MapCanvas::MapCanvas(Document& doc, QWidget* parent)
    : QWidget(parent), doc_(doc), host_(std::make_unique<CanvasHost>(*this)),
      editor_(std::make_unique<MapEditor>(doc, *host_))
{
    setObjectName(QStringLiteral("mapCanvas"));
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(sizeHint());

    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    random_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    ghostTimer_.setInterval(2000);
    connect(&ghostTimer_, &QTimer::timeout, this, &MapCanvas::animateGhosts);
    ghostTimer_.start();

    changes_ = doc_.subscribe([this](const DocumentChange& c) { documentChanged(c); });
}

void MapCanvas::documentChanged(const DocumentChange& change)
{
    if (change.has(DocumentChange::Replaced)) {
        // Every element may be new: no element keeps the pointer, nothing stays selected.
        applyBoardSize();
        captured_ = false;
        if (doc_.mapMode != MapMode::Building)
            editor_->reset();
    }
    update();
    emit mapChanged();
}

MapCanvas::~MapCanvas() = default;

QSize MapCanvas::sizeHint() const
{
    // 15000 x 10000 map units.
    return QSize(1000, 667);
}

void MapCanvas::setRandomSource(std::function<double()> random) { random_ = std::move(random); }

void MapCanvas::animateGhosts() { editor_->animateGhosts(random_); }

void MapCanvas::reloadFromModel()
{
    clearDrawing(doc_.drawing);
    applyBoardSize();
    showMap(doc_.model, doc_.drawing);
    captured_ = false;
    if (doc_.mapMode != MapMode::Building)
        editor_->reset();
    update();
}

void MapCanvas::applyBoardSize()
{
    // The placement limits follow the window's size; at the size it is created with they are
    // exactly the board's 15000 x 10000 (667 pixels would otherwise give 10005).
    if (size() == sizeHint()) {
        doc_.drawing.width = 15000;
        doc_.drawing.height = 10000;
    } else {
        doc_.drawing.width = static_cast<float>(width() * kTwipsPerPixel);
        doc_.drawing.height = static_cast<float>(height() * kTwipsPerPixel);
    }
}

void MapCanvas::resizeEvent(QResizeEvent* event)
{
    applyBoardSize();
    QWidget::resizeEvent(event);
}

void MapCanvas::updateBuildFrameArea(const RectF& frame)
{
    const qreal out = kBuildFrameOutset + kBuildFramePen + 1;
    update(toPixels(frame).adjusted(-out, -out, out, out).toAlignedRect());
}

void MapCanvas::paintDrawing(QPainter& p, const Document& doc, const QRegion* exposed)
{
    const Drawing& d = doc.drawing;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(0, 0, d.width / kTwipsPerPixel, d.height / kTwipsPerPixel), Qt::white);

    // The two framed hover labels, at their fixed places.
    p.setFont(hoverFont());
    const std::pair<RectF, const std::string*> hovers[2] = {
        {kHoverCallsignRect, &d.hoverCallsign}, {kHoverAddressRect, &d.hoverAddress}};
    for (const auto& [rect, text] : hovers) {
        const QRectF r = toPixels(rect);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, displayText(*text));
    }

    const QFont lf = labelFont();
    for (const ElementRef& ref : d.zOrder) {
        switch (ref.type) {
        case ElementType::Icon: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.icons.size()))
                break;
            const IconElement& icon = d.icons[ref.index];
            if (icon.visible && mayReach(exposed, toPixels(icon.rect()), 2))
                paintPicture(p, icon.picture, toPixels(icon.rect()));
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
                       displayText(label.text));
            break;
        }
        case ElementType::Line: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.lines.size()))
                break;
            const LineElement& line = d.lines[ref.index];
            const QPointF a(line.x1 / kTwipsPerPixel, line.y1 / kTwipsPerPixel);
            const QPointF b(line.x2 / kTwipsPerPixel, line.y2 / kTwipsPerPixel);
            // Stroking every line is most of a repaint: a small exposed area skips the others.
            if (!mayReach(exposed, QRectF(a, b), line.width / 2.0 + 2))
                break;
            // Unsmoothed, so a line shows its colour exactly and its width in whole pixels.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(colorOf(line.color), line.width, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(a, b);
            p.setRenderHint(QPainter::Antialiasing, true);
            break;
        }
        }
    }

    if (d.slotMarkerVisible) {
        p.setPen(QPen(QColor(0xd3, 0x54, 0x00), 1.2));
        p.setBrush(QColor(0xf3, 0x9c, 0x12, 150));
        p.drawRect(toPixels(d.slotMarker));
    }
    if (d.dragFrameVisible) {
        QPen pen(Qt::black, 1, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(toPixels(d.dragFrame));
    }
    if (d.buildFrameVisible) {
        p.setPen(QPen(QColor(0xC0, 0, 0), kBuildFramePen));
        p.setBrush(Qt::NoBrush);
        p.drawRect(toPixels(d.buildFrame)
                       .adjusted(-kBuildFrameOutset, -kBuildFrameOutset, kBuildFrameOutset,
                                 kBuildFrameOutset));
    }
    p.restore();
}

void MapCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    // Beyond the map board (a window resized larger) the background is white as well.
    p.fillRect(rect(), Qt::white);
    const QRegion exposed = event->region();
    paintDrawing(p, doc_, &exposed);
}

bool MapCanvas::printMap(QPrinter& printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return false;
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal w = doc_.drawing.width / kTwipsPerPixel;
    const qreal h = doc_.drawing.height / kTwipsPerPixel;
    const qreal scale = std::min(page.width() / w, page.height() / h);
    p.scale(scale, scale);
    paintDrawing(p, doc_);
    return p.end();
}


void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() * kTwipsPerPixel;
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    // The element under the first button keeps every event until the last button is up.
    if (event->buttons() == event->button() || !captured_) {
        const MapTarget t = targetAt(doc_.drawing, x, y);
        captured_ = true;
        captureType_ = t.type;
        captureIndex_ = t.index;
        pressType_ = t.type == MapTarget::Background ? 1 : 0;
    }
    editor_->press({static_cast<MapTarget::Type>(captureType_), captureIndex_},
                   buttonOf(event->button()), x, y);
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() * kTwipsPerPixel;
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    const MapTarget t = targetAt(doc_.drawing, x, y);
    captured_ = true;
    captureType_ = t.type;
    captureIndex_ = t.index;
    pressType_ = 0;  // the release that follows a double-click is not a click
    editor_->doubleClick(t, buttonOf(event->button()), x, y);
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() * kTwipsPerPixel;
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    MapTarget target = captured_ ? MapTarget{static_cast<MapTarget::Type>(captureType_),
                                             captureIndex_}
                                 : targetAt(doc_.drawing, x, y);
    const bool click = pressType_ == 1 &&
                       targetAt(doc_.drawing, x, y).type == MapTarget::Background;
    if (event->buttons() == Qt::NoButton) {
        captured_ = false;
        pressType_ = 0;
    }
    const MouseButton b = buttonOf(event->button());
    editor_->release(target, b, x, y);
    if (click)
        editor_->backgroundClick(b, x, y);
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() * kTwipsPerPixel;
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    if (captured_ && event->buttons() != Qt::NoButton)
        editor_->move({static_cast<MapTarget::Type>(captureType_), captureIndex_}, x, y);
    else
        editor_->move(targetAt(doc_.drawing, x, y), x, y);
}

}  // namespace kestrel
