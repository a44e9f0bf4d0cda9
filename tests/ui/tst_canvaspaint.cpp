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
#include "ui/iconlayers.h"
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

QImage paint(const Document& doc, qreal zoom, qreal dpr, PictureCache* pictures,
             IconLayers* layers = nullptr)
{
    const QSize size(static_cast<int>(doc.drawing.width / 15 * zoom) + 1,
                     static_cast<int>(doc.drawing.height / 15 * zoom) + 1);
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    QPainter p(&img);
    if (layers)
        layers->nextPaint();
    MapCanvas::paintDrawing(p, doc, zoom, {}, nullptr, nullptr, pictures, nullptr, layers);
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

// What the canvas shows, painted anew on an image of its own as a whole repaint paints it
// (under the clip of the whole picture, the icons drawn unclipped over what is beneath them):
// no image the canvas keeps plays a part in it.
QImage paintedAnew(MapCanvas& canvas, QImage::Format format)
{
    const qreal dpr = canvas.devicePixelRatioF();
    QImage img(canvas.size() * dpr, format);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setClipRect(canvas.rect());
    PictureCache pictures;
    MapCanvas::paintDrawing(p, canvas.document(), canvas.zoom(), canvas.drawOptions(), nullptr,
                            &canvas.editor().state(), &pictures);
    p.end();
    return img.convertToFormat(QImage::Format_RGB32);
}

// The screen against a whole repaint of the canvas and against the drawing painted anew.
void compareWithWhole(MapCanvas& canvas, const char* step)
{
    // A repaint the ghost animation's timer asked for while events were served is done first,
    // without serving the timer again.
    QCoreApplication::sendPostedEvents();
    const QImage screen =
        canvas.screen()->grabWindow(canvas.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage grabbed = canvas.grab().toImage();
    const QImage whole = grabbed.convertToFormat(QImage::Format_RGB32);
    const QImage fresh = paintedAnew(canvas, grabbed.format());
    for (const auto& [against, name] : {std::pair{&whole, "a whole repaint"}, {&fresh, "the drawing painted anew"}}) {
        const Difference diff = compare(screen, *against);
        QVERIFY2(diff.pixels == 0, qPrintable(QStringLiteral("%1: %2 pixels differ from %3, %4")
                                                  .arg(QLatin1String(step))
                                                  .arg(diff.pixels)
                                                  .arg(QLatin1String(name))
                                                  .arg(diff.where)));
    }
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

// Icons over other things: a ghost partly beneath a site, a site beneath the hover address box
// whose own switch the box names, and a link whose line lies beneath the icons it joins.
void iconsOverThings(Document& doc)
{
    NetworkModel& m = fixtureModel(doc);
    const struct {
        SiteKind kind;
        float x, y;
    } sites[] = {{SiteKind::GHOST, 2300, 1900}, {SiteKind::SITE, 1800, 1500},
                 {SiteKind::SITE, 4000, 300}, {SiteKind::USER, 6000, 4000}};
    for (const auto& s : sites)
        QVERIFY(addSite(m, s.kind, s.x, s.y).ok);
    m.sites[3].switches[2].callsign = "G3XYZ";
    m.sites[3].switches[2].address = "233";
    m.links[1] = Link{2, 1, 4, 1, 1, ""};
    m.linkCount = 1;
    reloadFixture(doc);
    Drawing& d = fixtureDrawing(doc);
    const ElementRef line{ElementType::Line, 1};
    d.zOrder.erase(std::remove(d.zOrder.begin(), d.zOrder.end(), line), d.zOrder.end());
    d.zOrder.insert(d.zOrder.begin(), line);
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
                    // Named without a printf format: its fixed buffer trips the optimiser's
                    // overflow check in a Release build that treats warnings as errors.
                    QTest::newRow(QStringLiteral("%1, zoom %2, ratio %3")
                                      .arg(QLatin1String(map))
                                      .arg(zoom)
                                      .arg(dpr)
                                      .toLatin1()
                                      .constData())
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
        // Icons kept with what lies beneath them, made once and then copied.
        IconLayers layers;
        const QImage layered = paint(doc, zoom, dpr, &cache, &layers);
        const long layersMade = layers.made();
        QVERIFY(layersMade > 0);
        const QImage layeredAgain = paint(doc, zoom, dpr, &cache, &layers);
        QCOMPARE(layers.made(), layersMade);
        for (const QImage* cached : {&first, &copied, &layered, &layeredAgain}) {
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
            {"the line crosses the hover boxes", true,
             [&] { QTest::mouseMove(&canvas, canvas.toPixel(2600, 200).toPoint()); }},
            {"the line crosses them elsewhere", true,
             [&] { QTest::mouseMove(&canvas, canvas.toPixel(4300, 500).toPoint()); }},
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
            compareWithWhole(canvas, name);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The icons the canvas keeps with what lies beneath them follow every change beneath them:
    // an icon beneath that alternates, moves away and back, a hover box's text, a line's colour.
    void keptIconsFollowWhatLiesBeneath_data()
    {
        QTest::addColumn<qreal>("zoom");
        QTest::addColumn<bool>("grid");
        QTest::newRow("zoom 1") << 1.0 << false;
        QTest::newRow("zoom 0.37") << 0.37 << false;
        QTest::newRow("zoom 1.5, grid shown") << 1.5 << true;
    }
    void keptIconsFollowWhatLiesBeneath()
    {
        QFETCH(qreal, zoom);
        QFETCH(bool, grid);
        Document doc;
        iconsOverThings(doc);
        const NetworkModel& m = doc.model;
        MapCanvas canvas(doc);
        canvas.setZoom(zoom);
        DrawOptions options;
        options.gridSpacing = grid ? 150 : 0;
        canvas.setDrawOptions(options);
        canvas.setViewportSize(QSize(500, 400));
        canvas.setRandomSource([] { return 0.26; });
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        QCoreApplication::processEvents();
        EditorState& state = canvas.editor().state();
        auto px = [&](int site, int slot) {
            return canvas.toPixel(anchorX(m, site, slot), anchorY(m, site, slot)).toPoint();
        };
        const QPoint ghost = px(1, 0);  // clear of the site above it
        const QPoint moved = ghost + QPoint(70, 50);
        const struct {
            const char* name;
            std::function<void()> step;
        } steps[] = {
            {"the ghost beneath alternates", [&] { canvas.animateGhosts(); }},
            {"the hover box names the switch of the site above it",
             [&] { QTest::mouseMove(&canvas, px(3, 2)); }},
            {"the hover box empties", [&] { QTest::mouseMove(&canvas, QPoint(480, 380)); }},
            {"the line beneath takes a trace colour", [&] {
                 state.tracedLinks = {1};
                 canvas.updateChanged();
             }},
            {"the trace is over", [&] {
                 state.tracedLinks.clear();
                 canvas.updateChanged();
             }},
            {"the ghost is dragged from beneath the site", [&] {
                 QTest::mouseMove(&canvas, ghost);
                 QTest::mousePress(&canvas, Qt::LeftButton, {}, ghost);
                 QTest::mouseMove(&canvas, (ghost + moved) / 2);
                 QTest::mouseMove(&canvas, moved);
                 QTest::mouseRelease(&canvas, Qt::LeftButton, {}, moved);
                 QVERIFY(doc.canUndo());
             }},
            {"the drag is undone", [&] { doc.undo(); }},
            {"the ghost alternates again", [&] { canvas.animateGhosts(); }},
        };
        for (const auto& [name, step] : steps) {
            step();
            if (QTest::currentTestFailed())
                return;
            QCoreApplication::processEvents();
            compareWithWhole(canvas, name);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_MAIN(CanvasPaintTest)
#include "tst_canvaspaint.moc"
