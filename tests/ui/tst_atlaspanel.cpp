// Compile > "Check against neighbouring maps…" on two fixture maps: the findings listed in the
// dock, choosing one shows its place, the interface slots marked over the map (and only while
// the dock is shown, never in the drawing), the check following edits, the maps remembered per
// map, and the open map or a map given twice refused.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "boxanswerer.h"
#include "compile/atlas.h"
#include "model/maintenance.h"
#include "ui/application.h"
#include "ui/atlaspanel.h"
#include "ui/mainwindow.h"
#include "ui/mapcanvas.h"
#include "ui/networkpanel.h"
#include "ui/text1252.h"
#include "ui/units.h"

using namespace kestrel;

Q_DECLARE_METATYPE(kestrel::MapPlace)

namespace {

QString fixture(const char* name)
{
    return QDir(QStringLiteral(KESTREL_TEST_DATA)).filePath(QStringLiteral("atlas/") + name);
}

// The pixels around a slot, as the canvas paints them now.
QImage aroundSlot(MainWindow& w, int site, int slot)
{
    MapCanvas* c = w.canvas();
    const Document& d = w.document();
    const IconElement& icon = d.drawing.icons[static_cast<std::size_t>(site)];
    const qreal k = c->zoom() / kTwipsPerPixel;
    const QPointF at((icon.left + slotOffsetX(d.model, site, slot)) * k,
                     (icon.top + slotOffsetY(d.model, site, slot)) * k);
    // Inside the slot's cell: the marks of the slots beside it do not reach in.
    const int r = static_cast<int>(std::min(icon.width, icon.height) * k / 6 * 0.75);
    return c->grab().toImage().copy(QRect(at.toPoint() - QPoint(r, r), QSize(2 * r, 2 * r)));
}

// How many pixels of `now` differ from `then` and are of the mark's colour.
template <typename Colour>
int marked(const QImage& now, const QImage& then, Colour colour)
{
    int n = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            n += now.pixel(x, y) != then.pixel(x, y) && colour(now.pixelColor(x, y));
    return n;
}

bool reddish(const QColor& c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }
bool greenish(const QColor& c) { return c.green() > 90 && c.red() < 110 && c.blue() < 110; }
bool greyish(const QColor& c)
{
    return c.red() < 200 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
}

// Clicks a row of the findings list with the mouse.
void clickRow(QTreeWidget* list, int row)
{
    QTreeWidgetItem* item = list->topLevelItem(row);
    QVERIFY(item);
    const QRect r = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

class AtlasPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<kestrel::MapPlace>();
        QStandardPaths::setTestModeEnabled(true);
        programSettings().remove(QStringLiteral("atlas"));
    }

    void findingsListedChosenAndMarked()
    {
        MainWindow w;
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openMapFile(fixture("north.map")));
        const Drawing before = w.document().drawing;
        AtlasPanel* panel = w.atlasPanel();
        QVERIFY(panel);
        QVERIFY(!panel->isVisible());
        QStringList offered{QStringLiteral("unset")};
        panel->chooseMaps = [&](const QStringList& remembered) -> std::optional<QStringList> {
            offered = remembered;
            return QStringList{fixture("south-changed.map")};
        };
        QAction* command = w.findChild<QAction*>(QStringLiteral("compile_atlas"));
        QVERIFY(command);
        QCOMPARE(command->text(), QStringLiteral("Check against neighbouring maps…"));
        command->trigger();
        QVERIFY(offered.isEmpty());  // nothing remembered: the settings are off in tests
        QVERIFY(panel->isVisible());

        QTreeWidget* list = panel->findings();
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("error"));
        QVERIFY(list->topLevelItem(0)->text(3).endsWith(QStringLiteral("[atlas-callsign-differs]")));
        QCOMPARE(list->topLevelItem(1)->text(1),
                 QStringLiteral("switch NORTH1 (site 1, address 11), interface slot TOSOUTH1 "
                                "(site 2, address 21), link 1"));
        QVERIFY(list->topLevelItem(1)->text(2).contains(QStringLiteral("south-changed.map: switch "
                                                                       "SOUTH1")));
        QVERIFY(list->topLevelItem(1)->text(2).endsWith(QStringLiteral("link 1")));
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("not checked"));
        QCOMPARE(panel->summary()->text(),
                 QStringLiteral("2 maps, 3 interfaces, 4 interface slots checked, 1 not checked, "
                                "2 findings (2 errors, 0 warnings)"));

        // Each interface slot of this map is marked by how it came out.
        QCOMPARE(panel->slotState(2, 1), std::optional(AtlasSlotState::Error));
        QCOMPARE(panel->slotState(2, 2), std::optional(AtlasSlotState::Matched));
        QCOMPARE(panel->slotState(3, 1), std::optional(AtlasSlotState::NotChecked));
        QCOMPARE(panel->slotState(1, 1), std::nullopt);
        QCoreApplication::processEvents();
        const QImage error = aroundSlot(w, 2, 1);
        const QImage matched = aroundSlot(w, 2, 2);
        const QImage notChecked = aroundSlot(w, 3, 1);
        // Marks over the map, not in it.
        const Drawing& after = w.document().drawing;
        QVERIFY(after.icons == before.icons && after.labels == before.labels &&
                after.lines == before.lines && after.zOrder == before.zOrder);
        QCOMPARE(w.document().model.mapDirty, std::int16_t(0));

        // Choosing the Q finding shows link 1 on this map; the callsign one the interface slot.
        QSignalSpy shown(panel, &AtlasPanel::placeSelected);
        clickRow(list, 1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.last().at(0).value<MapPlace>(), (MapPlace{0, 0, 1}));
        QCOMPARE(panel->chosenRow(), 1);
        clickRow(list, 0);
        QCOMPARE(shown.last().at(0).value<MapPlace>(), (MapPlace{2, 1, 0}));
        clickRow(list, 2);
        QCOMPARE(shown.last().at(0).value<MapPlace>(), (MapPlace{3, 1, 0}));
        QCOMPARE(shown.count(), 3);
        // The same row again shows it again; a key moves to the next row and shows that.
        clickRow(list, 2);
        QCOMPARE(shown.count(), 4);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(shown.count(), 5);
        QCOMPARE(shown.last().at(0).value<MapPlace>(), (MapPlace{0, 0, 1}));

        // An edit of this map is checked at once: the same Q on both sides, one finding left.
        w.document().editLink(1, 2.5f, "");
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->topLevelItem(0)->text(3).endsWith(QStringLiteral("[atlas-callsign-differs]")));
        // Undo brings it back.
        w.document().undo();
        QCOMPARE(list->topLevelItemCount(), 3);

        // Closed, the dock leaves the map as it was drawn; open, it had marked each slot in
        // the colour of how it came out.
        panel->close();
        QCoreApplication::processEvents();
        const QImage plainError = aroundSlot(w, 2, 1);
        const QImage plainMatched = aroundSlot(w, 2, 2);
        const QImage plainNotChecked = aroundSlot(w, 3, 1);
        QVERIFY(marked(error, plainError, reddish) >= 6);
        QCOMPARE(marked(error, plainError, greenish), 0);
        QVERIFY(marked(matched, plainMatched, greenish) >= 6);
        QCOMPARE(marked(matched, plainMatched, reddish), 0);
        QVERIFY(marked(notChecked, plainNotChecked, greyish) >= 6);
    }

    void theOpenMapOrAMapTwiceIsRefused()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.openMapFile(fixture("north.map")));
        AtlasPanel* panel = w.atlasPanel();
        const QString south = fixture("south.map");
        const QString dotted = QFileInfo(south).absolutePath() + QStringLiteral("/./south.map");
        const QStringList rows[] = {
            {fixture("north.map")},
            {south, dotted},
        };
        for (const QStringList& files : rows) {
            BoxAnswerer box(QMessageBox::Ok);
            QVERIFY(!panel->checkAgainst(files));
            QTRY_COMPARE(box.count(), 1);
            QVERIFY(box.text().startsWith(files.last()));
            QVERIFY(!panel->isVisible());
            QVERIFY(panel->report().interfaceSlots.empty());
        }
        // An unreadable neighbour is named, and nothing is checked.
        BoxAnswerer box(QMessageBox::Ok);
        QVERIFY(!panel->checkAgainst({fixture("none.map")}));
        QTRY_COMPARE(box.count(), 1);
        QVERIFY(box.text().contains(QStringLiteral("none.map")));
    }

    void neighboursRememberedPerMap()
    {
        MainWindow w;
        w.show();
        AtlasPanel* panel = w.atlasPanel();
        panel->setSettingsOn(true);
        QStringList offered;
        std::optional<QStringList> answer;
        panel->chooseMaps = [&](const QStringList& remembered) {
            offered = remembered;
            return answer;
        };
        QVERIFY(w.openMapFile(fixture("north.map")));
        answer = QStringList{fixture("south.map")};
        panel->choose();
        QVERIFY(offered.isEmpty());
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->report().findings.size(), std::size_t(0));

        // Another map: its own list (none), and the dock of the first is gone.
        QVERIFY(w.openMapFile(fixture("south.map")));
        QVERIFY(!panel->isVisible());
        answer = std::nullopt;
        panel->choose();
        QVERIFY(offered.isEmpty());
        QVERIFY(!panel->isVisible());

        // Back to the first: its neighbours are offered again.
        QVERIFY(w.openMapFile(fixture("north.map")));
        panel->choose();
        QCOMPARE(offered, QStringList{QFileInfo(fixture("south.map")).absoluteFilePath()});
        programSettings().remove(QStringLiteral("atlas"));
    }

    // "Check again" reads the neighbours' files again: a neighbour changed on disk is seen.
    void checkAgainRereadsTheNeighbours()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("south.map"));
        QVERIFY(QFile::copy(fixture("south.map"), copy));
        MainWindow w;
        w.show();
        QVERIFY(w.openMapFile(fixture("north.map")));
        AtlasPanel* panel = w.atlasPanel();
        QVERIFY(panel->checkAgainst({copy}));
        QCOMPARE(panel->findings()->topLevelItemCount(), 1);  // the slot not checked
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::copy(fixture("south-changed.map"), copy));
        QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("atlasReload")),
                          Qt::LeftButton);
        QCOMPARE(panel->findings()->topLevelItemCount(), 3);
        QCOMPARE(panel->report().errors(), 2);
        // Gone from disk: the message names it and the last check stays.
        QVERIFY(QFile::remove(copy));
        BoxAnswerer box(QMessageBox::Ok);
        QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("atlasReload")),
                          Qt::LeftButton);
        QTRY_COMPARE(box.count(), 1);
        QVERIFY(box.text().contains(QStringLiteral("south.map")));
        QCOMPARE(panel->findings()->topLevelItemCount(), 3);
    }

    // The chooser itself: the remembered maps listed, one removed with the mouse, Check.
    void chooserListsRemovesAndChecks()
    {
        MainWindow w;
        w.show();
        AtlasPanel* panel = w.atlasPanel();
        panel->setSettingsOn(true);
        QVERIFY(w.openMapFile(fixture("north.map")));
        const QString north = QFileInfo(fixture("north.map")).absoluteFilePath();
        const QString south = QFileInfo(fixture("south.map")).absoluteFilePath();
        const QString changed = QFileInfo(fixture("south-changed.map")).absoluteFilePath();
        QVariantMap remembered;
        remembered.insert(north, QStringList{south, changed});
        programSettings().setValue(QStringLiteral("atlas/neighbours"), remembered);

        QStringList listed;
        bool answered = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QStringLiteral("atlasMapsDialog"))
                return;
            poll.stop();
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("atlasMapList"));
            for (int k = 0; k < list->count(); ++k)
                listed << list->item(k)->text();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(1)).center());
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("atlasRemove")),
                              Qt::LeftButton);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("&Check"))
                    QTest::mouseClick(b, Qt::LeftButton);
            answered = true;
        });
        poll.start();
        w.findChild<QAction*>(QStringLiteral("compile_atlas"))->trigger();
        QVERIFY(answered);
        QCOMPARE(listed, (QStringList{south, changed}));
        QCOMPARE(panel->files(), QStringList{south});
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->report().findings.size(), std::size_t(0));
        QCOMPARE(panel->rememberedFor(north), QStringList{south});
        programSettings().remove(QStringLiteral("atlas"));
    }
};

QTEST_MAIN(AtlasPanelTest)
#include "tst_atlaspanel.moc"
