// Renders the bundled example map headless: checks that icons, labels and link lines land where
// the model puts them, at 1x and 2x pixel density, and that the map prints to a PDF file. With
// KESTREL_SCREENSHOT set to a file name it also saves the picture (scripts/screenshot.sh).

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

#include "support/documentfixture.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/mapfile.h"
#include "ui/artwork.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mapview.h"
#include "ui/mapprint.h"

using namespace kestrel;

namespace {

// The macro has to be a string literal, as the compiler joins it with the text that follows; the
// path is then two levels above the test data.
QString exampleMap() { return QStringLiteral(KESTREL_TEST_DATA "/../../examples/example.map"); }

// Draws the map into an image of 1000 by 667 logical pixels, which at 2x holds 2000 by 1334 real
// ones. The pixel ratio is set before the painter starts, so the drawing code uses the same
// coordinates at both densities.
QImage renderAt(const Document& doc, qreal dpr)
{
    // A new QImage has undefined contents and is not filled here, so the white background must
    // come from paintDrawing.
    QImage img(QSize(1000, 667) * dpr, QImage::Format_ARGB32);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    MapCanvas::paintDrawing(p, doc);
    return img;
}

// True as soon as one pixel in the area is not pure white. The area is given in logical pixels,
// scaled by the image's density, widened to whole pixels and cut to the image. An area wholly
// outside leaves nothing to scan and gives false, so an element off the picture counts as not
// drawn.
bool hasInkIn(const QImage& img, const QRectF& logical)
{
    const qreal dpr = img.devicePixelRatio();
    const QRect r = QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect() &
                    img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) != QColor(Qt::white))
                return true;
    return false;
}

}  // namespace

// The example map is read once, and the tests compare pictures made from it with the positions in
// its drawing. Positions are in map units, so they are divided by 15 for logical pixels; where
// single pixels are read, the density is applied on top.
class MapCanvasRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(exampleMap()), qPrintable(exampleMap()));
        // Reading fills only the model; showMap below derives the drawing from it. If a check
        // fails here, Qt Test runs none of the test functions.
        const MapReadResult r = readMapFile(exampleMap().toStdString(), fixtureModel(doc));
        QVERIFY2(r.ok, r.message.c_str());
        // Without sites the loops over icons and labels would pass without checking anything.
        QVERIFY(fixtureModel(doc).siteCount > 0);
        showMap(fixtureModel(doc), fixtureDrawing(doc));
    }

    // Supplies the density; the test of the same name runs once for each row.
    void iconsLabelsAndLinesAreDrawnWhereTheModelPutsThem_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void iconsLabelsAndLinesAreDrawnWhereTheModelPutsThem()
    {
        QFETCH(qreal, dpr);
        const QImage img = renderAt(doc, dpr);
        const Drawing& d = fixtureDrawing(doc);
        for (int i = 1; i <= fixtureModel(doc).siteCount; ++i) {
            const IconElement& e = d.icons[i];
            QVERIFY2(hasInkIn(img, QRectF(e.left / 15, e.top / 15, e.width / 15, e.height / 15)),
                     qPrintable(QStringLiteral("icon %1").arg(i)));
            const LabelElement& l = d.labels[i];
            QVERIFY2(hasInkIn(img, QRectF(l.left / 15, l.top / 15, l.width / 15, l.height / 15)),
                     qPrintable(QStringLiteral("label %1").arg(i)));
        }
        // The middle of each line carries its colour (unless an icon lies on top of it).
        int checked = 0;
        for (int k = 1; k <= fixtureModel(doc).linkCount; ++k) {
            const LineElement& l = d.lines[k];
            // Mean of both ends and conversion to logical pixels in one division.
            const QPointF mid((l.x1 + l.x2) / 30, (l.y1 + l.y2) / 30);
            bool underIcon = false;
            // Icon and label rectangles are in map units, so the point is multiplied by 15 again.
            // Labels count as covering the line just as icons do.
            for (int i = 1; i <= fixtureModel(doc).siteCount; ++i)
                underIcon = underIcon || d.icons[i].rect().contains(mid.x() * 15, mid.y() * 15) ||
                            d.labels[i].rect().contains(mid.x() * 15, mid.y() * 15);
            if (underIcon)
                continue;
            // The line passes through the pixel or one of its neighbours, in its exact colour.
            const QColor want((l.color >> 16) & 0xFF, (l.color >> 8) & 0xFF, l.color & 0xFF);
            // From logical to real pixels: a middle at 100.5, 50 is read at 201, 100 in the 2x
            // image.
            const QPoint at = (mid * dpr).toPoint();
            // Larger than any possible difference, which is at most 3 * 255 = 765, so the first
            // pixel looked at always becomes the best.
            int bestDiff = 1 << 30;
            QColor best;
            // Rounding can put the computed middle one pixel beside the line, hence the search
            // over 3 by 3 pixels.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QColor c = img.pixelColor(at + QPoint(dx, dy));
                    const int diff = std::abs(c.red() - want.red()) +
                                     std::abs(c.green() - want.green()) +
                                     std::abs(c.blue() - want.blue());
                    if (diff < bestDiff)
                        bestDiff = diff, best = c;
                }
            // One neighbour must match exactly; the message names the closest colour found.
            QVERIFY2(bestDiff == 0,
                     qPrintable(QStringLiteral("line %1 is %2").arg(k).arg(best.name())));
            ++checked;
        }
        // Guards against a map on which every line was skipped as covered.
        QVERIFY(checked > 0);
    }

    // A repaint of part of the map (the build frame's old and new place) skips what lies
    // elsewhere; inside the part it must look exactly like a repaint of the whole map.
    void partialRepaintMatchesTheWholeInsideItsArea()
    {
        const Document& framed = doc;
        // A state of the test's own, with the build frame laid around icon 1. Both repaints get
        // it, so the frame is part of the comparison.
        EditorState state;
        state.buildFrame = framed.drawing.icons[1].rect();
        state.buildFrameVisible = true;
        const Drawing& d = framed.drawing;
        const LineElement& l = d.lines[1];
        const QPoint mid(qRound((l.x1 + l.x2) / 30), qRound((l.y1 + l.y2) / 30));
        // Six pixels more on each side, so that the frame's own stroke lies inside the area too.
        const QRect iconArea = QRectF(d.icons[1].left / 15, d.icons[1].top / 15,
                                      d.icons[1].width / 15, d.icons[1].height / 15)
                                   .toAlignedRect()
                                   .adjusted(-6, -6, 6, 6);
        // The areas differ in what may be skipped: a framed icon, a small piece of a line, a
        // region of two separate parts whose bounding box holds much that is not asked for, and a
        // single pixel at a line's end.
        const struct {
            const char* name;
            QRegion area;
        } cases[] = {
            {"around the framed icon", QRegion(iconArea)},
            {"a few pixels of a line", QRegion(QRect(mid - QPoint(2, 2), QSize(5, 5)))},
            {"two apart", QRegion(iconArea) + QRegion(QRect(mid - QPoint(3, 3), QSize(7, 7)))},
            {"one pixel at a line's end", QRegion(QRect(qRound(l.x2 / 15), qRound(l.y2 / 15), 1, 1))},
        };
        for (qreal dpr : {1.0, 2.0}) {
            // The reference picture: no area is passed, so everything is drawn. The painter ends
            // inside the lambda, before the image is read.
            const QImage whole = [&] {
                QImage img(QSize(1000, 667) * dpr, QImage::Format_ARGB32);
                img.setDevicePixelRatio(dpr);
                QPainter p(&img);
                MapCanvas::paintDrawing(p, framed, 1.0, {}, nullptr, &state);
                return img;
            }();
            for (const auto& c : cases) {
                QImage part(whole.size(), QImage::Format_ARGB32);
                part.setDevicePixelRatio(dpr);
                // A colour unlike the map's background, so a pixel the partial repaint leaves out
                // shows up as a difference.
                part.fill(Qt::magenta);
                {
                    QPainter p(&part);
                    // The clip keeps the painting inside the area, while the region passed below
                    // lets paintDrawing skip elements. The block ends the painter before the
                    // pixels are compared.
                    p.setClipRegion(c.area);
                    MapCanvas::paintDrawing(p, framed, 1.0, {}, &c.area, &state);
                }
                int differ = 0;
                // Only pixels of the area are compared. QRect's bottom and right are inclusive,
                // hence the + 1: rows 10 to 14 at 2x are real rows 20 to 29.
                for (const QRect& r : c.area)
                    for (int y = int(r.top() * dpr); y < int((r.bottom() + 1) * dpr); ++y)
                        for (int x = int(r.left() * dpr); x < int((r.right() + 1) * dpr); ++x)
                            differ += part.pixel(x, y) != whole.pixel(x, y);
                QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 at %2x: %3 pixels differ")
                                                     .arg(c.name)
                                                     .arg(dpr)
                                                     .arg(differ)));
            }
        }
    }

    void everyPictureHasInkAtAnyDensity()
    {
        for (Picture p : {Picture::Site, Picture::User, Picture::Ghost, Picture::Ghost1,
                          Picture::Ghost2, Picture::Interface, Picture::Tnc, Picture::Dr200}) {
            // 1.5 is included because it gives sizes that are not whole.
            for (qreal dpr : {1.0, 1.5, 3.0}) {
                const QPixmap pm = picturePixmap(p, dpr);
                // Sizes are rounded up, so no part of a picture is cut off: 33 pixels at 1.5 would
                // be 49.5 and need 50.
                QCOMPARE(pm.width(), qCeil(pictureWidth(p) / 15 * dpr));
                QCOMPARE(pm.height(), qCeil(pictureHeight(p) / 15 * dpr));
                const QImage img = pm.toImage();
                int opaque = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x)
                        opaque += qAlpha(img.pixel(x, y)) > 40;
                // More than a fifth of the pixels must be clearly visible, counting those with
                // alpha above 40. A picture of 50 by 50 needs over 500.
                QVERIFY2(opaque > img.width() * img.height() / 5,
                         qPrintable(QStringLiteral("picture %1 at %2").arg(int(p)).arg(dpr)));
            }
        }
        // The ghost alternates are told apart by their look.
        QVERIFY(picturePixmap(Picture::Ghost).toImage() != picturePixmap(Picture::Ghost1).toImage());
        QVERIFY(picturePixmap(Picture::Ghost).toImage() != picturePixmap(Picture::Ghost2).toImage());
    }

    void printsTheWholeMapToAPdfFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QPrinter printer(QPrinter::HighResolution);
        // PDF output goes to a file, so the test needs no printer on the machine.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString file = dir.filePath(QStringLiteral("map.pdf"));
        printer.setOutputFileName(file);
        printer.setPageOrientation(QPageLayout::Landscape);
        // The date is passed in, so the page does not depend on the day the test runs.
        QVERIFY(printMapPage(printer, doc, QDate(2026, 12, 24)));
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The header alone would also be there for a blank page; the size tells the two apart.
        QVERIFY2(bytes.size() > 4000, "the page holds the drawing, not just an empty page");
    }

    void screenshot()
    {
        // Unset and empty are treated alike: the test is skipped.
        const QByteArray target = qgetenv("KESTREL_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("KESTREL_SCREENSHOT not set");
        // Opened by the name a user of the bundled example types, which the title shows.
        const QString oldDir = QDir::currentPath();
        // The folder above the examples, so that the relative name below resolves.
        QVERIFY(QDir::setCurrent(QFileInfo(exampleMap()).absolutePath() + QStringLiteral("/..")));
        MainWindow w;
        QVERIFY(w.openMapFile(QStringLiteral("examples/example.map")));
        // Put back before the picture is saved, so a relative target name refers to the folder the
        // test was started in.
        QDir::setCurrent(oldDir);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window just fits the board at actual size.
        w.resize(w.size() - w.mapView()->viewport()->size() + w.canvas()->sizeHint());
        // Lets the new size take effect before the pointer is placed.
        QApplication::processEvents();
        // Point at the first site's primary switch, so the hover labels show what they are for.
        Document& d = w.document();
        // A primary slot of 0 means the site has none; slot 2 then serves as the place to point
        // at.
        const int slot = d.model.sites[1].primarySlot ? d.model.sites[1].primarySlot : 2;
        const QPoint at(qRound(anchorX(d.model, 1, slot) / 15), qRound(anchorY(d.model, 1, slot) / 15));
        QTest::mouseMove(w.canvas(), at);
        // The hover labels must be handled and painted before the window is grabbed.
        QApplication::processEvents();
        const QPixmap shot = w.grab();
        QVERIFY(shot.save(QString::fromLocal8Bit(target), "PNG"));
    }

private:
    // Filled in initTestCase and shared by the tests after it, which must leave it unchanged or
    // they would influence each other.
    Document doc;
};

QTEST_MAIN(MapCanvasRender)
#include "tst_mapcanvas_render.moc"
