// The call views on the bundled example map: the route view of a switch (tree, hover with the
// switch's list, a click on another slot, Escape back to the map's own colours) and the
// weak-spot view (counts, a click failing a link for the analysis only). Real mouse and key
// events on the canvas.

#include <QAction>
#include <QToolTip>
#include <QtTest>

#include "support/documentfixture.h"
#include "ui/weakspotscale.h"
#include "compile/callmodel.h"
#include "ui/calloverlay.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/mapview.h"
#include "ui/networkpanel.h"

#include <QTreeView>
#include <QTabWidget>

using namespace kestrel;

// Every test opens the example map in a new main window and works through the window's canvas and
// call overlay. Helpers turn site and switch names into model indexes, and those into canvas
// pixels, so that events land on the drawn elements. The results are read from the overlay, from
// tooltips and from grabbed pixels. The tests also check that the views leave the document alone:
// the lines, the link count and the changed mark stay as they were while the overlay shows other
// colours or treats a link as failed.
class TestCallViews : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void routeViewDrawsTheTreeAndClosesBackToTheMapsColours();
    void clickOnASlotShowsThatSwitchsRoutes();
    void weakSpotsCountLossesAndAClickFailsForTheAnalysisOnly();
    void aSwitchChosenInTheNetworkPanelShowsItsRoutes();

private:
    // Sites are numbered from 1, which leaves 0 free to mean that no site has the name.
    int site(const char* name) const
    {
        const NetworkModel& m = fixtureModel(window_->document());
        for (int s = 1; s <= m.siteCount; ++s)
            if (m.sites[s].name == name)
                return s;
        return 0;
    }
    // The link joining two switches, by their names.
    int link(const char* from, const char* to) const
    {
        const NetworkModel& m = fixtureModel(window_->document());
        for (int l = 1; l <= m.linkCount; ++l) {
            // These are switch names, not site names: link() is asked for HARBOR2 where site() is
            // asked for HARBOR.
            const std::string a = switchName(m, m.links[l].fromSite, m.links[l].fromSlot);
            const std::string b = switchName(m, m.links[l].toSite, m.links[l].toSlot);
            // A link is stored with one end as its start, so both orders are tried and the caller
            // need not know which one the map uses.
            if ((a == from && b == to) || (a == to && b == from))
                return l;
        }
        return 0;
    }
    QPoint linkMiddle(int l) const
    {
        // Lines carry the same index as their links. The middle is worked out in map units and
        // then converted, so it follows the canvas's current zoom and scroll.
        const LineElement& e = fixtureDrawing(window_->document()).lines[l];
        return canvas()->toPixel((e.x1 + e.x2) / 2, (e.y1 + e.y2) / 2).toPoint();
    }
    QPoint iconCentre(int s) const
    {
        const IconElement& i = fixtureDrawing(window_->document()).icons[s];
        return canvas()->toPixel(i.left + i.width / 2, i.top + i.height / 2).toPoint();
    }
    MapCanvas* canvas() const { return window_->canvas(); }
    CallOverlay* overlay() const { return window_->callOverlay(); }
    // Each call renders the canvas again, so the colour is the one the current view gives, not an
    // earlier picture.
    QRgb pixel(const QPoint& at) const { return canvas()->grab().toImage().pixel(at); }

    // The window is rebuilt for every test, so an open view or a failed link does not carry over
    // into the next one.
    std::unique_ptr<MainWindow> window_;
};

void TestCallViews::init()
{
    window_ = std::make_unique<MainWindow>();
    window_->resize(1400, 1000);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->openMapFile(QStringLiteral(KESTREL_TEST_DATA "/../../examples/example.map")));
    // The scale is set after the map is opened, so all pixel positions are taken at one known
    // zoom.
    window_->mapView()->setZoomAround(1.0, QPoint(0, 0));
    // The lookups return 0 for a missing name, and the tests would go on to use that as an index.
    // If a check fails here, the test function is not run.
    QVERIFY(site("HILLTOP") && site("RIDGE") && link("HARBOR2", "RIDGE3"));
}

void TestCallViews::cleanup() { window_.reset(); }

void TestCallViews::routeViewDrawsTheTreeAndClosesBackToTheMapsColours()
{
    const int harborRidge = link("HARBOR2", "RIDGE3");
    const QPoint middle = linkMiddle(harborRidge);
    const QRgb own = pixel(middle);
    // This is a copy, not a reference, so it keeps the lines as they were before the overlay was
    // shown and can be compared after it closes.
    const std::vector<LineElement> lines = fixtureDrawing(window_->document()).lines;

    QVERIFY(overlay()->showRoutes({site("HILLTOP"), 1}));
    const std::vector<int> tree = overlay()->treeLinks();
    QVERIFY(std::find(tree.begin(), tree.end(), harborRidge) != tree.end());
    // The link belongs to the tree, so its middle must be painted differently, although the line
    // stored in the document keeps its colour.
    QVERIFY(pixel(middle) != own);
    canvas()->grab().save(QDir::temp().filePath("kestrel-route-view.png"));

    // Hovering a destination highlights its path and shows the list as routes prints it.
    QTest::mouseMove(canvas(), iconCentre(site("RIDGE")));
    // The hover and its tooltip may arrive only after events have been handled, so both are polled
    // instead of being read once.
    QTRY_COMPARE(overlay()->hoveredDestination(), site("RIDGE"));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith(QStringLiteral("RIDGE\n  1  HARBOR2  Q 7\n")),
             qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().endsWith(QStringLiteral("call delivered: HILLTOP1 -> HARBOR2 -> RIDGE3")));

    canvas()->setFocus();
    QTest::keyClick(canvas(), Qt::Key_Escape);
    QVERIFY(!overlay()->active());
    QCOMPARE(pixel(middle), own);
    // Equal pixels show that the picture is back; equal lines show that the view never wrote its
    // colours into the drawing.
    QVERIFY(fixtureDrawing(window_->document()).lines == lines);
    QCOMPARE(fixtureModel(window_->document()).mapDirty, std::int16_t(0));
}

void TestCallViews::clickOnASlotShowsThatSwitchsRoutes()
{
    QVERIFY(overlay()->showRoutes({site("HILLTOP"), 1}));
    const NetworkModel& m = fixtureModel(window_->document());
    const int harbor = site("HARBOR");
    const IconElement& icon = fixtureDrawing(window_->document()).icons[harbor];
    // The click point is the icon's corner plus the offset of slot 2, converted to pixels. Another
    // point on the same icon could mean a different slot.
    const QPoint slot2 =
        canvas()->toPixel(icon.left + slotOffsetX(m, harbor, 2), icon.top + slotOffsetY(m, harbor, 2))
            .toPoint();
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, slot2);
    // The view was opened for HILLTOP, so the source has to change both site and slot.
    QCOMPARE(overlay()->routeSource(), (SwitchRef{harbor, 2}));
    for (const CallPath& p : overlay()->routeWalks())
        QCOMPARE(p.from, (SwitchRef{harbor, 2}));
    // The click chose a view; it neither edited the map nor opened anything.
    QCOMPARE(window_->canvas()->editor().state().mapMode, MapMode::Idle);
    QCOMPARE(m.mapDirty, std::int16_t(0));
}

void TestCallViews::weakSpotsCountLossesAndAClickFailsForTheAnalysisOnly()
{
    window_->findChild<QAction*>("view_weak_spots")->trigger();
    QCOMPARE(overlay()->mode(), CallOverlay::Mode::WeakSpots);
    const int harborRidge = link("HARBOR2", "RIDGE3");
    // The only link between the two halves of the example: every call across it is lost.
    const CallModel reference(fixtureModel(window_->document()));
    // The expected loss is worked out by a separate call model with just this link failed, and the
    // overlay's count must agree with it.
    const std::size_t across = reference
                                   .lostUnder(Failures(fixtureModel(window_->document()),
                                                       {{ElementKind::Link, harborRidge}}))
                                   .size();
    QCOMPARE(overlay()->lostByLink(harborRidge), int(across));
    QVERIFY(across >= 40);
    canvas()->grab().save(QDir::temp().filePath("kestrel-weak-spots.png"));
    // A link whose failure loses nothing is grey, whatever its own colour; the scale beside
    // the view runs from one call to the most any element loses.
    int safe = 0;
    // The search stops at the first link that loses no calls; 0 means none was found, as links
    // count from 1.
    for (int l = 1; l <= window_->document().model.linkCount && !safe; ++l)
        if (overlay()->lostByLink(l) == 0)
            safe = l;
    QVERIFY(safe != 0);
    const QColor grey = QColor::fromRgb(pixel(linkMiddle(safe)));
    // Grey means the three channels lie close together at medium brightness. 140, 140, 140 passes,
    // while 0, 160, 0 fails because red and green are 160 apart.
    QVERIFY2(std::abs(grey.red() - grey.green()) < 30 && std::abs(grey.green() - grey.blue()) < 30 &&
                 grey.green() > 100 && grey.green() < 180,
             qPrintable(grey.name()));
    auto* scale = window_->findChild<WeakSpotScale*>("weakSpotScale");
    QVERIFY(scale && scale->isVisible());
    QCOMPARE(scale->most(), overlay()->mostLost());
    // This link is one of the elements counted, so the maximum cannot be below its own loss.
    QVERIFY(scale->most() >= int(across));
    QVERIFY(scale->text().endsWith(QStringLiteral("%1 calls lost").arg(scale->most())));

    const NetworkModel& m = fixtureModel(window_->document());
    // m refers to the live model, so the count is copied to have something to compare with after
    // the click.
    const int links = m.linkCount;
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, linkMiddle(harborRidge));
    QCOMPARE(overlay()->failed(), (std::vector<NetworkElement>{{ElementKind::Link, harborRidge}}));
    // With this link as the only failure, the calls lost now must equal the number predicted for
    // it.
    QCOMPARE(overlay()->lostNow().size(), across);
    QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("%1 calls lost").arg(across)));
    QCOMPARE(m.linkCount, std::int16_t(links));
    QCOMPARE(m.mapDirty, std::int16_t(0));

    // A second click on the same link takes the failure back.
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, linkMiddle(harborRidge));
    QVERIFY(overlay()->failed().empty());
    window_->findChild<QAction*>("view_close_calls")->trigger();
    QVERIFY(!overlay()->active());
    QVERIFY(!scale->isVisible());
}

void TestCallViews::aSwitchChosenInTheNetworkPanelShowsItsRoutes()
{
    // A route view is already open for another switch, so the selection below has to replace its
    // source.
    QVERIFY(overlay()->showRoutes({site("HILLTOP"), 1}));
    NetworkPanel* panel = window_->networkPanel();
    panel->show();
    panel->refresh();
    QTreeView* switches = panel->view(1);
    panel->tabs()->setCurrentWidget(switches);
    const QAbstractItemModel* rows = switches->model();
    int row = -1;
    // All columns are searched for the text, and the first row holding it ends both loops. The row
    // is looked up so the test does not depend on the order of the list.
    for (int r = 0; r < rows->rowCount() && row < 0; ++r)
        for (int c = 0; c < rows->columnCount() && row < 0; ++c)
            if (rows->index(r, c).data().toString() == QStringLiteral("311102"))
                row = r;
    QVERIFY(row >= 0);
    // Making the row current is enough; no click or double click is sent.
    switches->setCurrentIndex(rows->index(row, 0));
    QCOMPARE(overlay()->routeSource(), (SwitchRef{site("HARBOR"), 2}));
}

QTEST_MAIN(TestCallViews)
#include "tst_callviews.moc"
