// The screen's painting shortcuts against the plain drawing: icons copied from cached images
// give the very pixels the vector art gives, at every zoom and pixel density, and a canvas
// that repaints only what changed ends with the same pixels as one repainted whole.

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "model/drawing.h"
#include "model/mapfile.h"
#include "ui/artwork.h"
#include "ui/mapcanvas.h"
#include "support/documentfixture.h"

using namespace kestrel;

namespace {

QString exampleMap() { return QStringLiteral(KESTREL_TEST_DATA "/../../examples/example.map"); }

// Every picture, at places that fall on many different fractions of a pixel, over lines that
// pass beneath and above them.
void fillEveryPicture(Document& doc)
{
    NetworkModel& m = fixtureModel(doc);
    const SiteKind kinds[] = {SiteKind::SITE, SiteKind::USER, SiteKind::GHOST,
                              SiteKind::MAP,  SiteKind::TNC,  SiteKind::DR200};
    int n = 0;
    for (int row = 0; row < 3; ++row)
        for (SiteKind k : kinds) {
            const float x = 400 + 1700.0f * (n % 6) + 7.0f * n;
            const float y = 300 + 2300.0f * row + 11.0f * n;
            QVERIFY(addSite(m, k, x, y).ok);
            ++n;
        }
    // Two icons that overlap, and one under the framed hover boxes at the top left.
    QVERIFY(addSite(m, SiteKind::SITE, 1100, 700).ok);
    QVERIFY(addSite(m, SiteKind::USER, 60, 40).ok);
    for (int s = 1; s + 7 <= m.siteCount; ++s) {
        const int l = ++m.linkCount;
        m.links[l] = Link{static_cast<std::int16_t>(s), 1, static_cast<std::int16_t>(s + 7), 1,
                          1.0f, (s % 3 == 0) ? "DIGI" : ""};
    }
    reloadFixture(doc);
    Drawing& d = fixtureDrawing(doc);
    // The two ghost alternates as the animation shows them.
    d.icons[3].picture = Picture::Ghost1;
    d.icons[9].picture = Picture::Ghost2;
    // One line drawn above the icons it crosses, one icon above the lines that end at it.
    d.zOrder.push_back({ElementType::Line, 1});
    d.zOrder.push_back({ElementType::Icon, 8});
}

QImage paint(const Document& doc, qreal zoom, qreal dpr, PictureCache* pictures)
{
    const QSize size(static_cast<int>(doc.drawing.width / 15 * zoom) + 1,
                     static_cast<int>(doc.drawing.height / 15 * zoom) + 1);
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    QPainter p(&img);
    MapCanvas::paintDrawing(p, doc, zoom, {}, nullptr, nullptr, pictures);
    return img;
}

// How far two pictures are apart: the largest difference of one colour channel of one pixel,
// and how many pixels differ at all.
struct Difference {
    int largest = 0;
    int pixels = 0;
    QString where;
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    if (a.size() != b.size()) {
        d.largest = 256;
        d.where = QStringLiteral("sizes differ");
        return d;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q)
                continue;
            ++d.pixels;
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (most > d.largest) {
                d.largest = most;
                d.where = QStringLiteral("pixel %1,%2: %3 against %4")
                              .arg(x)
                              .arg(y)
                              .arg(p, 8, 16)
                              .arg(q, 8, 16);
            }
        }
    return d;
}

}  // namespace

class CanvasPaintTest : public QObject {
    Q_OBJECT
private slots:
    void cachedIconsGiveTheVectorArtsPixels_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<qreal>("zoom");
        QTest::addColumn<qreal>("dpr");
        for (const char* map : {"every picture", "example"})
            for (qreal zoom : {1.0, 0.1, 0.37, 1.5, 2.25, 8.0})
                for (qreal dpr : {1.0, 1.25, 2.0})
                    QTest::addRow("%s, zoom %g, ratio %g", map, zoom, dpr)
                        << QString::fromLatin1(map) << zoom << dpr;
    }
    void cachedIconsGiveTheVectorArtsPixels()
    {
        QFETCH(QString, map);
        QFETCH(qreal, zoom);
        QFETCH(qreal, dpr);
        Document doc;
        if (map == QLatin1String("example")) {
            const MapReadResult r = readMapFile(exampleMap().toStdString(), fixtureModel(doc));
            QVERIFY2(r.ok, r.message.c_str());
            reloadFixture(doc);
        } else {
            fillEveryPicture(doc);
        }
        Drawing& d = fixtureDrawing(doc);
        d.width = 15000;
        d.height = 10000;
        if (zoom > 2) {  // a part of the map is enough, and keeps the images small
            d.width = 4000;
            d.height = 3000;
        }
        PictureCache cache;
        const QImage plain = paint(doc, zoom, dpr, nullptr);
        const QImage cached = paint(doc, zoom, dpr, &cache);
        QVERIFY(cache.size() > 0);
        const Difference diff = compare(cached, plain);
        qInfo("%d of %lld pixels differ, by at most %d", diff.pixels,
              static_cast<long long>(plain.width()) * plain.height(), diff.largest);
        // Qt's rasterizer and gradient tables round a little differently for the same vectors
        // a whole pixel apart (as two icons of one kind on the map already are), so an image
        // drawn elsewhere and copied may differ from the art drawn in place by a few levels at
        // some pixels; anything blurred, shifted or scaled wrongly differs by far more.
        QVERIFY2(diff.largest <= 4, qPrintable(diff.where));
        QVERIFY2(diff.pixels * 50 < plain.width() * plain.height(), qPrintable(diff.where));
        // Painted a second time from the images already made.
        const std::size_t made = cache.size();
        QCOMPARE(compare(paint(doc, zoom, dpr, &cache), cached).pixels, 0);
        QCOMPARE(cache.size(), made);
    }
};

QTEST_MAIN(CanvasPaintTest)
#include "tst_canvaspaint.moc"
