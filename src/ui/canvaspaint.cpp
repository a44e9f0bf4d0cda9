#include "ui/mapcanvas.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

#include "editor/mapeditor.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/numbers.h"
#include "ui/artwork.h"
#include "ui/calloverlay.h"
#include "ui/canvaspaint.h"
#include "ui/repaintareas.h"
#include "ui/text1252.h"
#include "ui/units.h"

// The canvas's painting: the drawing, the grid beneath it and the editor's passing state over
// it, for the screen, pictures and the printer alike.

namespace kestrel {

namespace {

constexpr qreal kTwips = kTwipsPerPixel;

// False only when nothing painted within `area` (repaintareas) can reach into `exposed`; no
// `exposed` is the whole drawing.
bool mayReach(const QRegion* exposed, const QRectF& area)
{
    return !exposed || exposed->intersects(area.toAlignedRect());
}

QRectF toPixels(const RectF& r) { return drawingPixels(r); }

// True when nothing painted before element `at` of the drawing order reaches into `area`
// (pixels of the drawing), which thus is still the board's white. Every icon, label and line
// is looked at, visible or not.
bool whiteBeneath(const Drawing& d, const DrawOptions& options, std::size_t at, const QRectF& area)
{
    if (options.gridSpacing > 0)
        return false;  // the grid's lines run beneath every icon
    if (options.hoverLabels && (area.intersects(shapeArea(kHoverCallsignRect)) ||
                                area.intersects(shapeArea(kHoverAddressRect))))
        return false;
    for (std::size_t k = 0; k < at; ++k) {
        const ElementRef& ref = d.zOrder[k];
        const int i = ref.index;
        switch (ref.type) {
        case ElementType::Icon:
            if (i >= 1 && i < static_cast<int>(d.icons.size()) &&
                area.intersects(iconArea(d.icons[i].rect())))
                return false;
            break;
        case ElementType::Label:
            if (i >= 1 && i < static_cast<int>(d.labels.size()) &&
                area.intersects(labelArea(d.labels[i].rect())))
                return false;
            break;
        case ElementType::Line:
            if (i >= 1 && i < static_cast<int>(d.lines.size()) &&
                area.intersects(lineArea(d.lines[i])))
                return false;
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

QFont fontOf(const QStringList& families, QFont::StyleHint hint, int pixels)
{
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(hint);
    f.setPixelSize(pixels);
    return f;
}

// 8.25 points and 18 points at 96 dpi, given in pixels so that printing scales them with the
// rest of the drawing.
QFont labelFont()
{
    return fontOf({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")},
                  QFont::SansSerif, 11);
}

QFont hoverFont()
{
    return fontOf({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                   QStringLiteral("Times"), QStringLiteral("DejaVu Serif")},
                  QFont::Serif, 24);
}

// The two framed hover labels, at their fixed places.
void paintHoverBoxes(QPainter& p, const DrawOptions& options, const EditorState* state,
                     const QRegion* exposed)
{
    static const std::string none;
    const std::pair<RectF, const std::string*> hovers[2] = {
        {kHoverCallsignRect, state ? &state->hoverCallsign : &none},
        {kHoverAddressRect, state ? &state->hoverAddress : &none}};
    for (const auto& [rect, text] : hovers) {
        if (!options.hoverLabels || !mayReach(exposed, shapeArea(rect)))
            continue;
        const QRectF r = toPixels(rect);
        p.setFont(hoverFont());
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, displayText(*text));
    }
}

// `font` is made at the first label painted.
void paintLabel(QPainter& p, const LabelElement& label, const DrawOptions& options,
                std::optional<QFont>& font)
{
    if (!font)
        font = labelFont();
    p.setFont(*font);
    p.setPen(Qt::black);
    p.drawText(toPixels(label.rect()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               displayText(options.printableLabels ? printableLabel(label.text) : label.text));
}

void paintLine(QPainter& p, const LineElement& line, std::uint32_t color)
{
    // Unsmoothed, so a line shows its colour exactly and its width in whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(colorOf(color), line.width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(line.x1 / kTwips, line.y1 / kTwips), QPointF(line.x2 / kTwips, line.y2 / kTwips));
    p.setRenderHint(QPainter::Antialiasing, true);
}

void paintGrid(QPainter& p, const Drawing& d, float spacing, const QRegion* exposed)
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

// Each stored link's Q factor, in small type on a white patch at the line's middle.
void paintQFactors(QPainter& p, const Document& doc, const EditorState* state,
                   const QRegion* exposed)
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
        // Far wider than any Q factor's patch: the text is laid out only where it may show.
        if (!mayReach(exposed, QRectF(mid - QPointF(60, 10), QSizeF(120, 20))))
            continue;
        QRectF r(QPointF(0, 0), QSizeF(fm.horizontalAdvance(text) + 4, fm.height()));
        r.moveCenter(mid);
        p.fillRect(r, Qt::white);
        p.setPen(colorOf(state ? state->lineColor(k, line.color) : line.color));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

}  // namespace

QFont MapCanvas::labelFont() { return kestrel::labelFont(); }

void MapCanvas::paintDrawing(QPainter& p, const Document& doc, qreal zoom,
                             const DrawOptions& options, const QRegion* exposed,
                             const EditorState* state, PictureCache* pictures,
                             const std::vector<std::size_t>* only, IconLayers* layers)
{
    const Drawing& d = doc.drawing;
    p.save();
    p.scale(zoom, zoom);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRectF(0, 0, d.width / kTwips, d.height / kTwips), Qt::white);
    if (options.gridSpacing > 0)
        paintGrid(p, d, options.gridSpacing, exposed);

    paintHoverBoxes(p, options, state, exposed);

    std::optional<QFont> lf;  // made when a label is painted
    const std::size_t count = only ? only->size() : d.zOrder.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = only ? (*only)[k] : k;
        if (at >= d.zOrder.size())
            continue;
        const ElementRef& ref = d.zOrder[at];
        switch (ref.type) {
        case ElementType::Icon: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.icons.size()))
                break;
            const IconElement& icon = d.icons[ref.index];
            if (!icon.visible || !mayReach(exposed, iconArea(icon.rect())))
                break;
            if (layers && layers->paint(p, doc, options, state, at))
                break;
            const Picture picture = state ? state->pictureOf(ref.index, icon.picture) : icon.picture;
            const QRectF r = toPixels(icon.rect());
            const qreal reach = PictureCache::margin() / std::max(p.deviceTransform().m11(), 1e-3);
            if (!pictures ||
                !pictures->paint(p, picture, r,
                                 whiteBeneath(d, options, at,
                                              r.adjusted(-reach, -reach, reach, reach))))
                paintPicture(p, picture, r);
            break;
        }
        case ElementType::Label: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.labels.size()))
                break;
            const LabelElement& label = d.labels[ref.index];
            if (!label.visible || !mayReach(exposed, labelArea(label.rect())))
                break;
            paintLabel(p, label, options, lf);
            break;
        }
        case ElementType::Line: {
            if (ref.index < 1 || ref.index >= static_cast<int>(d.lines.size()))
                break;
            const LineElement& line = d.lines[ref.index];
            // Stroking every line is most of a repaint: a small exposed area skips the others.
            if (!mayReach(exposed, lineArea(line)) ||
                (exposed && exposed->rectCount() == 1 &&
                 !lineMeets(line, QRectF(exposed->boundingRect()))))
                break;
            paintLine(p, line, state ? state->lineColor(ref.index, line.color) : line.color);
            break;
        }
        }
    }
    if (state && state->mapMode == MapMode::DrawingLink &&
        mayReach(exposed, lineArea(state->newLine))) {
        // The line being drawn lies over every element, like the link it may become.
        paintLine(p, state->newLine, state->newLine.color);
    }

    if (options.linkQFactors)
        paintQFactors(p, doc, state, exposed);
    if (state)
        paintEditorState(p, doc, *state);
    p.restore();
}

std::vector<std::size_t> MapCanvas::elementsReaching(const Drawing& d, const QRegion& exposed)
{
    std::vector<std::size_t> out;
    const QRectF bounds = exposed.boundingRect();
    for (std::size_t at = 0; at < d.zOrder.size(); ++at) {
        const ElementRef& ref = d.zOrder[at];
        const std::size_t i = static_cast<std::size_t>(ref.index);
        QRectF area;
        if (ref.type == ElementType::Icon && i < d.icons.size())
            area = iconArea(d.icons[i].rect());
        else if (ref.type == ElementType::Label && i < d.labels.size())
            area = labelArea(d.labels[i].rect());
        else if (ref.type == ElementType::Line && i < d.lines.size())
            area = lineArea(d.lines[i]);
        if (area.intersects(bounds) && mayReach(&exposed, area))
            out.push_back(at);
    }
    return out;
}

void MapCanvas::paintEditorState(QPainter& p, const Document& doc, const EditorState& state)
{
    const Drawing& d = doc.drawing;
    if (!state.selection.empty()) {
        // Selected nodes are outlined just outside their icons.
        p.setPen(QPen(colorOf(kLinkSelected), kSelectionPen, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        for (int s : state.selection)
            if (s >= 1 && s < static_cast<int>(d.icons.size()) && d.icons[s].visible)
                p.drawRect(toPixels(d.icons[s].rect())
                               .adjusted(-kSelectionOutset, -kSelectionOutset, kSelectionOutset,
                                         kSelectionOutset));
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
    // Each rectangle of the exposed region is painted on its own, clipped to that rectangle:
    // thin smoothed pens give other pixels under a clip of several rectangles than under one,
    // and a whole repaint has one.
    const QRegion& region = event->region();
    if (layers_)
        layers_->nextPaint(rect());
    // The elements that reach into any part of the region, found once for all its rectangles.
    std::vector<std::size_t> reaching;
    const std::vector<std::size_t>* only = nullptr;
    if (region.rectCount() > 1) {
        QRegion exposed;
        for (const QRect& r : region)
            exposed += QRectF(QPointF(r.topLeft()) / zoom_, QSizeF(r.size()) / zoom_).toAlignedRect();
        reaching = elementsReaching(doc_.drawing, exposed);
        only = &reaching;
    }
    for (const QRect& r : region) {
        p.setClipRect(r);
        // Beyond the map board (a window larger than the board) the background is white as well.
        p.fillRect(r, Qt::white);
        // The exposed area in the drawing's own pixels, before the zoom, rounded outwards so
        // that an element reaching into part of a pixel is painted.
        const QRegion exposed(
            QRectF(QPointF(r.topLeft()) / zoom_, QSizeF(r.size()) / zoom_).toAlignedRect());
        paintDrawing(p, doc_, zoom_, options_, &exposed, &editor_->state(), pictures_.get(), only,
                     layers_.get());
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
}

// What an icon's image is made for: the painter's target and transform, and the scene.
struct IconLayers::Target {
    const Document& doc;
    const DrawOptions& options;
    const EditorState* state;
    QTransform device, base;
    const QImage& image;
    QPainter::RenderHints hints;
};

void IconLayers::nextPaint(const std::optional<QRect>& whole)
{
    ++paint_;
    whole_ = whole;
    areas_.clear();
    if (bytes_ > kMaxBytes)
        clear();
}

void IconLayers::clear()
{
    layers_.clear();
    bytes_ = 0;
    made_ = 0;
}

bool IconLayers::paint(QPainter& p, const Document& doc, const DrawOptions& options,
                       const EditorState* state, std::size_t at)
{
    const QImage* target = plainRasterTarget(p);
    if (!target)
        return false;
    const QTransform device = p.deviceTransform();
    const QTransform base = p.worldTransform().inverted() * device;
    const Target t{doc, options, state, device, base, *target, p.renderHints()};
    Layer* layer = ready(t, at, 0);
    if (!layer)
        return false;
    p.save();
    p.resetTransform();
    p.drawImage(base.inverted().map(QPointF(layer->box.topLeft())), layer->image);
    p.restore();
    return true;
}

IconLayers::Layer* IconLayers::ready(const Target& t, std::size_t at, int depth)
{
    const Drawing& d = t.doc.drawing;
    if (at >= d.zOrder.size() || d.zOrder[at].type != ElementType::Icon || depth > 4096)
        return nullptr;
    const int index = d.zOrder[at].index;
    if (index < 1 || index >= static_cast<int>(d.icons.size()) || !d.icons[index].visible)
        return nullptr;
    // By place, not by icon: an icon may be drawn at more than one place of the order.
    if (layers_.size() != d.zOrder.size())
        layers_.resize(d.zOrder.size());
    Layer& layer = layers_[at];
    if (layer.checked == paint_)
        return layer.usable ? &layer : nullptr;
    layer.checked = paint_;
    layer.usable = false;

    Key key;
    key.at = at;
    key.icon = d.icons[index];
    if (t.state)
        key.icon.picture = t.state->pictureOf(index, key.icon.picture);
    key.m11 = t.device.m11();
    key.m22 = t.device.m22();
    key.dx = t.device.dx();
    key.dy = t.device.dy();
    key.format = static_cast<int>(t.image.format());
    key.hints = t.hints;
    key.grid = t.options.gridSpacing;
    key.hoverLabels = t.options.hoverLabels;
    key.printableLabels = t.options.printableLabels;
    key.whole = whole_;

    // The device pixels the picture may touch, with a margin around them, as PictureCache's.
    constexpr int kMargin = PictureCache::margin() - 1;
    const QRectF rect = toPixels(key.icon.rect());
    const QRectF placed = t.device.mapRect(rect);
    const QRect box(QPoint(int(std::floor(placed.left())) - kMargin, int(std::floor(placed.top())) - kMargin),
                    QPoint(int(std::ceil(placed.right())) + kMargin - 1,
                           int(std::ceil(placed.bottom())) + kMargin - 1));
    if (!t.image.rect().contains(box))
        return nullptr;
    // The box in pixels of the drawing, two device pixels larger: whatever paints within it.
    const QRectF area = t.device.inverted().mapRect(QRectF(box.adjusted(-2, -2, 2, 2)));

    if (areas_.size() != d.zOrder.size()) {
        areas_.assign(d.zOrder.size(), QRectF());
        for (std::size_t k = 0; k < d.zOrder.size(); ++k) {
            const ElementRef& ref = d.zOrder[k];
            const std::size_t i = static_cast<std::size_t>(ref.index);
            if (ref.index < 1)
                continue;
            if (ref.type == ElementType::Icon && i < d.icons.size() && d.icons[i].visible)
                areas_[k] = iconArea(d.icons[i].rect());
            else if (ref.type == ElementType::Label && i < d.labels.size() && d.labels[i].visible)
                areas_[k] = labelArea(d.labels[i].rect());
            else if (ref.type == ElementType::Line && i < d.lines.size())
                areas_[k] = lineArea(d.lines[i]);
        }
    }
    Beneath beneath;
    for (std::size_t k = 0; k < at; ++k) {
        if (areas_[k].isEmpty() || !areas_[k].intersects(area))
            continue;
        const ElementRef& ref = d.zOrder[k];
        switch (ref.type) {
        case ElementType::Icon: {
            IconElement icon = d.icons[ref.index];
            if (t.state)
                icon.picture = t.state->pictureOf(ref.index, icon.picture);
            beneath.icons.push_back(icon);
            break;
        }
        case ElementType::Label:
            beneath.labels.push_back(d.labels[ref.index]);
            break;
        case ElementType::Line: {
            LineElement line = d.lines[ref.index];
            if (!lineMeets(line, area))
                continue;
            if (t.state)
                line.color = t.state->lineColor(ref.index, line.color);
            beneath.lines.push_back(line);
            break;
        }
        }
        beneath.at.push_back(k);
    }
    const bool callsignBox = t.options.hoverLabels && area.intersects(shapeArea(kHoverCallsignRect));
    const bool addressBox = t.options.hoverLabels && area.intersects(shapeArea(kHoverAddressRect));
    if (t.state && callsignBox)
        beneath.hoverCallsign = t.state->hoverCallsign;
    if (t.state && addressBox)
        beneath.hoverAddress = t.state->hoverAddress;

    if (layer.made && layer.key == key && layer.box == box && layer.beneath == beneath) {
        layer.usable = true;
        return &layer;
    }
    // The icons beneath first, each with its own image, since the scratch image is shared.
    std::vector<const Layer*> under;
    for (std::size_t k : beneath.at)
        if (d.zOrder[k].type == ElementType::Icon) {
            const Layer* below = ready(t, k, depth + 1);
            if (!below)
                return nullptr;
            under.push_back(below);
        }

    if (static_cast<qint64>(t.image.width()) * t.image.height() > 16'000'000)
        return nullptr;  // a large picture, painted whole: no scratch image of its size
    if (scratch_.size() != t.image.size() || scratch_.format() != t.image.format())
        scratch_ = QImage(t.image.size(), t.image.format());
    if (scratch_.isNull())
        return nullptr;
    {
        // On an image of the target's size and kind, at the same device pixels and under the
        // clip of a whole repaint, so that everything rounds as it does there (a thin smoothed
        // pen, the hover boxes' frame, gives other pixels under a small clip): the white, what
        // is beneath the icon there, the picture. Only the box is kept.
        QPainter sp(&scratch_);
        sp.fillRect(box, Qt::white);
        if (whole_) {
            sp.setTransform(t.base);
            sp.setClipRect(*whole_);
        }
        sp.setTransform(t.device);
        sp.setRenderHints(t.hints);
        const QRegion exposed(area.toAlignedRect());
        if (t.options.gridSpacing > 0)
            paintGrid(sp, d, t.options.gridSpacing, &exposed);
        if (callsignBox || addressBox)
            paintHoverBoxes(sp, t.options, t.state, &exposed);
        std::optional<QFont> font;
        std::size_t icon = 0, label = 0, line = 0;
        for (std::size_t k : beneath.at) {
            switch (d.zOrder[k].type) {
            case ElementType::Icon: {
                const Layer& below = *under[icon++];
                sp.save();
                sp.resetTransform();
                sp.drawImage(QRectF(below.box), below.image, QRectF(below.image.rect()));
                sp.restore();
                break;
            }
            case ElementType::Label:
                paintLabel(sp, beneath.labels[label++], t.options, font);
                break;
            case ElementType::Line: {
                const LineElement& shown = beneath.lines[line++];
                paintLine(sp, shown, shown.color);
                break;
            }
            }
        }
    }
    {
        // The picture unclipped, by a painter that never had a clip, as PictureCache draws it.
        QPainter sp(&scratch_);
        sp.setRenderHints(t.hints);
        sp.setTransform(t.device);
        paintPicture(sp, key.icon.picture, rect);
    }
    QImage image = scratch_.copy(box);
    if (image.isNull())
        return nullptr;
    image.setDevicePixelRatio(t.base.m11());
    bytes_ -= std::min<std::size_t>(bytes_, static_cast<std::size_t>(layer.image.sizeInBytes()));
    bytes_ += static_cast<std::size_t>(image.sizeInBytes());
    ++made_;
    layer.image = std::move(image);
    layer.made = true;
    layer.key = key;
    layer.box = box;
    layer.beneath = std::move(beneath);
    layer.usable = true;
    return &layer;
}

}  // namespace kestrel
