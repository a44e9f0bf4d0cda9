// The build options dialog driven with real keys and clicks.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/document.h"
#include "ui/buildoptions.h"

using namespace kestrel;

// Each test gets a new document holding known limits and a dialog built on it. The tests reach the
// boxes and buttons by object name, send key or mouse events, and then compare the box texts with
// the model's fields. open() must run first, because it loads the model's values into the boxes
// and puts the focus where the Tab sequences start. The expected results separate two stages:
// leaving Text4 may rewrite its text, while the model changes only once OK accepts every box.
class TestBuildOptions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each test function and around each data row, so a row
    // never sees values stored by the row before it.
    void init();
    void cleanup();
    void captionsAndCurrentValues();
    void tabOrder();
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row.
    void secondaryRoutesClampedWhenLeft_data();
    void secondaryRoutesClampedWhenLeft();
    void okWithEnterClampsBeforeReading();
    void okStoresNumbersAndMarksTheMapChanged();
    void nonNumberIsRefusedAndTheDialogStaysOpen_data();
    void nonNumberIsRefusedAndTheDialogStaysOpen();
    void cancelChangesNothing();
    void looksRight();

private:
    // findChild gives null when no child of that type has the name. The names are case-sensitive,
    // and the third box is text3 with a small t.
    QLineEdit* box(const char* name) { return dialog_->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) { return dialog_->findChild<QPushButton*>(name); }
    // Shows the dialog, active, focus in Text1.
    bool open();
    // Tabs from Text1 to Text4 and types `text` over its contents.
    void typeIntoText4(const QString& text);

    // The dialog is built on *doc_ and stores into it on OK, so the document has to outlive the
    // dialog. With this declaration order the dialog is also destroyed first.
    std::unique_ptr<Document> doc_;
    std::unique_ptr<BuildOptionsDialog> dialog_;
};

void TestBuildOptions::init()
{
    // The four limits differ from one another, so a value loaded into or stored from the wrong box
    // shows up in the comparisons.
    doc_ = std::make_unique<Document>();
    fixtureModel(*doc_).maxQDifference = 2.5f;
    fixtureModel(*doc_).maxAlternateQ = 0.5f;
    fixtureModel(*doc_).maxQChangePercent = 10;
    fixtureModel(*doc_).maxSecondaryRoutes = 3;
    dialog_ = std::make_unique<BuildOptionsDialog>(*doc_);
}

void TestBuildOptions::cleanup()
{
    // The dialog goes before the document it works on.
    dialog_.reset();
    doc_.reset();
}

bool TestBuildOptions::open()
{
    // Loading on every opening replaces whatever was left in the boxes after a Cancel or an
    // earlier OK with the model's values.
    dialog_->load();
    dialog_->show();
    dialog_->activateWindow();
    // Key events are sent to the application's focus widget, which exists only while one of its
    // windows is active, so the test waits for activation before going on.
    if (!QTest::qWaitForWindowActive(dialog_.get()))
        return false;
    return QApplication::focusWidget() == box("Text1");
}

void TestBuildOptions::typeIntoText4(const QString& text)
{
    // Three Tabs lead from Text1 through Text2 and text3 to Text4. Each goes to whichever widget
    // has the focus at that moment.
    for (int k = 0; k < 3; ++k)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QLineEdit* t4 = box("Text4");
    QCOMPARE(QApplication::focusWidget(), t4);
    // Tabbing into a box selects its text, so typing replaces it.
    QCOMPARE(t4->selectedText(), t4->text());
    // Typing an empty string would send no key and leave the old number standing, so the selected
    // text is deleted instead.
    if (text.isEmpty())
        QTest::keyClick(t4, Qt::Key_Delete);
    else
        QTest::keyClicks(t4, text);
    QCOMPARE(t4->text(), text);
}

void TestBuildOptions::captionsAndCurrentValues()
{
    QCOMPARE(dialog_->objectName(), QStringLiteral("boptions"));
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Build Options"));
    QVERIFY(!dialog_->isModal());

    struct Row {
        const char* box;
        const char* value;
        const char* caption;
    } rows[] = {
        {"Text1", "2.5",
         "Maximum difference in Q factor from the primary link allowed for alternate routes."},
        {"Text2", ".5", "Maximum Q factor allowed for alternate links. Enter 0 for no limit."},
        {"text3", "10",
         "Maximum percentage change in Q factor between the primary and secondary routes"},
        {"Text4", "3",
         "Maximum number of secondary routes to generate in addition to primary route"},
    };
    // Positions are compared below, so the dialog must be shown and laid out first.
    QVERIFY(open());
    for (const Row& r : rows) {
        QLineEdit* e = box(r.box);
        QVERIFY2(e, r.box);
        QCOMPARE(e->text(), QString::fromLatin1(r.value));
        // The explanation sits to the right of its box, on the same row.
        QLabel* label = nullptr;
        // The labels are found by their full caption, so a changed wording fails here as a missing
        // label.
        for (QLabel* l : dialog_->findChildren<QLabel*>())
            if (l->text() == QString::fromLatin1(r.caption))
                label = l;
        QVERIFY2(label, r.caption);
        QVERIFY(label->geometry().left() > e->geometry().right());
        // Two vertical ranges overlap when each starts no lower than the other ends. A box from 10
        // to 30 and a taller label from 5 to 60 pass; a label starting at 31 does not.
        QVERIFY(label->geometry().top() <= e->geometry().bottom());
        QVERIFY(label->geometry().bottom() >= e->geometry().top());
    }
    QCOMPARE(button("Command1")->text(), QStringLiteral("OK"));
    QCOMPARE(button("Command2")->text(), QStringLiteral("Cancel"));
}

void TestBuildOptions::tabOrder()
{
    QVERIFY(open());
    QStringList seen{QApplication::focusWidget()->objectName()};
    // There are six stops, so the sixth Tab must come back to Text1, which is the seventh name in
    // the list.
    for (int k = 0; k < 6; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, (QStringList{"Text1", "Text2", "text3", "Text4", "Command1", "Command2",
                                "Text1"}));
}

void TestBuildOptions::secondaryRoutesClampedWhenLeft_data()
{
    // The text after leaving and the stored number are separate columns because clamping and
    // rounding happen at different times. 8.6 lies within 1 to 9 and stays as typed, then is
    // stored as 9; 12 is already rewritten to 9 when the box is left.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("afterLeaving");
    QTest::addColumn<int>("stored");
    QTest::newRow("0 becomes 1") << "0" << "1" << 1;
    QTest::newRow("12 becomes 9") << "12" << "9" << 9;
    QTest::newRow("in range kept") << "5" << "5" << 5;
    QTest::newRow("lowest kept") << "1" << "1" << 1;
    QTest::newRow("highest kept") << "9" << "9" << 9;
    QTest::newRow("negative") << "-3" << "1" << 1;
    QTest::newRow("just above 9") << "9.2" << "9" << 9;
    QTest::newRow("just below 1") << ".9" << "1" << 1;
    QTest::newRow("empty counts as 0") << "" << "1" << 1;
    QTest::newRow("text counts as 0") << "abc" << "1" << 1;
    QTest::newRow("fraction rounded on OK") << "8.6" << "8.6" << 9;
    QTest::newRow("half rounds to even") << "2.5" << "2.5" << 2;
}

void TestBuildOptions::secondaryRoutesClampedWhenLeft()
{
    QFETCH(QString, typed);
    QFETCH(QString, afterLeaving);
    QFETCH(int, stored);
    QVERIFY(open());
    typeIntoText4(typed);
    // Tab takes the focus out of Text4, which triggers the clamp, and lands on OK, so Space can
    // press it below.
    QTest::keyClick(box("Text4"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("Command1"));
    QCOMPARE(box("Text4")->text(), afterLeaving);
    QCOMPARE(fixtureModel(*doc_).maxSecondaryRoutes, 3);  // nothing stored before OK
    QTest::keyClick(button("Command1"), Qt::Key_Space);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(int(fixtureModel(*doc_).maxSecondaryRoutes), stored);
}

void TestBuildOptions::okWithEnterClampsBeforeReading()
{
    // Enter chooses OK without moving the focus: the clamp must still come first.
    QVERIFY(open());
    typeIntoText4(QStringLiteral("12"));
    QTest::keyClick(box("Text4"), Qt::Key_Return);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(int(fixtureModel(*doc_).maxSecondaryRoutes), 9);
    // The clamp rewrites the box as well as the stored number, just as it does when the box is
    // left.
    QCOMPARE(box("Text4")->text(), QStringLiteral("9"));
}

void TestBuildOptions::okStoresNumbersAndMarksTheMapChanged()
{
    QVERIFY(open());
    // Blanks around a number and exponent form are accepted: " 1.25E1 " is stored as 12.5. Typing
    // 4 into Text1 gives exactly 4, so its old 2.5 was selected when the dialog opened.
    const char* typed[] = {"4", " 1.25E1 ", "-1", "7"};
    const char* names[] = {"Text1", "Text2", "text3", "Text4"};
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(names[k]));
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed[k]));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // All four boxes have been left by now, and that alone must not mark the map as changed.
    QCOMPARE(fixtureModel(*doc_).mapDirty, 0);
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(fixtureModel(*doc_).maxQDifference, 4.0f);
    QCOMPARE(fixtureModel(*doc_).maxAlternateQ, 12.5f);
    QCOMPARE(fixtureModel(*doc_).maxQChangePercent, -1.0f);  // below the threshold: no limit
    QCOMPARE(int(fixtureModel(*doc_).maxSecondaryRoutes), 7);
    QCOMPARE(fixtureModel(*doc_).mapDirty, 1);

    // Opening again shows the stored values in plain number form.
    QVERIFY(open());
    QCOMPARE(box("Text2")->text(), QStringLiteral("12.5"));
    QCOMPARE(box("text3")->text(), QStringLiteral("-1"));
}

void TestBuildOptions::nonNumberIsRefusedAndTheDialogStaysOpen_data()
{
    // 1e39 is a valid number but exceeds the largest float, about 3.4e38. Text4 is tried with 5abc
    // because plain letters there count as 0 and become 1 on leaving, which OK accepts.
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters") << "Text1" << "abc";
    QTest::newRow("empty") << "Text2" << "";
    QTest::newRow("number with a tail") << "text3" << "5x";
    QTest::newRow("two numbers") << "Text1" << "1 2";
    QTest::newRow("too large for the map") << "Text2" << "1e39";
    QTest::newRow("count with a tail") << "Text4" << "5abc";
}

void TestBuildOptions::nonNumberIsRefusedAndTheDialogStaysOpen()
{
    QFETCH(QString, boxName);
    QFETCH(QString, typed);
    QVERIFY(open());
    QLineEdit* e = dialog_->findChild<QLineEdit*>(boxName);
    e->selectAll();
    e->setFocus();
    if (typed.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClicks(e, typed);
    // The boxes take any characters; the refusal comes only with OK.
    QCOMPARE(e->text(), typed);

    // The answerer is set up before the click, since the click itself brings up the message box.
    BoxAnswerer answer(QMessageBox::Ok);
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(answer.count(), 1);
    QVERIFY2(answer.text().startsWith(QStringLiteral("Please enter a number")),
             qPrintable(answer.text()));
    QCOMPARE(answer.title(), QStringLiteral("KESTREL Network Manager"));
    QVERIFY(dialog_->isVisible());
    // The offending box gets the focus back when the dialog is active again.
    QCOMPARE(dialog_->focusWidget(), e);
    // Nothing was stored, not even the boxes that did hold numbers.
    QCOMPARE(fixtureModel(*doc_).maxQDifference, 2.5f);
    QCOMPARE(fixtureModel(*doc_).maxAlternateQ, 0.5f);
    QCOMPARE(fixtureModel(*doc_).maxQChangePercent, 10.0f);
    QCOMPARE(int(fixtureModel(*doc_).maxSecondaryRoutes), 3);
    QCOMPARE(fixtureModel(*doc_).mapDirty, 0);

    // Corrected, the same dialog takes it.
    e->selectAll();
    // 6 is acceptable in all four boxes, so the same correction serves every row.
    QTest::keyClicks(e, QStringLiteral("6"));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(fixtureModel(*doc_).mapDirty, 1);
}

void TestBuildOptions::cancelChangesNothing()
{
    QVERIFY(open());
    // All four boxes are changed and left before Cancel, so the clamp on Text4 has run too and
    // still must not reach the model.
    for (int k = 0; k < 4; ++k) {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(fixtureModel(*doc_).maxQDifference, 2.5f);
    QCOMPARE(int(fixtureModel(*doc_).maxSecondaryRoutes), 3);
    QCOMPARE(fixtureModel(*doc_).mapDirty, 0);

    // Escape is Cancel too.
    QVERIFY(open());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(fixtureModel(*doc_).maxQDifference, 2.5f);
    QCOMPARE(fixtureModel(*doc_).mapDirty, 0);
}

void TestBuildOptions::looksRight()
{
    // Word-wrapped text needs a height that depends on its width, so the labels are measured only
    // after the dialog has been laid out on screen.
    QVERIFY(open());
    // All four explanations fit beside their boxes without being cut.
    for (QLabel* l : dialog_->findChildren<QLabel*>())
        QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
    QVERIFY(dialog_->grab().save(QStringLiteral("/tmp/kestrel-build-options.png")));
}

// The generated main creates the application object the widgets need. The class is declared in a
// .cpp file, so its moc output is included below.
QTEST_MAIN(TestBuildOptions)
#include "tst_buildoptions.moc"
