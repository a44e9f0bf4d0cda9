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
#include "ui/iconlayers.h"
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

}  // namespace kestrel
