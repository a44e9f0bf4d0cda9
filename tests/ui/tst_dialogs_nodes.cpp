// The user, ghost, map-interface and single-TNC dialogs, and which dialog the canvas's entry
// point opens for each kind of node and slot.

#include <QTimer>
#include <QtTest>

#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/ghostdialog.h"
#include "ui/dialogs/mapinfodialog.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/dialogs/tncdialog.h"
#include "ui/dialogs/userdialog.h"

using namespace kestrel;
using namespace kestrel::testing;

namespace {

// Clears a field before typing because keys go in at the caret and would otherwise mix with the
// loaded text. An empty value sends no keys after the clearing, so {"address", ""} leaves the
// field blank. The keys go to whatever has the focus, so the dialog must already be the active
// window.
void fill(FormDialog& d, std::initializer_list<std::pair<const char*, const char*>> typed)
{
    for (const auto& [name, value] : typed) {
        focusOn(d, name);
        clearFocusedField();
        typeText(QString::fromLatin1(value));
    }
}

// Records the name of the focused widget after each key press, so the widget the walk starts from
// is not in the list unless the walk comes back round to it.
QStringList tabWalk(int steps, Qt::Key key = Qt::Key_Tab)
{
    QStringList seen;
    for (int i = 0; i < steps; ++i) {
        press(key);
        seen << focusedName();
    }
    return seen;
}

}  // namespace

// Each test builds its own SmallMap and dialog, so no test depends on what another one saved. A
// slot ending in _data fills the table for the slot of the same name, which Qt Test then runs once
// per row.
class NodeDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void userSaveAndLabel();
    void userDisallowAccessLeavesLabel();
    void ghostTabOrderDiffersFromEnterOrder();
    void ghostSavesAnyCharacters();
    void mapInfoSavesAndShowsNameOnly();
    void tncSavesSlotOneAndItsCopy_data();
    void tncSavesSlotOneAndItsCopy();
    void tncSwitchFieldsDoNotSelect();
    void tncEnterChainEndsAtCheckBox();
    void tncTabOrder();
    void tncEmptyAddress_data();
    void tncEmptyAddress();
    void deleteRemovesWholeNode_data();
    void deleteRemovesWholeNode();
    void entryPointOpensDialogByKindAndSlot_data();
    void entryPointOpensDialogByKindAndSlot();
};

// A user node keeps its callsign in slot 6, and its label is the name and the callsign joined by
// CR LF. Save has to update the record, the label in the drawing and mapDirty, which SmallMap
// leaves at 0.
void NodeDialogsTest::userSaveAndLabel()
{
    SmallMap map;
    map.select(3);
    UserDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QCOMPARE(text(d, "scall"), QStringLiteral("Q3USR"));
    fill(d, {{"username", "ops1"}, {"scall", "q6xyz"}});
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    const Site& s = fixtureModel(map.doc).sites[3];
    QCOMPARE(s.name, "ops1");  // the user's name has no case rule
    // The callsign was typed as q6xyz, so this also checks that it is stored in capitals.
    QCOMPARE(s.switches[6].callsign, "Q6XYZ");
    QCOMPARE(map.label(3), "ops1\r\nQ6XYZ");
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

// Check1 is stored as the flag of slot 6, which is no part of the label. The test works the dialog
// by keyboard alone.
void NodeDialogsTest::userDisallowAccessLeavesLabel()
{
    SmallMap map;
    map.select(3);
    // This must be a copy: label() returns a reference into the drawing, which would follow any
    // change made by Save and make the last comparison pass regardless.
    const std::string label = map.label(3);
    UserDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QCOMPARE(tabWalk(5), QStringList({"username", "scall", "Check1", "Command1", "Command3"}));
    focusOn(d, "Check1");
    // Space toggles the check box, while Enter only moves on to the next widget. On the Save
    // button, Space then works as a click.
    press(Qt::Key_Space);
    press(Qt::Key_Return);  // Check1 -> Save
    QCOMPARE(focusedName(), QStringLiteral("Command1"));
    press(Qt::Key_Space);
    QVERIFY(!d.isVisible());
    QCOMPARE(fixtureModel(map.doc).sites[3].switches[6].flag, 1);
    QCOMPARE(map.label(3), label);
}

// Tab goes from Address to the buttons and reaches Text1 and dnic only after them, while Enter
// runs Text1, dnic, Address and then Save. A change to one order must not be carried over to the
// other.
void NodeDialogsTest::ghostTabOrderDiffersFromEnterOrder()
{
    SmallMap map;
    map.select(4);
    GhostDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QCOMPARE(focusedName(), QStringLiteral("Command2"));
    // The dialog opens with the focus on Command2, so six Tabs go once round all the stops and end
    // where they began.
    QCOMPARE(tabWalk(6), QStringList({"Address", "Command1", "Command3", "Text1", "dnic", "Command2"}));
    focusOn(d, "Text1");
    QStringList enterWalk;
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Return);
        enterWalk << focusedName();
    }
    QCOMPARE(enterWalk, QStringList({"dnic", "Address", "Command1"}));
    // Enter in Address only moves the focus to Command1. It does not press the button, so the
    // dialog is still open.
    QVERIFY(d.isVisible());
}

// Text is stored exactly as typed: the letter in 31a0 stays and the name keeps its small letters.
// The map dialog, by contrast, drops the x of 52x04 and stores its name in capitals.
void NodeDialogsTest::ghostSavesAnyCharacters()
{
    SmallMap map;
    map.select(4);
    GhostDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    fill(d, {{"Text1", "cover"}, {"dnic", "31a0"}, {"Address", "310299"}});
    clickButton(d, "Command1");
    const Site& s = fixtureModel(map.doc).sites[4];
    QCOMPARE(s.name, "cover");
    QCOMPARE(s.dnic, "31a0");
    // The address of a ghost lives in slot 6, like the callsign of a user, and forms the second
    // line of the label.
    QCOMPARE(s.switches[6].address, "310299");
    QCOMPARE(map.label(4), "cover\r\n310299");
}

// Covers the filters and case rules of this dialog together: the DNIC takes digits only, the name
// and both file names are stored in capitals, and the location keeps its case.
void NodeDialogsTest::mapInfoSavesAndShowsNameOnly()
{
    SmallMap map;
    // With no primary slot the label is expected to be the name alone, even though slot 2 holds a
    // switch.
    fixtureModel(map.doc).sites[5].primarySlot = 0;
    map.select(5);
    MapInfoDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    // The x in 52x04 is refused as it is typed, which leaves 5204. Text2 is stored in defaultMaxVC
    // and Text1 in defaultInfoFile, so here those two members hold a list of DNICs and a file
    // name.
    fill(d, {{"sname", "north"}, {"sdnic", "52x04"}, {"slocation", "North coast"},
             {"spwd", "north.inc"}, {"Text2", "5204 5206"}, {"Text1", "dnics.inc"}});
    focusOn(d, "Text1");
    press(Qt::Key_Return);
    QCOMPARE(focusedName(), QStringLiteral("Command1"));
    // With the focus already on Command1, Enter presses it, so this second Enter is the one that
    // saves.
    press(Qt::Key_Return);
    QVERIFY(!d.isVisible());
    const Site& s = fixtureModel(map.doc).sites[5];
    QCOMPARE(s.name, "NORTH");
    QCOMPARE(s.dnic, "5204");
    QCOMPARE(s.location, "North coast");
    QCOMPARE(s.passwordFile, "NORTH.INC");
    QCOMPARE(s.defaultMaxVC, "5204 5206");
    QCOMPARE(s.defaultInfoFile, "DNICS.INC");
    QCOMPARE(map.label(5), "NORTH");
    // Saving the map's own data must leave its switches as they were. This address is the one
    // SmallMap gave slot 2.
    QCOMPARE(s.switches[2].address, "520002");
}

void NodeDialogsTest::tncSavesSlotOneAndItsCopy_data()
{
    QTest::addColumn<bool>("noBuild");
    QTest::newRow("built") << false;
    QTest::newRow("not built") << true;
}

// One Save writes to three places: the site's own fields, slot 1, and slot 3 as a copy of slot 1.
// The two slots may differ in their flag, which is what the two rows check.
void NodeDialogsTest::tncSavesSlotOneAndItsCopy()
{
    QFETCH(bool, noBuild);
    SmallMap map;
    // The sl3w field belongs to the site's defaultL3W and not to the slot's l3w. Giving the slot a
    // 4 while 2 is typed below shows that the two stay apart.
    fixtureModel(map.doc).sites[6].switches[1].l3w = "4";  // not shown: kept
    map.select(6);
    TncDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    fill(d, {{"sname", "relay"},   {"sdnic", "3102"},      {"scall", "q5tnc"},
             {"digi", "q5dig"},    {"address", "310001"},  {"sl3w", "2"},
             {"stimeout", "120"},  {"smaxvc", "8"},        {"swver", "v2b"},
             {"frequency", "433"}, {"slocation", "Tower"}, {"spwd", "tnc.pwd"},
             {"sctext", "tnc.txt"}, {"swcover", "310002"}});
    // Check2 starts clear because the flag of slot 1 is 0, so one toggle sets it.
    if (noBuild)
        toggle(d, "Check2");
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    const Site& s = fixtureModel(map.doc).sites[6];
    QCOMPARE(s.name, "RELAY");
    QCOMPARE(s.dnic, "3102");
    QCOMPARE(s.defaultL3W, "2");
    QCOMPARE(s.defaultTimeout, "120");
    QCOMPARE(s.defaultMaxVC, "8");
    QCOMPARE(s.location, "Tower");
    QCOMPARE(s.passwordFile, "TNC.PWD");
    QCOMPARE(s.defaultInfoFile, "TNC.TXT");
    QCOMPARE(s.primarySlot, 1);
    // Both slots must hold the same typed values, so a field added to the Save of slot 1 has to
    // reach slot 3 as well.
    for (int slot : {1, 3}) {
        const SwitchSlot& w = s.switches[slot];
        QCOMPARE(w.callsign, "q5tnc");  // this dialog keeps the callsign's case
        QCOMPARE(w.digiCall, "q5dig");
        QCOMPARE(w.address, "310001");
        QCOMPARE(w.version, "v2b");
        QCOMPARE(w.frequency, "433");
        QCOMPARE(w.coverage, "310002");
    }
    // Check2 decides the flag of slot 1 only. The copy in slot 3 has its flag set in both rows.
    QCOMPARE(s.switches[1].flag, noBuild ? 1 : 0);
    QCOMPARE(s.switches[3].flag, 1);
    QCOMPARE(s.switches[1].l3w, "4");
    // The label takes its second and third lines from slot 1, the primary slot, with the callsign
    // in the case it was typed in.
    QCOMPARE(map.label(6), "RELAY\r\nq5tnc\r\n310001");
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

// The fields of the site select their whole text when they get the focus, while those of the
// switch leave the caret where it was. Typing therefore replaces the text in the first group and
// inserts into it in the second.
void NodeDialogsTest::tncSwitchFieldsDoNotSelect()
{
    SmallMap map;
    // Gives swver some text, since an empty field could never show a selection and the check on it
    // would prove nothing.
    fixtureModel(map.doc).sites[6].switches[1].version = "V1";
    map.select(6);
    TncDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "sdnic");
    QCOMPARE(d.field("sdnic")->selectedText(), QStringLiteral("3100"));
    press(Qt::Key_Tab);  // -> scall: the insertion point stays at the start, nothing highlighted
    QCOMPARE(focusedName(), QStringLiteral("scall"));
    QVERIFY(!d.field("scall")->hasSelectedText());
    QCOMPARE(d.field("scall")->cursorPosition(), 0);
    // Q1TNC has five characters, so End puts the caret at 5 and Left moves it to 4. Leaving the
    // field and coming back must keep it there.
    press(Qt::Key_End);
    press(Qt::Key_Left);
    press(Qt::Key_Return);  // -> digi, and back with Shift+Tab
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), QStringLiteral("scall"));
    QVERIFY(!d.field("scall")->hasSelectedText());
    QCOMPARE(d.field("scall")->cursorPosition(), 4);
    // An x typed at position 4 of Q1TNC gives Q1TNxC. Had the text been selected, only the x would
    // be left.
    typeText(QStringLiteral("x"));
    QCOMPARE(text(d, "scall"), QStringLiteral("Q1TNxC"));
    for (const char* name : {"digi", "address", "swver", "frequency", "swcover"}) {
        focusOn(d, name);
        QVERIFY2(!d.field(name)->hasSelectedText(), name);
    }
    // These are the fields stored in the site itself. For one that is empty, both sides of the
    // comparison are empty strings.
    for (const char* name : {"sname", "sl3w", "stimeout", "smaxvc", "slocation", "spwd", "sctext"}) {
        focusOn(d, name);
        QCOMPARE(d.field(name)->selectedText(), d.field(name)->text());
    }
}

// The chain takes 14 presses from sname to Check2. The fifteenth shows that it ends there: Enter
// neither moves on to a button, nor toggles the box, nor closes the dialog.
void NodeDialogsTest::tncEnterChainEndsAtCheckBox()
{
    SmallMap map;
    map.select(6);
    TncDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "sname");
    QStringList walk;
    for (int i = 0; i < 15; ++i) {
        press(Qt::Key_Return);
        walk << focusedName();
    }
    QCOMPARE(walk, QStringList({"sdnic", "scall", "digi", "address", "sl3w", "stimeout", "smaxvc",
                                "swver", "frequency", "slocation", "spwd", "sctext", "swcover",
                                "Check2", "Check2"}));
    QVERIFY(!d.checked("Check2"));
    QVERIFY(d.isVisible());
}

// The first Tab lands on sname and the twentieth on Command2: 14 entry fields, the check box and
// five buttons. Unlike Enter, Tab goes on past Check2.
void NodeDialogsTest::tncTabOrder()
{
    SmallMap map;
    map.select(6);
    TncDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QCOMPARE(tabWalk(20),
             QStringList({"sname", "sdnic", "scall", "digi", "address", "sl3w", "stimeout",
                          "smaxvc", "swver", "frequency", "slocation", "spwd", "sctext",
                          "swcover", "Check2", "Command5", "Command4", "Command1", "Command3",
                          "Command2"}));
}

void NodeDialogsTest::tncEmptyAddress_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes removes the node") << true;
    QTest::newRow("No changes nothing") << false;
}

// Saving with an empty address is taken as a request to delete. For a TNC that means the whole
// node, not just one switch, and only after a Yes.
void NodeDialogsTest::tncEmptyAddress()
{
    QFETCH(bool, yes);
    SmallMap map;
    // A full copy of the model, not a reference, so that it still holds the old values after the
    // click.
    const NetworkModel before = fixtureModel(map.doc);
    map.select(6);
    TncDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    // The name is changed too, so that the No row can show that nothing typed reaches the record
    // before the question is answered.
    fill(d, {{"sname", "gone"}, {"address", ""}});
    // Has to be in place before the click, because a modal message box holds up the click until
    // somebody answers it.
    BoxAnswerer answer(yes ? QMessageBox::Yes : QMessageBox::No);
    clickButton(d, "Command1");
    QCOMPARE(answer.count(), 1);
    QCOMPARE(answer.text(),
             QStringLiteral("No address specified, this will cause this switch to be deleted.\n"
                            "Are you sure you want this switch deleted?\n"
                            "All links from this switch will also be deleted"));
    const NetworkModel& m = fixtureModel(map.doc);
    if (yes) {
        QVERIFY(!d.isVisible());
        QCOMPARE(m.siteCount, 5);
        // Of the five links only number 4, from the TNC to ALPHA, ends at this node, so four are
        // left.
        QCOMPARE(m.linkCount, 4);
        // Icons are numbered from 1 like the sites, and entry 0 is a filler that must be taken off
        // the count.
        QCOMPARE(int(fixtureDrawing(map.doc).icons.size()) - 1, 5);
        QCOMPARE(m.mapDirty, 1);
    } else {
        QVERIFY(d.isVisible());
        QCOMPARE(m.siteCount, 6);
        QVERIFY(m.sites[6] == before.sites[6]);
        QCOMPARE(m.mapDirty, 0);  // not even marked changed
    }
}

// Links left out of five: the user, the map and the TNC each have one link, which leaves 4, while
// the ghost has none and leaves 5.
void NodeDialogsTest::deleteRemovesWholeNode_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("linksLeft");
    const QString links = QStringLiteral("\nAll links connected to this site will be deleted");
    QTest::newRow("user") << 3 << "Do you reall want to delete this User?" + links << 4;
    QTest::newRow("ghost") << 4 << "Do you reall want to delete this Ghost?" + links << 5;
    QTest::newRow("map") << 5 << "Do you reall want to delete this map?" + links << 4;
    QTest::newRow("tnc") << 6 << "Do you reall want to delete this switch?" + links << 4;
}

// Asks twice on the same dialog: No must leave it open with all six sites in place, and Yes must
// then remove the node and its links.
void NodeDialogsTest::deleteRemovesWholeNode()
{
    QFETCH(int, site);
    QFETCH(QString, question);
    QFETCH(int, linksLeft);
    SmallMap map;
    map.select(site);
    std::unique_ptr<NodeDialog> d;
    // The dialog is chosen by the kind stored in the model, so a row needs only the site number.
    // The TNC is the case that reaches the default branch.
    switch (fixtureModel(map.doc).sites[site].kind) {
    case SiteKind::USER: d = std::make_unique<UserDialog>(map.doc, map.node); break;
    case SiteKind::GHOST: d = std::make_unique<GhostDialog>(map.doc, map.node); break;
    case SiteKind::MAP: d = std::make_unique<MapInfoDialog>(map.doc, map.node); break;
    default: d = std::make_unique<TncDialog>(map.doc, map.node); break;
    }
    QVERIFY(showActive(d.get()));
    {
        // The inner block ends this answerer before the one for Yes is made, so two of them never
        // wait for the same box.
        BoxAnswerer no(QMessageBox::No);
        clickButton(*d, "Command3");
        QCOMPARE(no.count(), 1);
        QCOMPARE(no.text(), question);
        QVERIFY(d->isVisible());
        QCOMPARE(fixtureModel(map.doc).siteCount, 6);
    }
    BoxAnswerer yes(QMessageBox::Yes);
    clickButton(*d, "Command3");
    QCOMPARE(yes.count(), 1);
    QVERIFY(!d->isVisible());
    QCOMPARE(fixtureModel(map.doc).siteCount, 5);
    QCOMPARE(fixtureModel(map.doc).linkCount, linksLeft);
    // Removing a site moves the later ones down by one, and links must follow. After user 3 is
    // deleted, the TNC that was site 6 is site 5, and a link still naming 6 would fail here.
    for (int i = 1; i <= fixtureModel(map.doc).linkCount; ++i) {
        const Link& l = fixtureModel(map.doc).links[i];
        QVERIFY(l.fromSite >= 1 && l.fromSite <= 5 && l.toSite >= 1 && l.toSite <= 5);
    }
}

// Slot 0 stands for the centre of the node. Only the site and the map interface open a different
// dialog for a slot than for the centre, and a site does so even for an empty slot. The other
// kinds open the same form wherever they are hit.
void NodeDialogsTest::entryPointOpensDialogByKindAndSlot_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("site centre") << 1 << 0 << "SwSite";
    QTest::newRow("site slot 4") << 1 << 4 << "Switchform";
    QTest::newRow("site empty slot 7") << 1 << 7 << "Switchform";
    QTest::newRow("user") << 3 << 0 << "Usrform";
    QTest::newRow("user corner") << 3 << 5 << "Usrform";
    QTest::newRow("ghost") << 4 << 6 << "Ghostform";
    QTest::newRow("map centre") << 5 << 0 << "MapInfo";
    QTest::newRow("map slot 2") << 5 << 2 << "MapSwitch";
    QTest::newRow("tnc") << 6 << 3 << "TNCForm";
    QTest::newRow("dr200") << 7 << 0 << "TNCForm";
}

void NodeDialogsTest::entryPointOpensDialogByKindAndSlot()
{
    QFETCH(int, site);
    QFETCH(int, slot);
    QFETCH(QString, dialog);
    SmallMap map;
    // SmallMap has six sites, so this one becomes number 7, which the last row uses.
    addSite(fixtureModel(map.doc), SiteKind::DR200);
    // Cleared after the set-up so that the final check sees only what opening and cancelling the
    // dialog did.
    fixtureModel(map.doc).mapDirty = 0;
    map.select(site, slot);
    QString opened;
    bool modal = false;
    // The dialog runs modally inside runNodeDialog; look at it from a timer and cancel it.
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        auto* d = qobject_cast<FormDialog*>(QApplication::activeModalWidget());
        // No dialog is up yet, so the timer keeps running and looks again 10 ms later.
        if (!d)
            return;
        // Stopped before the click so that the timer cannot fire again and cancel twice.
        look.stop();
        // Name and modality are read while the dialog is certain to exist, since the click below
        // ends it.
        opened = d->objectName();
        modal = d->isModal();
        d->button("Command2")->click();
    });
    look.start();
    // Returns only when the dialog has been closed, so the timer must already be running. If
    // another kind of window opened, the timer would not touch it.
    runNodeDialog(map.doc, map.node.site, map.node.slot, nullptr);
    QCOMPARE(opened, dialog);
    QVERIFY(modal);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

// Supplies main() with an application object. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(NodeDialogsTest)
#include "tst_dialogs_nodes.moc"
