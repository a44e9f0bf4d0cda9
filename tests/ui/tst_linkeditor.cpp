// The link editor: the end texts it shows, Q and DIGI with their keyboard rules, the line's
// colour after Save, Cancel, and a Q that is not a number.

#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/maintenance.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/dialogs/linkeditor.h"

using namespace kestrel;
using namespace kestrel::testing;

namespace {

// A label that is not found gives a text no row expects, so a wrong name shows up as a failed
// comparison instead of a null pointer being followed.
QString labelText(FormDialog& d, const char* name)
{
    auto* l = d.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

}  // namespace

class LinkEditorTest : public QObject {
    Q_OBJECT
private slots:
    void showsEndTexts_data();
    void showsEndTexts();
    void qShownAsDecimalAndSelected_data();
    void qShownAsDecimalAndSelected();
    void reenteredFieldSelectsWholeText();
    void digiUpperCasedAndLinePurple();
    void lineColourAfterSave_data();
    void lineColourAfterSave();
    void cancelChangesNothing();
    void qMustBeANumber_data();
    void qMustBeANumber();
    void fieldLimits();
    void entryPointOpensEditor();
};

void LinkEditorTest::showsEndTexts_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<QStringList>("texts");  // Label2, Label3, Label5, Label6
    QTest::newRow("switch to switch") << 1 << QStringList({"Q4AAA", "310104", "Q8BBB", "310208"});
    QTest::newRow("user to switch") << 3 << QStringList({"USER3", "Q3USR", "Q4AAA", "310104"});
    QTest::newRow("map to switch") << 5 << QStringList({"Q2MAP", "520002", "Q8BBB", "310208"});
}

void LinkEditorTest::showsEndTexts()
{
    QFETCH(int, link);
    QFETCH(QStringList, texts);
    SmallMap map;
    map.link = static_cast<std::int16_t>(link);
    LinkEditor d(map.doc, map.link);
    // The four texts are compared as one list: name and second text of the first end, then the
    // same for the other end.
    QCOMPARE(QStringList({labelText(d, "Label2"), labelText(d, "Label3"), labelText(d, "Label5"),
                          labelText(d, "Label6")}),
             texts);
}

void LinkEditorTest::qShownAsDecimalAndSelected_data()
{
    QTest::addColumn<float>("q");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one") << 1.0f << "1";
    QTest::newRow("fraction") << 2.5f << "2.5";
    QTest::newRow("below one") << 0.25f << ".25";
    // The shown text is eight characters long with its point, though typing stops at five (see
    // fieldLimits). What the editor fills in itself must not be cut, or saving an untouched field
    // would change Q.
    QTest::newRow("seven digits, longer than the field") << 0.3333333f << ".3333333";
}

void LinkEditorTest::qShownAsDecimalAndSelected()
{
    QFETCH(float, q);
    QFETCH(QString, shown);
    SmallMap map;
    // Q goes into the model before the editor is built, so that the field has it to show.
    fixtureModel(map.doc).links[1].q = q;
    map.link = 1;
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    QCOMPARE(focusedName(), QStringLiteral("Text1"));
    QCOMPARE(text(d, "Text1"), shown);
    // The whole text is highlighted as the dialog opens; the other tests rely on this when their
    // first typed characters replace the old Q.
    QCOMPARE(d.field("Text1")->selectedText(), shown);
    // Saved untouched, the value is what it was.
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    QCOMPARE(fixtureModel(map.doc).links[1].q, q);
}

void LinkEditorTest::reenteredFieldSelectsWholeText()
{
    // Unlike the node dialogs, whose selection runs from the insertion point, the link editor's
    // fields highlight all their text whenever they are entered.
    SmallMap map;
    map.link = 1;
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    typeText(QStringLiteral("25"));  // the insertion point is now at the end of Text1
    press(Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("dcall"));
    press(Qt::Key_Backtab);
    QCOMPARE(focusedName(), QStringLiteral("Text1"));
    QCOMPARE(d.field("Text1")->selectedText(), QStringLiteral("25"));
    typeText(QStringLiteral("4"));  // typing replaces it
    // Had the highlight been missing, the 4 would have been added to the 25 instead.
    QCOMPARE(text(d, "Text1"), QStringLiteral("4"));

    // A click still puts the insertion point where the pointer is, without a highlight.
    FieldEdit* dcall = d.field("dcall");
    dcall->setText(QStringLiteral("Q9DIG"));
    // The insertion point starts at 0, so finding it at 5 below can be put down to the click.
    dcall->setCursorPosition(0);
    // Four pixels from the right edge is beyond the short text, so the insertion point lands after
    // its last character: 5, the length of Q9DIG. Focus was in Text1, so this click also enters
    // the field, and entering by mouse must not highlight.
    QTest::mouseClick(dcall, Qt::LeftButton, {}, QPoint(dcall->width() - 4, dcall->height() / 2));
    QCOMPARE(focusedName(), QStringLiteral("dcall"));
    QVERIFY(!dcall->hasSelectedText());
    QCOMPARE(dcall->cursorPosition(), 5);
}

void LinkEditorTest::digiUpperCasedAndLinePurple()
{
    SmallMap map;
    map.link = 1;
    QCOMPARE(fixtureDrawing(map.doc).lines[1].color,
             kLinkRed);  // shares ALPHA 4 with links 3 and 4
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    typeText(QStringLiteral("3"));  // replaces the highlighted Q
    press(Qt::Key_Return);
    QCOMPARE(focusedName(), QStringLiteral("dcall"));
    QCOMPARE(text(d, "Text1"), QStringLiteral("3"));  // Enter typed nothing
    typeText(QStringLiteral("q9xyz-1"));
    press(Qt::Key_Return);
    QCOMPARE(focusedName(), QStringLiteral("Command1"));
    // The capitals appear when Enter leaves the field; while typing goes on, the letters stay as
    // typed (see fieldLimits).
    QCOMPARE(text(d, "dcall"), QStringLiteral("Q9XYZ-1"));
    // Both fields are filled in, yet the map counts as unchanged: the edits stay in the dialog
    // until Command1 is pressed.
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
    press(Qt::Key_Return);
    QVERIFY(!d.isVisible());
    const Link& l = fixtureModel(map.doc).links[1];
    QCOMPARE(l.digi, "Q9XYZ-1");
    QCOMPARE(l.q, 3.0f);
    QCOMPARE(fixtureDrawing(map.doc).lines[1].color, kLinkPurple);
    QCOMPARE(fixtureDrawing(map.doc).lines[1].width, 3);  // the width is not touched
    QCOMPARE(fixtureModel(map.doc).mapDirty, 1);
}

// A link with a digi is purple whatever its width. Without one the width decides: 3 gives red and
// 1 gives green.
void LinkEditorTest::lineColourAfterSave_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("digi");
    QTest::addColumn<uint>("colour");
    QTest::newRow("digi cleared, thick") << 3 << "" << uint(kLinkRed);
    QTest::newRow("digi cleared, thin") << 1 << "" << uint(kLinkGreen);
    QTest::newRow("digi kept, thin") << 1 << "Q9DIG" << uint(kLinkPurple);
}

void LinkEditorTest::lineColourAfterSave()
{
    QFETCH(int, width);
    QFETCH(QString, digi);
    QFETCH(uint, colour);
    SmallMap map;
    map.link = 2;  // has a digi
    // The width is written straight into the drawing, so each row sets the case itself instead of
    // depending on how the fixture drew the line.
    fixtureDrawing(map.doc).lines[2].width = width;
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    focusOn(d, "dcall");
    clearFocusedField();
    // For the rows with an empty digi this types nothing, and the field stays as cleared.
    typeText(digi);
    clickButton(d, "Command1");
    QVERIFY(!d.isVisible());
    QCOMPARE(QString::fromStdString(fixtureModel(map.doc).links[2].digi), digi);
    QCOMPARE(uint(fixtureDrawing(map.doc).lines[2].color), colour);
    QCOMPARE(fixtureDrawing(map.doc).lines[2].width, width);
}

void LinkEditorTest::cancelChangesNothing()
{
    SmallMap map;
    map.link = 2;
    // The link and its line are copied, not referenced, so that they still hold the old values
    // after the dialog has closed.
    const Link before = fixtureModel(map.doc).links[2];
    const LineElement line = fixtureDrawing(map.doc).lines[2];
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    typeText(QStringLiteral("9"));
    press(Qt::Key_Return);
    clearFocusedField();
    typeText(QStringLiteral("abc"));
    press(Qt::Key_Tab);
    // The field has already turned its text into capitals here, so the dialog holds real edits
    // when Cancel is pressed.
    QCOMPARE(text(d, "dcall"), QStringLiteral("ABC"));
    press(Qt::Key_Tab);  // Save -> Cancel
    QCOMPARE(focusedName(), QStringLiteral("Command2"));
    press(Qt::Key_Return);
    QVERIFY(!d.isVisible());
    QVERIFY(fixtureModel(map.doc).links[2] == before);
    QCOMPARE(fixtureDrawing(map.doc).lines[2].color, line.color);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

void LinkEditorTest::qMustBeANumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "high";
    QTest::newRow("trailing letters") << "2q";
    // At exactly five characters this is the longest row that still fits the field, so the editor
    // sees both points.
    QTest::newRow("two points") << "1.2.3";
}

void LinkEditorTest::qMustBeANumber()
{
    QFETCH(QString, typed);
    SmallMap map;
    map.link = 2;
    const Link before = fixtureModel(map.doc).links[2];
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    clearFocusedField();
    typeText(typed);
    press(Qt::Key_Return);
    clearFocusedField();  // the DIGI, too, must not be stored
    // The answerer has to exist before the click, because the message box comes up while the click
    // is being handled. It is made after Enter has left the field, so the box counted below
    // belongs to Save.
    BoxAnswerer ok(QMessageBox::Ok);
    clickButton(d, "Command1");
    QCOMPARE(ok.count(), 1);
    QVERIFY(ok.text().contains(QStringLiteral("Q factor")));
    QCOMPARE(ok.title(), QStringLiteral("KESTREL Network Manager"));
    QVERIFY(d.isVisible());
    QVERIFY(fixtureModel(map.doc).links[2] == before);
    // The DIGI field was emptied, yet the line keeps its purple: a refused Q holds back the whole
    // save, not just its own value.
    QCOMPARE(fixtureDrawing(map.doc).lines[2].color, kLinkPurple);
    QCOMPARE(fixtureModel(map.doc).mapDirty, 0);
}

void LinkEditorTest::fieldLimits()
{
    SmallMap map;
    map.link = 1;
    LinkEditor d(map.doc, map.link);
    QVERIFY(showActive(&d));
    // The first character replaces the highlighted Q, so the five that remain are all typed ones.
    typeText(QStringLiteral("1234567"));
    QCOMPARE(text(d, "Text1"), QStringLiteral("12345"));
    press(Qt::Key_Return);
    typeText(QStringLiteral("abcdefghijkl"));
    // Ten characters are kept, and they are still in small letters because the focus has not left
    // the field.
    QCOMPARE(text(d, "dcall"), QStringLiteral("abcdefghij"));
}

void LinkEditorTest::entryPointOpensEditor()
{
    SmallMap map;
    map.link = 3;
    QString opened;
    QTimer look;
    look.setInterval(10);
    // runLinkEditor returns after the dialog has closed, so the test has to act from inside the
    // dialog's own event loop. The timer looks every 10 ms until a modal FormDialog is there.
    connect(&look, &QTimer::timeout, this, [&] {
        auto* d = qobject_cast<FormDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        look.stop();
        // The texts are read before the click, while the dialog is sure to be open.
        opened = d->objectName() + ' ' + labelText(*d, "Label2");
        d->button("Command2")->click();
    });
    // Started before the call below, which would otherwise wait with nobody to press Cancel.
    look.start();
    runLinkEditor(map.doc, map.link, nullptr);
    QCOMPARE(opened, QStringLiteral("Lineedit USER3"));
}

QTEST_MAIN(LinkEditorTest)
#include "tst_linkeditor.moc"
