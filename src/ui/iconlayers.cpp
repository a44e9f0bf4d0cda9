#include "ui/iconlayers.h"

#include <algorithm>
#include <cmath>

#include "model/document.h"
#include "ui/artwork.h"
#include "ui/canvaspaint.h"
#include "ui/mapcanvas.h"
#include "ui/repaintareas.h"

namespace kestrel {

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
    const QRectF rect = drawingPixels(key.icon.rect());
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
