// Tooltips of the normal map view, asked for as the toolkit does: the pointer moved there with
// a real mouse event, then the tooltip event at that place.

#include <QHelpEvent>
#include <QToolTip>
#include <QtTest>

#include "model/drawing.h"
#include "ui/calloverlay.h"
#include "ui/mapcanvas.h"
#include "ui/maptooltip.h"
#include "support/documentfixture.h"
#include "support/links.h"

using namespace kestrel;
using kestrel::testing::appendLink;

// Each test starts from the same three sites and two links and a canvas shown over them. The tips
// are either requested from the canvas with a help event or taken as lines straight from the
// functions that build them.
class MapTooltipTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        doc = std::make_unique<Document>();
        NetworkModel& m = fixtureModel(*doc);
        // Placed far apart, at pixels 50, 50 and 600, 50 and 50, 500, so a point on one of them
        // cannot hit another. Added to an empty model they become sites 1 to 3, the numbers used
        // below.
        const struct {
            SiteKind kind;
            const char* name;
            float x, y;
        } sites[] = {{SiteKind::SITE, "ALPHA", 750, 750},
                     {SiteKind::SITE, "BRAVO", 9000, 750},
                     {SiteKind::USER, "CHARLIE", 750, 7500}};
        for (const auto& s : sites) {
            const AddResult r = addSite(m, s.kind, s.x, s.y);
            QVERIFY(r.ok);
            m.sites[r.index].name = s.name;
        }
        // Emptied first, so that slot 1 holds nothing but the two values set next.
        m.sites[1].switches[1] = {};
        m.sites[1].switches[1].callsign = "GB7AA";
        m.sites[1].switches[1].address = "234001";
        m.sites[1].switches[4].address = "234004";  // a switch still without a callsign
        m.sites[2].switches[2].callsign = "GB7BB";
        m.sites[2].switches[2].address = "234012";
        m.sites[3].switches[6].callsign = "G4XYZ";
        m.sites[3].switches[6].address = "234777";
        // From site 1 slot 3 to site 2 slot 1, which the tip shows as ALPHA3 - BRAVO1. This link
        // has no digipeater, the next one has.
        appendLink(m, 1, 3, 2, 1, 1.5f);
        appendLink(m, 1, 7, 3, 6, 0.25f, "GB3DG");
        // Run after the last change to the model and before the canvas is made, so the drawing
        // includes all sites and links.
        reloadFixture(*doc);
        canvas = std::make_unique<MapCanvas>(*doc);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
    }
    void cleanup()
    {
        // Qt keeps one tooltip for the whole application; hiding it stops a tip from reaching into
        // the next test.
        QToolTip::hideText();
        canvas.reset();
        doc.reset();
    }

    // The first two columns choose the table and the entry in it. The expected text is the whole
    // tip, so it also fixes that unused slots are left out and that 0.25 appears as .25.
    void tooltipSaysWhatIsUnderThePointer_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("site with two switches")
            << "icon" << 1
            << "ALPHA\nKind: Site\nSlot 1: GB7AA, 234001\nSlot 4: (no callsign), 234004";
        QTest::newRow("site's label") << "label" << 2 << "BRAVO\nKind: Site\nSlot 2: GB7BB, 234012";
        QTest::newRow("user") << "icon" << 3 << "CHARLIE\nKind: User\nSlot 6: G4XYZ, 234777";
        QTest::newRow("direct link") << "line" << 1
                                     << "ALPHA3 - BRAVO1\nQ factor: 1.5\nDigipeater: direct";
        QTest::newRow("link through a digipeater")
            << "line" << 2 << "ALPHA7 - CHARLIE6\nQ factor: .25\nDigipeater: GB3DG";
        // An empty expected text stands for no tip at all; the index is not used.
        QTest::newRow("empty map") << "empty" << 0 << "";
    }
    void tooltipSaysWhatIsUnderThePointer()
    {
        QFETCH(QString, what);
        QFETCH(int, index);
        QFETCH(QString, expected);
        const Drawing& d = doc->drawing;
        QPointF at(600, 400);  // map units / 15: well away from everything
        if (what == QLatin1String("icon")) {
            // The middle of the element in map units, divided by 15 for pixels; labels and lines
            // are aimed at in the same way.
            const IconElement& e = d.icons[index];
            at = QPointF(e.left + e.width / 2, e.top + e.height / 2) / 15;
        } else if (what == QLatin1String("label")) {
            const LabelElement& e = d.labels[index];
            at = QPointF(e.left + e.width / 2, e.top + e.height / 2) / 15;
        } else if (what == QLatin1String("line")) {
            const LineElement& e = d.lines[index];
            at = QPointF((e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2) / 15;
        }
        const QPoint pos = at.toPoint();
        QTest::mouseMove(canvas.get(), pos);
        // The event carries the place twice, relative to the canvas and on the screen.
        QHelpEvent help(QEvent::ToolTip, pos, canvas->mapToGlobal(pos));
        QApplication::sendEvent(canvas.get(), &help);
        if (expected.isEmpty()) {
            // Either no tip is up or it has no text; both count as nothing shown.
            QVERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());
        } else {
            // The tip may take a moment to appear, so its text is read only once it is visible.
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), expected);
        }
    }

    // The lines are offered apart so that other views can add their own before joining them.
    void linesForRecordsOutsideTheTablesAreEmpty()
    {
        // Entries run from 1 to the count, so 0 and count + 1 are the nearest numbers outside;
        // they must give an empty list.
        QVERIFY(siteTooltipLines(doc->model, 0).isEmpty());
        QVERIFY(siteTooltipLines(doc->model, doc->model.siteCount + 1).isEmpty());
        QVERIFY(linkTooltipLines(doc->model, doc->model.linkCount + 1).isEmpty());
        // A point far from every element gives no lines either.
        QCOMPARE(mapTooltipLines(*doc, 100000, 100000), QStringList());
    }

    // While a call view is open it shows its own tips; the normal view's stay away.
    void callViewsKeepTheirOwnTips()
    {
        // Local to this test, while the canvas lives on until cleanup.
        CallOverlay overlay(*doc);
        canvas->setOverlay(&overlay);
        overlay.showWeakSpots();
        // Makes sure a call view is really open; otherwise the check below would concern the
        // normal view.
        QVERIFY(overlay.active());
        const IconElement& e = doc->drawing.icons[3];
        const QPoint pos = (QPointF(e.left + e.width / 2, e.top + e.height / 2) / 15).toPoint();
        QHelpEvent help(QEvent::ToolTip, pos, canvas->mapToGlobal(pos));
        QApplication::sendEvent(canvas.get(), &help);
        // Only the normal tip for this site is ruled out; the overlay may show a text of its own.
        QVERIFY(!QToolTip::text().startsWith(QStringLiteral("CHARLIE\nKind")));
        // Detached before the overlay goes out of scope, so the canvas keeps no pointer to a
        // destroyed object.
        canvas->setOverlay(nullptr);
    }

private:
    // Declared first and so destroyed last, after the canvas built on it.
    std::unique_ptr<Document> doc;
    std::unique_ptr<MapCanvas> canvas;
};

QTEST_MAIN(MapTooltipTest)
#include "tst_maptooltip.moc"
