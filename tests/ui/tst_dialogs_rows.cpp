// Every node dialog loads each field from its own place in the record and stores it back there:
// with every text of the record different, the fields show different texts, and Save without
// a change gives the record back as it was.

#include <QLineEdit>
#include <QSet>
#include <QtTest>

#include <functional>
#include <memory>

#include "support/documentfixture.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/ghostdialog.h"
#include "ui/dialogs/mapinfodialog.h"
#include "ui/dialogs/mapswitchdialog.h"
#include "ui/dialogs/sitedialog.h"
#include "ui/dialogs/switchdialog.h"
#include "ui/dialogs/tncdialog.h"
#include "ui/dialogs/userdialog.h"

using namespace kestrel;
using namespace kestrel::testing;

namespace {

// Distinct texts in every text field of the site and of every slot, every flag set.
void markEveryField(Site& s, int siteIndex)
{
    // Counts on through the site and all its slots without starting again, which is what makes
    // each text differ from the others.
    int n = 0;
    // For site 1 the eight site texts are 1001 to 1008 and slot 1 starts at 1009, so the callsign
    // of slot 4 is 1039. Digits alone pass the digit filters and are not altered by capitals.
    const auto mark = [&](std::string& t) { t = std::to_string(siteIndex * 1000 + ++n); };
    for (std::string* t : {&s.dnic, &s.name, &s.passwordFile, &s.location, &s.defaultL3W,
                           &s.defaultTimeout, &s.defaultMaxVC, &s.defaultInfoFile})
        mark(*t);
    // Slots are numbered from 1, and slots that no dialog shows are marked too, so a Save that
    // strays into one is noticed.
    for (int slot = 1; slot <= kSlotsPerSite; ++slot) {
        SwitchSlot& w = s.switches[slot];
        for (std::string* t : {&w.callsign, &w.address, &w.digiCall, &w.frequency, &w.l3w,
                               &w.timeout, &w.maxVC, &w.infoFile, &w.version, &w.coverage})
            mark(*t);
        w.flag = 1;
    }
    s.noBuild = 1;
}

}  // namespace

using Make =
    std::function<std::unique_ptr<kestrel::NodeDialog>(kestrel::Document&, kestrel::NodeRef)>;
// Lets Qt carry the factory in a QVariant, which a column of test data and QFETCH need.
Q_DECLARE_METATYPE(Make)

class DialogRowsTest : public QObject {
    Q_OBJECT
private slots:
    // Slot 0 selects the node as a whole, and the two switch dialogs get a real slot. Each lambda
    // is wrapped in Make so that its type matches the column.
    void saveWithoutAChangeKeepsTheRecord_data()
    {
        QTest::addColumn<int>("site");
        QTest::addColumn<int>("slot");
        QTest::addColumn<Make>("make");
        QTest::newRow("site") << 1 << 0 << Make([](Document& d, NodeRef n) {
            return std::make_unique<SiteDialog>(d, n);
        });
        QTest::newRow("switch") << 1 << 4 << Make([](Document& d, NodeRef n) {
            return std::make_unique<SwitchDialog>(d, n);
        });
        QTest::newRow("user") << 3 << 0 << Make([](Document& d, NodeRef n) {
            return std::make_unique<UserDialog>(d, n);
        });
        QTest::newRow("ghost") << 4 << 0 << Make([](Document& d, NodeRef n) {
            return std::make_unique<GhostDialog>(d, n);
        });
        QTest::newRow("map") << 5 << 0 << Make([](Document& d, NodeRef n) {
            return std::make_unique<MapInfoDialog>(d, n);
        });
        QTest::newRow("map switch")
            << 5 << 2
            << Make([](Document& d, NodeRef n) { return std::make_unique<MapSwitchDialog>(d, n); });
        QTest::newRow("single TNC")
            << 6 << 0
            << Make([](Document& d, NodeRef n) { return std::make_unique<TncDialog>(d, n); });
    }

    void saveWithoutAChangeKeepsTheRecord()
    {
        QFETCH(int, site);
        QFETCH(int, slot);
        QFETCH(Make, make);
        SmallMap map;
        // A reference into the live model, so the marks are in place when the dialog loads the
        // record.
        Site& s = fixtureModel(map.doc).sites[site];
        markEveryField(s, site);
        // For the switch rows the edited slot is made the primary one, so there is a set primary
        // box to load and store again.
        s.primarySlot = static_cast<std::int16_t>(slot);
        // Save also writes the values of slot 1 into slot 3. With the marks left as they are, the
        // callsigns 6009 and 6029 for site 6 would differ and the record would come back changed.
        if (s.kind == SiteKind::TNC) {
            // A single node's slot 3 is a never-built copy of slot 1.
            s.switches[3] = s.switches[1];
            s.switches[3].flag = 1;
        }
        // Copied only after the last change to the record, since Save is compared with exactly
        // this state.
        const Site before = s;
        map.select(site, slot);
        std::unique_ptr<NodeDialog> d = make(map.doc, map.node);
        QVERIFY(showActive(d.get()));

        QSet<QString> shown;
        // Searches all the dialog's children, so a newly added entry field is checked without a
        // change here.
        const QList<QLineEdit*> fields = d->findChildren<QLineEdit*>();
        for (QLineEdit* f : fields) {
            QVERIFY2(!f->text().isEmpty(), qPrintable(f->objectName() + " shows nothing"));
            // Two fields with the same text would mean that both load from one place, as all the
            // marks differ.
            QVERIFY2(!shown.contains(f->text()),
                     qPrintable(f->objectName() + " shows another field's value"));
            shown.insert(f->text());
        }

        clickButton(*d, "Command1");
        QVERIFY(!d->isVisible());
        // Compares the whole record and not just the fields shown, so a value stored in the wrong
        // member or slot fails here.
        QVERIFY(fixtureModel(map.doc).sites[site] == before);
        // Save marks the map as changed even when no value differs.
        QCOMPARE(fixtureModel(map.doc).mapDirty, std::int16_t(1));
    }
};

QTEST_MAIN(DialogRowsTest)
#include "tst_dialogs_rows.moc"
