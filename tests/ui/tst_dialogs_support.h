#pragma once
// Shared by the dialog tests: a small map, opening a dialog without blocking, and typing into
// whatever has the focus with real key events.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "support/documentfixture.h"
#include "model/document.h"
#include "model/drawing.h"
#include "model/network.h"
#include "support/links.h"
#include "ui/dialogs/nodedialog.h"
#include "ui/dialogs/linkeditor.h"
#include "ui/text1252.h"

// Readable failure messages for the model's byte strings.
namespace QTest {
template <>
inline char* toString(const std::string& s)
{
    return qstrdup(QByteArray::fromStdString(s).toPercentEncoding(" !\"#$%&'()*+,-./:;<=>?@[]^_`{|}~").constData());
}
}  // namespace QTest

namespace kestrel::testing {

// Site 1 "ALPHA" (switches in slots 2 and 4, slot 4 primary), site 2 "BRAVO" (switch in slot 8),
// user 3, ghost 4, map 5 (switch in slot 2), TNC 6. Links:
//   1: ALPHA 4 - BRAVO 8      2: BRAVO 8 - ALPHA 2 (digi)      3: USER 1 - ALPHA 4
//   4: TNC 1 - ALPHA 4         5: MAP 2 - BRAVO 8
struct SmallMap {
    Document doc;

    SmallMap()
    {
        NetworkModel& m = fixtureModel(doc);
        for (SiteKind k : {SiteKind::SITE, SiteKind::SITE, SiteKind::USER, SiteKind::GHOST,
                           SiteKind::MAP, SiteKind::TNC})
            addSite(m, k, 1000.0f * (m.siteCount + 1), 1500);
        Site& alpha = m.sites[1];
        alpha.name = "ALPHA";
        alpha.location = "Hill top";
        alpha.matrixQ = 1.5f;
        alpha.passwordFile = "ALPHA.PWD";
        setSwitch(alpha.switches[2], "Q2AAA", "310102");
        setSwitch(alpha.switches[4], "Q4AAA", "310104");
        alpha.switches[4].l3w = "3";
        alpha.primarySlot = 4;
        Site& bravo = m.sites[2];
        bravo.name = "BRAVO";
        setSwitch(bravo.switches[8], "Q8BBB", "310208");
        m.sites[3].switches[6].callsign = "Q3USR";
        m.sites[4].switches[6].address = "310299";
        setSwitch(m.sites[5].switches[2], "Q2MAP", "520002");
        setSwitch(m.sites[6].switches[1], "Q1TNC", "310601");
        m.sites[6].switches[3] = m.sites[6].switches[1];
        m.sites[6].switches[3].flag = 1;

        addLink(1, 4, 2, 8, 1, "");
        addLink(2, 8, 1, 2, 2.5f, "Q9DIG");
        addLink(3, 1, 1, 4, 1, "");
        addLink(6, 1, 1, 4, 1, "");
        addLink(5, 2, 2, 8, 1, "");
        showMap(m, fixtureDrawing(doc));
        m.mapDirty = 0;
    }

    static void setSwitch(SwitchSlot& s, const char* call, const char* address)
    {
        s.callsign = call;
        s.address = address;
    }

    void addLink(int fs, int fslot, int ts, int tslot, float q, const char* digi)
    {
        appendLink(fixtureModel(doc), fs, fslot, ts, tslot, q, digi);
    }

    // The site (and slot) the canvas would hand to a dialog, and the link to the link editor.
    NodeRef node;
    int link = 0;
    void select(int site, int slot = 0) { node = {site, slot}; }

    const std::string& label(int site) const { return fixtureDrawing(doc).labels[site].text; }
};

// Shows a dialog without blocking and waits until it is the active window, so focus changes
// and focus events happen as for a person at the keyboard.
inline bool showActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

inline QWidget* focused() { return QApplication::focusWidget(); }
inline QString focusedName() { return focused() ? focused()->objectName() : QString(); }

inline void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(focused(), key, mods);
}
inline void typeText(const QString& text) { QTest::keyClicks(focused(), text); }

// Empties the focused entry field with the keyboard.
inline void clearFocusedField()
{
    press(Qt::Key_End);
    press(Qt::Key_Home, Qt::ShiftModifier);
    press(Qt::Key_Backspace);
}

inline void focusOn(FormDialog& d, const char* name)
{
    QWidget* w = d.findChild<QWidget*>(QString::fromLatin1(name));
    QVERIFY2(w, name);
    w->setFocus(Qt::OtherFocusReason);
    QCOMPARE(focused(), w);
}

inline void clickButton(FormDialog& d, const char* name)
{
    QPushButton* b = d.button(name);
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Toggles a check box from the keyboard, as a person tabbing through the dialog would.
inline void toggle(FormDialog& d, const char* name)
{
    focusOn(d, name);
    press(Qt::Key_Space);
}

inline QString text(FormDialog& d, const char* name) { return d.field(name)->text(); }

// Makes a dialog on a SmallMap, for tables of cases over every dialog kind.
using Factory = std::function<std::unique_ptr<FormDialog>(SmallMap&)>;

// A node dialog for a site (and slot), as the canvas opens it.
template <class D>
Factory node(int site, int slot = 0)
{
    return [site, slot](SmallMap& map) -> std::unique_ptr<FormDialog> {
        map.select(site, slot);
        return std::make_unique<D>(map.doc, map.node);
    };
}

inline Factory linkEditor(int link)
{
    return [link](SmallMap& map) -> std::unique_ptr<FormDialog> {
        return std::make_unique<LinkEditor>(map.doc, link);
    };
}

}  // namespace kestrel::testing

Q_DECLARE_METATYPE(kestrel::testing::Factory)
