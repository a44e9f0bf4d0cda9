// Picture export: the program run headless with --export writes real PNG, SVG and PDF files of
// the example map; the PNG is the canvas's own pixels; what only the window shows (hover boxes,
// selection, build frame, a link being drawn) stays out; the Export picture dialog and menu.

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <map>
#include <utility>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "geo/geodesy.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/mapfile.h"
#include "ui/exportdialog.h"
#include "model/netexport.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mappicture.h"

using namespace kestrel;

namespace {

// The data macro is a string literal, so the compiler joins it to the relative path; the example
// lies two folders above the test data.
QString exampleMap() { return QStringLiteral(KESTREL_TEST_DATA "/../../examples/example.map"); }

// A default-built value stands for a run with no result: status -1 and both texts empty. A test
// that expects a particular status therefore fails on it, with no extra check.
struct Run {
    int status = -1;  // -1: it did not end by itself (crashed, or still running)
    QString out, err;
};

// The desktop program as a script runs it: no display, no platform chosen; `extra` adds to
// its environment.
Run runProgram(const QStringList& args, const std::map<QString, QString>& extra = {})
{
    // The process is local, so if the wait below runs out, its destructor kills the program that
    // still runs. A hung export does not outlive its test.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test itself may run with one of these set, such as an offscreen platform. Left in, the
    // program would inherit it, and the test would no longer show that it finds its own way
    // without a display.
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(v));
    // The additions come after the removals, so a caller's value wins over an inherited one and
    // could even put back a variable removed above.
    for (const auto& [name, value] : extra)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTREL_GUI_EXE), args);
    // The wait also fails when the program could not be started, so a missing executable gives
    // status -1 after no more than the 60 seconds.
    if (!p.waitForFinished(60000))
        return {};
    // An exit code means something only after a normal exit. A run ended by a signal is mapped to
    // -1, which keeps it apart from the program's own statuses such as 1, 2 and 4.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Map units to pixels of a picture of `area` at `scale`.
QPointF inPicture(const QRectF& area, float x, float y, int scale = 1)
{
    // One pixel is 15 map units at scale 1. With the area's left edge at 0, x = 3000 falls on
    // pixel 200, and at scale 2 on pixel 400. The result stays fractional; callers round it.
    return QPointF((x - area.left()) / 15 * scale, (y - area.top()) / 15 * scale);
}

// The colours found within `radius` pixels of a point.
bool colourNear(const QImage& img, QPointF at, QColor want, int radius = 1)
{
    // The point is rounded to its nearest pixel and the square around it is searched, 3 x 3 pixels
    // for radius 1. The colour must match exactly, so a shade blended at a line's edge does not
    // count; the radius makes up for rounding of the position.
    const QPoint c = at.toPoint();
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint q = c + QPoint(dx, dy);
            // The bounds test comes first because a pixel outside the image has no valid colour to
            // read. Points near the edge simply have fewer pixels searched.
            if (img.rect().contains(q) && img.pixelColor(q) == want)
                return true;
        }
    return false;
}

// Counts the pixels that are not pure white, so even the palest blended edge is ink. The rectangle
// is clipped to the image; one that lies wholly outside gives 0.
int inkIn(const QImage& img, const QRect& r)
{
    int ink = 0;
    const QRect in = r & img.rect();
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            ink += img.pixelColor(x, y) != QColor(Qt::white);
    return ink;
}

// Collects the content of the text elements in document order. A file that cannot be opened gives
// an empty list, and malformed XML gives one entry with the parser's error, so a caller's search
// for a name fails and its message shows why.
QStringList svgTexts(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&f);
    QStringList texts;
    while (!xml.atEnd()) {
        // Child elements are read along with the text, since a label may be split into spans. Runs
        // of white space shrink to one space and the ends are trimmed, so a name looked up here
        // must have no double or outer spaces.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    }
    if (xml.hasError())
        return {QStringLiteral("XML error: ") + xml.errorString()};
    return texts;
}

// Gives an empty string when the tool is not on the search path, which callers use to skip the
// checks that need it.
QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Two SITEs with switches at slots 4 and 8, linked 1.4 -> 2.8, away from the hover boxes.
void twoLinkedSites(Document& doc)
{
    // The link below counts on the two sites getting the indices 1 and 2. The addresses are built
    // from index and slot, so they differ: site 1 slot 4 gives 1 * 10 + 4, hence "310114", and
    // site 2 slot 8 gives "310128".
    for (float x : {3000.0f, 9000.0f}) {
        const AddResult r = addSite(fixtureModel(doc), SiteKind::SITE, x, 4000);
        for (int s : {4, 8})
            fixtureModel(doc).sites[r.index].switches[s].address =
                "3101" + std::to_string(r.index * 10 + s);
    }
    // Links are counted from 1, so the first one is entry 1 and the count is raised to match. The
    // map is shown last, because the drawing is made from the model as it stands at that call.
    Link& l = fixtureModel(doc).links[1];
    l.fromSite = 1, l.fromSlot = 4, l.toSite = 2, l.toSlot = 8, l.q = 1;
    fixtureModel(doc).linkCount = 1;
    showMap(fixtureModel(doc), fixtureDrawing(doc));
}

}  // namespace

// The tests share one temporary folder, the example map with its drawing, and the board measured
// from it. Qt Test runs initTestCase before the others and runs none of them if it fails. Files
// stay in the folder for the whole run, so a test that needs a file to be absent or fresh must
// pick its own name.
class PictureExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(exampleMap()), qPrintable(exampleMap()));
        QVERIFY(dir.isValid());
        // The order matters: reading fills the model, showing turns the model into a drawing, and
        // the board is measured from that drawing.
        const MapReadResult r = readMapFile(exampleMap().toStdString(), fixtureModel(example));
        QVERIFY2(r.ok, r.message.c_str());
        showMap(fixtureModel(example), fixtureDrawing(example));
        board = pictureBoard(example.drawing);
    }

    void boardHoldsEverySiteWithAMargin()
    {
        const QRectF b = board;
        // Sites are numbered from 1 up to and including the count. Both the icon and the label
        // must keep the margin of 20 pixels, 15 * 20 = 300 map units, on all four sides; the 0.01
        // allows for float rounding.
        for (int i = 1; i <= example.model.siteCount; ++i) {
            for (const RectF& r : {example.drawing.icons[i].rect(), example.drawing.labels[i].rect()}) {
                QVERIFY(b.left() + 15 * 20 <= r.left + 0.01f);
                QVERIFY(b.top() + 15 * 20 <= r.top + 0.01f);
                QVERIFY(r.left + r.width <= b.right() - 15 * 20 + 0.01f);
                QVERIFY(r.top + r.height <= b.bottom() - 15 * 20 + 0.01f);
            }
        }
        // On whole pixels of the window, so a 1x picture is the window's pixels.
        for (qreal v : {b.left(), b.top(), b.width(), b.height()})
            QCOMPARE(std::fmod(v, 15.0), 0.0);
        // A drawing with nothing in it still gives a board of usable size. Its height, 10000 / 15,
        // is not a whole number of pixels, so the rule checked above holds for the measured board
        // and not for this fallback.
        QCOMPARE(pictureBoard(Drawing{}), QRectF(0, 0, 15000, 10000));
    }

    void headlessPngHasTheMapsSizeAndItsSites()
    {
        // Scale 3 besides 1 shows that positions and sizes grow together; a factor left out
        // somewhere would pass at 1.
        for (int scale : {1, 3}) {
            const QString file = dir.filePath(QStringLiteral("map%1.png").arg(scale));
            const Run run = runProgram({QStringLiteral("--export"), file, exampleMap(),
                                        QStringLiteral("--scale"), QString::number(scale)});
            QVERIFY2(run.status == 0, qPrintable(run.err));
            // A successful export must leave the error stream empty, so a toolkit warning about a
            // missing display or font fails the test too.
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
            QVERIFY(run.out.contains(file));
            QImage img;
            // Naming the format makes the load fail if the file holds anything but PNG data,
            // whatever its extension says.
            QVERIFY(img.load(file, "PNG"));
            QCOMPARE(img.size(), (board.size() / 15 * scale).toSize());
            // Every site's icon is there, and every link's line in its colour at its middle.
            for (int i = 1; i <= example.model.siteCount; ++i) {
                const IconElement& icon = example.drawing.icons[i];
                // The icon's place on the map is turned into the picture's pixels, and over a
                // quarter of that rectangle must be inked. The share is low because artwork need
                // not fill its box, yet high enough that a line passing through does not do.
                const QPointF tl = inPicture(board, icon.left, icon.top, scale);
                const QRect r(tl.toPoint(), (QSizeF(icon.width, icon.height) / 15 * scale).toSize());
                QVERIFY2(inkIn(img, r) > r.width() * r.height() / 4, qPrintable(QString::number(i)));
            }
            for (int k = 1; k <= example.model.linkCount; ++k) {
                const LineElement& l = example.drawing.lines[k];
                const QPointF mid = inPicture(board, (l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2, scale);
                // The stored colour has no alpha, so it is made opaque to equal what the image
                // returns. The search radius grows with the scale, as a rounding error in map
                // units does.
                QVERIFY2(colourNear(img, mid, QColor(QRgb(0xFF000000 | l.color)), scale),
                         qPrintable(QStringLiteral("link %1").arg(k)));
            }
            // The margin is white paper.
            QCOMPARE(inkIn(img, QRect(0, 0, img.width(), 19 * scale)), 0);
            // 19 of the margin's 20 pixels are checked, here and along the top, which leaves one
            // pixel for an edge that is rounded or blended outwards.
            QCOMPARE(inkIn(img, QRect(0, 0, 19 * scale, img.height())), 0);
        }
    }

    void headlessSvgKeepsTheNamesAsText()
    {
        const QString file = dir.filePath(QStringLiteral("map.svg"));
        const Run run = runProgram({QStringLiteral("--export"), file, exampleMap()});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QSvgRenderer svg(file);
        QVERIFY(svg.isValid());
        // No scale is passed: the view box is measured in the window's pixels, the board divided
        // by 15, and a viewer can enlarge it from there.
        QCOMPARE(svg.viewBoxF().size(), board.size() / 15);
        // If the labels were written as outlines the picture would look the same but this list
        // would be empty, so the names could not be searched or copied.
        const QStringList texts = svgTexts(file);
        for (int i = 1; i <= example.model.siteCount; ++i) {
            const QString name = QString::fromStdString(example.model.sites[i].name);
            QVERIFY2(texts.contains(name), qPrintable(name + QStringLiteral(" not in ") +
                                                      texts.join(QLatin1Char('|'))));
        }
    }

    // Every font family an SVG names is followed by a generic family, so that a viewer without
    // the font keeps the kind of face.
    void headlessSvgFontsFallBackToAGenericFamily()
    {
        const QString file = dir.filePath(QStringLiteral("fonts.svg"));
        const Run run = runProgram({QStringLiteral("--export"), file, exampleMap()});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray svg = f.readAll();
        int families = 0;
        // The raw bytes are searched instead of the parsed XML, so the attribute is found on
        // whatever element carries it. Each search starts one byte after the last hit, which ends
        // the loop when no further one exists.
        for (qsizetype at = svg.indexOf("font-family=\""); at >= 0;
             at = svg.indexOf("font-family=\"", at + 1)) {
            // 13 is the length of the searched text with its opening quote, so the slice runs from
            // the first letter of the value up to the closing quote.
            const qsizetype from = at + 13;
            const QByteArray family = svg.mid(from, svg.indexOf('"', from) - from);
            QVERIFY2(family.endsWith(", sans-serif") || family.endsWith(", serif") ||
                         family.endsWith(", monospace"),
                     family.constData());
            ++families;
        }
        // Without this the test would pass on a file that names no font at all, as the loop would
        // have checked nothing.
        QVERIFY(families > 0);
    }

    // With SOURCE_DATE_EPOCH the PDF is the same bytes in every run, stamped with that time.
    void headlessPdfIsReproducible()
    {
        QByteArray first;
        // The two runs write to different names, so equal bytes also show that the file's name
        // does not get into the PDF.
        for (int run = 0; run < 2; ++run) {
            const QString file = dir.filePath(QStringLiteral("same%1.pdf").arg(run));
            const Run r = runProgram({QStringLiteral("--export"), file, exampleMap()},
                                     {{QStringLiteral("SOURCE_DATE_EPOCH"),
                                       QStringLiteral("1000000000")}});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // 1000000000 seconds after the start of 1970 is 01:46:40 on 9 September 2001 in UTC,
            // which is the stamp searched for. A time converted to the local zone would show
            // another hour.
            QVERIFY2(bytes.contains("/CreationDate (D:20010909014640"),
                     bytes.left(400).constData());
            if (run == 0)
                first = bytes;
            else
                QVERIFY(bytes == first);
            if (run == 0)
                QThread::msleep(1100);  // a second later: a stamp from the clock would differ
        }
    }

    void headlessPdfIsOneVectorPageWithEmbeddedFonts()
    {
        // These two tools are needed for the main checks, so their absence skips the test. The two
        // used further down are optional and only leave out their own block.
        if (tool("pdftoppm").isEmpty() || tool("pdffonts").isEmpty())
            QSKIP("poppler-utils is not installed");
        const QString file = dir.filePath(QStringLiteral("map.pdf"));
        const Run run = runProgram({QStringLiteral("--export"), file, exampleMap()});
        QVERIFY2(run.status == 0, qPrintable(run.err));

        QProcess fonts;
        fonts.start(tool("pdffonts"), {file});
        QVERIFY(fonts.waitForFinished(30000));
        // The listing starts with a row of headings and a row of dashes; dropping two rows leaves
        // one row per font.
        const QStringList rows = QString::fromLocal8Bit(fonts.readAllStandardOutput())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                     .mid(2);
        QVERIFY2(!rows.isEmpty(), "the labels are text in a font");
        for (const QString& row : rows) {
            // Columns: name, type, encoding, then "emb" yes/no.
            const QStringList cols = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The column is counted from the end because the type may contain a space. A row such
            // as "ABCDEF+Sans CID TrueType Identity-H yes yes yes 12 0" has 9 parts, and 9 - 5 = 4
            // is the first "yes", the embedding column; the last two parts are the object number.
            QVERIFY2(cols.size() > 5 && cols[cols.size() - 5] == QLatin1String("yes"), qPrintable(row));
        }

        // One page, and vector: no pixel image inside.
        if (!tool("pdfimages").isEmpty() && !tool("pdfinfo").isEmpty()) {
            QProcess images;
            images.start(tool("pdfimages"), {QStringLiteral("-list"), file});
            QVERIFY(images.waitForFinished(30000));
            const QStringList imageRows = QString::fromLocal8Bit(images.readAllStandardOutput())
                                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The image listing has two heading rows as well, so exactly two rows mean that no
            // image was found.
            QVERIFY2(imageRows.size() == 2, qPrintable(imageRows.join(QLatin1Char('\n'))));
            QProcess info;
            info.start(tool("pdfinfo"), {file});
            QVERIFY(info.waitForFinished(30000));
            // The line break in the pattern keeps a count such as 12 from matching as 1.
            QVERIFY(QString::fromLocal8Bit(info.readAllStandardOutput())
                        .contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        }

        // Rendered at the window's 96 pixels per inch the page is the PNG's size and look.
        const QString base = dir.filePath(QStringLiteral("pdfpage"));
        QProcess render;
        // With the single-file option the tool adds only ".png" to the base name and no page
        // number, so the name loaded below is known in advance.
        render.start(tool("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                        QStringLiteral("96"), QStringLiteral("-singlefile"), file, base});
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 0);
        QImage page;
        QVERIFY(page.load(base + QStringLiteral(".png")));
        const QString pngFile = dir.filePath(QStringLiteral("beside-pdf.png"));
        // The PNG to compare with is written inside the test process, at scale 1 and from the same
        // board, so both pictures should cover the same area.
        QVERIFY(writeMapPicture(pngFile, example, board).ok);
        QImage png;
        QVERIFY(png.load(pngFile));
        // pdftoppm rounds the page's size up to whole pixels.
        QVERIFY2(std::abs(page.width() - png.width()) <= 1 && std::abs(page.height() - png.height()) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
        for (int k = 1; k <= example.model.linkCount; ++k) {
            const LineElement& l = example.drawing.lines[k];
            const QPointF mid = inPicture(board, (l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2);
            // Here ink in a box of 5 x 5 pixels is enough, not the link's exact colour: another
            // renderer draws the page, and it may blend a thin line differently.
            QVERIFY2(inkIn(page, QRect(mid.toPoint() - QPoint(2, 2), QSize(5, 5))) > 0,
                     qPrintable(QStringLiteral("link %1").arg(k)));
        }
        // Only white against not white is compared, over the area both images have, since two
        // renderers seldom agree on shades. One pixel in 50 may differ: for a picture of 1000 x
        // 600 that is fewer than 12000.
        int differ = 0;
        for (int y = 0; y < std::min(png.height(), page.height()); ++y)
            for (int x = 0; x < std::min(png.width(), page.width()); ++x)
                differ += (page.pixelColor(x, y) == QColor(Qt::white)) !=
                          (png.pixelColor(x, y) == QColor(Qt::white));
        QVERIFY2(differ < png.width() * png.height() / 50, qPrintable(QString::number(differ)));
    }

    void headlessFailuresUseTheCommandLineStatuses()
    {
        // A folder where the picture should go: nothing may be written or lost.
        const QString folder = dir.filePath(QStringLiteral("taken.png"));
        // A folder bearing the picture's name makes the final write fail even for a user who may
        // write everywhere, which a read-only file would not.
        QVERIFY(QDir().mkpath(folder));
        const QString unreadable = dir.filePath(QStringLiteral("missing.map"));
        // Status 2 goes with arguments that are wrong and a map that cannot be read, status 1 with
        // a picture that cannot be written. The last field is a piece of text the message must
        // contain, so that the user learns which argument or file is meant.
        struct Case {
            QStringList args;
            int status;
            const char* errorNames;
        } cases[] = {
            {{QStringLiteral("--export"), dir.filePath(QStringLiteral("m.jpg")), exampleMap()}, 2, "m.jpg"},
            {{QStringLiteral("--export"), dir.filePath(QStringLiteral("m.png"))}, 2, "one map"},
            {{QStringLiteral("--export"), dir.filePath(QStringLiteral("m.png")), exampleMap(),
              QStringLiteral("--scale"), QStringLiteral("5")}, 2, "--scale"},
            {{QStringLiteral("--export"), dir.filePath(QStringLiteral("m.png")), exampleMap(),
              QStringLiteral("--bogus")}, 2, "--bogus"},
            {{QStringLiteral("--export"), dir.filePath(QStringLiteral("m.png")), unreadable}, 2, "missing.map"},
            {{QStringLiteral("--export"), dir.filePath(QStringLiteral("no/such/m.png")), exampleMap()}, 1, "m.png"},
            {{QStringLiteral("--export"), folder, exampleMap()}, 1, "taken.png"},
        };
        for (const Case& c : cases) {
            const Run run = runProgram(c.args);
            QVERIFY2(run.status == c.status,
                     qPrintable(c.args.join(QLatin1Char(' ')) + QStringLiteral(": ") + run.err));
            QVERIFY2(run.err.contains(QString::fromLatin1(c.errorNames)), qPrintable(run.err));
        }
        // The refused cases with status 2 share this name, so one check at the end shows that none
        // of them left a picture behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("m.png"))));
        QVERIFY(QFileInfo(folder).isDir());
    }

    // One allocation of the export failing, for each of a spread of them over its whole run,
    // the toolkit's start included (the preloaded allocator, support/failingnew_preload.cpp):
    // the program ends with the message and the out-of-memory status, never by a signal, as
    // the command-line tool does, and the picture there before is kept, with no temporary file
    // left. (An allocation of the painter's own end, after the picture was handed over, may
    // fail too: the picture is then written whole.)
    void headlessExportOutOfMemoryEndsWithTheMessage()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's runtime must be loaded first, before any preloaded library");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        QSKIP("the address sanitizer's runtime must be loaded first, before any preloaded library");
#endif
#endif
        // This test has a folder of its own because it compares the complete list of files in it;
        // the shared folder holds what other tests wrote.
        QTemporaryDir here;
        // How an export into `picture` ends, and how many allocations the program makes itself
        // and the whole run makes: the painter's process counts on from the program's count
        // at the fork, so the smallest line is the program's and the largest the run's.
        struct Counted {
            int status;
            long own, total;
        };
        // Makes one full run that only counts. The count file and the picture are removed
        // afterwards, so that the next call starts fresh and neither turns up in the later file
        // list.
        const auto allocations = [&](const QString& map, const QString& picture) {
            const QString count = here.filePath(QStringLiteral("count"));
            const Run run = runProgram({QStringLiteral("--export"), here.filePath(picture), map},
                                       {{"LD_PRELOAD", KESTREL_FAILING_NEW},
                                        {"KESTREL_ALLOCATIONS_FILE", count}});
            QFile f(count);
            // The starting values are chosen for finding the smallest and the largest line: lines
            // of 900 and 2600 give 900 and 2600. If no count could be read they stay as they are,
            // and the comparison of the counts below fails. Blank lines convert to 0 and are
            // passed over.
            Counted c{run.status, LONG_MAX, 0};
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    if (const long n = line.trimmed().toLong(); n > 0)
                        c.own = std::min(c.own, n), c.total = std::max(c.total, n);
            f.remove();
            QFile::remove(here.filePath(picture));
            return c;
        };
        QStringList pictures;  // the files there should be: the earlier pictures alone
        for (const char* name : {"map.png", "map.svg", "map.pdf"}) {
            const QString file = here.filePath(QString::fromLatin1(name));
            // A run that stops at a missing map serves as the baseline: it shows how many
            // allocations are made without any picture being painted.
            const Counted noMap =
                allocations(here.filePath(QStringLiteral("none.map")), QString::fromLatin1(name));
            const Counted written = allocations(exampleMap(), QString::fromLatin1(name));
            QCOMPARE(noMap.status, 2);
            QCOMPARE(written.status, 0);
            const long total = written.total;
            // The painting run must make over 100 allocations more than the baseline. Otherwise
            // the counts do not cover the painting, and the loop below would test only the start
            // of the program.
            QVERIFY2(written.own < noMap.total && total > noMap.total + 100,
                     qPrintable(QStringLiteral("%1 %2 %3")
                                    .arg(written.own)
                                    .arg(noMap.total)
                                    .arg(total)));
            pictures << QString::fromLatin1(name);
            // The folder's listing comes sorted by name, so the expected list is sorted too; a PDF
            // added last would otherwise stand after the SVG.
            pictures.sort();
            const QByteArray before = "the picture made before";
            int endedWithTheMessage = 0;
            // Each of the program's own allocations, the few after the fork too (where the
            // painter's allocation of the same count fails with it); a spread over the
            // painter's.
            const long step = std::max(1L, total / 40);
            // With 900 of its own, 4000 in all and a step of 100, k takes each value from 0 to 900
            // and then 1000, 1100 and so on to 3900. This keeps the number of program runs bounded
            // by the program's own count plus about 40.
            for (long k = 0; k < total; k += k < written.own ? 1 : step) {
                {
                    // The earlier picture is put back before each run, because a run that
                    // succeeded has replaced it. The inner block closes the file, so the bytes are
                    // on disk before the program starts.
                    QFile f(file);
                    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
                }
                const Run run =
                    runProgram({QStringLiteral("--export"), file, exampleMap()},
                               {{"LD_PRELOAD", KESTREL_FAILING_NEW},
                                {"KESTREL_FAIL_ALLOCATION", QString::number(k)}});
                const QByteArray at = QByteArray(name) + " " + QByteArray::number(qlonglong(k)) +
                                      ": " + run.err.toLocal8Bit();
                // The C++ runtime prints the exception's name in these quotes when nothing catches
                // it, so this finds an uncaught failure even where the status looks right.
                QVERIFY2(!run.err.contains(QLatin1String("'std::bad_alloc'")), at);
                QFile f(file);
                QVERIFY2(f.open(QIODevice::ReadOnly), at);
                // Success is allowed, but then it must be complete: the message is printed and the
                // earlier content has been replaced.
                if (run.status == 0) {
                    QVERIFY2(run.out.startsWith(QLatin1String("wrote ")), at);
                    QVERIFY2(f.readAll() != before, at);
                } else {
                    QVERIFY2(run.status == 4, at);  // the out-of-memory status, not a signal
                    QVERIFY2(run.err.contains(QLatin1String("kestrel-netman: not enough memory\n")),
                             at);
                    // The success line must not appear on a failed run, or a script reading the
                    // output would take the old picture for the new one.
                    QVERIFY2(run.out.isEmpty(), at);
                    QVERIFY2(f.readAll() == before, at);
                    ++endedWithTheMessage;
                }
                // Hidden files are listed as well, since a temporary file may have a name that
                // starts with a dot.
                const QStringList left = QDir(here.path()).entryList(QDir::Files | QDir::Hidden);
                QVERIFY2(left == pictures, at + " " + left.join(QLatin1Char(' ')).toLocal8Bit());
            }
            // If the preloaded library had no effect, each run would succeed and pass the checks
            // above; at least one failure shows that allocations were really made to fail.
            QVERIFY(endedWithTheMessage > 0);
        }
    }

    void helpNamesTheExport()
    {
        const Run run = runProgram({QStringLiteral("--help")});
        // The text must come on standard output with status 0, since asking for help is not an
        // error.
        QCOMPARE(run.status, 0);
        for (const char* word : {"--export FILE", "--scale N", ".svg", "Exit status"})
            QVERIFY2(run.out.contains(QString::fromLatin1(word)), word);
    }

    void pngIsTheCanvasGrab()
    {
        MainWindow w;
        QVERIFY(w.openMapFile(exampleMap()));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The Q factors as the View menu shows them, so the view's options reach the picture.
        DrawOptions shown = w.canvas()->drawOptions();
        shown.linkQFactors = true;
        w.canvas()->setDrawOptions(shown);
        const QRectF area = pictureBoard(fixtureDrawing(w.document()));
        for (int scale : {1, 2}) {
            // The canvas is zoomed by the factor the picture is scaled by, so that one picture
            // pixel corresponds to one canvas pixel.
            w.canvas()->setZoom(scale);
            // Both images are converted to the same format, so that the comparison sees colours
            // and not differences in how the two are stored.
            const QImage grab = w.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QString file = dir.filePath(QStringLiteral("grab%1.png").arg(scale));
            QVERIFY(writeMapPicture(file, w.document(), area, scale, w.canvas()->drawOptions()).ok);
            QImage png;
            QVERIFY(png.load(file));
            png = png.convertToFormat(QImage::Format_RGB32);
            // The picture starts at the board's corner, the canvas at the map's origin. A board
            // starting at 1500 units gives 1500 / 15 * 2 = 200 pixels at scale 2, so picture pixel
            // 0 is compared with canvas pixel 200. The board lies on whole pixels, so the rounding
            // loses nothing.
            const QPoint offset = (area.topLeft() / 15 * scale).toPoint();
            // The window's hover boxes are the one difference.
            const QRect hover = QRectF(QPointF(kHoverCallsignRect.left, kHoverCallsignRect.top) / 15 * scale,
                                       QPointF(kHoverAddressRect.left + kHoverAddressRect.width,
                                               kHoverAddressRect.top + kHoverAddressRect.height) / 15 * scale)
                                    .toAlignedRect()
                                    .adjusted(-1, -1, 1, 1);
            int compared = 0, differ = 0;
            for (int y = 0; y < png.height(); ++y)
                for (int x = 0; x < png.width(); ++x) {
                    const QPoint g = QPoint(x, y) + offset;
                    // The board's margin may reach past the canvas, where there is nothing to
                    // compare with, so those pixels are passed over together with the hover boxes.
                    if (!grab.rect().contains(g) || hover.contains(g))
                        continue;
                    ++compared;
                    // Gradients in the artwork may round a shade differently at another origin.
                    const QRgb a = png.pixel(x, y), b = grab.pixel(g);
                    differ += std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
                              std::abs(qBlue(a) - qBlue(b)) > 1;
                }
            // Over half of the picture must have been compared; without this a wrong offset could
            // push the pixels outside the canvas and leave no difference to find.
            QVERIFY(compared > png.width() * png.height() / 2);
            QVERIFY2(differ == 0, qPrintable(QStringLiteral("at %1x %2 of %3 pixels differ")
                                                 .arg(scale).arg(differ).arg(compared)));
        }
    }

    void windowOnlyStateStaysOut()
    {
        Document doc;
        twoLinkedSites(doc);
        // Both pictures use this fixed area instead of a measured board, so a difference can come
        // only from what is drawn. It starts at the origin, which brings the place of the hover
        // boxes into the picture.
        const QRectF area(0, 0, 15000, 10000);
        const QString plain = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(writeMapPicture(plain, doc, area).ok);

        // The window's moment, on a canvas showing the map: hover boxes filled in, the slot
        // marker, build frame and a rubber band shown, the link selected and traced, a second
        // one being drawn, both nodes selected, a ghost frame picked.
        MapCanvas canvas(doc);
        // The state is set directly instead of through mouse events, which lets selection, build
        // frame, rubber band and a half-drawn link be present at once.
        EditorState& st = canvas.editor().state();
        st.hoverCallsign = "Q1ABC";
        st.hoverAddress = "310114";
        st.slotMarker = {3100, 4100, 135, 135};
        st.slotMarkerVisible = true;
        st.buildFrame = doc.drawing.icons[2].rect();
        st.buildFrameVisible = true;
        st.rubberBand = {200, 200, 5000, 5000};
        st.rubberBandVisible = true;
        st.mapMode = MapMode::LinkSelected;
        st.currentLink = 1;
        st.tracedLinks = {1};
        st.selection = {1, 2};
        st.ghostFrames.assign(3, Picture::Ghost1);
        st.newLine = LineElement{9500, 4200, 12000, 8000};
        const QString busy = dir.filePath(QStringLiteral("busy.png"));
        QVERIFY(writeMapPicture(busy, doc, area).ok);

        QImage a, b;
        QVERIFY(a.load(plain));
        QVERIFY(b.load(busy));
        // The images are compared whole, so a single pixel from any of the states set above fails
        // the test.
        QCOMPARE(a, b);
        const LineElement& l = doc.drawing.lines[1];
        // The check on the link shows that the two equal pictures are not simply both empty. It
        // uses the height of one end at the middle of the line, so it relies on the fixture's link
        // being level there.
        QVERIFY(colourNear(a, inPicture(area, (l.x1 + l.x2) / 2, l.y1), QColor(0x00, 0x80, 0x00)));
        QCOMPARE(inkIn(a, QRect(0, 0, 500, 60)), 0);  // no hover boxes
        // The map keeps its own colours whatever the window shows.
        QCOMPARE(doc.drawing.lines[1].color, kLinkGreen);
    }

    void partOfTheMapHoldsOnlyWhatIsInIt()
    {
        Document doc;
        twoLinkedSites(doc);
        fixtureModel(doc).sites[1].name = "WESTEND";
        fixtureModel(doc).sites[2].name = "EASTEND";
        // The fixture has already drawn the map with the old names. The drawing is emptied before
        // it is made again from the renamed sites.
        clearDrawing(fixtureDrawing(doc));
        showMap(fixtureModel(doc), fixtureDrawing(doc));
        // The left half: the west site, and the link going out of the picture.
        const QRectF left(0, 0, 6000, 10000);
        const QString file = dir.filePath(QStringLiteral("left.svg"));
        QVERIFY(writeMapPicture(file, doc, left).ok);
        const QStringList texts = svgTexts(file);
        QVERIFY2(texts.contains(QStringLiteral("WESTEND")), qPrintable(texts.join(QLatin1Char('|'))));
        // The east site lies at x = 9000, beyond the area's edge at 6000. Its name must be missing
        // from the file itself, not just clipped from view, or a partial export would still give
        // it away.
        QVERIFY2(!texts.contains(QStringLiteral("EASTEND")), qPrintable(texts.join(QLatin1Char('|'))));
        const QString png = dir.filePath(QStringLiteral("left.png"));
        QVERIFY(writeMapPicture(png, doc, left, 2).ok);
        QImage img;
        QVERIFY(img.load(png));
        // 6000 / 15 * 2 is 800, and 10000 / 15 * 2 is 1333.3, which becomes 1334: a part of a
        // pixel is rounded up, so the lower edge of the area is not cut off.
        QCOMPARE(img.size(), QSize(800, 1334));
        // The link must reach the last column, 799, at its own height. Only the y of the converted
        // point is used, so the 0 passed for x has no effect.
        QVERIFY(colourNear(img,
                           QPointF(799, inPicture(left, 0, fixtureDrawing(doc).lines[1].y1, 2).y()),
                           QColor(0x00, 0x80, 0x00), 2));
    }

    void tooLargeAPngIsRefusedBeforeAnythingIsWritten()
    {
        Document doc;
        twoLinkedSites(doc);
        // Moving one site to 9 million units stretches the board: 9000000 / 15 * 4 is 2.4 million
        // pixels of width at scale 4.
        moveSite(fixtureModel(doc), fixtureDrawing(doc), 2, 9.0e6f, 4000);
        const QString file = dir.filePath(QStringLiteral("huge.png"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep");
        // Closing writes the buffered bytes out and lets the same object be opened for reading
        // after the refused export.
        old.close();
        const PictureResult r = writeMapPicture(file, doc, pictureBoard(fixtureDrawing(doc)), 4);
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(QStringLiteral("huge.png")) &&
                     r.message.contains(QStringLiteral("too large")),
                 qPrintable(r.message));
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The old content must survive, which shows that the size is refused before the target
        // file is opened for writing or replaced.
        QCOMPARE(old.readAll(), QByteArray("keep"));
    }

    void dialogFollowsTheExtension()
    {
        // The dialog starts from a request: file name, whole map, scale 2. The later steps change
        // each of the three once, and the result is read back at the end.
        ExportDialog dialog({dir.filePath(QStringLiteral("net.png")), false, 2});
        dialog.show();
        dialog.activateWindow();
        // Key presses and the Alt shortcut go to the active window, so the test waits for that
        // state before it types.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("file"));
        auto* scale = dialog.findChild<QSpinBox*>(QStringLiteral("scale"));
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // The first flag is whether OK is enabled, the second whether the scale can be set. A
        // scale applies to PNG alone, the extension counts in either case, and an unknown or
        // absent one disables both.
        struct Case {
            const char* name;
            bool accepted;
            bool scaled;
        } cases[] = {
            {"net.png", true, true}, {"net.SVG", true, false}, {"net.pdf", true, false},
            {"net.jpg", false, false}, {"net", false, false},
        };
        for (const Case& c : cases) {
            // Selecting the old name first makes the typed one replace it instead of being
            // inserted into it. Real key events are used so that the dialog reacts as it does to a
            // user.
            file->selectAll();
            QTest::keyClicks(file, QString::fromLatin1(c.name));
            QCOMPARE(ok->isEnabled(), c.accepted);
            QCOMPARE(scale->isEnabled(), c.scaled);
        }
        file->selectAll();
        // The last case left the scale disabled, and a disabled box takes no keys. A PNG name
        // enables it again before Key_Up raises 2 to 3.
        QTest::keyClicks(file, dir.filePath(QStringLiteral("net.png")));
        scale->setFocus();
        QTest::keyClick(scale, Qt::Key_Up);
        // "&Visible part", through the window as a real key press arrives.
        QTest::keyClick(dialog.windowHandle(), Qt::Key_V, Qt::AltModifier);
        // The shortcut passes through the window's event handling and may take effect a little
        // later, so the check is repeated until it holds or times out.
        QTRY_VERIFY(dialog.findChild<QRadioButton*>(QStringLiteral("visiblePart"))->isChecked());
        // The browse button's chooser fills the name in.
        dialog.chooseFile = [this](const QString&) { return dir.filePath(QStringLiteral("chosen.svg")); };
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browse")), Qt::LeftButton);
        const ExportRequest r = dialog.request();
        QCOMPARE(r.fileName, dir.filePath(QStringLiteral("chosen.svg")));
        QVERIFY(r.visiblePart);
        // The scale set earlier is still 3 although the chosen SVG does not use it, so going back
        // to PNG does not lose the value.
        QCOMPARE(r.scale, 3);
    }

    void menuExportsTheVisiblePartOrTheWholeMap()
    {
        MainWindow w;
        QVERIFY(w.openMapFile(exampleMap()));
        // The window is made smaller than the example map, so that the visible part and the whole
        // map give pictures of different sizes.
        w.resize(500, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString file = dir.filePath(QStringLiteral("menu.png"));
        ExportRequest offered;
        ExportRequest answer{file, true, 2};
        // The function stands in for the dialog: it records what the window offers and returns the
        // prepared answer. The answer is captured by reference, so changing it below changes what
        // the next export gets.
        w.chooseExport = [&](const ExportRequest& preset) -> std::optional<ExportRequest> {
            offered = preset;
            return answer;
        };
        auto* action = w.findChild<QAction*>(QStringLiteral("export_picture"));
        action->trigger();
        QCOMPARE(QFileInfo(offered.fileName).fileName(), QStringLiteral("example.png"));
        QImage img;
        QVERIFY(img.load(file));
        const QRect seen = w.canvas()->visibleRegion().boundingRect();
        // The canvas must really be cut off by the window; if all of it were visible, the size
        // check that follows could not tell a part from the whole.
        QVERIFY(seen.width() < 1000);
        QCOMPARE(img.size(), seen.size() * 2);

        answer = {file, false, 1};
        action->trigger();
        QCOMPARE(offered.fileName, file);  // the dialog comes back as it was left
        // The preset is recorded before the answer is given, so the second call offers the first
        // answer: visible part on, although the new answer switches it off.
        QVERIFY(offered.visiblePart);
        QVERIFY(img.load(file));
        QCOMPARE(img.size(), (pictureBoard(fixtureDrawing(w.document())).size() / 15).toSize());
        // Exporting reads the map and must not mark it as changed, or closing the window would ask
        // about saving.
        QCOMPARE(fixtureModel(w.document()).mapDirty, std::int16_t(0));
    }

    // File > "Export network…" writes what the command line's export writes, in every format of
    // the table, and refuses nothing silently.
    void menuExportsTheNetworkInEveryFormat()
    {
        MainWindow w;
        QVERIFY(w.openMapFile(exampleMap()));
        QString offered;
        MainWindow::NetworkExportChoice answer;
        // As with the picture export, this replaces the dialog, keeps the offered name and returns
        // the answer that the loop sets for each format.
        w.chooseNetworkExport = [&](const QString& preset)
            -> std::optional<MainWindow::NetworkExportChoice> {
            offered = preset;
            return answer;
        };
        auto* action = w.findChild<QAction*>(QStringLiteral("export_network"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Export network\u2026"));
        for (const NetworkFormat& f : networkFormats()) {
            // The format's name and extension are put in by one call that takes both, so a percent
            // sign within the first would not be mistaken for the second placeholder. The answer
            // points at the format itself, so it is valid only for this pass of the loop.
            answer = {dir.filePath(QStringLiteral("net-%1%2").arg(QString::fromUtf8(f.name),
                                                                 QString::fromUtf8(f.extension))),
                      &f};
            action->trigger();
            // The offered name is the same in each pass: it comes from the map's name, not from
            // the file or format chosen the time before, unlike the picture export.
            QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("example.json"));
            QFile file(answer.fileName);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The file is read without text translation and compared with the text made directly
            // from the model, so a changed line ending or a cut-off write would show.
            QCOMPARE(file.readAll().toStdString(), networkExportText(f, w.document().model, linkFigures));
        }
        QCOMPARE(w.document().model.mapDirty, std::int16_t(0));
    }

private:
    // The folder and what the tests wrote into it are removed when this object is destroyed.
    QTemporaryDir dir;
    // Loaded once and then only read by the tests; a test that wants to alter a map makes its own
    // document, as a change here would carry over to the tests after it.
    Document example;
    QRectF board;
};

// Creates the application object that the windows, dialogs and fonts need. The generated file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(PictureExport)
#include "tst_picture.moc"
