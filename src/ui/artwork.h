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

// Icons painted from images made once: the vector art rendered over white, with the painter's
// own scale, for each picture, size and place within a device pixel, then copied pixel for
// pixel. Over white the copy gives the very pixels the vectors give drawn in place (smoothed
// edges included), so the screen's repaint copies small images instead of drawing pictures.
class PictureCache {
public:
    // Paints as paintPicture does where everything under the image is white: the icon's
    // rectangle and `margin()` device pixels around it. False, painting nothing, where the
    // painter turns, shears, blends otherwise or paints anything but pixels (printing, SVG).
    bool paintOverWhite(QPainter& p, Picture picture, const QRectF& rect);
    // How far beyond the icon's rectangle the image reaches, in device pixels.
    static constexpr int margin() { return kMargin + 1; }
    void clear() { images_.clear(); }
    std::size_t size() const { return images_.size(); }

private:
    static constexpr int kMargin = 2;  // keeps the smoothed edges inside the image
    struct Key {
        Picture picture;
        double scaleX, scaleY, width, height, fractionX, fractionY;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, QImage, KeyHash> images_;
};

}  // namespace kestrel
