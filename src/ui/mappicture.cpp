#include "ui/mappicture.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "model/fileio.h"
#include "model/maintenance.h"
#include "ui/artwork.h"
#include "ui/mapcanvas.h"
#include "ui/text1252.h"
#include "ui/units.h"

namespace kestrel {

namespace {

// The PDF writer stamps its creation date with the clock. With SOURCE_DATE_EPOCH set (a
// reproducible build or export) the date is that time in UTC instead, written in the same
// number of bytes, so that the cross-reference offsets stay right.
void stampPdfCreationDate(QByteArray& pdf)
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return;
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || seconds < 0)
        return;
    const QByteArray key = "/CreationDate (D:";
    const qsizetype at = pdf.indexOf(key);
    if (at < 0)
        return;
    const qsizetype from = at + key.size();
    const qsizetype close = pdf.indexOf(')', from);
    if (close < 0)
        return;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc))
        return;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    QByteArray date(stamp);
    const qsizetype zone = close - from - date.size();
    if (zone == 1)
        date += 'Z';
    else if (zone == 7)
        date += "+00'00'";
    else
        return;  // a form this does not know: left as the writer wrote it
    pdf.replace(from, close - from, date);
}

// An SVG viewer without the font the map names falls back to its default, often a serif face:
// every font family gets the generic family of its kind after it.
void addGenericFontFamilies(QByteArray& svg)
{
    const QByteArray key = "font-family=\"";
    for (qsizetype at = svg.indexOf(key); at >= 0; at = svg.indexOf(key, at + 1)) {
        const qsizetype from = at + key.size();
        const qsizetype close = svg.indexOf('"', from);
        if (close < 0)
            return;
        const QByteArray family = svg.mid(from, close - from);
        if (family.contains(',') || family.endsWith("serif") || family.endsWith("monospace"))
            continue;
        const bool serif = family.contains("Times") || family.contains("Serif") ||
                           family.contains("Roman");
        const bool mono = family.contains("Mono") || family.contains("Courier");
        const QByteArray generic = mono ? "monospace" : serif && !family.contains("Sans")
                                                            ? "serif"
                                                            : "sans-serif";
        svg.insert(close, ", " + generic);
    }
}

constexpr qreal kPixel = kTwipsPerPixel;  // map units per logical pixel of the map window
constexpr qreal kMargin = 20 * kPixel;
// A PNG beyond this cannot be held in memory safely; a map whose sites lie far apart asks for
// it at 4x.
constexpr qint64 kMaxPngPixels = 200'000'000;
constexpr int kMaxPngSide = 32000;
// How far from the map's origin an element may lie in a picture, in map units: a million
// pixels of the map window, far beyond any real map. Beyond it the vector formats' numbers
// lose their places, and near the floats' end they break the formats' number syntax.
constexpr qreal kMaxPictureCoordinate = 1e6 * kPixel;
// The largest page side PDF readers take (200 inches); a larger map is scaled onto it.
constexpr qreal kMaxPdfPagePoints = 14400;

QString printableTitle(QString title)
{
    for (QChar& c : title)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return title;
}

// The SVG writer puts its title text into the XML as it is, so a map named "North & South"
// would make the picture unreadable; where the writer escapes it itself, it is left alone.
QString svgTitleText(const QString& title)
{
    static const bool writerEscapes = [] {
        QBuffer probe;
        probe.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&probe);
        svg.setSize(QSize(1, 1));
        svg.setTitle(QStringLiteral("&"));
        QPainter p(&svg);
        p.end();
        return probe.data().contains("&amp;");
    }();
    return writerEscapes ? title : title.toHtmlEscaped();
}

bool beyondReach(const RectF& r)
{
    const qreal edges[] = {r.left, r.top, qreal(r.left) + r.width, qreal(r.top) + r.height};
    return std::any_of(std::begin(edges), std::end(edges), [](qreal v) {
        return !std::isfinite(v) || std::abs(v) > kMaxPictureCoordinate;
    });
}

}  // namespace

// A float in the fewest digits that give it back ("1e+12", "14999999").
QString shortestText(float v)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return QString::fromLatin1(text, static_cast<int>(end - text));
}

QString siteBeyondPictureReach(const Document& doc)
{
    const Drawing& d = doc.drawing;
    const int sites = std::min<int>(doc.model.siteCount, static_cast<int>(d.icons.size()) - 1);
    for (int i = 1; i <= sites; ++i) {
        const bool icon = d.icons[i].visible && beyondReach(d.icons[i].rect());
        const bool label = i < static_cast<int>(d.labels.size()) && d.labels[i].visible &&
                           beyondReach(d.labels[i].rect());
        if (!icon && !label)
            continue;
        // The site's own place, as the map holds it: a site just inside the reach whose icon
        // or label crosses it is named by the numbers the user can find in the map.
        const Site& site = doc.model.sites[i];
        return QStringLiteral("site %1 (%2) lies at %3, %4: its %5 reaches beyond the %6 map "
                              "units from the origin that a picture can hold")
            .arg(i)
            .arg(fromBytes(printableLabel(site.name)))
            .arg(shortestText(site.x), shortestText(site.y))
            .arg(icon ? QStringLiteral("icon") : QStringLiteral("label"))
            .arg(kMaxPictureCoordinate, 0, 'f', 0);
    }
    return {};
}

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
    options.gridSpacing = 0;
    // A picture holds no control characters: an SVG with one would not be XML.
    options.printableLabels = true;
    // A picture of pixels gets the window's very icons; vector files and printers draw the art.
    PictureCache pictures;
    MapCanvas::paintDrawing(p, picture, 1.0, options, &exposed, nullptr, &pictures);
    p.restore();
}

namespace {

QString failed(const QString& fileName, const QString& why)
{
    return QStringLiteral("The picture '%1' could not be written: %2").arg(fileName, why);
}

}  // namespace

AtomicFileOptions pictureFileOptions(const std::string& target, const std::string& mapFile)
{
    AtomicFileOptions options;
    options.removeStale = true;
    const std::string folder = std::filesystem::path(target).parent_path().string();
    options.confineTo = folder.empty() ? std::string(".") : folder;
    options.notOver = mapFile;
    return options;
}

QString pictureFileRefused(const QString& fileName, const AtomicFile& file)
{
    return failed(fileName, QString::fromLocal8Bit(file.problem()));
}

PictureBytes makeMapPicture(const QString& fileName, const Document& doc, const QRectF& area,
                            int scale, const DrawOptions& shown)
{
    PictureBytes r;
    const std::optional<PictureFormat> format = pictureFormatOf(fileName);
    if (!format) {
        r.message = failed(fileName, QStringLiteral("the name must end in .png, .svg or .pdf"));
        return r;
    }
    if (area.width() <= 0 || area.height() <= 0) {
        r.message = failed(fileName, QStringLiteral("there is nothing to show"));
        return r;
    }
    if (const QString far = siteBeyondPictureReach(doc); !far.isEmpty()) {
        r.message = failed(fileName, far);
        return r;
    }
    scale = std::clamp(scale, kMinPictureScale, kMaxPictureScale);
    const Document& pic = doc;
    const QString title =
        printableTitle(QFileInfo(fileNameFromBytes(doc.model.currentFileName)).fileName());
    const qreal w = area.width() / kPixel, h = area.height() / kPixel;

    // The picture is made in memory, then written as any file of ours is: whole or not at all,
    // never into a pipe, a device or a folder, never through a link leading out of its folder,
    // never over the map it shows.
    QByteArray& bytes = r.bytes;
    QBuffer file(&bytes);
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
            r.shortage = true;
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
    auto paintVector = [&](QPaintDevice& device, const char* kind, qreal fit = 1) {
        QPainter p;
        if (!p.begin(&device)) {
            r.message = failed(fileName, QStringLiteral("the %1 writer could not start")
                                             .arg(QLatin1String(kind)));
            return false;
        }
        paintMapPicture(p, pic, area, fit, shown);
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
        svg.setTitle(svgTitleText(title));
        svg.setDescription(QStringLiteral("KESTREL Network Manager map"));
        if (!paintVector(svg, "SVG"))
            return r;
        // Written only when any XML reader can read it.
        QXmlStreamReader check(bytes);
        while (!check.atEnd())
            check.readNext();
        if (check.hasError()) {
            r.message = failed(fileName, QStringLiteral("the SVG text is not well-formed (%1)")
                                             .arg(check.errorString()));
            return r;
        }
        break;
    }
    case PictureFormat::Pdf: {
        QPdfWriter pdf(&file);
        // One page of exactly the map's size (a map unit is a twentieth of a point), at the
        // window's 96 pixels per inch, so one logical pixel is one device pixel.
        // A map larger than a PDF page can be is scaled onto the largest page.
        const qreal fit = std::min<qreal>(
            1, kMaxPdfPagePoints / std::max(area.width() / 20.0, area.height() / 20.0));
        pdf.setPageSize(QPageSize(QSizeF(area.width() / 20.0 * fit, area.height() / 20.0 * fit),
                                  QPageSize::Point, QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(96);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("KESTREL Network Manager"));
        if (!paintVector(pdf, "PDF", fit))
            return r;
        break;
    }
    }
    file.close();
    if (*format == PictureFormat::Pdf)
        stampPdfCreationDate(bytes);
    if (*format == PictureFormat::Svg)
        addGenericFontFamilies(bytes);
    r.ok = true;
    return r;
}

PictureResult writeMapPicture(const QString& fileName, const Document& doc, const QRectF& area,
                              int scale, const DrawOptions& shown)
{
    PictureResult r;
    const PictureBytes picture = makeMapPicture(fileName, doc, area, scale, shown);
    if (!picture.ok) {
        r.message = picture.message;
        return r;
    }
    const std::string target = fileNameToBytes(fileName);
    AtomicFile out(pictureFileOptions(target, doc.model.currentFileName));
    if (!out.create(target) ||
        !out.write(std::string_view(picture.bytes.constData(), picture.bytes.size())) ||
        !out.commit()) {
        r.message = pictureFileRefused(fileName, out);
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace kestrel
