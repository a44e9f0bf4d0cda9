// Entering a field of any dialog again after leaving it highlights all of its text from the
// start, so typing replaces it; Edit buttons offer to create a text file that is not there yet;
// pasted, dropped and typed text never brings a line break, a control character or a character
// the map file cannot hold into a field.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <sstream>

#include "support/documentfixture.h"
#include "boxanswerer.h"
#include "model/mapfile.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/ghostdialog.h"
#include "ui/dialogs/mapinfodialog.h"
#include "ui/dialogs/mapswitchdialog.h"
#include "ui/dialogs/sitedialog.h"
#include "ui/dialogs/switchdialog.h"
#include "ui/dialogs/tncdialog.h"
#include "ui/dialogs/userdialog.h"
#include "ui/dialogs/linkeditor.h"

using namespace kestrel;
using namespace kestrel::testing;


class DialogFieldsTest : public QObject {
    Q_OBJECT
    // The dialog's map, saved and read again: a value that took a line break would end its line
    // early and the reader would fail or misread every line after it.
    static void checkMapReadsBack(SmallMap& map, const QString& expected)
    {
        QCOMPARE(QString::fromStdString(mapValueWithLineBreak(fixtureModel(map.doc))), QString());
        const std::string text = mapFileText(fixtureModel(map.doc));
        QVERIFY2(fromBytes(text).contains(expected, Qt::CaseInsensitive), qPrintable(expected));
        NetworkModel back;
        std::istringstream in(text);
        const MapReadResult r = readMapStream(in, back, "pasted.map");
        QVERIFY2(r.ok, r.message.c_str());
        QCOMPARE(mapFileText(back), text);
    }

private slots:
    void pastedTextIsMadeFitForTheMap_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("expected");
        // A column of addresses becomes a blank-separated list, one blank for each CR and LF.
        QTest::newRow("switch coverage, CR LF") << node<SwitchDialog>(1, 4) << "swcover"
                                                << "310101\r\n310102\r\n" << "310101  310102  ";
        QTest::newRow("TNC coverage, tab and LF") << node<TncDialog>(6) << "swcover"
                                                  << "310101\t310102\n310103" << "310101 310102 310103";
        QTest::newRow("map coverage, euro kept") << node<MapInfoDialog>(5) << "slocation"
                                                 << QString::fromUtf8("\u20ac 52\n53") << QString::fromUtf8("\u20ac 52 53");
        QTest::newRow("site location, other controls dropped")
            << node<SiteDialog>(1) << "slocation" << "Hill\x01\x1b[31m\x7ftop\x1a" << "Hill[31mtop";
        QTest::newRow("user name, outside the code page")
            << node<UserDialog>(3) << "username" << QString::fromUtf8("Jo\u2192\u03a9e\U0001F600") << "Joe";
        QTest::newRow("link digi, mixed") << linkEditor(2) << "dcall"
                                          << QString::fromUtf8("Q1\r\n\u03a9X\x7f") << "Q1  X";
        // What is left out takes no room: the maximum length counts the text that is kept.
        QTest::newRow("ghost name, maximum length") << node<GhostDialog>(4) << "Text1"
                                                    << "AB\x01\x02\x03" "CDEFG" << "ABCDEF";
        QTest::newRow("switch callsign, only controls") << node<SwitchDialog>(1, 4) << "scall"
                                                        << "\x01\x02" << "";
        // Digits-only fields still take no paste at all.
        QTest::newRow("site DNIC, digits only") << node<SiteDialog>(1) << "sdnic" << "12\r\n34" << "";
        QTest::newRow("switch L3W, digits only") << node<SwitchDialog>(1, 4) << "l3w" << "7" << "";
    }

    void pastedTextIsMadeFitForTheMap()
    {
        QFETCH(Factory, make);
        QFETCH(QString, field);
        QFETCH(QString, clip);
        QFETCH(QString, expected);
        SmallMap map;
        auto d = make(map);
        QVERIFY(showActive(d.get()));
        const QByteArray name = field.toLatin1();
        focusOn(*d, name.constData());
        clearFocusedField();
        QApplication::clipboard()->setText(clip);
        press(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(text(*d, name.constData()), expected);
        QCOMPARE(d->field(name.constData())->cursorPosition(), static_cast<int>(expected.size()));
        // Shift+Insert pastes the same way, here over the selected text.
        d->field(name.constData())->selectAll();
        press(Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(text(*d, name.constData()), expected);

        BoxAnswerer answer(QMessageBox::Yes);
        clickButton(*d, "Command1");
        checkMapReadsBack(map, expected);
    }

    // Drops, typed keys and the context menu's Paste do not pass the key filter for paste; they
    // are put right after the edit, around the text that was there.
    void droppedAndTypedTextIsMadeFitForTheMap()
    {
        SmallMap map;
        auto d = node<SwitchDialog>(1, 4)(map);
        QVERIFY(showActive(d.get()));
        FieldEdit* f = d->field("swcover");
        focusOn(*d, "swcover");
        clearFocusedField();
        typeText(QStringLiteral("AB"));
        QPoint between(0, f->height() / 2);  // dropped between A and B
        while (between.x() < f->width() && f->cursorPositionAt(between) != 1)
            between.rx()++;

        QMimeData data;
        data.setText(QString::fromUtf8("1\r\n2\t\x01\u2192"));
        // The application hands a drop to the widget that took the drag when it entered.
        QDragEnterEvent enter(between, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(between), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(f, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(f->text(), QStringLiteral("A1  2 B"));

        f->setCursorPosition(static_cast<int>(f->text().size()));
        // A keyboard layout with the character on a key.
        QKeyEvent omega(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u03a9"));
        QApplication::sendEvent(f, &omega);
        QCOMPARE(f->text(), QStringLiteral("A1  2 B"));
        typeText(QStringLiteral("C"));
        QCOMPARE(f->text(), QStringLiteral("A1  2 BC"));
        QCOMPARE(f->cursorPosition(), 8);

        // A value loaded from a map is shown as it is stored: only the new part is put right.
        d->load("swcover", "X\tY");
        f->setCursorPosition(3);
        typeText(QStringLiteral("Z"));
        QCOMPARE(f->text(), QStringLiteral("X\tYZ"));

        // The context menu's Paste.
        QApplication::clipboard()->setText(QString::fromUtf8("1\r\n\u21922"));
        std::unique_ptr<QMenu> menu(f->createStandardContextMenu());
        QAction* paste = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Paste")))
                paste = a;
        QVERIFY(paste);
        paste->trigger();
        QCOMPARE(f->text(), QStringLiteral("X\tYZ1  2"));
        QCOMPARE(f->cursorPosition(), 8);
    }

    // A drop and the context menu's Paste are made fit before the field's maximum length cuts
    // them, as Ctrl+V is: characters left out take no room, so the whole of what is kept fits.
    void dropAndMenuPasteAreFitBeforeTheLengthLimit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("field");  // of the site dialog
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("expected");
        for (const char* how : {"drop", "context menu"}) {
            // The site name holds 8 characters.
            QTest::newRow(qPrintable(QString("%1, controls before a full name").arg(how)))
                << how << "sname" << QString::fromUtf8("\x01\x02\x03\x04\x05NORTHHIL") << "NORTHHIL";
            QTest::newRow(qPrintable(QString("%1, outside the code page").arg(how)))
                << how << "sname" << QString::fromUtf8("\u2192\u2192\u2192ABCDEFGHIJ") << "ABCDEFGH";
            // CR and LF become a blank each, and count as such.
            QTest::newRow(qPrintable(QString("%1, password file with a line break").arg(how)))
                << how << "spwd" << QString::fromUtf8("\x7F\x7FPW\r\nFILE.TXT") << "PW  FILE.TXT";
        }
    }
    void dropAndMenuPasteAreFitBeforeTheLengthLimit()
    {
        QFETCH(QString, how);
        QFETCH(QString, field);
        QFETCH(QString, incoming);
        QFETCH(QString, expected);
        SmallMap map;
        auto d = node<SiteDialog>(1)(map);
        QVERIFY(showActive(d.get()));
        FieldEdit* f = d->field(field.toLatin1().constData());
        QVERIFY(f);
        focusOn(*d, field.toLatin1().constData());
        clearFocusedField();
        const QPoint at(f->width() / 2, f->height() / 2);
        if (how == "drop") {
            QMimeData data;
            data.setText(incoming);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f, &drop);
            QVERIFY(drop.isAccepted());
        } else {
            QApplication::clipboard()->setText(incoming);
            // The right button's menu, and a click on its Paste.
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, f->mapToGlobal(at));
            QApplication::sendEvent(f, &menuEvent);
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
            QAction* paste = nullptr;
            for (QAction* a : menu->actions())
                if (a->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Paste")))
                    paste = a;
            QVERIFY(paste && paste->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(paste).center());
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        QCOMPARE(f->text(), expected);
        QCOMPARE(f->cursorPosition(), static_cast<int>(expected.size()));
    }

    void reEnteringAFieldHighlightsAllOfIt_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("site DNIC") << node<SiteDialog>(1) << "sdnic" << "9";
        QTest::newRow("site location") << node<SiteDialog>(1) << "slocation" << "x";
        QTest::newRow("switch callsign") << node<SwitchDialog>(1, 4) << "scall" << "Q7";
        QTest::newRow("user callsign") << node<UserDialog>(3) << "scall" << "Q7";
        QTest::newRow("ghost name") << node<GhostDialog>(4) << "Text1" << "TWN";
        QTest::newRow("map interface name") << node<MapInfoDialog>(5) << "sname" << "W";
        QTest::newRow("map switch address") << node<MapSwitchDialog>(5, 2) << "address" << "5";
        QTest::newRow("single TNC name") << node<TncDialog>(6) << "sname" << "T";
        QTest::newRow("link Q factor") << linkEditor(2) << "Text1" << "3";
        QTest::newRow("link digi") << linkEditor(2) << "dcall" << "Q1";
    }
    void reEnteringAFieldHighlightsAllOfIt()
    {
        QFETCH(Factory, make);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        SmallMap map;
        std::unique_ptr<FormDialog> d = make(map);
        QVERIFY(showActive(d.get()));
        FieldEdit* f = d->field(field.toLatin1().constData());
        QVERIFY(f);
        const QString loaded = f->text();
        QVERIFY2(!loaded.isEmpty(), "the fixture fills the field");

        // Entered, left without typing (insertion point at the end), entered again: by Tab and
        // Shift+Tab, and by Shift+Tab and Tab.
        for (const auto& [out, back] : {std::pair{Qt::Key_Tab, Qt::ShiftModifier},
                                        std::pair{Qt::Key_Backtab, Qt::NoModifier}}) {
            f->setFocus(Qt::OtherFocusReason);
            press(Qt::Key_End);
            QVERIFY(!f->hasSelectedText());
            if (out == Qt::Key_Tab) {
                press(Qt::Key_Tab);
                QVERIFY(focused() != f);
                press(Qt::Key_Tab, back);
            } else {
                press(Qt::Key_Tab, Qt::ShiftModifier);
                QVERIFY(focused() != f);
                press(Qt::Key_Tab);
            }
            QCOMPARE(focused(), f);
            QCOMPARE(f->selectedText(), loaded);
            QCOMPARE(f->cursorPosition(), 0);
        }
        typeText(typed);
        QCOMPARE(f->text(), typed);
    }

    void editButtonOffersToCreateAMissingFile()
    {
        QTemporaryDir dir;
        SmallMap map;
        fixtureModel(map.doc).currentFileName = fileNameToBytes(dir.filePath("net.map"));
        map.select(1);
        QStringList opened;
        SiteDialog d(map.doc, map.node, nullptr, [&](const std::string& path) {
            opened << fileNameFromBytes(path);
            return true;
        });
        QVERIFY(showActive(&d));
        const QString expected = QDir::cleanPath(dir.filePath("ALPHA.PWD"));

        {  // No: nothing is created and nothing started.
            BoxAnswerer no(QMessageBox::No);
            clickButton(d, "Command5");
            QCOMPARE(no.count(), 1);
            QVERIFY2(no.text().contains(QDir::toNativeSeparators(expected)), qPrintable(no.text()));
            QVERIFY(!QFile::exists(expected));
            QVERIFY(opened.isEmpty());
        }
        {  // Yes: an empty file in the map's folder, then the editor on it.
            BoxAnswerer yes(QMessageBox::Yes);
            clickButton(d, "Command5");
            QCOMPARE(yes.count(), 1);
            QVERIFY(QFile::exists(expected));
            QCOMPARE(QFileInfo(expected).size(), 0);
            QCOMPARE(opened, QStringList{expected});
        }
        {  // It exists now: no question any more.
            BoxAnswerer none(QMessageBox::Yes);
            clickButton(d, "Command5");
            QCOMPARE(opened.size(), 2);
            QCOMPARE(none.count(), 0);
        }
        {  // A folder that cannot hold it: said so, nothing started.
            fixtureModel(map.doc).currentFileName =
                fileNameToBytes(dir.filePath("missing/net.map"));
            // Yes to the question, then OK to the message that follows it.
            QStringList texts;
            QTimer answer;
            answer.setInterval(10);
            connect(&answer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                texts << box->text();
                QAbstractButton* b = box->button(QMessageBox::Yes);
                (b ? b : box->button(QMessageBox::Ok))->click();
            });
            answer.start();
            clickButton(d, "Command5");
            QCOMPARE(texts.size(), 2);
            QVERIFY2(texts[1].contains(QStringLiteral("could not be created")), qPrintable(texts[1]));
            QCOMPARE(opened.size(), 2);
        }
        QVERIFY(d.isVisible());
    }
};

QTEST_MAIN(DialogFieldsTest)
#include "tst_dialogs_fields.moc"
