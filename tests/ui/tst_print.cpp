// The printed page: the map scaled to fit, centred, landscape for a wide map and portrait for a
// tall one, with the file name and date in the footer; rendered to PDF files and read back; and
// the print preview opened from the File menu.

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "support/documentfixture.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mappicture.h"
#include "ui/mapprint.h"

using namespace kestrel;

namespace {

// Gives the full path of a program, or an empty string when it isn't found, which the PDF test
// uses to decide whether to skip.
QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Sites at the given positions (map units), each linked to the next.
void mapOf(Document& doc, const char* fileName, std::initializer_list<QPointF> at)
{
    fixtureModel(doc).currentFileName = fileName;
    for (const QPointF& p : at) {
        const AddResult r = addSite(fixtureModel(doc), SiteKind::SITE, float(p.x()), float(p.y()));
        // Each site uses slot 4 for its outgoing link and slot 8 for its incoming one, so a site
        // in the middle of the chain never needs one slot twice. Slot 8 of site 2 gets the address
        // "3101028".
        for (int s : {4, 8})
            fixtureModel(doc).sites[r.index].switches[s].address =
                "31010" + std::to_string(r.index) + std::to_string(s);
        // The first site has nothing before it to link from. The count is raised before it is used
        // as an index, so links start at 1: three sites give 1 to 2 and 2 to 3.
        if (r.index > 1) {
            Link& l = fixtureModel(doc).links[++fixtureModel(doc).linkCount];
            l.fromSite = r.index - 1, l.fromSlot = 4, l.toSite = r.index, l.toSlot = 8, l.q = 1;
        }
    }
    // The drawing is made from the model, so this comes last, when all sites and links are in.
    showMap(fixtureModel(doc), fixtureDrawing(doc));
}

// The smallest rectangle around all pixels that aren't pure white in the rows above belowY. A
// faint grey from smoothed edges counts as ink too. A blank area gives an empty rectangle, and a
// belowY past the image is cut to its height.
QRect inkBox(const QImage& img, int belowY)
{
    QRect box;
    for (int y = 0; y < std::min(belowY, img.height()); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != QColor(Qt::white))
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// The layout is tested as plain arithmetic, the page through real PDF files, and the preview
// through its modal dialogs, which timers have to operate because the menu action returns only
// when they close.
class PrintPage : public QObject {
    Q_OBJECT
private slots:
    void layoutFitsAndCentres()
    {
        // A footer of 50 leaves a room of 1000 by 650 for the map.
        const QRectF page(0, 0, 1000, 700);
        // The scale is the smaller of the two ratios. For the 2000 by 500 board that is 1000/2000
        // = 0.5, giving 1000 by 250 with (650 - 250) / 2 = 200 above it. For 650 by 1300 it is
        // 650/1300 = 0.5, giving 325 by 650 with 337.5 on either side. The 200 by 130 board is
        // enlarged five times, so small maps grow as well.
        struct Case {
            QRectF board;
            QRectF map;
        } cases[] = {
            // Wider than the room: the width fills, centred in the 650 high room over the footer.
            {{0, 0, 2000, 500}, {0, 200, 1000, 250}},
            // Taller: the height fills, centred across.
            {{300, 300, 650, 1300}, {337.5, 0, 325, 650}},
            // The room's own shape fills it, wherever the board starts.
            {{-150, 45, 200, 130}, {0, 0, 1000, 650}},
            // Nothing to lay out.
            {{0, 0, 0, 100}, {}},
        };
        for (const Case& c : cases) {
            const PrintLayout l = layoutPrintPage(c.board, page, 50);
            QCOMPARE(l.map, c.map);
            // The footer keeps its place in every case, even when there is no map to lay out.
            QCOMPARE(l.footer, QRectF(0, 650, 1000, 50));
        }
    }

    void pdfPagesOfAWideAndATallMap()
    {
        // The PDF is read back with outside programs, so without them the test is skipped and
        // doesn't fail.
        if (tool("pdftoppm").isEmpty() || tool("pdftotext").isEmpty())
            QSKIP("poppler-utils is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The sites span 29000 map units one way and 1000 the other, so the expected orientation
        // is never a close call.
        struct Case {
            const char* name;
            std::initializer_list<QPointF> sites;
            QPageLayout::Orientation orientation;
        } cases[] = {
            {"wide.map", {{1000, 2000}, {8000, 3000}, {30000, 2500}}, QPageLayout::Landscape},
            {"tall.map", {{1000, 1000}, {2000, 9000}, {1500, 30000}}, QPageLayout::Portrait},
        };
        for (const Case& c : cases) {
            Document doc;
            mapOf(doc, c.name, c.sites);
            QCOMPARE(printOrientation(doc), c.orientation);

            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            const QString pdf = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
            printer.setOutputFileName(pdf);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageOrientation(printOrientation(doc));
            // A fixed date is passed in, so the footer's text can be checked on whatever day the
            // test runs.
            QVERIFY(printMapPage(printer, doc, QDate(2026, 12, 24)));

            QProcess text;
            // The "-" sends the text to standard output, so there is no extra file to read.
            text.start(tool("pdftotext"), {pdf, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            const QString words = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(words.contains(QString::fromLatin1(c.name)) &&
                         words.contains(QStringLiteral("2026-12-24")) &&
                         words.contains(QStringLiteral("SITE3")),
                     qPrintable(words));

            // 36 pixels per inch: A4 is 298 x 421 pixels (portrait).
            const QString base = dir.filePath(QString::fromLatin1(c.name));
            QProcess render;
            // With -singlefile the picture is named after base plus ".png", without a page number,
            // which is the name loaded below.
            render.start(tool("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                            QStringLiteral("36"), QStringLiteral("-singlefile"), pdf, base});
            QVERIFY(render.waitForFinished(30000));
            QImage page;
            QVERIFY(page.load(base + QStringLiteral(".png")));
            QCOMPARE(page.width() > page.height(), c.orientation == QPageLayout::Landscape);

            const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Inch);
            // The printable area in inches times 36 gives pixels. 12 pixels, a third of an inch,
            // are taken off the bottom for the footer.
            const QRectF room(paint.left() * 36, paint.top() * 36, paint.width() * 36,
                              paint.height() * 36 - 12);
            // The search stops 2 pixels above the room's end, so rounding can't bring footer text
            // into the map's ink.
            const QRect ink = inkBox(page, int(room.bottom()) - 2);
            // QRect::right() is the last pixel inside while QRectF::right() is the edge itself,
            // hence the extra 1 in the centring check. Up to 3 pixels of difference are allowed
            // for rounding.
            QVERIFY(!ink.isEmpty());
            // Centred across the page, and filling the printable area in the map's long side,
            // less the picture's margin.
            QVERIFY2(std::abs((ink.left() - room.left()) - (room.right() - ink.right() - 1)) <= 3,
                     qPrintable(QStringLiteral("%1..%2 in %3..%4").arg(ink.left()).arg(ink.right())
                                    .arg(room.left()).arg(room.right())));
            if (c.orientation == QPageLayout::Landscape)
                QVERIFY2(ink.width() > room.width() * 0.9, qPrintable(QString::number(ink.width())));
            else
                QVERIFY2(ink.height() > room.height() * 0.9, qPrintable(QString::number(ink.height())));
            QVERIFY(ink.top() >= room.top() - 1 && ink.left() >= room.left() - 1);
            QVERIFY(ink.right() <= room.right() + 1);
            // The footer is on the page, at its bottom.
            QVERIFY(!inkBox(page.copy(0, int(room.bottom()) + 2, page.width(),
                                      page.height() - int(room.bottom()) - 2),
                            page.height())
                         .isEmpty());
        }
    }

    void previewFromTheMenuShowsTheLayout()
    {
        MainWindow w;
        mapOf(w.document(), "wide.map", {{1000, 2000}, {30000, 2500}});
        reloadFixture(w.document());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int pages = -1;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        bool found = false;
        // The timer is set before the action is triggered, because the preview blocks in its own
        // event loop and that loop is what fires it. The captured locals are still alive then,
        // since the trigger hasn't returned.
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (preview) {
                found = true;
                auto* widget = preview->findChild<QPrintPreviewWidget*>();
                pages = widget ? widget->pageCount() : -1;
                orientation = widget ? widget->orientation() : orientation;
                // Setting this environment variable to a file name saves a picture of the preview;
                // unset, it changes nothing.
                const QByteArray shot = qgetenv("KESTREL_PREVIEW_SHOT");
                if (!shot.isEmpty())
                    preview->grab().save(QString::fromLocal8Bit(shot));
                // Closing the dialog is what lets the trigger below return.
                preview->reject();
            }
        });
        // Cleared first, so that the last check shows that a preview doesn't mark the map as
        // changed.
        fixtureModel(w.document()).mapDirty = 0;
        w.findChild<QAction*>(QStringLiteral("print_preview"))->trigger();
        QVERIFY(found);
        QCOMPARE(pages, 1);
        QCOMPARE(orientation, QPageLayout::Landscape);
        QCOMPARE(fixtureModel(w.document()).mapDirty, std::int16_t(0));
    }

    void previewWithoutAPrinterPrintsToAPdfFileBesideTheMap()
    {
        // The PDF fallback applies only where no default printer exists, so elsewhere there is
        // nothing to test.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("a printer is configured here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MainWindow w;
        // The map gets a full path in the temporary folder, because the PDF's name is derived from
        // it: club.map leads to club.pdf beside it.
        const QString map = dir.filePath(QStringLiteral("club.map"));
        mapOf(w.document(), map.toLocal8Bit().constData(), {{1000, 2000}, {9000, 6000}});
        reloadFixture(w.document());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString offered;
        // The preview's Print asks with the print dialog, set to a PDF file; that is accepted.
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!preview)
                return;
            // The print dialog blocks in turn, so this second timer must be waiting before Print
            // is triggered. It notes the file name offered and then accepts it.
            QTimer::singleShot(0, [&] {
                if (auto* print = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                    offered = print->printer()->outputFileName();
                    print->accept();
                }
            });
            // The preview's Print action is found by its English text, so the test needs Qt's
            // dialogs untranslated.
            for (QAction* a : preview->findChildren<QAction*>())
                if (a->text() == QLatin1String("Print")) {
                    a->trigger();
                    break;
                }
            // The preview may have closed itself after printing. If it is still open it is closed
            // here, or the menu action would never return.
            if (preview->isVisible())
                preview->reject();
        });
        w.findChild<QAction*>(QStringLiteral("print_preview"))->trigger();
        const QString pdf = dir.filePath(QStringLiteral("club.pdf"));
        QCOMPARE(offered, pdf);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The opening bytes show that a PDF was really written, not just an empty file created.
        QVERIFY(file.readAll().startsWith("%PDF"));
    }
};

QTEST_MAIN(PrintPage)
#include "tst_print.moc"
