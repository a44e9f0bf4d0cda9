#pragma once
// The program's own icon artwork, drawn as vectors so it stays sharp at any screen scale and on
// paper. Each picture fills the rectangle it is given (the icon's size on the map).

#include <QPixmap>
#include <QRectF>

#include "model/drawing.h"

class QPainter;

namespace kestrel {

void paintPicture(QPainter& p, Picture picture, const QRectF& rect);

// The picture rendered at its map size (15 map units per logical pixel) for the given
// device-pixel ratio, for places that need an image rather than a painter (dialogs, docs).
QPixmap picturePixmap(Picture picture, qreal devicePixelRatio = 1.0);

}  // namespace kestrel
