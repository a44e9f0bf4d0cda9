#include "ui/mappicture.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

#include "model/maintenance.h"
#include "ui/mapcanvas.h"
#include "ui/text1252.h"
#include "ui/units.h"

namespace kestrel {

namespace {

constexpr qreal kPixel = kTwipsPerPixel;  // map units per logical pixel of the map window
constexpr qreal kMargin = 20 * kPixel;
// A PNG beyond this cannot be held in memory safely; a map whose sites lie far apart asks for
// it at 4x.
constexpr qint64 kMaxPngPixels = 200'000'000;
constexpr int kMaxPngSide = 32000;

}  // namespace

std::optional<PictureFormat> pictureFormatOf(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("png"))
        return PictureFormat::Png;
    if (ext == QLatin1String("svg"))
        return PictureFormat::Svg;
    if (ext == QLatin1String("pdf"))
        return PictureFormat::Pdf;
    return std::nullopt;
}

QRectF pictureBoard(const Drawing& d)
{
    const QRectF box = MapCanvas::contentRect(d);
    if (box.isNull()) {
        const Drawing board;
        return QRectF(0, 0, board.width, board.height);
    }
    // Whole pixels of the map window, so the picture at 1x is the window's pixels exactly.
    const qreal left = std::floor((box.left() - kMargin) / kPixel) * kPixel;
    const qreal top = std::floor((box.top() - kMargin) / kPixel) * kPixel;
    const qreal right = std::ceil((box.right() + kMargin) / kPixel) * kPixel;
    const qreal bottom = std::ceil((box.bottom() + kMargin) / kPixel) * kPixel;
    return QRectF(left, top, right - left, bottom - top);
}

Document pictureDocument(const Document& doc)
{
    Document pic = doc;
    Drawing& d = pic.drawing;
    d.hoverCallsign.clear();
    d.hoverAddress.clear();
    d.slotMarkerVisible = false;
    d.dragFrameVisible = false;
    d.buildFrameVisible = false;
    // Only stored links: a line still following the pointer is not part of the map.
    const int links = std::clamp<int>(doc.model.linkCount, 0, lineCount(d));
    std::erase_if(d.zOrder, [links](const ElementRef& r) {
        return r.type == ElementType::Line && r.index > links;
    });
    for (int k = 1; k <= links; ++k)
        d.lines[k].color = restingLinkColor(doc.model, d, k);
    // The ghosts' animation frames are a moment of the window, not of the map.
    for (int i = 1; i < static_cast<int>(d.icons.size()) && i <= doc.model.siteCount; ++i)
        d.icons[i].picture = pictureFor(doc.model.sites[i].kind);
    pic.mapMode = MapMode::Idle;
    pic.model.currentLink = 0;
    return pic;
}

void paintMapPicture(QPainter& p, const Document& picture, const QRectF& area, qreal scale,
                     const DrawOptions& shown)
{
    p.save();
    p.scale(scale, scale);
    const QRectF px(0, 0, area.width() / kPixel, area.height() / kPixel);
    p.setClipRect(px);
    p.fillRect(px, Qt::white);
    p.translate(-area.left() / kPixel, -area.top() / kPixel);
    // Elements wholly outside the area are left out, so an SVG of part of the map holds no
    // invisible names.
    const QRegion exposed(QRectF(area.left() / kPixel, area.top() / kPixel, px.width(), px.height())
                              .toAlignedRect());
    DrawOptions options = shown;
    options.hoverLabels = false;
    MapCanvas::paintDrawing(p, picture, 1.0, options, &exposed);
    p.restore();
}

namespace {

QString failed(const QString& fileName, const QString& why)
{
    return QStringLiteral("The picture '%1' could not be written: %2").arg(fileName, why);
}

}  // namespace

PictureResult writeMapPicture(const QString& fileName, const Document& doc, const QRectF& area,
                              int scale, const DrawOptions& shown)
{
    PictureResult r;
    const std::optional<PictureFormat> format = pictureFormatOf(fileName);
    if (!format) {
        r.message = failed(fileName, QStringLiteral("the name must end in .png, .svg or .pdf"));
        return r;
    }
    if (area.width() <= 0 || area.height() <= 0) {
        r.message = failed(fileName, QStringLiteral("there is nothing to show"));
        return r;
    }
    scale = std::clamp(scale, kMinPictureScale, kMaxPictureScale);
    const Document pic = pictureDocument(doc);
    const QString title = QFileInfo(fileNameFromBytes(doc.model.currentFileName))
                              .fileName();
    const qreal w = area.width() / kPixel, h = area.height() / kPixel;

    QSaveFile file(fileName);
    // The picture is painted before the file is touched where it can fail for its size alone.
    QImage image;
    if (*format == PictureFormat::Png) {
        const qreal pw = std::ceil(w * scale - 1e-6), ph = std::ceil(h * scale - 1e-6);
        if (pw > kMaxPngSide || ph > kMaxPngSide || pw * ph > qreal(kMaxPngPixels)) {
            r.message = failed(fileName, QStringLiteral("at %1x it would be %2 x %3 pixels, too "
                                                        "large; choose a smaller scale or the "
                                                        "visible part")
                                             .arg(scale)
                                             .arg(pw, 0, 'f', 0)
                                             .arg(ph, 0, 'f', 0));
            return r;
        }
        image = QImage(int(pw), int(ph), QImage::Format_RGB32);
        if (image.isNull()) {
            r.message = failed(fileName, QStringLiteral("not enough memory for the picture"));
            return r;
        }
        // The picture keeps the map window's size on paper: 96 pixels per inch at 1x.
        const int dotsPerMeter = qRound(96 * scale / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter p(&image);
        paintMapPicture(p, pic, area, scale, shown);
    }

    // SVG and PDF are painted at the window's own pixels; their size is set on the device.
    auto paintVector = [&](QPaintDevice& device, const char* kind) {
        QPainter p;
        if (!p.begin(&device)) {
            r.message = failed(fileName, QStringLiteral("the %1 writer could not start")
                                             .arg(QLatin1String(kind)));
            return false;
        }
        paintMapPicture(p, pic, area, 1, shown);
        if (!p.end()) {
            r.message = failed(fileName, QStringLiteral("the %1 writer could not finish")
                                             .arg(QLatin1String(kind)));
            return false;
        }
        return true;
    };
    if (!file.open(QIODevice::WriteOnly)) {
        r.message = failed(fileName, file.errorString());
        return r;
    }
    switch (*format) {
    case PictureFormat::Png: {
        QImageWriter writer(&file, "png");
        if (!writer.write(image)) {
            r.message = failed(fileName, writer.errorString());
            return r;
        }
        break;
    }
    case PictureFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(QSize(qCeil(w - 1e-6), qCeil(h - 1e-6)));
        svg.setViewBox(QRectF(0, 0, w, h));
        svg.setResolution(96);
        svg.setTitle(title);
        svg.setDescription(QStringLiteral("KESTREL Network Manager map"));
        if (!paintVector(svg, "SVG"))
            return r;
        break;
    }
    case PictureFormat::Pdf: {
        QPdfWriter pdf(&file);
        // One page of exactly the map's size (a map unit is a twentieth of a point), at the
        // window's 96 pixels per inch, so one logical pixel is one device pixel.
        pdf.setPageSize(QPageSize(QSizeF(area.width() / 20.0, area.height() / 20.0),
                                  QPageSize::Point, QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(96);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("KESTREL Network Manager"));
        if (!paintVector(pdf, "PDF"))
            return r;
        break;
    }
    }
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        r.message = failed(fileName, file.errorString());
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace kestrel
