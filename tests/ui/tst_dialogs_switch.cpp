// The switch dialog and the map-switch dialog: creating a switch, the primary user port and its
// label, and removing a switch with all its links (by Save with an empty address or by Delete).

#include <QtTest>

#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/mapswitchdialog.h"
#include "ui/dialogs/switchdialog.h"

using namespace kestrel;
using namespace kestrel::testing;

namespace {

// Links of the small map that end at (site, slot).
int linksAt(const NetworkModel& m, int site, int slot)
{
    // A link counts once if either end matches, even if both do, because the condition adds 0 or
    // 1. Links are numbered from 1, so entry 0 is skipped.
    int n = 0;
    for (int i = 1; i <= m.linkCount; ++i) {
        const Link& l = m.links[i];
        n += (l.fromSite == site && l.fromSlot == slot) || (l.toSite == site && l.toSlot == slot);
    }
    return n;
}

// Goes through the keyboard instead of setting the text, so that the digit filters of the fields
// take part. The order of the pairs is the order of typing.
void fill(FormDialog& d, std::initializer_list<std::pair<const char*, const char*>> typed)
{
    for (const auto& [name, value] : typed) {
        focusOn(d, name);
        clearFocusedField();
        typeText(QString::fromLatin1(value));
    }
}

}  // namespace

// The three removal tests share one table: the _data slots of the other two just call
// removal_data.
class SwitchDialogTest : public QObject {
    Q_OBJECT
private slots:
    void loadsSlotAndPrimaryBox();
    void newSwitchFillsSlot_data();
    void newSwitchFillsSlot();
    void primaryMovesBetweenSwitches();
    void clearingPrimaryLeavesNameAlone();
    void enterWalkAndCheckBoxes();
    void digitFieldsRefuseLetters();
    void removal_data();
    void removal();
    void removalAnsweredNo_data();
    void removalAnsweredNo();
    void removalWithoutLinks();
    void mapSwitchSavesOnlyItsTwoFields();
    void mapSwitchRemoval_data();
    void mapSwitchRemoval();
};

// Neither dialog is shown, so this also checks that the constructor alone loads the fields and
// both boxes.
void SwitchDialogTest::loadsSlotAndPrimaryBox()
{
    SmallMap map;
    map.select(1, 4);
    SwitchDialog primary(map.doc, map.node);
    QCOMPARE(text(primary, "scall"), QStringLiteral("Q4AAA"));
    QCOMPARE(text(primary, "address"), QStringLiteral("310104"));
    QCOMPARE(text(primary, "l3w"), QStringLiteral("3"));
    // Check1 is not stored in the slot: it is set when the site's primarySlot is the slot being
    // edited, here 4.
    QVERIFY(primary.checked("Check1"));
    QVERIFY(!primary.checked("Check2"));
    map.select(1, 2);
    SwitchDialog other(map.doc, map.node);
    QVERIFY(!other.checked("Check1"));
}

// The label follows the primary slot. Unless the new switch takes that role, it keeps showing slot
// 4.
void SwitchDialogTest::newSwitchFillsSlot_data()
{
    QTest::addColumn<bool>("primary");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("not primary") << false << QByteArray("ALPHA\r\nQ4AAA\r\n310104");
    QTest::newRow("primary") << true << QByteArray("ALPHA\r\nQ6NEW\r\n123456");
}

// Slot 6 of ALPHA starts empty, and Save is all it takes to create a switch there.
void SwitchDialogTest::newSwitchFillsSlot()
{
    QFETCH(bool, primary);
    QFETCH(QByteArray, label);
    SmallMap map;
    map.select(1, 6);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    // The l3w and maxvc fields are left alone on purpose, and both must be stored as empty
    // strings.
    fill(d, {{"scall", "q6new"}, {"digi", "q6dig"}, {"address", "123456"}, {"timeout", "300"},
             {"ctext", "q6.txt"}, {"frequency", "144.8 MHz"}, {"swver", "21"},
             {"swcover", "310199 310198"}});
    // A new switch starts with Check1 clear, so a toggle makes it primary and leaving it out keeps
    // slot 4.
    if (primary)
        toggle(d, "Check1");
    toggle(d, "Check2");
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    const Site& s = fixtureModel(map.doc).sites[1];
    const SwitchSlot& w = s.switches[6];
    QCOMPARE(w.callsign, "Q6NEW");
    QCOMPARE(w.digiCall, "Q6DIG");
    QCOMPARE(w.address, "123456");
    QCOMPARE(w.l3w, "");
    QCOMPARE(w.timeout, "300");
    QCOMPARE(w.maxVC, "");
    QCOMPARE(w.infoFile, "Q6.TXT");
    QCOMPARE(w.frequency, "144.8 MHz");  // no case rule on the frequency
    QCOMPARE(w.version, "21");
    QCOMPARE(w.coverage, "310199 310198");
    QCOMPARE(w.flag, 1);
    // Creating a switch without the box must not take the primary role away from slot 4.
    QCOMPARE(s.primarySlot, primary ? 6 : 4);
    QCOMPARE(QByteArray::fromStdString(map.label(1)), label);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

// A site has a single primarySlot number, so making slot 2 primary takes the role from slot 4
// without any edit to that slot.
void SwitchDialogTest::primaryMovesBetweenSwitches()
{
    SmallMap map;
    map.select(1, 2);
    {
        // The block closes and destroys this dialog before the next one loads the saved state.
        SwitchDialog d(map.doc, map.node);
        QVERIFY(showActive(&d));
        toggle(d, "Check1");
        clickButton(d, "Command1");
    }
    QCOMPARE(fixtureModel(map.doc).sites[1].primarySlot, 2);
    QCOMPARE(map.label(1), "ALPHA\r\nQ2AAA\r\n310102");
    map.select(1, 4);
    SwitchDialog formerPrimary(map.doc, map.node);
    QVERIFY(!formerPrimary.checked("Check1"));
}

// Clearing the box on the primary switch sets primarySlot to 0 and does not pass the role to slot
// 2. The label then drops the callsign and address and keeps only the name.
void SwitchDialogTest::clearingPrimaryLeavesNameAlone()
{
    SmallMap map;
    map.select(1, 4);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    toggle(d, "Check1");
    clickButton(d, "Command1");
    QCOMPARE(fixtureModel(map.doc).sites[1].primarySlot, 0);
    QCOMPARE(map.label(1), "ALPHA");
}

// Enter goes through Check1, between frequency and swver, but passes Check2 by. It stops on
// Command1 without pressing it.
void SwitchDialogTest::enterWalkAndCheckBoxes()
{
    SmallMap map;
    map.select(1, 4);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "scall");
    const QStringList walk{"digi",      "address", "l3w",   "timeout", "maxvc",   "ctext",
                           "frequency", "Check1",  "swver", "swcover", "Command1"};
    for (const QString& next : walk) {
        press(Qt::Key_Return);
        QCOMPARE(focusedName(), next);
    }
    // Enter in Check2 does nothing, nor does it toggle either box.
    focusOn(d, "Check2");
    press(Qt::Key_Return);
    QCOMPARE(focusedName(), QStringLiteral("Check2"));
    QVERIFY(!d.checked("Check2"));
    // Still set from loading, as slot 4 is primary: Enter passed through this box in the walk
    // without toggling it.
    QVERIFY(d.checked("Check1"));
    QVERIFY(d.isVisible());
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

// Slot 7 is empty, so anything found in a field must have come from the typing below.
void SwitchDialogTest::digitFieldsRefuseLetters()
{
    SmallMap map;
    map.select(1, 7);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    for (const char* name : {"address", "l3w", "timeout", "maxvc", "swver"}) {
        focusOn(d, name);
        typeText(QStringLiteral("xY-"));
        QVERIFY2(text(d, name).isEmpty(), name);
        // Typing a digit next proves that the field does take keys, so it was the filter that kept
        // it empty before.
        typeText(QStringLiteral("5"));
        QCOMPARE(text(d, name), QStringLiteral("5"));
    }
}

// Both ways of removing a switch lead to a question, but only Delete names the switch. That text
// fits slot 4 of ALPHA, so a test on another switch needs its own.
void SwitchDialogTest::removal_data()
{
    QTest::addColumn<bool>("byDelete");
    QTest::addColumn<QString>("question");
    QTest::newRow("Save with empty address")
        << false
        << QStringLiteral("No address specified, this will cause this switch to be deleted.\n"
                          "Are you sure you want this switch deleted?\n"
                          "All links from this switch will also be deleted");
    QTest::newRow("Delete") << true
                            << QStringLiteral("Do you reall want to delete Q4AAA/310104 ?\n"
                                              "All links connected to this switch will be deleted");
}

// ALPHA 4 is the primary switch and the end of three links, as first end and as second end.
void SwitchDialogTest::removal()
{
    QFETCH(bool, byDelete);
    QFETCH(QString, question);
    SmallMap map;
    // Checks the starting point: links 1, 3 and 4 end here, the first with its from end and the
    // others with their to end. If SmallMap changes, this fails before the counts below mislead.
    QCOMPARE(linksAt(fixtureModel(map.doc), 1, 4), 3);
    map.select(1, 4);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    // Typed values do not reach the question, which names what is stored.
    fill(d, {{"scall", "q4typed"}});
    // Blanking the address is what turns Save into a removal. For Delete the stored address stays
    // in the field.
    if (!byDelete)
        fill(d, {{"address", ""}});
    BoxAnswerer yes(QMessageBox::Yes);
    clickButton(d, byDelete ? "Command3" : "Command1");
    QCOMPARE(yes.count(), 1);
    QCOMPARE(yes.text(), question);
    QVERIFY(!d.isVisible());

    const NetworkModel& m = fixtureModel(map.doc);
    QCOMPARE(linksAt(m, 1, 4), 0);
    QCOMPARE(m.linkCount, 2);  // the links of ALPHA 2 and of the map interface stay
    QCOMPARE(linksAt(m, 1, 2), 1);
    QCOMPARE(linksAt(m, 5, 2), 1);
    // The drawing must lose the lines along with the links. Its list also has a filler at entry 0,
    // hence the subtraction.
    QCOMPARE(int(fixtureDrawing(map.doc).lines.size()) - 1, 2);
    // The slot is put back to a default SwitchSlot, so no old field can turn up in a switch
    // created there later.
    QVERIFY(m.sites[1].switches[4] == SwitchSlot{});
    // The removed switch was primary, and primarySlot must not go on pointing at an empty slot. It
    // becomes 0, and the label shrinks to the name.
    QCOMPARE(m.sites[1].primarySlot, 0);
    QCOMPARE(map.label(1), "ALPHA");
    QCOMPARE(m.sites[1].switches[2].address, "310102");
    QCOMPARE(m.mapDirty, 1);
}

void SwitchDialogTest::removalAnsweredNo_data() { removal_data(); }

// After a No the dialog stays open and the model is as it was, by either way of asking.
void SwitchDialogTest::removalAnsweredNo()
{
    QFETCH(bool, byDelete);
    SmallMap map;
    // A copy, so that it can be compared with the live model after the click.
    const NetworkModel before = fixtureModel(map.doc);
    map.select(1, 4);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    if (!byDelete)
        fill(d, {{"address", ""}});
    BoxAnswerer no(QMessageBox::No);
    clickButton(d, byDelete ? "Command3" : "Command1");
    QCOMPARE(no.count(), 1);
    QVERIFY(d.isVisible());
    // The form keeps what was typed, so after Save the address is still blank there, while the
    // record checked below keeps its own.
    QCOMPARE(text(d, "address"), byDelete ? QStringLiteral("310104") : QString());
    QCOMPARE(fixtureModel(map.doc).linkCount, before.linkCount);
    QVERIFY(fixtureModel(map.doc).sites[1] == before.sites[1]);
    // Declining the removal changes nothing, so the map is not marked changed either way.
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

// Covers a removal that finds an empty list of links, where there is nothing to take out of the
// model or the drawing.
void SwitchDialogTest::removalWithoutLinks()
{
    SmallMap map;
    fixtureModel(map.doc).linkCount = 0;
    // The drawing still has lines for the old links, so it is emptied and built again to match the
    // model before the dialog opens.
    fixtureDrawing(map.doc) = Drawing{};
    showMap(fixtureModel(map.doc), fixtureDrawing(map.doc));
    map.select(2, 8);
    SwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    BoxAnswerer yes(QMessageBox::Yes);
    clickButton(d, "Command3");
    QCOMPARE(yes.count(), 1);
    QVERIFY(!d.isVisible());
    QVERIFY(fixtureModel(map.doc).sites[2].switches[8] == SwitchSlot{});
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

// This dialog edits the callsign and the address only. The rest of the slot and the label of the
// map must come through a Save unchanged.
void SwitchDialogTest::mapSwitchSavesOnlyItsTwoFields()
{
    SmallMap map;
    // A reference to the live slot, so the comparisons at the end read what Save stored.
    SwitchSlot& slot = fixtureModel(map.doc).sites[5].switches[2];
    slot.frequency = "430.5";
    slot.coverage = "520003";
    // Copied, because label() returns a reference that would change along with the drawing.
    const std::string labelBefore = map.label(5);
    map.select(5, 2);
    MapSwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QCOMPARE(focusedName(), QStringLiteral("Command2"));
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("scall"));
    // Nothing is cleared first: the typed text replaces Q2MAP because the field selects its
    // contents when it gets the focus. Without that the old callsign would be mixed in.
    typeText(QStringLiteral("q2oth"));
    press(Qt::Key_Return);
    QCOMPARE(focusedName(), QStringLiteral("address"));
    // Reached by Enter and not by Tab, this field is selected as well, so the 7 replaces 520002.
    typeText(QStringLiteral("7"));
    press(Qt::Key_Return);
    QCOMPARE(focusedName(), QStringLiteral("Command1"));
    press(Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QCOMPARE(slot.callsign, "Q2OTH");
    QCOMPARE(slot.address, "7");
    // The dialog has no fields for the frequency and the coverage, so Save must leave them in the
    // slot.
    QCOMPARE(slot.frequency, "430.5");
    QCOMPARE(slot.coverage, "520003");
    QCOMPARE(map.label(5), labelBefore);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

void SwitchDialogTest::mapSwitchRemoval_data() { removal_data(); }

// Removes only the switch in slot 2. Unlike deleting the map interface from its own dialog, this
// leaves the site on the map.
void SwitchDialogTest::mapSwitchRemoval()
{
    QFETCH(bool, byDelete);
    SmallMap map;
    map.select(5, 2);
    MapSwitchDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    if (!byDelete)
        fill(d, {{"address", ""}});
    BoxAnswerer yes(QMessageBox::Yes);
    clickButton(d, byDelete ? "Command3" : "Command1");
    QCOMPARE(yes.count(), 1);
    // Only this wording holds the callsign and address, so the text in the shared table, made for
    // Q4AAA, cannot be used here.
    if (byDelete)
        QCOMPARE(yes.text(), QStringLiteral("Do you reall want to delete Q2MAP/520002 ?\n"
                                            "All links connected to this switch will be deleted"));
    QVERIFY(!d.isVisible());
    QCOMPARE(linksAt(fixtureModel(map.doc), 5, 2), 0);
    // Link 5 was the only one at this switch, so four of the five stay.
    QCOMPARE(fixtureModel(map.doc).linkCount, 4);
    QVERIFY(fixtureModel(map.doc).sites[5].switches[2] == SwitchSlot{});
    // The label is still there after the removal, showing the map's name and no switch.
    QCOMPARE(map.label(5), "MAP5");
}

// Runs the slots in the order they are declared, each table row as a separate case with a new
// SmallMap.
QTEST_MAIN(SwitchDialogTest)
#include "tst_dialogs_switch.moc"
