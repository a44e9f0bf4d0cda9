// The Legend panel: opened from the View menu, and every swatch shows the colour the map or the
// call views really paint with (the links sampled from a painted map, not from the table).

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

#include "model/drawing.h"
#include "model/maintenance.h"
#include "ui/calloverlay.h"
#include "ui/legend.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "support/documentfixture.h"
#include "support/links.h"

using namespace kestrel;
using kestrel::testing::appendLink;

namespace {

// What a colour looks like painted on the white map.
QColor onWhite(const QColor& c)
{
    QImage img(1, 1, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, 1, 1), c);
    p.end();
    return img.pixelColor(0, 0);
}

bool holds(const QImage& img, const QColor& c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c)
                return true;
    return false;
}

QImage swatchOf(LegendPanel* legend, const QString& name)
{
    auto* label = legend->findChild<QLabel*>(QStringLiteral("legend_%1_swatch").arg(name));
    if (!label)
        return {};
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class LegendTest : public QObject {
    Q_OBJECT
private slots:
    void viewMenuShowsAndHidesTheLegend()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* action = w.findChild<QAction*>(QStringLiteral("view_legend"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("&Legend"));
        QVERIFY(!w.legendPanel()->isVisible());
        action->trigger();
        QVERIFY(w.legendPanel()->isVisible());
        QCOMPARE(w.legendPanel()->windowTitle(), QStringLiteral("Legend"));
        action->trigger();
        QVERIFY(!w.legendPanel()->isVisible());
    }

    // Three links painted by the map itself: one alone, two sharing an end, one through a
    // digipeater; the legend's swatch must hold the very colour of each painted line.
    void linkSwatchesHoldTheColoursThePaintedMapShows_data()
    {
        QTest::addColumn<QString>("swatch");
        QTest::addColumn<int>("link");
        QTest::newRow("single") << "single" << 1;
        QTest::newRow("shared end") << "shared" << 2;
        QTest::newRow("digipeater") << "digipeater" << 4;
    }
    void linkSwatchesHoldTheColoursThePaintedMapShows()
    {
        QFETCH(QString, swatch);
        QFETCH(int, link);
        Document doc;
        NetworkModel& m = fixtureModel(doc);
        // Link 1 alone; links 2 and 3 share slot 1 of site 4; link 4 alone, through a digipeater.
        const float xs[] = {0, 750, 3750, 750, 3750, 6750, 750, 3750};
        const float ys[] = {0, 750, 750, 4500, 4500, 4500, 8250, 8250};
        for (int s = 1; s <= 7; ++s)
            QVERIFY(addSite(m, SiteKind::SITE, xs[s], ys[s]).ok);
        appendLink(m, 1, 1, 2, 1, 1.0f);
        appendLink(m, 3, 1, 4, 1, 1.0f);
        appendLink(m, 4, 1, 5, 1, 1.0f);
        appendLink(m, 6, 1, 7, 1, 1.0f, "DIGI");
        reloadFixture(doc);
        const LineElement& line = doc.drawing.lines[link];
        QImage img(QSize(1000, 700), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        MapCanvas::paintDrawing(p, doc);
        p.end();
        const QPoint mid(qRound((line.x1 + line.x2) / 2 / 15), qRound((line.y1 + line.y2) / 2 / 15));
        QColor painted = Qt::white;  // the one-pixel line falls within a pixel of its middle
        for (int dy = -1; dy <= 1 && painted == QColor(Qt::white); ++dy)
            for (int dx = -1; dx <= 1 && painted == QColor(Qt::white); ++dx)
                painted = img.pixelColor(mid + QPoint(dx, dy));
        QVERIFY2(painted != QColor(Qt::white), qPrintable(swatch));

        LegendPanel legend;
        const QImage pm = swatchOf(&legend, swatch);
        QVERIFY(!pm.isNull());
        QVERIFY2(holds(pm, painted), qPrintable(swatch + QStringLiteral(" ") + painted.name()));
    }

    void viewSwatchesHoldTheCallViewsColours_data()
    {
        QTest::addColumn<QString>("swatch");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("selected") << "selected" << QColor(0, 0, 255);
        QTest::newRow("traced") << "traced" << QColor(0, 0, 0);
        QTest::newRow("tree") << "tree" << onWhite(callTreeColour());
        QTest::newRow("delivered") << "delivered" << onWhite(callEndColour(CallEnd::Delivered));
        QTest::newRow("loop") << "loop" << onWhite(callEndColour(CallEnd::Loop));
        QTest::newRow("dead end") << "dead_end" << onWhite(callEndColour(CallEnd::DeadEnd));
        QTest::newRow("unbuilt") << "unbuilt" << onWhite(callEndColour(CallEnd::Unbuilt));
        QTest::newRow("hovered") << "hovered" << onWhite(hoveredCallColour());
        QTest::newRow("failed") << "failed" << onWhite(failedElementColour());
        QTest::newRow("no loss") << "no_loss" << onWhite(weakSpotNeutralColour());
    }
    void viewSwatchesHoldTheCallViewsColours()
    {
        QFETCH(QString, swatch);
        QFETCH(QColor, colour);
        LegendPanel legend;
        const QImage pm = swatchOf(&legend, swatch);
        QVERIFY(!pm.isNull());
        QVERIFY2(holds(pm, colour), qPrintable(swatch));
    }

    // The scale runs from the colour of one lost call on its left to that of the most on its
    // right, as the weak-spot view paints them.
    void weakSpotScaleRunsFromOneCallToTheMost()
    {
        LegendPanel legend;
        auto* scale = legend.findChild<QLabel*>(QStringLiteral("legend_scale"));
        QVERIFY(scale);
        const QImage img = scale->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const int y = img.height() / 2;
        QCOMPARE(img.pixelColor(3, y), onWhite(weakSpotColour(1, 12)));
        QCOMPARE(img.pixelColor(img.width() - 4, y), onWhite(weakSpotColour(12, 12)));
        QCOMPARE(weakSpotColour(1, 12).red(), 255);
        QVERIFY(weakSpotColour(1, 12).green() > 200);  // yellow
        QCOMPARE(weakSpotColour(12, 12).green(), 0);   // red
    }

    // With KESTREL_SCREENSHOT set, the window with the legend open is saved for a person to see.
    void legendLooksRight()
    {
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        w.findChild<QAction*>(QStringLiteral("view_legend"))->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.legendPanel()->width() > 100);
        const QByteArray shot = qgetenv("KESTREL_SCREENSHOT");
        if (!shot.isEmpty())
            QVERIFY(w.grab().save(QString::fromLocal8Bit(shot)));
    }
};

QTEST_MAIN(LegendTest)
#include "tst_legend.moc"
