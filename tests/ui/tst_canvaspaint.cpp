// The screen's painting shortcuts against the plain drawing: icons copied from cached images
// give the very pixels the vector art gives in place, at every zoom and pixel density, and a
// canvas that repaints only what changed ends with the same pixels as one repainted whole.

#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <functional>

#include "editor/mapeditor.h"
#include "model/drawing.h"
#include "model/maintenance.h"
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

// The canvas, counting the pixels its paint events cover.
class CountingCanvas : public MapCanvas {
public:
    using MapCanvas::MapCanvas;
    long long painted = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        for (const QRect& r : event->region())
            painted += static_cast<long long>(r.width()) * r.height();
        MapCanvas::paintEvent(event);
    }
};

// Four sites with switches whose addresses the hover boxes show, a ghost, and three links (one
// with a digipeater) that pass over icons.
void fourSites(Document& doc)
{
    NetworkModel& m = fixtureModel(doc);
    const struct {
        SiteKind kind;
        float x, y;
    } sites[] = {{SiteKind::SITE, 1500, 1500}, {SiteKind::SITE, 6000, 1800},
                 {SiteKind::GHOST, 3000, 6000}, {SiteKind::USER, 9000, 6200},
                 {SiteKind::DR200, 4100, 3900}};
    for (const auto& s : sites)
        QVERIFY(addSite(m, s.kind, s.x, s.y).ok);
    for (int slot = 1; slot <= 8; ++slot) {
        m.sites[1].switches[slot].address = std::to_string(230 + slot);
        m.sites[1].switches[slot].callsign = "G" + std::to_string(slot) + "ABC";
    }
    m.sites[2].switches[8].address = "248";
    m.links[1] = Link{1, 4, 2, 8, 1, ""};
    m.links[2] = Link{1, 2, 3, 6, 1, "DIGI"};
    m.links[3] = Link{3, 1, 4, 3, 1, ""};
    m.linkCount = 3;
    reloadFixture(doc);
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
            d.width = 2500;
            d.height = 4000;
        }
        PictureCache cache;
        const QImage plain = paint(doc, zoom, dpr, nullptr);
        const QImage first = paint(doc, zoom, dpr, &cache);
        const std::size_t made = cache.size();
        QVERIFY(made > 0);
        // Painted a second time, the icons over white come from the images already made.
        const QImage copied = paint(doc, zoom, dpr, &cache);
        QCOMPARE(cache.size(), made);
        for (const QImage* cached : {&first, &copied}) {
            const Difference diff = compare(*cached, plain);
            QVERIFY2(diff.pixels == 0, qPrintable(QStringLiteral("%1 pixels differ, %2")
                                                      .arg(diff.pixels)
                                                      .arg(diff.where)));
        }
    }

    // After each kind of change, made with real events where the window makes them, the pixels
    // the canvas left on the screen by repainting only what changed are those of the whole
    // canvas painted anew; a change of what follows the pointer repaints a small part only.
    void partialRepaintsEndAsAWholeRepaint_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::addColumn<bool>("qFactors");
        QTest::addColumn<bool>("grid");  // beneath every icon, none of them over white
        QTest::newRow("zoom 1") << 1.0 << false << false;
        QTest::newRow("zoom 1, Q factors shown") << 1.0 << true << false;
        QTest::newRow("zoom 1.5") << 1.5 << false << false;
        QTest::newRow("zoom 2.25") << 2.25 << false << false;
        QTest::newRow("zoom 0.6") << 0.6 << false << false;
        QTest::newRow("zoom 0.37") << 0.37 << false << false;
        QTest::newRow("zoom 0.25, grid shown") << 0.25 << false << true;
        QTest::newRow("zoom 1.5, grid shown") << 1.5 << false << true;
    }
    void partialRepaintsEndAsAWholeRepaint()
    {
        QFETCH(qreal, zoom);
        QFETCH(bool, qFactors);
        QFETCH(bool, grid);
        Document doc;
        fourSites(doc);
        const NetworkModel& m = doc.model;
        CountingCanvas canvas(doc);
        canvas.setZoom(zoom);
        DrawOptions options;
        options.linkQFactors = qFactors;
        options.gridSpacing = grid ? 150 : 0;
        canvas.setDrawOptions(options);
        canvas.setViewportSize(QSize(800, 600));
        canvas.setRandomSource([] { return 0.26; });  // the ghost's first alternate
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        QVERIFY(canvas.partialRepaint());
        QCoreApplication::processEvents();
        EditorState& state = canvas.editor().state();

        auto px = [&](int site, int slot) {
            return canvas.toPixel(anchorX(m, site, slot), anchorY(m, site, slot)).toPoint();
        };
        const QPoint empty = canvas.toPixel(12000, 9000).toPoint();
        const QPoint bandFrom = canvas.toPixel(500, 500).toPoint();
        const QPoint bandTo = canvas.toPixel(8000, 5000).toPoint();
        auto drag = [&](QPoint from, QPoint by, Qt::KeyboardModifiers keys = {}) {
            QTest::mouseMove(&canvas, from);
            QTest::mousePress(&canvas, Qt::LeftButton, keys, from);
            QTest::mouseMove(&canvas, from + by / 2);
            QTest::mouseMove(&canvas, from + by);
        };
        // Each step, and whether it only changes what follows the pointer.
        const struct {
            const char* name;
            bool small;
            std::function<void()> step;
        } steps[] = {
            {"hover a slot", true, [&] { QTest::mouseMove(&canvas, px(1, 4)); }},
            {"hover another slot", true, [&] { QTest::mouseMove(&canvas, px(1, 5)); }},
            {"hover another site's slot", true, [&] { QTest::mouseMove(&canvas, px(2, 8)); }},
            {"leave for the empty map", true, [&] { QTest::mouseMove(&canvas, empty); }},
            {"drag frame", true, [&] { drag(px(1, 0), QPoint(60, 90)); }},
            {"drag frame moves on", true,
             [&] { QTest::mouseMove(&canvas, px(1, 0) + QPoint(90, 120)); }},
            {"drop: icon, label and lines move", false,
             [&] { QTest::mouseRelease(&canvas, Qt::LeftButton, {}, px(1, 0) + QPoint(90, 120)); }},
            {"rubber band", false, [&] { drag(bandFrom, (bandTo - bandFrom) / 2); }},
            {"rubber band grows", false, [&] { QTest::mouseMove(&canvas, bandTo); }},
            {"nodes selected", false, [&] {
                 QTest::mouseRelease(&canvas, Qt::LeftButton, {}, bandTo);
                 QVERIFY(state.selection.size() >= 2);
             }},
            {"group drag frames", true, [&] { drag(px(2, 0), QPoint(-50, 70)); }},
            {"group dropped", false,
             [&] { QTest::mouseRelease(&canvas, Qt::LeftButton, {}, px(2, 0) + QPoint(-50, 70)); }},
            {"one node out of the selection", false, [&] {
                 QTest::mouseClick(&canvas, Qt::LeftButton, Qt::ControlModifier, px(2, 0));
             }},
            {"nudged", false, [&] { QTest::keyClick(&canvas, Qt::Key_Right); }},
            {"selection cleared", false, [&] { QTest::keyClick(&canvas, Qt::Key_Escape); }},
            {"start a link", true, [&] {
                 QTest::mouseMove(&canvas, px(4, 1));
                 QTest::mouseClick(&canvas, Qt::LeftButton, {}, px(4, 1));
                 QCOMPARE(state.mapMode, MapMode::DrawingLink);
                 QTest::mouseMove(&canvas, QPoint(400, 450));
             }},
            {"the line follows", true, [&] { QTest::mouseMove(&canvas, QPoint(300, 200)); }},
            {"give the line up", true, [&] { QTest::keyClick(&canvas, Qt::Key_Escape); }},
            {"select a link", false, [&] {
                 const QPoint mid = (px(3, 1) + px(4, 3)) / 2;
                 QTest::mouseMove(&canvas, mid);
                 QTest::mouseClick(&canvas, Qt::LeftButton, {}, mid);
                 QCOMPARE(state.mapMode, MapMode::LinkSelected);
             }},
            {"let the link go", false, [&] { QTest::keyClick(&canvas, Qt::Key_Escape); }},
            {"ghost animates", false, [&] { canvas.animateGhosts(); }},
            {"trace colours", false, [&] {
                 state.tracedLinks = {2, 1};
                 canvas.updateChanged();
             }},
            {"build frame", false, [&] {
                 state.buildFrame = doc.drawing.icons[5].rect();
                 state.buildFrameVisible = true;
                 canvas.updateChanged();
             }},
            {"build frame moves, trace unwinds", false, [&] {
                 state.buildFrame = doc.drawing.icons[4].rect();
                 state.tracedLinks = {2};
                 canvas.updateChanged();
             }},
            {"build over", false, [&] {
                 state.buildFrameVisible = false;
                 state.tracedLinks.clear();
                 canvas.updateChanged();
             }},
            {"zoomed", false, [&] { canvas.setZoom(zoom * 1.25); }},
            {"hover after the zoom", true, [&] { QTest::mouseMove(&canvas, px(1, 6)); }},
        };
        for (const auto& [name, small, step] : steps) {
            canvas.painted = 0;
            step();
            if (QTest::currentTestFailed())
                return;
            QCoreApplication::processEvents();
            const long long all = static_cast<long long>(canvas.width()) * canvas.height();
            QVERIFY2(!small || canvas.painted * 5 < all,
                     qPrintable(QStringLiteral("%1: %2 of %3 pixels repainted")
                                    .arg(QLatin1String(name))
                                    .arg(canvas.painted)
                                    .arg(all)));
            const QImage screen = canvas.screen()
                                      ->grabWindow(canvas.winId())
                                      .toImage()
                                      .convertToFormat(QImage::Format_RGB32);
            const QImage whole = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const Difference diff = compare(screen, whole);
            QVERIFY2(diff.pixels == 0, qPrintable(QStringLiteral("%1: %2 pixels differ, %3")
                                                      .arg(QLatin1String(name))
                                                      .arg(diff.pixels)
                                                      .arg(diff.where)));
        }
    }
};

QTEST_MAIN(CanvasPaintTest)
#include "tst_canvaspaint.moc"
