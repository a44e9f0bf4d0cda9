/*
 * Turns a table of rows, buttons and labels into a fixed-size window, then keeps keyboard, focus
 * and record traffic in step with that table. The constructor creates the widgets and remembers
 * each entry field and check box with a copy of its row in rows_. Lookups by callers go by object
 * name, while loadRows(), storeRows() and the event filter go by rows_. Events of fields and
 * buttons pass through eventFilter() first, so a key can be refused before the widget sees it.
 * numberFromField() stands apart and checks the text of a single field.
 */
#include "ui/dialogs/formdialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "model/numbers.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

QRect pixelRect(const TwipsRect& r)
{
    return {twipsToPixels(r.left), twipsToPixels(r.top), twipsToPixels(r.width),
            twipsToPixels(r.height)};
}

// The face and size the dialogs were laid out in; the label positions assume its widths.
QFont dialogFont(const QFont& base)
{
    QFont f = base;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Helvetica")});
    f.setPointSizeF(8.25);
    return f;
}

QFont sized(const QFont& base, double points)
{
    QFont f = base;
    if (points > 0)
        f.setPointSizeF(points);
    return f;
}

bool isEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// Digits-only fields take 0..9 and Backspace. Keys that type nothing (arrows, Home, Delete)
// keep working; every other character, control characters and paste included, is discarded.
bool digitKeyAllowed(const QKeyEvent* e)
{
    // Tested before the key codes because Shift+Delete is a cut on Windows and would pass as
    // Key_Delete below, and Shift+Insert is a paste that types no text and would pass the
    // empty-text test.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        return false;
    // Backspace and Tab carry a control character as their text, so they are let through by key
    // code; the digit test at the end would refuse them.
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    default: break;
    }
    const QString t = e->text();
    if (t.isEmpty())
        return true;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return t.size() == 1 && t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9');
}

}  // namespace

FormDialog::FormDialog(const DialogForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QString::fromLatin1(form.name));
    setWindowTitle(QString::fromLatin1(form.caption));
    // Set before the children are made, since the rows below derive their fonts from font() and
    // caption widths are measured with them.
    setFont(dialogFont(font()));
    setModal(true);
    setSizeGripEnabled(false);
    setFixedSize(twipsToPixels(form.window.width), twipsToPixels(form.window.height));
    move(twipsToPixels(form.window.left), twipsToPixels(form.window.top));

    const int windowWidth = form.window.width;
    for (const FieldRow& row : form.fields) {
        QWidget* w = nullptr;
        if (row.kind == FieldRow::Kind::Edit) {
            auto* edit = new FieldEdit(row, this);
            edit->setFont(sized(font(), row.fieldPoints));
            w = edit;
            if (row.caption) {
                auto* label = new QLabel(QString::fromLatin1(row.caption), this);
                label->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("_label"));
                label->setTextFormat(Qt::PlainText);
                label->setFont(sized(font(), row.labelPoints));
                // Equal tops mark a label as beside its field. In the map dialog "Map Name:"
                // starts at 600 and its field at 1680, so the width is 1680 - 600 - 60 = 1020
                // twips; "Map Coverage" at top 840 over a field at 1080 counts as above it and is
                // 1080 - 840 = 240 high.
                const bool sameRow = row.label.top == row.rect.top && row.label.left < row.rect.left;
                // A label beside its field reaches up to it; one above its field is as wide as
                // its caption, so it stays clear of controls to its right.
                int width = row.labelWidth;
                if (width == 0 && sameRow)
                    width = row.rect.left - row.label.left - 60;
                // The caption is measured in pixels in the label's own font, so that font must be
                // set by now. The cap keeps the label inside the window: at left 240 in a window
                // 3150 wide it gets at most 2790 twips.
                if (width == 0)
                    width = std::min(windowWidth - row.label.left - 120,
                                     (label->fontMetrics().horizontalAdvance(label->text()) + 4) *
                                         kTwipsPerPixel);
                int height = row.labelHeight;
                if (height == 0)
                    height = sameRow ? row.rect.height
                                     : std::clamp(row.rect.top - row.label.top, 1, 255);
                if (row.labelHeight > 0) {
                    label->setWordWrap(true);
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                } else {
                    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                }
                label->setGeometry(pixelRect({row.label.left, row.label.top, width, height}));
            }
        } else {
            auto* check = new QCheckBox(QString::fromLatin1(row.caption), this);
            check->setObjectName(QString::fromLatin1(row.name));
            w = check;
        }
        w->setGeometry(pixelRect(row.rect));
        w->installEventFilter(this);
        // The dialog owns the widgets as their Qt parent; rows_ only points at them. The row is a
        // copy, but its names are plain pointers, so the strings must live as long as the dialog.
        rows_.push_back({w, row});
    }
    for (const ButtonRow& b : form.buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.caption), this);
        button->setObjectName(QString::fromLatin1(b.name));
        // No button acts on Enter from elsewhere in the dialog.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setGeometry(pixelRect(b.rect));
        button->installEventFilter(this);
    }
    for (const LabelRow& l : form.labels) {
        auto* label = new QLabel(QString::fromLatin1(l.caption), this);
        label->setObjectName(QString::fromLatin1(l.name));
        label->setTextFormat(Qt::PlainText);
        label->setFont(sized(font(), l.points));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setGeometry(pixelRect(l.rect));
    }

    // Neighbouring names are chained in pairs. A name with no matching control is skipped without
    // breaking the chain, and the first one found becomes the control that showEvent() focuses.
    QWidget* previous = nullptr;
    for (const char* name : form.tabOrder) {
        QWidget* w = control(name);
        if (!w)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        else
            firstFocus_ = w;
        previous = w;
    }
}

QWidget* FormDialog::control(const char* name) const
{
    return findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// Null when no direct child has the name or when it is another kind of widget, as for the name of
// a button.
FieldEdit* FormDialog::field(const char* name) const
{
    return findChild<FieldEdit*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QCheckBox* FormDialog::box(const char* name) const
{
    return findChild<QCheckBox*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QPushButton* FormDialog::button(const char* name) const
{
    return findChild<QPushButton*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

std::string FormDialog::bytes(const char* name) const
{
    const FieldEdit* f = field(name);
    return f ? toBytes(f->text()) : std::string();
}

void FormDialog::load(const char* name, const std::string& value)
{
    if (FieldEdit* f = field(name))
        f->load(fromBytes(value));
}

bool FormDialog::checked(const char* name) const
{
    const QCheckBox* b = box(name);
    return b && b->isChecked();
}

void FormDialog::setChecked(const char* name, bool on)
{
    if (QCheckBox* b = box(name))
        b->setChecked(on);
}

namespace {

int slotOf(int bound, int ownSlot) { return bound == FieldBinding::kOwnSlot ? ownSlot : bound; }

}  // namespace

// Reads a slot row from inSlots[0] alone; the second slot matters only in storeRows(). An entry
// field must be bound to a text and a check box to a flag, because the widget's type decides which
// member pointer is used.
void FormDialog::loadRows(const Site& s, int ownSlot)
{
    for (const auto& [widget, row] : rows_) {
        const FieldBinding& b = row.binding;
        if (!b.bound())
            continue;
        const int slot = slotOf(b.inSlots[0], ownSlot);
        if ((b.slotText || b.slotFlag) && !slotIndexValid(slot))
            continue;
        if (auto* edit = qobject_cast<FieldEdit*>(widget)) {
            const std::string& text = b.siteText ? s.*b.siteText : s.switches[slot].*b.slotText;
            edit->load(fromBytes(text));
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            // Exactly 1 ticks the box: a flag of 2 shows as clear, and storeRows() then writes 0
            // for it.
            check->setChecked((b.siteFlag ? s.*b.siteFlag : s.switches[slot].*b.slotFlag) == 1);
        }
    }
}

void FormDialog::storeRows(Site& s, int ownSlot) const
{
    for (const auto& [widget, row] : rows_) {
        const FieldBinding& b = row.binding;
        if (!b.bound())
            continue;
        const auto* edit = qobject_cast<const FieldEdit*>(widget);
        const auto* check = qobject_cast<const QCheckBox*>(widget);
        const std::string text = edit ? toBytes(edit->text()) : std::string();
        const std::int16_t flag = check && check->isChecked() ? 1 : 0;
        if (b.siteText && edit)
            s.*b.siteText = text;
        if (b.siteFlag && check)
            s.*b.siteFlag = flag;
        // A slot row goes to both bound slots: bind(field, 1, 2) writes switches[1] and
        // switches[2] if both are valid. By default the pair is kOwnSlot and kNoSlot, so just the
        // dialog's own slot is written. For a row bound to the site both slot pointers are null
        // and the loop changes nothing.
        for (const int bound : b.inSlots) {
            const int slot = slotOf(bound, ownSlot);
            if (bound == FieldBinding::kNoSlot || !slotIndexValid(slot))
                continue;
            if (b.slotText && edit)
                s.switches[slot].*b.slotText = text;
            if (b.slotFlag && check)
                s.switches[slot].*b.slotFlag = flag;
        }
    }
}

// Null for a widget without a row, such as a button. The result points into rows_, which only the
// constructor fills, so it stays valid for the dialog's life.
const FieldRow* FormDialog::rowOf(const QObject* w) const
{
    for (const auto& [widget, row] : rows_)
        if (widget == w)
            return &row;
    return nullptr;
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (filterKey(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        // The middle button pastes the selection on some desktops.
        const FieldRow* row = rowOf(watched);
        if (row && row->rule == InputRule::DigitsOnly &&
            static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton)
            return true;
        break;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

bool FormDialog::filterKey(QObject* watched, QKeyEvent* e)
{
    if (auto* b = qobject_cast<QPushButton*>(watched)) {
        // A focused button is pressed by Enter as by Space.
        if (isEnter(e) && !e->isAutoRepeat()) {
            b->click();
            return true;
        }
        return false;
    }
    const FieldRow* row = rowOf(watched);
    if (!row)
        return false;
    // Handled before the digit test, which would discard Enter and lose the move to the target. It
    // is consumed even without a target, so it never reaches QDialog's own Enter handling.
    if (isEnter(e)) {
        if (row->enterTarget)
            if (QWidget* target = control(row->enterTarget))
                target->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (row->rule == InputRule::DigitsOnly && !digitKeyAllowed(e))
        return true;
    return false;
}

void FormDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog answers Escape by calling reject(), so the key ends here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FormDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

void FormDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!firstFocus_)
        return;
    // The first control may be a button, as in the map dialog; the cast below then gives null and
    // only the focus is set.
    firstFocus_->setFocus(Qt::OtherFocusReason);
    // The window may only become active later, and a field entered then would not be told it
    // was entered; apply its rule now.
    if (auto* f = qobject_cast<FieldEdit*>(firstFocus_))
        f->applyFocusRule();
}

std::optional<float> numberFromField(QWidget* parent, FieldEdit* field, const QString& message)
{
    const std::optional<double> v = parseWholeNumber(toBytes(field->text()));
    // The range is tested on the double because converting a value too large for a float is
    // undefined; 1e39 is refused, as a float ends near 3.4e38.
    if (v && std::isfinite(*v) && std::fabs(*v) <= std::numeric_limits<float>::max())
        return static_cast<float>(*v);
    showAppMessage(parent, message, QMessageBox::Warning);
    // The focus is set after the message, and selectAll() follows setFocus() so that the text is
    // highlighted even in a row whose focus rule is Keep.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return std::nullopt;
}

}  // namespace kestrel
