// Finding and listing: what Find matches, the find bar and the network panel selecting and
// centring, the panel's filter and sorting, and the panel's changes going through the document
// (so undo works).

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "model/drawing.h"
#include "model/maintenance.h"
#include "editor/mapeditor.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mapview.h"
#include "ui/networkpanel.h"

using namespace kestrel;

Q_DECLARE_METATYPE(std::vector<kestrel::MapPlace>)

namespace {

// HILLTOP (switch 1 Q1HIL 311001) near the top left, HARBOR (switch 2 Q2HAR 311102) and OPS1, a
// user, far down the board; links HILLTOP 1 - HARBOR 2 (Q 2.5) and HARBOR 2 - OPS1 1 (Q 10).
void buildMap(Document& doc)
{
    NetworkModel& m = fixtureModel(doc);
    addSite(m, SiteKind::SITE, 1500, 1500);
    addSite(m, SiteKind::SITE, 40000, 25000);
    addSite(m, SiteKind::USER, 38000, 27000);
    m.sites[1].name = "HILLTOP";
    m.sites[1].switches[1] = {};
    m.sites[1].switches[1].callsign = "Q1HIL";
    m.sites[1].switches[1].address = "311001";
    m.sites[2].name = "HARBOR";
    m.sites[2].switches[2].callsign = "Q2HAR";
    m.sites[2].switches[2].address = "311102";
    m.sites[3].name = "OPS1";
    m.links[1] = Link{1, 1, 2, 2, 2.5f, ""};
    m.links[2] = Link{2, 2, 3, 1, 10, ""};
    m.linkCount = 2;
}

// The part of the map the window shows, in map units.
QRectF seenArea(MainWindow& w)
{
    MapView* v = w.mapView();
    const QPointF topLeft(v->horizontalScrollBar()->value(), v->verticalScrollBar()->value());
    return QRectF(w.canvas()->toMap(topLeft),
                  w.canvas()->toMap(topLeft + QPointF(v->viewport()->width(), v->viewport()->height())));
}

// Shown: inside the window, and as near its middle as the edge of the board allows.
bool shown(MainWindow& w, const MapPlace& p)
{
    const QRectF seen = seenArea(w);
    const QRectF r = placeRect(w.document(), p);
    if (!seen.contains(r))
        return false;
    const QSizeF board = w.canvas()->boardSize();
    const QPointF c = seen.center(), want = r.center();
    const bool xOk = qAbs(c.x() - want.x()) < 100 || seen.left() <= 1 || seen.right() >= board.width() - 15;
    const bool yOk = qAbs(c.y() - want.y()) < 100 || seen.top() <= 1 || seen.bottom() >= board.height() - 15;
    return xOk && yOk;
}

}  // namespace

class NetworkPanelTest : public QObject {
    Q_OBJECT
private slots:
    void findMatchesNamesCallsignsAndAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<MapPlace>>("expected");
        using P = std::vector<MapPlace>;
        QTest::newRow("name, any case") << "harb" << P{{2, 0, 0}};
        QTest::newRow("name and callsign") << "har" << P{{2, 0, 0}, {2, 2, 0}};
        QTest::newRow("callsign") << "q1h" << P{{1, 1, 0}};
        QTest::newRow("address part, in map order") << "311" << P{{1, 1, 0}, {2, 2, 0}};
        QTest::newRow("nothing") << "zzz" << P{};
        QTest::newRow("empty") << "" << P{};
    }
    void findMatchesNamesCallsignsAndAddresses()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<MapPlace>, expected);
        Document doc;
        buildMap(doc);
        QCOMPARE(findInMap(fixtureModel(doc), text), expected);
    }

    void findBarCentresAndFlashesEachMatchInTurn()
    {
        MainWindow w;
        buildMap(w.document());
        reloadFixture(w.document());
        w.resize(800, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        FindBar* bar = w.findBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->field());
        QTest::keyClicks(bar->field(), "har");
        QCOMPARE(bar->matches().size(), std::size_t(2));

        QTest::keyClick(bar->field(), Qt::Key_Return);
        QVERIFY2(shown(w, {2, 0, 0}), "HARBOR in view");
        QVERIFY(w.canvas()->flashShowing());

        // Again: the next match, then round to the first.
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QVERIFY(shown(w, {2, 2, 0}));
        QTest::keyClicks(bar->field(), "");
        w.mapView()->horizontalScrollBar()->setValue(0);
        w.mapView()->verticalScrollBar()->setValue(0);
        QVERIFY(!shown(w, {2, 0, 0}));
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QVERIFY(shown(w, {2, 0, 0}));

        QTest::keyClick(bar->field(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    void panelListsFiltersSortsAndCentres()
    {
        MainWindow w;
        buildMap(w.document());
        reloadFixture(w.document());
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        NetworkPanel* panel = w.networkPanel();
        QVERIFY(!panel->isVisible());  // off until asked for
        w.findChild<QAction*>("view_panel")->trigger();
        QVERIFY(panel->isVisible());

        QCOMPARE(panel->view(0)->model()->rowCount(), 3);
        QCOMPARE(panel->view(1)->model()->rowCount(), 2);
        QCOMPARE(panel->view(2)->model()->rowCount(), 2);
        QTest::keyClicks(panel->filter(), "ops");
        QCOMPARE(panel->view(0)->model()->rowCount(), 1);
        QCOMPARE(panel->view(2)->model()->rowCount(), 1);  // the link that ends at OPS1
        panel->filter()->clear();

        // Q sorts as a number: 2.5 before 10.
        QTreeView* links = panel->view(2);
        links->sortByColumn(2, Qt::AscendingOrder);
        QCOMPARE(links->model()->index(0, 2).data().toString(), QStringLiteral("2.5"));
        links->sortByColumn(2, Qt::DescendingOrder);
        QCOMPARE(links->model()->index(0, 2).data().toString(), QStringLiteral("10"));

        // Choosing a site row centres the map on it.
        QTreeView* sites = panel->view(0);
        sites->setCurrentIndex(sites->model()->index(1, 0));
        QVERIFY(shown(w, {2, 0, 0}));
        QVERIFY(w.canvas()->flashShowing());
        sites->setCurrentIndex(sites->model()->index(0, 0));
        QVERIFY(shown(w, {1, 0, 0}));
        QVERIFY(!shown(w, {2, 0, 0}));
    }

    // A click on a link row selects the link on the map as a click near its line does, and the
    // links list shows its Q and Digi columns whole at the panel's first width.
    void linkRowClickSelectsTheLinkAndShowsItsColumns()
    {
        MainWindow w;
        Document& doc = w.document();
        buildMap(doc);
        fixtureModel(doc).links[2].digi = "Q9DIG";
        reloadFixture(doc);
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.canvas()->editor().setSelection({1});
        w.findChild<QAction*>("view_panel")->trigger();
        NetworkPanel* panel = w.networkPanel();
        QTreeView* links = panel->view(2);
        QTabBar* tabBar = panel->tabs()->tabBar();
        QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(2).center());
        QTRY_VERIFY(links->isVisible());

        const QRect row = links->visualRect(links->model()->index(1, 0));
        QTest::mouseClick(links->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::LinkSelected);
        QCOMPARE(int(editorStateOf(doc).currentLink), 2);
        QVERIFY(editorStateOf(doc).selection.empty());
        QVERIFY(w.findChild<QAction*>("delete_link")->isEnabled());
        QCOMPARE(w.findChild<QLabel*>("selectionCount")->text(), QString());

        // The other row moves the selection; a click on the map's background lets it go.
        QTest::mouseClick(links->viewport(), Qt::LeftButton, {},
                          links->visualRect(links->model()->index(0, 0)).center());
        QCOMPARE(int(editorStateOf(doc).currentLink), 1);
        QTest::mouseClick(w.canvas(), Qt::LeftButton, {}, QPoint(400, 20));
        QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
        QVERIFY(!w.findChild<QAction*>("delete_link")->isEnabled());

        // At the first width, and when the panel is made narrow, Q and Digi stay whole.
        QHeaderView* header = links->header();
        const auto columnsWhole = [&] {
            for (int column : {2, 3}) {
                const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
                const QString text = links->model()->index(1, column).data().toString();
                if (right > links->viewport()->width() ||
                    header->sectionSize(column) < links->fontMetrics().horizontalAdvance(text))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(columnsWhole());
        // KESTREL_PANEL_PNG=file keeps a picture of the panel, to look at.
        if (const QByteArray png = qgetenv("KESTREL_PANEL_PNG"); !png.isEmpty())
            panel->grab().save(QString::fromLocal8Bit(png));
        w.resizeDocks({panel}, {240}, Qt::Horizontal);
        QTRY_COMPARE(panel->width(), 240);
        QTRY_VERIFY(columnsWhole());
    }

    void panelDoubleClickOpensTheDialogAndDeleteIsUndoable()
    {
        MainWindow w;
        Document& doc = w.document();
        buildMap(doc);
        reloadFixture(w.document());
        doc.resetHistory();
        w.show();
        w.findChild<QAction*>("view_panel")->trigger();
        NetworkPanel* panel = w.networkPanel();

        // Activating a switch row opens the switch dialog for that slot.
        QString opened;
        int slotSeen = -1;
        QTimer::singleShot(0, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (auto* d = qobject_cast<QDialog*>(m)) {
                opened = d->objectName();
                slotSeen = editorStateOf(doc).currentSlot;
                d->done(QDialog::Rejected);
            }
        });
        QTreeView* switches = panel->view(1);
        emit switches->activated(switches->model()->index(1, 0));
        QCOMPARE(opened, QStringLiteral("Switchform"));
        QCOMPARE(slotSeen, 2);
        QCOMPARE(int(editorStateOf(doc).currentSite), 0);

        // Delete on a link row removes it as one undoable step.
        QTreeView* links = panel->view(2);
        panel->tabs()->setCurrentWidget(links);
        links->setFocus();
        links->setCurrentIndex(links->model()->index(0, 0));
        QTest::keyClick(links, Qt::Key_Delete);
        QCOMPARE(int(fixtureModel(doc).linkCount), 1);
        QCOMPARE(links->model()->rowCount(), 1);
        QVERIFY(doc.canUndo());
        QVERIFY(doc.undo());
        QCOMPARE(int(fixtureModel(doc).linkCount), 2);
        QCOMPARE(links->model()->rowCount(), 2);
    }
};

QTEST_MAIN(NetworkPanelTest)
#include "tst_networkpanel.moc"
