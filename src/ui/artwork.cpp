#include "ui/artwork.h"

#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

#include "model/slots.h"
#include "ui/units.h"

namespace kestrel {

namespace {

// Each picture is designed on its own nominal grid (its size in pixels at 96 dpi) and scaled
// into the target rectangle, so the slot cells of the map fall where the drawing puts its ports.
struct Grid {
    qreal w, h;
};

Grid gridFor(Picture p)
{
    // 15 map units make one pixel, so a picture 480 units wide gets a grid 32 wide.
    return {pictureWidth(p) / kTwipsPerPixel, pictureHeight(p) / kTwipsPerPixel};
}

// Outline colour of the site and user pictures; the other painters bring their own.
const QColor kInk(0x2c, 0x3e, 0x50);
const QColor kPort(0x5d, 0x6d, 0x7e);

// Small connectors where links attach: one at the anchor (centre of its third of the grid) of
// every port slot of the kind.
void ports(QPainter& p, const Grid& g, SiteKind kind, qreal r)
{
    // Centres of the three thirds, indexed by a slot's column for x and its row for y. On a grid
    // 30 wide the columns lie at 5, 15 and 25. The index must stay within 0..2.
    static const qreal third[3] = {1.0 / 6, 0.5, 5.0 / 6};
    p.save();
    p.setPen(QPen(QColor(255, 255, 255, 200), 0.8));
    p.setBrush(kPort);
    // Slots are numbered from 1, so the loop includes kSlotsPerSite itself. The mask decides which
    // of them carry a port for this kind.
    for (int slot = 1; slot <= kSlotsPerSite; ++slot)
        if (slotInMask(kindSlots(kind).portMask, slot))
            p.drawEllipse(QPointF(third[slotColumn(slot)] * g.w, third[slotRow(slot)] * g.h), r, r);
    p.restore();
}

void paintSite(QPainter& p, const Grid& g)
{
    QLinearGradient bg(0, 0, 0, g.h);
    bg.setColorAt(0, QColor(0xee, 0xf3, 0xfa));
    bg.setColorAt(1, QColor(0xc3, 0xd3, 0xea));
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, g.w - 2, g.h - 2), 5, 5);

    // A lattice mast with radio waves: the switch site.
    const qreal cx = g.w / 2;
    const qreal top = g.h * 0.40, foot = g.h * 0.76;
    const qreal half = g.w * 0.13;
    QPen mast(QColor(0xb0, 0x3a, 0x2e), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mast);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(cx, top), QPointF(cx - half, foot));
    p.drawLine(QPointF(cx, top), QPointF(cx + half, foot));
    p.setPen(QPen(QColor(0xb0, 0x3a, 0x2e), 0.9));
    // Cross bars at 1/4, 1/2 and 3/4 of the mast's height. The legs spread evenly from the top, so
    // the half width at fraction t is half * t and the bars end exactly on the legs. Each brace
    // runs from the left end of one bar to the right end of the next; the last bar has no next one
    // and gets none.
    for (int i = 1; i <= 3; ++i) {
        const qreal t = i / 4.0;
        const qreal y = top + (foot - top) * t;
        const qreal hx = half * t;
        p.drawLine(QPointF(cx - hx, y), QPointF(cx + hx, y));
        if (i < 3) {
            const qreal y2 = top + (foot - top) * (t + 0.25);
            p.drawLine(QPointF(cx - hx, y), QPointF(cx + half * (t + 0.25), y2));
        }
    }
    p.setPen(QPen(kInk, 1.0));
    p.drawLine(QPointF(cx - half - 2, foot), QPointF(cx + half + 2, foot));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe7, 0x4c, 0x3c));
    p.drawEllipse(QPointF(cx, top), 1.8, 1.8);
    QPen wave(QColor(0x29, 0x80, 0xb9), 1.1, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    // drawArc() takes sixteenths of a degree, counted counter-clockwise from three o'clock. The
    // two spans cover 30 to 90 and 90 to 150 degrees, which together form one wave above the mast
    // top for each radius.
    for (qreal r : {3.6, 6.0}) {
        const QRectF arc(cx - r, top - r, 2 * r, 2 * r);
        p.drawArc(arc, 30 * 16, 60 * 16);
        p.drawArc(arc, 90 * 16, 60 * 16);
    }
    ports(p, g, SiteKind::SITE, 1.9);
}

void paintUser(QPainter& p, const Grid& g)
{
    const qreal cx = g.w / 2;
    QRadialGradient body(cx, g.h * 0.45, g.w * 0.45);
    body.setColorAt(0, QColor(0x5d, 0xad, 0xe2));
    body.setColorAt(1, QColor(0x1f, 0x61, 0x8d));
    p.setPen(QPen(kInk, 1.0));
    p.setBrush(body);
    // Shoulders, then the head above them.
    QPainterPath shoulders;
    const qreal base = g.h * 0.80;
    shoulders.moveTo(cx - g.w * 0.30, base);
    // The curve does not reach its control points: halfway along it is at 0.25 * 0.80 + 0.75 *
    // 0.50 = 0.575 of the height, and that is the top of the shoulders.
    shoulders.cubicTo(cx - g.w * 0.30, g.h * 0.50, cx + g.w * 0.30, g.h * 0.50, cx + g.w * 0.30,
                      base);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    p.drawEllipse(QPointF(cx, g.h * 0.33), g.w * 0.14, g.w * 0.14);
    // A handheld radio with its antenna: a station, not just a person.
    p.setBrush(QColor(0x34, 0x49, 0x5e));
    const QRectF radio(cx + g.w * 0.12, g.h * 0.56, g.w * 0.11, g.h * 0.20);
    p.drawRoundedRect(radio, 1, 1);
    p.setPen(QPen(QColor(0x34, 0x49, 0x5e), 1.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(radio.right() - 1.2, radio.top()), QPointF(radio.right() - 1.2, g.h * 0.42));
    ports(p, g, SiteKind::USER, 2.0);
}

// The variant changes only details: Ghost1 shifts the hem and the pupils, Ghost2 makes the body,
// outline and pupils translucent, and any other value gives the plain ghost. The whites of the
// eyes and the ports stay opaque in each of them.
void paintGhost(QPainter& p, const Grid& g, Picture variant)
{
    const qreal left = g.w * 0.12, right = g.w * 0.88;
    const qreal top = g.h * 0.06, bottom = g.h * 0.78;
    const qreal sway = variant == Picture::Ghost1 ? 1.2 : 0;
    QPainterPath ghost;
    ghost.moveTo(left, bottom);
    ghost.lineTo(left, g.h * 0.40);
    // The arc starts at the left (180 degrees) and sweeps by -180, clockwise over the top, to the
    // right side. arcTo() joins the current point to the start of the arc with a straight line, so
    // the left side needs no exact end point.
    ghost.arcTo(QRectF(left, top, right - left, (right - left)), 180, -180);
    ghost.lineTo(right, bottom);
    // Wavy hem of three scallops, swaying a little in the first alternate.
    const qreal step = (right - left) / 3;
    // The hem runs from right to left because the outline has just come down the right side; the
    // last scallop ends at the starting corner. The control point is 4.5 above the bottom edge,
    // which lifts the middle of each scallop by half of that, 2.25.
    for (int i = 0; i < 3; ++i) {
        const qreal x0 = right - i * step;
        ghost.quadTo(QPointF(x0 - step / 2 + sway, bottom - 4.5), QPointF(x0 - step, bottom));
    }
    ghost.closeSubpath();

    QLinearGradient fill(0, top, 0, bottom);
    const int alpha = variant == Picture::Ghost2 ? 110 : 255;
    fill.setColorAt(0, QColor(255, 255, 255, alpha));
    fill.setColorAt(1, QColor(0xd6, 0xdb, 0xf5, alpha));
    QColor outline(0x6c, 0x5c, 0xa8);
    outline.setAlpha(variant == Picture::Ghost2 ? 140 : 255);
    p.setPen(QPen(outline, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(ghost);

    // Eyes; they glance to the side in the first alternate.
    const qreal eyeY = g.h * 0.32;
    // The shift keeps the pupil within the white: 1.3 plus its radius of 1.6 is 2.9, and the white
    // reaches 3.0 to the side.
    const qreal look = variant == Picture::Ghost1 ? -1.3 : 0;
    QColor eye(0x2c, 0x3e, 0x50, variant == Picture::Ghost2 ? 120 : 255);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (qreal ex : {g.w * 0.36, g.w * 0.64})
        p.drawEllipse(QPointF(ex, eyeY), 3.0, 3.6);
    p.setBrush(eye);
    for (qreal ex : {g.w * 0.36, g.w * 0.64})
        p.drawEllipse(QPointF(ex + look, eyeY + 0.6), 1.6, 1.9);
    ports(p, g, SiteKind::GHOST, 2.0);
}

void paintInterface(QPainter& p, const Grid& g)
{
    // A folded map sheet with a route running off its edge: the boundary to the next map.
    const qreal x0 = 2, x3 = g.w - 2;
    const qreal y0 = g.h * 0.14, y1 = g.h * 0.86;
    const qreal fold = (x3 - x0) / 3;
    const QColor panels[3] = {QColor(0xe9, 0xf7, 0xdf), QColor(0xd4, 0xee, 0xc3),
                              QColor(0xe9, 0xf7, 0xdf)};
    p.setPen(QPen(QColor(0x4d, 0x7c, 0x3a), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Neighbouring panels must agree on the edge they share. Panels 0 and 1 meet between y0 and y1
    // - 2, panels 1 and 2 between y0 + 2 and y1. Changing an offset in only one of the even and
    // odd cases opens a gap at the folds.
    for (int i = 0; i < 3; ++i) {
        const qreal a = x0 + i * fold, b = a + fold;
        const qreal dy = (i % 2 == 0) ? 0 : 2.0;
        QPolygonF panel;
        panel << QPointF(a, y0 + (i % 2 == 0 ? 2.0 : 0)) << QPointF(b, y0 + dy)
              << QPointF(b, y1 - (i % 2 == 0 ? 2.0 : 0)) << QPointF(a, y1 - dy);
        p.setBrush(panels[i]);
        p.drawPolygon(panel);
    }
    QPen route(QColor(0xc0, 0x39, 0x2b), 1.2, Qt::DashLine, Qt::RoundCap);
    // Dash lengths count in pen widths: at a width of 1.2 this is 2.4 on and 1.92 off, and the
    // round caps lengthen each dash a little further.
    route.setDashPattern({2.0, 1.6});
    p.setPen(route);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(x0 + 4, y1 - 6);
    path.cubicTo(g.w * 0.35, g.h * 0.40, g.w * 0.55, g.h * 0.75, g.w * 0.78, g.h * 0.45);
    p.drawPath(path);
    // Arrow head across the border.
    p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tip(g.w * 0.92, g.h * 0.36);
    p.drawLine(QPointF(g.w * 0.76, g.h * 0.46), tip);
    p.drawLine(tip, tip + QPointF(-4.0, -0.4));
    p.drawLine(tip, tip + QPointF(-1.6, 3.6));
    ports(p, g, SiteKind::MAP, 1.5);
}

void paintTnc(QPainter& p, const Grid& g)
{
    // A desktop modem box with its status lamps and a short antenna.
    const QRectF box(1.5, g.h * 0.28, g.w - 3, g.h * 0.64);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, QColor(0x5f, 0x6a, 0x6a));
    fill.setColorAt(1, QColor(0x2e, 0x35, 0x35));
    p.setPen(QPen(QColor(0x1b, 0x20, 0x20), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, 2.5, 2.5);
    p.setPen(QPen(QColor(0x1b, 0x20, 0x20), 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(g.w * 0.5, box.top()), QPointF(g.w * 0.5, 0.8));
    p.setPen(Qt::NoPen);
    const QColor lamps[4] = {QColor(0x2e, 0xcc, 0x71), QColor(0x2e, 0xcc, 0x71),
                             QColor(0xf1, 0xc4, 0x0f), QColor(0xe7, 0x4c, 0x3c)};
    // The lamps sit at 0.30, 0.43, 0.56 and 0.69 of the width.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(lamps[i]);
        p.drawEllipse(QPointF(g.w * (0.30 + 0.13 * i), box.center().y() + 1), 1.4, 1.4);
    }
    p.setPen(QPen(QColor(0xbd, 0xc3, 0xc7), 0.8));
    p.drawLine(QPointF(box.left() + 3, box.top() + 3), QPointF(box.left() + 10, box.top() + 3));
    ports(p, g, SiteKind::TNC, 1.8);
}

void paintDr200(QPainter& p, const Grid& g)
{
    // A rack-mounted switch: two front panels with ports and a name plate.
    const QRectF box(1.5, 2, g.w - 3, g.h - 4);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, QColor(0x1a, 0x8c, 0x9c));
    fill.setColorAt(1, QColor(0x0e, 0x5a, 0x66));
    p.setPen(QPen(QColor(0x08, 0x3a, 0x42), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, 2.5, 2.5);
    p.setPen(QPen(QColor(0x08, 0x3a, 0x42), 0.9));
    p.drawLine(QPointF(box.left(), g.h / 2), QPointF(box.right(), g.h / 2));
    // Name plate.
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setBold(true);
    // A size in pixels counts in grid units here and scales with the picture. A size in points
    // would also depend on the resolution of the device painted on.
    f.setPixelSize(8);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(box.left(), g.h * 0.18, box.width(), g.h * 0.30), Qt::AlignCenter,
               QStringLiteral("DR"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xcc, 0x71));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(g.w * (0.34 + 0.13 * i) - 1.2, g.h * 0.64, 2.4, 2.0));
    ports(p, g, SiteKind::DR200, 1.8);
}

}  // namespace

void paintPicture(QPainter& p, Picture picture, const QRectF& rect)
{
    const Grid g = gridFor(picture);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The move comes before the scaling, so the offset counts in the caller's units and is not
    // scaled itself. Pen widths scale along with the shapes: in a rectangle twice the grid's size
    // a pen of 1.2 draws 2.4 wide. A rectangle of other proportions stretches the picture.
    p.translate(rect.topLeft());
    p.scale(rect.width() / g.w, rect.height() / g.h);
    switch (picture) {
    case Picture::Site: paintSite(p, g); break;
    case Picture::User: paintUser(p, g); break;
    case Picture::Ghost:
    case Picture::Ghost1:
    case Picture::Ghost2: paintGhost(p, g, picture); break;
    case Picture::Interface: paintInterface(p, g); break;
    case Picture::Tnc: paintTnc(p, g); break;
    case Picture::Dr200: paintDr200(p, g); break;
    }
    p.restore();
}

std::size_t PictureCache::KeyHash::operator()(const Key& k) const
{
    std::size_t h = std::hash<int>()(static_cast<int>(k.picture)) ^ std::hash<int>()(k.format);
    for (double v : {k.scaleX, k.scaleY, k.width, k.height, k.left, k.top})
        h = h * 1000003u ^ std::hash<double>()(v);
    return h;
}

const QImage* plainRasterTarget(QPainter& p)
{
    const QTransform device = p.deviceTransform();
    // What the painter adds below its world transform: the screen's pixel ratio and the widget's
    // place in its window, both a plain scale and a whole-pixel move.
    const QTransform base = p.worldTransform().inverted() * device;
    QPaintEngine* engine = p.paintEngine();
    if (device.type() > QTransform::TxScale || base.type() > QTransform::TxScale || !engine ||
        engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0 ||
        !qFuzzyCompare(base.m11(), base.m22()))
        return nullptr;
    return static_cast<const QImage*>(engine->paintDevice());
}

bool PictureCache::paint(QPainter& p, Picture picture, const QRectF& rect, bool overWhite)
{
    const QImage* raster = plainRasterTarget(p);
    if (!raster)
        return false;
    const QImage& target = *raster;
    const QTransform device = p.deviceTransform();
    const QTransform base = p.worldTransform().inverted() * device;
    const QRectF at = device.mapRect(rect);
    // The device pixels the picture may touch, with a margin around them.
    const QRect box(QPoint(int(std::floor(at.left())) - kMargin, int(std::floor(at.top())) - kMargin),
                    QPoint(int(std::ceil(at.right())) + kMargin - 1,
                           int(std::ceil(at.bottom())) + kMargin - 1));
    const Key key{picture, device.m11(), device.m22(), rect.width(), rect.height(),
                  at.left(),  at.top(),    static_cast<int>(target.format())};
    auto it = overWhite ? images_.find(key) : images_.end();
    QImage made;
    if (it == images_.end()) {
        if (!target.rect().contains(box) ||
            static_cast<qint64>(target.width()) * target.height() > kMaxScratchPixels)
            return false;
        // Drawn on an image of the target's size and kind, at the same device pixels, so the
        // vectors round exactly as they do in place, and whole, unclipped, whatever the
        // target's clip is: each pixel gets what a whole repaint gives it.
        if (scratch_.size() != target.size() || scratch_.format() != target.format())
            scratch_ = QImage(target.size(), target.format());
        if (scratch_.isNull())
            return false;
        QPainter sp(&scratch_);
        if (overWhite) {
            sp.fillRect(box, Qt::white);
        } else {
            // Over what the target holds there; outside its clip that may be stale, but those
            // pixels are not copied back.
            QImage beneath = target.copy(box);
            if (beneath.isNull())
                return false;  // no memory for it: the vectors are drawn in place
            beneath.setDevicePixelRatio(1);  // pixel for pixel
            sp.setCompositionMode(QPainter::CompositionMode_Source);
            sp.drawImage(box.topLeft(), beneath);
            sp.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        sp.setRenderHints(p.renderHints());
        sp.setTransform(device);
        paintPicture(sp, picture, rect);
        sp.end();
        made = scratch_.copy(box);
        if (made.isNull())
            return false;
        if (overWhite) {
            if (bytes_ > kMaxBytes)
                clear();
            bytes_ += static_cast<std::size_t>(made.sizeInBytes());
            it = images_.emplace(key, made).first;
        }
    }
    QImage& img = it != images_.end() ? it->second : made;
    img.setDevicePixelRatio(base.m11());
    p.save();
    p.resetTransform();
    p.drawImage(base.inverted().map(QPointF(box.topLeft())), img);
    p.restore();
    return true;
}

QPixmap picturePixmap(Picture picture, qreal devicePixelRatio)
{
    const Grid g = gridFor(picture);
    // Rounded up so that no part of a pixel is cut off: a grid 33 wide at a ratio of 1.5 needs
    // 49.5 and gets 50 pixels.
    QPixmap pm(static_cast<int>(std::ceil(g.w * devicePixelRatio)),
               static_cast<int>(std::ceil(g.h * devicePixelRatio)));
    // Set before the painter starts, so that it works in logical pixels and the plain grid
    // rectangle below covers the image at any ratio.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintPicture(p, picture, QRectF(0, 0, g.w, g.h));
    return pm;
}

}  // namespace kestrel
