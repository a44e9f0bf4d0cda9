// Entering a field of any dialog again after leaving it highlights all of its text from the
// start, so typing replaces it; Edit buttons offer to create a text file that is not there yet.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "boxanswerer.h"
#include "tst_dialogs_support.h"
#include "ui/dialogs/ghostdialog.h"
#include "ui/dialogs/mapinfodialog.h"
#include "ui/dialogs/mapswitchdialog.h"
#include "ui/dialogs/sitedialog.h"
#include "ui/dialogs/switchdialog.h"
#include "ui/dialogs/tncdialog.h"
#include "ui/dialogs/userdialog.h"
#include "ui/linkeditor.h"

using namespace kestrel;
using namespace kestrel::testing;


class DialogFieldsTest : public QObject {
    Q_OBJECT
private slots:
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
        map.doc.model.currentFileName = fileNameToBytes(dir.filePath("net.map"));
        map.select(1);
        QStringList opened;
        SiteDialog d(map.doc, nullptr, [&](const QString& path) {
            opened << path;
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
            map.doc.model.currentFileName =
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
