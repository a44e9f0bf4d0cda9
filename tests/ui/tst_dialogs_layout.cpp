// Window shape and layout of every node dialog and the link editor: captions, sizes, no close
// box, no default button, labels that fit their space, and the focus at opening.

#include <QLabel>
#include <QtTest>
#include <functional>

#include "support/documentfixture.h"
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


// Checks each dialog against a table of expected values, one row per dialog, with every row
// building its dialog through a factory on a fresh SmallMap. One test shows the dialog and
// compares its window properties, tab order and response to Escape and close requests. The other
// leaves the dialog unshown and measures its child controls against each other and the dialog's
// own area. Both run on the same rows, so a row added to the table is covered by both.
class DialogLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void window_data();
    void window();
    // Qt Test fills a test's table from the slot with the same name plus _data, so this forward
    // gives layout() the same rows. It fetches only the factory column.
    void layout_data() { window_data(); }
    void layout();
};

void DialogLayoutTest::window_data()
{
    QTest::addColumn<Factory>("open");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("caption");
    // In units of 1/1440 inch, 15 to a pixel at 96 dpi. Every number in the rows divides evenly by
    // 15, so the integer divisions in window() lose nothing.
    QTest::addColumn<QRect>("twips");  // screen position and size
    // These are object names, and their order matters: the first must have the focus at opening
    // and the last must be one Shift+Tab before it.
    QTest::addColumn<QStringList>("tabOrder");  // from the control focused at opening
    QTest::newRow("site") << node<SiteDialog>(1) << "SwSite" << "Default Site Info"
                          << QRect(1320, 750, 3135, 5295)
                          << QStringList{"Command2", "sname",    "sdnic",    "slocation",
                                         "spwd",     "sl3w",     "stimeout", "smaxvc",
                                         "sctext",   "Check1",   "mqfactor", "Command1",
                                         "Command3", "Command5", "Command4"};
    // Three rows share the caption "Switch Info", so the object name is what tells those dialogs
    // apart.
    QTest::newRow("switch") << node<SwitchDialog>(1, 4) << "Switchform" << "Switch Info"
                            << QRect(4695, 690, 3150, 5565)
                            << QStringList{"Command2",  "scall",    "digi",     "address",
                                           "l3w",       "timeout",  "maxvc",    "ctext",
                                           "frequency", "Check1",   "swver",    "swcover",
                                           "Check2",    "Command1", "Command3", "Command5"};
    QTest::newRow("user") << node<UserDialog>(3) << "Usrform" << "User Info"
                          << QRect(4950, 3765, 3135, 2100)
                          << QStringList{"Command2", "username", "scall", "Check1", "Command1",
                                         "Command3"};
    QTest::newRow("ghost") << node<GhostDialog>(4) << "Ghostform" << "Coverage Address"
                           << QRect(4605, 1665, 3135, 2370)
                           << QStringList{"Command2", "Address", "Command1", "Command3", "Text1",
                                          "dnic"};
    QTest::newRow("map") << node<MapInfoDialog>(5) << "MapInfo" << "Map Info"
                         << QRect(6135, 1305, 3150, 4305)
                         << QStringList{"Command2", "sname",    "sdnic",    "slocation",
                                        "spwd",     "Text2",    "Text1",    "Command1",
                                        "Command3", "Command5", "Command4"};
    QTest::newRow("map switch") << node<MapSwitchDialog>(5, 2) << "MapSwitch" << "Switch Info"
                                << QRect(2610, 1485, 3150, 1665)
                                << QStringList{"Command2", "scall", "address", "Command1",
                                               "Command3"};
    QTest::newRow("tnc") << node<TncDialog>(6) << "TNCForm" << "Switch Info"
                         << QRect(1785, 1665, 6195, 4155)
                         << QStringList{"Command2", "sname",     "sdnic",     "scall",
                                        "digi",     "address",   "sl3w",      "stimeout",
                                        "smaxvc",   "swver",     "frequency", "slocation",
                                        "spwd",     "sctext",    "swcover",   "Check2",
                                        "Command5", "Command4",  "Command1",  "Command3"};
    // Unlike the node dialogs, which open on Command2, this one opens with the focus in Text1.
    QTest::newRow("link") << linkEditor(2) << "Lineedit" << "Edit Link"
                          << QRect(3600, 1905, 3465, 3210)
                          << QStringList{"Text1", "dcall", "Command1", "Command2"};
}

void DialogLayoutTest::window()
{
    QFETCH(Factory, open);
    QFETCH(QString, objectName);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(QStringList, tabOrder);
    // Declared before the dialog so that it is destroyed after it.
    SmallMap map;
    std::unique_ptr<FormDialog> d = open(map);
    QCOMPARE(d->objectName(), objectName);
    QCOMPARE(d->windowTitle(), caption);
    QVERIFY(d->isModal());
    // For the site row, 3135 x 5295 becomes 209 x 353 pixels. Equal minimum and maximum sizes mean
    // the user cannot resize the window.
    const QSize size(twips.width() / 15, twips.height() / 15);
    QCOMPARE(d->minimumSize(), size);
    QCOMPARE(d->maximumSize(), size);
    QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(showActive(d.get()));
    QCOMPARE(d->pos(), QPoint(twips.left() / 15, twips.top() / 15));
    QCOMPARE(focusedName(), tabOrder.first());
    // Tab walks the whole order and comes round to the start; Shift+Tab walks it backwards.
    QStringList walked{focusedName()};
    // One step more than a single pass needs: four names in the link row give five entries, the
    // fifth being Text1 again.
    for (qsizetype i = 1; i <= tabOrder.size(); ++i) {
        press(Qt::Key_Tab);
        walked << focusedName();
    }
    QCOMPARE(walked, tabOrder + QStringList{tabOrder.first()});
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusedName(), tabOrder.last());
    // Undoes the Shift+Tab, so the focus is back on the first control.
    press(Qt::Key_Tab);
    // Both properties matter: Qt turns autoDefault on for push buttons in a dialog, and such a
    // button becomes the default when it gets the focus, so Enter would press it.
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    }

    // Escape and a close request leave the dialog open and the map untouched.
    const NetworkModel before = fixtureModel(map.doc);
    press(Qt::Key_Escape);
    QVERIFY(d->isVisible());
    d->close();
    QVERIFY(d->isVisible());
    QCOMPARE(fixtureModel(map.doc).mapDirty, before.mapDirty);

    // Optional screenshots, written only when the variable names a folder. A failed check returns
    // earlier, so only dialogs that passed are saved. Object names differ between rows, so no
    // picture replaces another.
    if (const QByteArray dir = qgetenv("KESTREL_DIALOG_GRABS"); !dir.isEmpty())
        d->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + objectName + ".png");
}

// Every caption fits its label and no label runs into another control, whatever font the
// system gives for the dialogs' face.
void DialogLayoutTest::layout()
{
    QFETCH(Factory, open);
    SmallMap map;
    std::unique_ptr<FormDialog> d = open(map);
    const QRect client(QPoint(0, 0), d->size());
    // Only direct children, because their geometry is in the dialog's own coordinates and can be
    // compared with the client area and with each other.
    const QList<QWidget*> controls = d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : controls) {
        QVERIFY2(client.contains(w->geometry()), qPrintable(w->objectName()));
        auto* label = qobject_cast<QLabel*>(w);
        if (!label)
            continue;
        const QString what = label->objectName() + QStringLiteral(" \"") + label->text() + '"';
        // A single-line caption is limited by width. A wrapped one can always break into more
        // lines, so its height at the label's width is what counts.
        if (!label->wordWrap()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->width(), qPrintable(what));
        } else {
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(what));
        }
        // Allows the font to be up to two pixels taller than the label: a 15 pixel font passes in
        // a 13 pixel label but not in a 12 pixel one.
        QVERIFY2(label->fontMetrics().height() <= label->height() + 2, qPrintable(what));
        // Labels are compared only with controls that are not labels. Rectangles that merely touch
        // do not intersect, so adjacent placement passes.
        for (QWidget* other : controls) {
            if (other == label || qobject_cast<QLabel*>(other))
                continue;
            QVERIFY2(!label->geometry().intersects(other->geometry()),
                     qPrintable(what + " overlaps " + other->objectName()));
        }
    }
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(DialogLayoutTest)
#include "tst_dialogs_layout.moc"
