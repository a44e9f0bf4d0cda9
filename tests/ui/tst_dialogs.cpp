// The site dialog and the field rules every node dialog shares, driven with real key and mouse
// events: the Enter walk, digits-only fields, upper case on leaving, Cancel, Save, Delete, the
// matrix Q-factor check and the Edit buttons.

#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "compile/infotext.h"
#include "ui/texteditor.h"
#include "model/maintenance.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/sitedialog.h"
#include "ui/dialogs/switchdialog.h"
#include "ui/dialogs/tncdialog.h"
#include "ui/dialogs/mapinfodialog.h"
#include "ui/dialogs/mapswitchdialog.h"
#include "ui/dialogs/ghostdialog.h"

using namespace kestrel;
using namespace kestrel::testing;

// Apart from the code page test, each test builds a SmallMap of its own, selects a node, opens its
// dialog and drives it with events, then compares the model record, the label in the drawing or
// the mapDirty flag with what they should be. Qt Test runs a slot ending in _data first, and the
// slot of the same name once for each row it made.
class SiteDialogTest : public QObject {
    Q_OBJECT
private slots:
    void enterWalkEndsOnSaveAndSaves();
    void digitsOnlyFields_data();
    void digitsOnlyFields();
    void pasteIntoDigitsOnlyFieldIsDiscarded();
    void upperCaseOnLeaving_data();
    void upperCaseOnLeaving();
    void upperCaseStaysInCodePage();
    void maxLengthLimitsTypingButNotLoading();
    void selectOnFocusFromInsertionPoint();
    void cancelLeavesRecordAndLabel();
    void saveStoresFieldsAndLabel_data();
    void saveStoresFieldsAndLabel();
    void matrixQMustBeANumber_data();
    void matrixQMustBeANumber();
    void deleteAnsweredNoKeepsDialog();
    void deleteAnsweredYesRemovesSiteAndLinks();
    void editButtonResolvesAgainstDocumentFolder();
    void editButtonOpensTheFileTheBuildReads();
    void editButtonWithEmptyFieldDoesNothing();
    void editorThatCannotStartIsReported();
};

// Walks the dialog from its first focus to Save by keyboard alone. Ten presses of Enter only move
// the focus; the eleventh falls on Command1, the Save button, and is the one that stores the
// record and closes the dialog.
void SiteDialogTest::enterWalkEndsOnSaveAndSaves()
{
    SmallMap map;
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QCOMPARE(focusedName(), QStringLiteral("Command2"));
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("sname"));
    // The order is the rule under test. Command3, Command4 and Command5 are absent from it: Enter
    // passes the Delete and Edit buttons by, so the walk cannot set them off.
    const QStringList walk{"sdnic",    "slocation", "spwd",   "sl3w",     "stimeout",
                           "smaxvc",   "sctext",    "Check1", "mqfactor", "Command1"};
    for (const QString& next : walk) {
        press(Qt::Key_Return);
        QCOMPARE(focusedName(), next);
    }
    // Enter typed nothing anywhere and nothing was saved on the way.
    QCOMPARE(text(d, "slocation"), QStringLiteral("Hill top"));
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
    QVERIFY(d.isVisible());

    press(Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);  // even though nothing was changed
    QCOMPARE(fixtureModel(map.doc).sites[1].name, "ALPHA");
    // The factor went from the record into a text field and was parsed back on saving, so this
    // also checks that the round trip keeps its value.
    QCOMPARE(fixtureModel(map.doc).sites[1].matrixQ, 1.5f);
}

void SiteDialogTest::digitsOnlyFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("DNIC") << "sdnic";
    QTest::newRow("L3W") << "sl3w";
    QTest::newRow("timeout") << "stimeout";
    QTest::newRow("max VC") << "smaxvc";
}

// The expected texts are cut to the field's own length limit, so one test body serves fields of
// different lengths. With a limit of 4, typing 9a1 leaves 91 and Backspace leaves 9; with a limit
// of 1 it leaves 9 and then nothing.
void SiteDialogTest::digitsOnlyFields()
{
    QFETCH(QString, field);
    SmallMap map;
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    const QByteArray name = field.toLatin1();
    focusOn(d, name.constData());
    clearFocusedField();
    const int max = d.field(name.constData())->maxLength();
    typeText(QStringLiteral("9a1"));
    QCOMPARE(text(d, name.constData()), QStringLiteral("91").left(max));
    // A space, a minus sign and a point are refused as well as letters: the field takes digits,
    // not numbers with a sign or a fraction.
    typeText(QStringLiteral(" -.x"));
    QCOMPARE(text(d, name.constData()), QStringLiteral("91").left(max));
    press(Qt::Key_Backspace);
    // Where the limit is 1 the 9 was the only character, so max - 1 is 0 and the field must now be
    // empty.
    QCOMPARE(text(d, name.constData()), QStringLiteral("9").left(max - 1));
}

// The paste is dropped whole, not filtered: the clipboard holds 12ab, and the digits 12 must not
// get in either.
void SiteDialogTest::pasteIntoDigitsOnlyFieldIsDiscarded()
{
    SmallMap map;
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    QGuiApplication::clipboard()->setText(QStringLiteral("12ab"));
    focusOn(d, "stimeout");
    clearFocusedField();
    // Both of the usual paste keys are tried, since a field that stops only one of them would
    // still let the text in by the other.
    press(Qt::Key_V, Qt::ControlModifier);
    press(Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(text(d, "stimeout"), QString());
    // An ordinary field takes the paste.
    focusOn(d, "slocation");
    clearFocusedField();
    press(Qt::Key_V, Qt::ControlModifier);
    // This is the control for the check above: the clipboard did hold text and the key does paste,
    // so the empty timeout field comes from its own rule.
    QCOMPARE(text(d, "slocation"), QStringLiteral("12ab"));
}

void SiteDialogTest::upperCaseOnLeaving_data()
{
    QTest::addColumn<bool>("leaveByClickingSave");
    QTest::newRow("Tab, then Save") << false;
    QTest::newRow("click on Save") << true;
}

// The name is changed to upper case when the focus leaves its field. Leaving by Tab lets the test
// see the change on screen; in the other row Save is clicked while the name is still being edited,
// and the stored name and the label must be in upper case all the same.
void SiteDialogTest::upperCaseOnLeaving()
{
    QFETCH(bool, leaveByClickingSave);
    SmallMap map;
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "slocation");
    clearFocusedField();
    // The location is an ordinary field, typed in mixed case to show that it is stored as typed.
    typeText(QStringLiteral("Old mill"));
    focusOn(d, "sname");
    clearFocusedField();
    typeText(QStringLiteral("q7abc"));
    if (!leaveByClickingSave) {
        press(Qt::Key_Tab);
        QCOMPARE(text(d, "sname"), QStringLiteral("Q7ABC"));
    }
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    QCOMPARE(fixtureModel(map.doc).sites[1].name, "Q7ABC");
    QCOMPARE(fixtureModel(map.doc).sites[1].location, "Old mill");
    QCOMPARE(map.label(1), "Q7ABC\r\nQ4AAA\r\n310104");
}

void SiteDialogTest::upperCaseStaysInCodePage()
{
    // Letters with an upper-case form in the code page change; the rest keep their bytes.
    QCOMPARE(upperCase1252(fromBytes("\xe4\xf6\xfc\xe9 \x9a\x9c\x9e\xff")),
             fromBytes("\xc4\xd6\xdc\xc9 \x8a\x8c\x8e\x9f"));
    // The literals are split after \xdf because a hex escape takes in every hex digit that follows
    // it, and the e or E would become part of the number. By the Unicode rules the sharp s would
    // grow into SS and the micro sign would turn into a Greek capital outside the code page; both
    // must stay as they are here.
    QCOMPARE(toBytes(upperCase1252(fromBytes("stra\xdf" "e \xb5m \xf7"))),
             std::string("STRA\xdf" "E \xb5M \xf7"));
    // The dotless i is not in the code page itself, though its Unicode upper-case form is the
    // plain letter I. It must come back unchanged.
    QCOMPARE(upperCase1252(QString(QChar(0x0131))), QString(QChar(0x0131)));
}

// The length limit applies to what the user types, not to what the map already holds. Otherwise
// opening a dialog and saving it would shorten names in the record that nobody had touched.
void SiteDialogTest::maxLengthLimitsTypingButNotLoading()
{
    SmallMap map;
    fixtureModel(map.doc).sites[1].passwordFile =
        "A-VERY-LONG-NAME.PWD";  // longer than the field's 12
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    // All 20 characters are shown in a field limited to 12. A plain QLineEdit cuts text that is
    // set beyond its maximum length, so loading has to get round that.
    QCOMPARE(text(d, "spwd"), QStringLiteral("A-VERY-LONG-NAME.PWD"));
    focusOn(d, "sname");
    clearFocusedField();
    typeText(QStringLiteral("ABCDEFGHIJK"));
    // Eleven letters were typed and the field keeps the first eight.
    QCOMPARE(text(d, "sname"), QStringLiteral("ABCDEFGH"));
    clickButton(d, "Command1");
    // Saving without touching the long name keeps it whole.
    QCOMPARE(fixtureModel(map.doc).sites[1].passwordFile, "A-VERY-LONG-NAME.PWD");
}

// Entering a field by keyboard highlights its text from the insertion point on, and returns that
// point to the start each time. Clicking into a field only places the insertion point.
void SiteDialogTest::selectOnFocusFromInsertionPoint()
{
    SmallMap map;
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    press(Qt::Key_Tab);  // Cancel -> sname: loaded text, insertion point at the start
    QCOMPARE(d.field("sname")->selectedText(), QStringLiteral("ALPHA"));
    typeText(QStringLiteral("X"));  // typing replaces it
    QCOMPARE(text(d, "sname"), QStringLiteral("X"));
    press(Qt::Key_Return);  // -> sdnic, highlighted as well
    QCOMPARE(d.field("sdnic")->selectedText(), QStringLiteral("3100"));
    press(Qt::Key_Return);  // -> slocation: whole text from the start
    QCOMPARE(d.field("slocation")->selectedText(), QStringLiteral("Hill top"));
    // End drops the highlight and the two Lefts put the insertion point at 6 of 8, so that coming
    // back has an old position to forget.
    press(Qt::Key_End);
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab, Qt::ShiftModifier);  // back in: all of it again, from the start
    QCOMPARE(focusedName(), QStringLiteral("slocation"));
    QCOMPARE(d.field("slocation")->selectedText(), QStringLiteral("Hill top"));
    // The whole text is highlighted and yet the cursor is at 0, so the selection runs from the end
    // back to the start. QLineEdit::selectAll would leave the cursor at 8.
    QCOMPARE(d.field("slocation")->cursorPosition(), 0);

    // A click puts the insertion point where the pointer is, without a highlight.
    FieldEdit* dnic = d.field("sdnic");
    // Starting from 0 makes sure that the 4 found below was set by the click: it lands near the
    // right edge, beyond the four digits of 3100.
    dnic->setCursorPosition(0);
    QTest::mouseClick(dnic, Qt::LeftButton, {}, QPoint(dnic->width() - 4, dnic->height() / 2));
    QCOMPARE(focusedName(), QStringLiteral("sdnic"));
    QVERIFY(!dnic->hasSelectedText());
    QCOMPARE(dnic->cursorPosition(), 4);
}

void SiteDialogTest::cancelLeavesRecordAndLabel()
{
    SmallMap map;
    map.select(1);
    // A copy, not a reference, so that the whole record can be compared afterwards, including
    // fields this test never touches.
    const Site before = fixtureModel(map.doc).sites[1];
    const std::string labelBefore = map.label(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "sname");
    // The field is not cleared first. Its text is highlighted on entry, so typing replaces ALPHA,
    // as the ZZ below shows.
    typeText(QStringLiteral("zz"));
    press(Qt::Key_Tab);
    QCOMPARE(text(d, "sname"), QStringLiteral("ZZ"));  // upper-cased on screen only
    typeText(QStringLiteral("12"));
    toggle(d, "Check1");
    focusOn(d, "mqfactor");
    typeText(QStringLiteral("7"));
    clickButton(d, "Command2");
    QVERIFY(!d.isVisible());
    QVERIFY(fixtureModel(map.doc).sites[1] == before);
    QCOMPARE(map.label(1), labelBefore);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

void SiteDialogTest::saveStoresFieldsAndLabel_data()
{
    QTest::addColumn<int>("primarySlot");
    QTest::addColumn<QByteArray>("label");
    // The second and third lines belong to the primary switch, here slot 4. The test types a new
    // DNIC, 2080, but the address in the label still begins with 3101: saving the site does not
    // rewrite the addresses of its switches.
    QTest::newRow("primary switch") << 4 << QByteArray("OMEGA\r\nQ4AAA\r\n310104");
    QTest::newRow("other primary") << 2 << QByteArray("OMEGA\r\nQ2AAA\r\n310102");
    // Slot 0 means that no switch is primary, and the label is then the name alone, with no line
    // break after it.
    QTest::newRow("no primary") << 0 << QByteArray("OMEGA");
}

// Fills in every text field of the walk and ticks the box, then reads the record back. The name,
// the password file and the info file are typed in lower case and must be stored in upper case;
// the max VC field is emptied and must be stored empty.
void SiteDialogTest::saveStoresFieldsAndLabel()
{
    QFETCH(int, primarySlot);
    QFETCH(QByteArray, label);
    SmallMap map;
    fixtureModel(map.doc).sites[1].primarySlot = static_cast<std::int16_t>(primarySlot);
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    const std::pair<const char*, const char*> typed[] = {
        {"sname", "omega"}, {"sdnic", "2080"},   {"slocation", "Valley"}, {"spwd", "pw.txt"},
        {"sl3w", "7"},      {"stimeout", "600"}, {"smaxvc", ""},          {"sctext", "info.txt"},
        {"mqfactor", "2.25"}};
    for (const auto& [name, value] : typed) {
        focusOn(d, name);
        clearFocusedField();
        typeText(QString::fromLatin1(value));
    }
    focusOn(d, "Check1");
    // Space ticks the focused check box, and the tick is stored as noBuild 1.
    press(Qt::Key_Space);
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    const Site& s = fixtureModel(map.doc).sites[1];
    QCOMPARE(s.name, "OMEGA");
    QCOMPARE(s.dnic, "2080");
    QCOMPARE(s.location, "Valley");
    QCOMPARE(s.passwordFile, "PW.TXT");
    QCOMPARE(s.defaultL3W, "7");
    QCOMPARE(s.defaultTimeout, "600");
    QCOMPARE(s.defaultMaxVC, "");
    QCOMPARE(s.defaultInfoFile, "INFO.TXT");
    QCOMPARE(s.noBuild, 1);
    QCOMPARE(s.matrixQ, 2.25f);
    QCOMPARE(QByteArray::fromStdString(map.label(1)), label);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

void SiteDialogTest::matrixQMustBeANumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    // The whole field has to be a number; a leading 2 is not enough.
    QTest::newRow("number and letters") << "2x";
    // This is a valid double, but a Single ends near 3.4e38, so the range has to be checked as
    // well as the spelling.
    QTest::newRow("beyond a Single") << "1e99";
}

// The Q-factor is checked before any field is stored, so a refused save leaves the record, the
// label and the dirty flag alone. The dialog stays open with the focus on the field to be
// corrected.
void SiteDialogTest::matrixQMustBeANumber()
{
    QFETCH(QString, typed);
    SmallMap map;
    map.select(1);
    const Site before = fixtureModel(map.doc).sites[1];
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "sname");
    clearFocusedField();
    typeText(QStringLiteral("NEW"));
    focusOn(d, "mqfactor");
    clearFocusedField();
    typeText(typed);
    // The answerer has to exist before the click, because the box opens and is answered while the
    // click is still being handled.
    BoxAnswerer ok(QMessageBox::Ok);
    clickButton(d, "Command1");
    QCOMPARE(ok.count(), 1);
    QVERIFY(ok.text().contains(QStringLiteral("Q-factor")));
    QCOMPARE(ok.title(), QStringLiteral("KESTREL Network Manager"));
    QVERIFY(d.isVisible());
    QVERIFY(fixtureModel(map.doc).sites[1] == before);  // nothing stored, not even the name
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
    QCOMPARE(map.label(1), "ALPHA\r\nQ4AAA\r\n310104");
    QVERIFY(showActive(&d));  // the platform has no window manager to bring it back
    QCOMPARE(focusedName(), QStringLiteral("mqfactor"));

    // Corrected, it saves.
    clearFocusedField();
    // A number without a digit before the point is accepted and stored as 0.5.
    typeText(QStringLiteral(".5"));
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    QCOMPARE(fixtureModel(map.doc).sites[1].matrixQ, 0.5f);
    QCOMPARE(fixtureModel(map.doc).sites[1].name, "NEW");
}

// Answering No must change nothing in either place: the model keeps its sites and links, and the
// dialog keeps the text typed but not yet saved.
void SiteDialogTest::deleteAnsweredNoKeepsDialog()
{
    SmallMap map;
    map.select(1);
    const NetworkModel before = fixtureModel(map.doc);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "slocation");
    clearFocusedField();
    typeText(QStringLiteral("typed"));
    BoxAnswerer no(QMessageBox::No);
    clickButton(d, "Command3");
    QCOMPARE(no.count(), 1);
    QCOMPARE(no.text(), QStringLiteral("Do you reall want to delete this site?\n"
                                       "All links connected to this site will be deleted"));
    QCOMPARE(no.icon(), QMessageBox::Question);
    QVERIFY(d.isVisible());
    QCOMPARE(text(d, "slocation"), QStringLiteral("typed"));
    QCOMPARE(fixtureModel(map.doc).siteCount, before.siteCount);
    QCOMPARE(fixtureModel(map.doc).linkCount, before.linkCount);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

// Deleting takes the site's links with it and moves the later sites down by one, so the links that
// remain must have their ends renumbered too.
void SiteDialogTest::deleteAnsweredYesRemovesSiteAndLinks()
{
    SmallMap map;
    map.select(1);
    SiteDialog d(map.doc, map.node);
    QVERIFY(showActive(&d));
    focusOn(d, "sname");
    typeText(QStringLiteral("UNSAVED"));
    BoxAnswerer yes(QMessageBox::Yes);
    clickButton(d, "Command3");
    QCOMPARE(yes.count(), 1);
    QVERIFY(!d.isVisible());
    const NetworkModel& m = fixtureModel(map.doc);
    QCOMPARE(m.siteCount, 5);
    QCOMPARE(m.sites[1].name, "BRAVO");  // the others moved down
    // Only the MAP - BRAVO link did not touch ALPHA; its ends were renumbered.
    QCOMPARE(m.linkCount, 1);
    // The map interface was site 5 and BRAVO site 2. With site 1 gone the link runs from 4 to 1.
    QCOMPARE(m.links[1].fromSite, 4);
    QCOMPARE(m.links[1].toSite, 1);
    // The drawing's lists count from 1 as the model does, so entry 0 is not a label or a line and
    // is taken off the size.
    QCOMPARE(int(fixtureDrawing(map.doc).labels.size()) - 1, 5);
    QCOMPARE(int(fixtureDrawing(map.doc).lines.size()) - 1, 1);
    QCOMPARE(m.mapDirty, 1);
}

// A relative name is looked up in the folder of the map file, while an absolute one is refused
// unless the document allows texts outside that folder. The buttons use what is in the field at
// that moment, not what the record holds.
void SiteDialogTest::editButtonResolvesAgainstDocumentFolder()
{
    SmallMap map;
    // Both files exist, so neither button offers to create one.
    QTemporaryDir maps, elsewhere;
    const QString folder = QDir::cleanPath(maps.path() + "/kestrel maps");
    QVERIFY(QDir().mkpath(folder));
    const QString info = QDir::cleanPath(elsewhere.path() + "/INFO.TXT");
    for (const QString& f : {folder + "/PASSWD.TXT", info}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Only the folder part matters here: net.map itself is never created.
    fixtureModel(map.doc).currentFileName = fileNameToBytes(folder + "/net.map");
    fixtureModel(map.doc).sites[1].defaultInfoFile = fileNameToBytes(info);
    map.select(1);
    QStringList opened;
    // The last argument takes the place of starting an editor. It notes the path it is given and
    // returns true, meaning that the editor started.
    SiteDialog d(map.doc, map.node, nullptr, [&](const std::string& path) {
        opened << fileNameFromBytes(path);
        return true;
    });
    QVERIFY(showActive(&d));
    focusOn(d, "spwd");
    clearFocusedField();
    typeText(QStringLiteral("passwd.txt"));  // typed, not saved
    clickButton(d, "Command5");
    {  // an absolute name loaded from the map is refused, as the build refuses it
        BoxAnswerer ok(QMessageBox::Ok);
        clickButton(d, "Command4");
        QCOMPARE(ok.count(), 1);
        QVERIFY2(ok.text().contains(QStringLiteral("outside the map's folder")), qPrintable(ok.text()));
    }
    map.doc.allowTextsOutside = true;  // the user's setting: then it is taken as it is
    clickButton(d, "Command4");
    // Exactly two paths: the click that was refused opened nothing. The first is in upper case
    // although it was typed in lower case, because leaving the field changed it.
    QCOMPARE(opened, QStringList({folder + "/PASSWD.TXT", info}));
    QVERIFY(d.isVisible());  // the dialog neither waits nor closes
    QCOMPARE(fixtureModel(map.doc).sites[1].passwordFile, "ALPHA.PWD");
}

// The Edit button and the build must settle on the same file for a stored name, byte for byte. The
// cases are a name with a byte above ASCII and a name that differs from the file on disk in case.
void SiteDialogTest::editButtonOpensTheFileTheBuildReads()
{
    QTemporaryDir dir;
    const std::string folder = fileNameToBytes(dir.path());
    // Uses fopen with raw bytes, since QFile would encode the name for the file system and could
    // create a different file.
    auto write = [&](const std::string& name, const char* text) {
        std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        QVERIFY(f);
        std::fputs(text, f);
        std::fclose(f);
    };
    // The map's byte for the letter, and the same letter as the file system would spell it.
    write("\xC9TAPE.TXT", "read by the build");
    // These two bytes are the UTF-8 form of the letter that \xC9 is in the map's code page.
    // Converting the name on the way would open this file instead.
    write("\xC3\x89TAPE.TXT", "another file");
    write("lower.txt", "read by the build");
    const struct {
        const char* stored;    // the name in the map
        const char* expected;  // the file on disk both open
    } cases[] = {
        {"\xC9TAPE.TXT", "\xC9TAPE.TXT"},
        {"LOWER.TXT", "lower.txt"},
    };
    for (const auto& c : cases) {
        SmallMap map;
        fixtureModel(map.doc).currentFileName = folder + "/net.map";
        fixtureModel(map.doc).sites[1].defaultInfoFile = c.stored;
        map.select(1);
        std::vector<std::string> opened;
        SiteDialog d(map.doc, map.node, nullptr, [&](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        QVERIFY(showActive(&d));
        BoxAnswerer none(QMessageBox::No);  // the file exists: nothing is asked
        clickButton(d, "Command4");
        QCOMPARE(none.count(), 0);
        QCOMPARE(opened.size(), std::size_t{1});
        const std::string build = resolveInputFile(folder, c.stored).path;
        // The build's own answer is checked against the file on disk first, so that the
        // comparisons below have a known path to agree with.
        QCOMPARE(build, folder + "/" + c.expected);
        // The editor gets the build's bytes, which a file-system string may not carry for "É".
        QCOMPARE(opened[0], build);
        // The bytes themselves, which a file-system string may not carry back for "É".
        QCOMPARE(textEditorFile(map.doc, text(d, "sctext")).path, build);
    }
}

void SiteDialogTest::editButtonWithEmptyFieldDoesNothing()
{
    SmallMap map;
    map.select(5);  // a map interface: its include file of DNICs is empty
    int calls = 0;
    // The comma operator counts the call and then returns true, so a call would look like an
    // editor that started and would show up only in the count.
    MapInfoDialog d(map.doc, map.node, nullptr, [&](const std::string&) { return ++calls, true; });
    QVERIFY(showActive(&d));
    QCOMPARE(text(d, "Text1"), QString());
    BoxAnswerer any(QMessageBox::Ok);
    clickButton(d, "Command4");
    QCOMPARE(calls, 0);
    QCOMPARE(any.count(), 0);
    QVERIFY(d.isVisible());
}

// When the editor does not start, the user is told which file was meant and the dialog stays open.
void SiteDialogTest::editorThatCannotStartIsReported()
{
    SmallMap map;
    QTemporaryDir start;
    // The file has to exist, so that the button goes straight to the editor and does not offer to
    // create it.
    QFile existing(start.filePath("DEFAULT.TXT"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    map.doc.startFolder = fileNameToBytes(start.path());
    map.select(6);
    // Returning false reports that the editor could not be started.
    TncDialog d(map.doc, map.node, nullptr, [](const std::string&) { return false; });
    QVERIFY(showActive(&d));
    BoxAnswerer ok(QMessageBox::Ok);
    clickButton(d, "Command4");  // DEFAULT.TXT
    QCOMPARE(ok.count(), 1);
    // The message shows the path with the platform's own separators, so the expected path is
    // converted in the same way.
    QVERIFY2(ok.text().contains(QDir::toNativeSeparators(start.filePath("DEFAULT.TXT"))),
             qPrintable(ok.text()));
    QVERIFY(d.isVisible());
}

QTEST_MAIN(SiteDialogTest)
#include "tst_dialogs.moc"
