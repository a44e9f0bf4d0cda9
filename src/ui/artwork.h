#pragma once
// The program's own icon artwork, drawn as vectors so it stays sharp at any screen scale and on
// paper. Each picture fills the rectangle it is given (the icon's size on the map).

#include <QPixmap>
#include <QRectF>

#include "model/drawing.h"

class QPainter;

#include <QImage>
#include <unordered_map>

namespace kestrel {

void paintPicture(QPainter& p, Picture picture, const QRectF& rect);

// The picture rendered at its map size (15 map units per logical pixel) for the given
// device-pixel ratio, for places that need an image rather than a painter (dialogs, docs).
QPixmap picturePixmap(Picture picture, qreal devicePixelRatio = 1.0);

// The image `p` paints on where it paints it pixel for pixel: a raster image, painted over
// opaquely, through transforms that only scale (alike in both directions) and move. Null for
// printers, SVG, PDF, or a painter that turns, shears or blends otherwise.
const QImage* plainRasterTarget(QPainter& p);

// Icons on a raster image (the window's backing store, a PNG) drawn on an image of the same
// size and kind at the same device pixels, unclipped, and copied to the target under its clip:
// so every pixel is what the vectors give it in a whole repaint (smoothed edges and the
// rounding of the gradients included), however little of the target is being repainted. Those
// drawn over white are kept, with the white around them, and copied again when the picture is
// painted at the same place, size and scale: the screen's repaint copies small images instead
// of drawing pictures.
class PictureCache {
public:
    // Paints as paintPicture does. `overWhite`: everything under the picture is white, the
    // icon's rectangle and `margin()` device pixels around it. False, painting nothing, where
    // the painter turns, shears, blends otherwise or paints anything but a raster image
    // (printing, SVG, PDF), or onto an image larger than kMaxScratchPixels (a large PNG,
    // painted whole), or where the picture reaches beyond the image.
    bool paint(QPainter& p, Picture picture, const QRectF& rect, bool overWhite);
    // How far beyond the icon's rectangle the image reaches, in device pixels.
    static constexpr int margin() { return kMargin + 1; }
    void clear()
    {
        images_.clear();
        bytes_ = 0;
    }
    std::size_t size() const { return images_.size(); }

private:
    static constexpr int kMargin = 2;  // keeps the smoothed edges inside the image
    // At most this many bytes of images are kept; beyond it they are made anew.
    static constexpr std::size_t kMaxBytes = 64u << 20;
    static constexpr qint64 kMaxScratchPixels = 16'000'000;
    struct Key {
        Picture picture;
        double scaleX, scaleY, width, height, left, top;  // device pixels, with their fractions
        int format;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, QImage, KeyHash> images_;
    std::size_t bytes_ = 0;
    QImage scratch_;  // the size and kind of the last target
};

}  // namespace kestrel
