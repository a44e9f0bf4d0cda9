// Real places in the window: the network panel's Locator column (each edit one undo step, a
// wrong locator refused with a message saying what one looks like), the link figures in the
// panel and in tooltips, and View > "Arrange by places" with its undo.

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include "boxanswerer.h"
#include "support/documentfixture.h"
#include "geo/geodesy.h"
#include "model/maintenance.h"
#include "model/place.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/networkpanel.h"
#include "ui/placetips.h"
#include "ui/text1252.h"

using namespace kestrel;

namespace {

// Three towns whose places are known (Amsterdam north of both others, Cologne east of both), a
// user without a place, and links AMSTERDAM 1 - COLOGNE 1 (both on 438.300 MHz) and
// BRUSSELS 1 - COLOGNE 2 (144.8 against 438.3).
void buildTowns(Document& doc)
{
    NetworkModel& m = fixtureModel(doc);
    const struct {
        const char* name;
        const char* place;
        float x, y;
    } towns[] = {{"AMSTERDAM", "52.3676,4.9041", 1500, 6000},
                 {"BRUSSELS", "", 6000, 1500},
                 {"COLOGNE", "jo30lw", 3000, 3000}};
    // The sites are numbered from 1 in table order: Amsterdam 1, Brussels 2, Cologne 3. The links
    // below and the checks in the tests use these numbers directly, so a new town belongs after
    // Cologne, and the site numbers below it then shift. Site 1 gets callsign "Q1" and address
    // "311001" in slot 1.
    for (const auto& t : towns) {
        const int i = addSite(m, SiteKind::SITE, t.x, t.y).index;
        m.sites[i].name = t.name;
        m.sites[i].reserved2 = t.place;
        m.sites[i].switches[1].callsign = "Q" + std::to_string(i);
        m.sites[i].switches[1].address = "31100" + std::to_string(i);
    }
    // Brussels has an empty place in the table and gets its coordinates here, so all three towns
    // have a place by the end.
    m.sites[2].reserved2 = "50.8503,4.3517";
    // A second switch at Cologne gives the two links separate slots to end in, with a frequency of
    // its own for each.
    m.sites[3].switches[2].callsign = "Q32";
    m.sites[3].switches[2].address = "311032";
    // The same frequency is spelt "438.300", "438.3 MHz" and "438.3" on purpose: link 1 has a path
    // loss only if its two ends are compared as numbers and not as text.
    m.sites[1].switches[1].frequency = "438.300";
    m.sites[2].switches[1].frequency = "144.8";
    m.sites[3].switches[1].frequency = "438.3 MHz";
    m.sites[3].switches[2].frequency = "438.3";
    addSite(m, SiteKind::USER, 9000, 8000);
    m.sites[4].name = "NOWHERE";
    // Link 1 runs from site 1 slot 1 to site 3 slot 1, link 2 from site 2 slot 1 to site 3 slot 2.
    // The entries are written straight into the array from index 1, so linkCount has to be set by
    // hand to match.
    m.links[1] = Link{1, 1, 3, 1, 1, ""};
    m.links[2] = Link{2, 1, 3, 2, 1, ""};
    m.linkCount = 2;
}

// A shown main window holding the towns, with its network panel open. The order of the members
// matters: doc is a reference taken from w, so w must be declared, and thereby built, before it.
struct Window {
    MainWindow w;
    Document& doc = w.document();
    NetworkPanel* panel = nullptr;
    Window()
    {
        buildTowns(doc);
        reloadFixture(doc);
        w.show();
        // The panel is fetched after this action has run, because the action is what opens it;
        // until then the member stays null.
        w.findChild<QAction*>("view_panel")->trigger();
        panel = w.networkPanel();
    }
    // The Locator cell of a site's row (the list is in map order).
    QModelIndex locatorCell(int site)
    {
        // Site 4 is row 3. This holds only while view 0 keeps the map's order, so a test that
        // sorts that list can't use it. The index is looked up afresh on each call and not kept
        // across an edit.
        return panel->view(0)->model()->index(site - 1, NetworkPanel::kLocatorColumn);
    }
    // Types into the Locator cell as a user does: double-click, select all, type, Enter.
    void typeLocator(int site, const QString& text)
    {
        QTreeView* v = panel->view(0);
        // The tab is brought to the front and the cell scrolled into sight before its rectangle is
        // read, since that rectangle depends on the scroll position.
        panel->tabs()->setCurrentWidget(v);
        v->scrollTo(locatorCell(site));
        const QRect r = v->visualRect(locatorCell(site));
        // The clicks go to the viewport and not to the view: the rectangle is in viewport
        // coordinates, and the viewport is the widget that receives an item view's mouse events.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
        auto* editor = v->viewport()->findChild<QLineEdit*>();
        // A failing check returns from this helper alone, and the calling test then goes on to its
        // own checks.
        QVERIFY(editor);
        editor->selectAll();
        // Typing an empty text would send no key at all and leave the old text selected, so the
        // selection is deleted with Backspace.
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor closes, and what was typed reaches the document after it.
        QTRY_VERIFY(!v->viewport()->findChild<QLineEdit*>());
        QCoreApplication::processEvents();
    }
};

}  // namespace

// Every test makes its own Window, so edits and undo steps don't carry over from one to the next.
// The checks that canUndo() is false also rely on the fixture filling the model without leaving an
// undo step.
class PlacesTest : public QObject {
    Q_OBJECT
private slots:
    void locatorColumnEditsAreUndoableSteps()
    {
        Window t;
        // The model holds "jo30lw" here; the cell shows the usual letter case, capitals for the
        // field and small letters for the subsquare, without changing the stored text.
        QCOMPARE(t.locatorCell(3).data().toString(), QStringLiteral("JO30lw"));  // as written
        QCOMPARE(t.locatorCell(1).data().toString(), QStringLiteral("52.3676,4.9041"));
        QCOMPARE(t.locatorCell(4).data().toString(), QString());

        t.typeLocator(4, QStringLiteral("jo31lk45"));
        // An edit does store the tidied form: "jo31lk45" goes in and "JO31lk45" reaches the model.
        QCOMPARE(QString::fromStdString(t.doc.model.sites[4].reserved2), QStringLiteral("JO31lk45"));
        QCOMPARE(QString::fromStdString(t.doc.undoName()), QStringLiteral("Set locator"));
        QCOMPARE(int(t.doc.model.mapDirty), 1);
        QCOMPARE(t.locatorCell(4).data().toString(), QStringLiteral("JO31lk45"));
        QVERIFY(t.locatorCell(4).data(Qt::ToolTipRole).toString().contains("Locator JO31lk45"));

        // LAT,LON as typed, blanks taken out; an emptied cell takes the place away.
        t.typeLocator(4, QStringLiteral(" 51.5 , -0.125 "));
        QCOMPARE(QString::fromStdString(t.doc.model.sites[4].reserved2), QStringLiteral("51.5,-0.125"));
        t.typeLocator(1, QString());
        QCOMPARE(QString::fromStdString(t.doc.model.sites[1].reserved2), QString());

        // Each edit is one step back.
        t.w.findChild<QAction*>("edit_undo")->trigger();
        // The steps come back in reverse: first the emptied cell of site 1, then the second edit
        // of site 4, then its first.
        QCOMPARE(QString::fromStdString(t.doc.model.sites[1].reserved2), QStringLiteral("52.3676,4.9041"));
        QCOMPARE(t.locatorCell(1).data().toString(), QStringLiteral("52.3676,4.9041"));
        t.w.findChild<QAction*>("edit_undo")->trigger();
        QCOMPARE(QString::fromStdString(t.doc.model.sites[4].reserved2), QStringLiteral("JO31lk45"));
        t.w.findChild<QAction*>("edit_undo")->trigger();
        QCOMPARE(QString::fromStdString(t.doc.model.sites[4].reserved2), QString());
        // Three edits and three undos leave nothing to undo, and the map counts as unchanged
        // again.
        QVERIFY(!t.doc.canUndo());
        QCOMPARE(int(t.doc.model.mapDirty), 0);
    }

    void aWrongLocatorIsRefusedWithWhatOneLooksLike_data()
    {
        // Each row breaks the format in its own way: "JO3" and "JO31l" have 3 and 5 characters
        // where pairs are needed, field letters end at R and subsquare letters at X, and "95.1,7"
        // is well formed but its latitude exceeds 90.
        QTest::addColumn<QString>("typed");
        QTest::newRow("too short") << "JO3";
        QTest::newRow("odd length") << "JO31l";
        QTest::newRow("field beyond R") << "ZZ00";
        QTest::newRow("subsquare beyond X") << "JO31lz";
        QTest::newRow("latitude beyond the pole") << "95.1,7";
        QTest::newRow("words") << "on the hill";
    }
    void aWrongLocatorIsRefusedWithWhatOneLooksLike()
    {
        QFETCH(QString, typed);
        Window t;
        // The answerer has to exist before the typing starts, so that it is ready when the message
        // box opens.
        BoxAnswerer box(QMessageBox::Ok);
        t.typeLocator(3, typed);
        // The count is polled because the box may be answered only after the event loop has run.
        // Exactly one box is expected.
        QTRY_COMPARE(box.count(), 1);
        QVERIFY2(box.text().contains(QStringLiteral("\"%1\" is not a locator").arg(typed)),
                 qPrintable(box.text()));
        for (const char* part : {"JO31", "JO31LK45", "LAT,LON"})
            QVERIFY2(box.text().contains(QLatin1String(part)), qPrintable(box.text()));
        QCOMPARE(box.title(), QStringLiteral("KESTREL Network Manager"));
        // Nothing changed and no step was made; the cell shows the map's place again.
        QCOMPARE(QString::fromStdString(t.doc.model.sites[3].reserved2), QStringLiteral("jo30lw"));
        QVERIFY(!t.doc.canUndo());
        QCOMPARE(t.locatorCell(3).data().toString(), QStringLiteral("JO30lw"));
    }

    void emptyingTheCellKeepsSomebodyElsesText()
    {
        Window t;
        // The text is put into the model directly, past the panel, as if it had come with the map.
        // It is no locator, so the cell shows nothing although the field isn't empty.
        fixtureModel(t.doc).sites[4].reserved2 = "kept by another program";
        reloadFixture(t.doc);
        QCOMPARE(t.locatorCell(4).data().toString(), QString());
        // Emptying a cell that already looks empty must count as no edit; otherwise the hidden
        // text would be wiped and an undo step made.
        t.typeLocator(4, QString());
        QCOMPARE(QString::fromStdString(t.doc.model.sites[4].reserved2),
                 QStringLiteral("kept by another program"));
        QVERIFY(!t.doc.canUndo());
    }

    void linksShowLengthBearingsAndPathLoss()
    {
        Window t;
        const NetworkModel& m = t.doc.model;
        QAbstractItemModel* links = t.panel->view(2)->model();
        // Columns 0 to 3 come before the figures, which take 4, 5 and 6.
        QCOMPARE(links->columnCount(), 7);
        const QStringList headers = {"Length", "Bearing", "Path loss"};
        for (int c = 0; c < 3; ++c)
            QCOMPARE(links->headerData(4 + c, Qt::Horizontal).toString(), headers[c]);

        // The expected texts are built from linkFigures() and the formatting functions, so this
        // compares the panel with them and not with fixed numbers. Link 1 is row 0 and link 2 is
        // row 1.
        const LinkFigures same = linkFigures(m, 1), differ = linkFigures(m, 2);
        // A length needs only two places, while a path loss also needs equal frequencies at both
        // ends, so link 2 has the first without the second. The check also guards two of the
        // values dereferenced below.
        QVERIFY(same.pathLossDb && differ.lengthKm && !differ.pathLossDb);
        QCOMPARE(links->index(0, 4).data().toString(), fromBytes(kilometresText(*same.lengthKm)));
        QCOMPARE(links->index(0, 5).data().toString(),
                 fromBytes(degreesText(*same.bearing) + " / " + degreesText(*same.bearingBack)));
        QCOMPARE(links->index(0, 6).data().toString(), fromBytes(decibelText(*same.pathLossDb)));
        QCOMPARE(links->index(1, 6).data().toString(), QString());  // the ports differ
        const QString tip = links->index(1, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains("Frequencies differ: 144.8 MHz and 438.3 MHz"), qPrintable(tip));
        // Amsterdam to Cologne runs south-east and back north-west.
        QVERIFY(*same.bearing > 90 && *same.bearing < 180);
        QVERIFY(*same.bearingBack > 270 && *same.bearingBack < 360);

        // Sorted by length either way round.
        const bool brusselsLonger = *differ.lengthKm > *same.lengthKm;
        // Which link is longer is worked out from the figures, so the check survives a change of
        // the towns' coordinates. Sorting reorders the model that links points to, so row 0 is
        // whatever the view shows first.
        t.panel->view(2)->sortByColumn(4, Qt::DescendingOrder);
        QVERIFY(links->index(0, 0).data().toString().startsWith(brusselsLonger ? "BRUSSELS" : "AMSTERDAM"));
        t.panel->view(2)->sortByColumn(4, Qt::AscendingOrder);
        QVERIFY(links->index(0, 0).data().toString().startsWith(brusselsLonger ? "AMSTERDAM" : "BRUSSELS"));
    }

    void mapTooltipsTellThePlaceAndTheLinksFigures()
    {
        Window t;
        // Icons carry their site's number and lines their link's: icons[3] is Cologne and lines[1]
        // is Amsterdam to Cologne.
        const Drawing& d = t.doc.drawing;
        const IconElement& cologne = d.icons[3];
        const LineElement& line = d.lines[1];
        // A point in map units and the pieces of text its tooltip must contain. The points are the
        // middle of an icon and the midpoint of a line.
        struct Probe {
            float x, y;
            QStringList want;
        } probes[] = {
            {cologne.left + cologne.width / 2, cologne.top + cologne.height / 2,
             {"COLOGNE", "Locator JO30lw"}},
            {(line.x1 + line.x2) / 2, (line.y1 + line.y2) / 2,
             {"Length ", "Bearing ", " from AMSTERDAM", " from COLOGNE", "Path loss ", " dB at 438.3 MHz"}},
        };
        for (const Probe& p : probes) {
            const QPoint at = t.w.canvas()->toPixel(p.x, p.y).toPoint();
            // The help event is sent by hand, so the test doesn't depend on hovering or on the
            // tooltip delay. It carries the position both in the canvas and on the screen.
            QHelpEvent help(QEvent::ToolTip, at, t.w.canvas()->mapToGlobal(at));
            QApplication::sendEvent(t.w.canvas(), &help);
            const QString tip = QToolTip::text();
            for (const QString& part : p.want)
                QVERIFY2(tip.contains(part), qPrintable(tip + " lacks " + part));
            // The tooltip is shared by the whole application, so it is dismissed before the next
            // probe.
            QToolTip::hideText();
        }
        // No place, no tooltip.
        const IconElement& nowhere = d.icons[4];
        // The function is asked directly, in map units, without going through the canvas.
        QVERIFY(placeTooltip(t.doc, nowhere.left + nowhere.width / 2, nowhere.top + nowhere.height / 2)
                    .isEmpty());
    }

    void arrangeByPlacesMovesPlacedSitesNorthUpAndIsOneStep()
    {
        Window t;
        // This has to be a copy: a reference would follow the arranging and the undo, and the
        // comparisons below would prove nothing.
        const NetworkModel before = t.doc.model;
        QAction* arrange = t.w.findChild<QAction*>("view_arrange_places");
        QVERIFY(arrange);
        QCOMPARE(arrange->text(), QStringLiteral("Arrange by places"));
        arrange->trigger();

        // A site's x and y are the top left corner of its icon, so half the icon's size is added
        // to get its middle.
        const auto centre = [&](int i) {
            const Site& s = t.doc.model.sites[i];
            return QPointF(s.x + iconWidth(s.kind) / 2, s.y + iconHeight(s.kind) / 2);
        };
        const QPointF ams = centre(1), bru = centre(2), col = centre(3);
        // y grows downwards, so further north means a smaller y.
        QVERIFY(ams.y() < bru.y() && ams.y() < col.y());  // Amsterdam is the northernmost
        QVERIFY(col.x() > ams.x() && col.x() > bru.x());  // Cologne the easternmost
        QVERIFY(bru.x() < ams.x());                       // Brussels the westernmost
        for (const QPointF& c : {ams, bru, col})
            QVERIFY(QRectF(0, 0, 15000, 10000).contains(c));
        QCOMPARE(t.doc.model.sites[4].x, before.sites[4].x);  // no place: not moved
        QCOMPARE(t.doc.model.sites[4].y, before.sites[4].y);
        // The drawing must have followed the model, not just the sites' stored positions.
        QCOMPARE(t.doc.drawing.icons[3].left, t.doc.model.sites[3].x);
        QCOMPARE(QString::fromStdString(t.doc.undoName()), QStringLiteral("Arrange by places"));

        // A single undo has to bring back all the moved sites together.
        t.w.findChild<QAction*>("edit_undo")->trigger();
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(t.doc.model.sites[i].x, before.sites[i].x);
            QCOMPARE(t.doc.model.sites[i].y, before.sites[i].y);
        }
        QVERIFY(!t.doc.canUndo());
    }

    void arrangeWithoutPlacesSaysHowToGiveThem()
    {
        Window t;
        // Site 4 has no place to begin with, so clearing the other three leaves nothing to arrange
        // by.
        for (int i = 1; i <= 3; ++i)
            fixtureModel(t.doc).sites[i].reserved2.clear();
        reloadFixture(t.doc);
        BoxAnswerer box(QMessageBox::Ok);
        t.w.findChild<QAction*>("view_arrange_places")->trigger();
        QTRY_COMPARE(box.count(), 1);
        QVERIFY2(box.text().contains("Locator column"), qPrintable(box.text()));
        QVERIFY(!t.doc.canUndo());
    }
};

// The moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same file.
QTEST_MAIN(PlacesTest)
#include "tst_places.moc"
