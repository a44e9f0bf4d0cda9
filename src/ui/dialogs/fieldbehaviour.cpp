#include "ui/dialogs/fieldbehaviour.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "model/codepage.h"
#include "model/document.h"
#include "model/fixedtexts.h"
#include "model/maintenance.h"
#include "model/numbers.h"
#include "ui/application.h"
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
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        return false;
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

// Text that reaches a field other than by a typed key (paste, drop, input method), made fit for
// the map: a line break or tab would make the saved map unreadable, so each becomes a blank (a
// pasted column becomes a list); other control characters are left out, and so are characters
// the file cannot hold. `refused` tells whether one of the latter was left out.
QString insertableText(const QString& text, InputRule rule, bool& refused)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (rule == InputRule::DigitsOnly) {
            if (u >= u'0' && u <= u'9')
                out += c;
            continue;
        }
        if (u == u'\r' || u == u'\n' || u == u'\t')
            out += QLatin1Char(' ');
        else if (u < 0x20 || u == 0x7F)
            continue;
        else if (windows1252Byte(u) < 0)
            refused = true;
        else
            out += c;
    }
    return out;
}

}  // namespace

FieldRow editRow(const char* name, const char* caption, TwipsPos label, TwipsRect rect,
                 int maxLength, InputRule rule, const char* enterTarget, OnFocus onFocus)
{
    FieldRow r;
    r.kind = FieldRow::Kind::Edit;
    r.name = name;
    r.caption = caption;
    r.label = label;
    r.rect = rect;
    r.maxLength = maxLength;
    r.rule = rule;
    r.onFocus = onFocus;
    r.enterTarget = enterTarget;
    return r;
}

FieldRow checkRow(const char* name, const char* caption, TwipsRect rect, const char* enterTarget)
{
    FieldRow r;
    r.kind = FieldRow::Kind::Check;
    r.name = name;
    r.caption = caption;
    r.rect = rect;
    r.enterTarget = enterTarget;
    return r;
}

QString upperCase1252(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const QChar u = c.toUpper();
        if (u == c)
            continue;
        const auto inCodePage = [](QChar ch) {
            const QString one(ch);
            return fromBytes(toBytes(one)) == one;
        };
        if (inCodePage(c) && inCodePage(u))
            c = u;
    }
    return out;
}

// ---- FieldEdit ----

FieldEdit::FieldEdit(const FieldRow& row, QWidget* parent) : QLineEdit(parent), row_(row)
{
    setObjectName(QString::fromLatin1(row.name));
    setMaxLength(row.maxLength > 0 ? row.maxLength : 32767);
    if (row.rule == InputRule::DigitsOnly) {
        // Nothing may reach a digits-only field around the key filter.
        setContextMenuPolicy(Qt::NoContextMenu);
        setAcceptDrops(false);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        setInputMethodHints(Qt::ImhDigitsOnly);
    }
    // Every way text gets in (context menu, drop, middle button, input method) ends here; only
    // the part that changed is corrected, so a loaded value is never altered behind the user.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { shown_ = t; });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { correctEdit(t); });
}

void FieldEdit::correctEdit(const QString& now)
{
    const QString before = shown_;
    const qsizetype common = std::min(before.size(), now.size());
    qsizetype head = 0;
    while (head < common && before[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < common - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QString added = now.mid(head, now.size() - head - tail);
    bool refused = false;
    const QString fit = insertableText(added, row_.rule, refused);
    if (refused)
        QApplication::beep();
    if (fit == added)
        return;
    setText(now.left(head) + fit + now.right(tail));
    setCursorPosition(static_cast<int>(head + fit.size()));
}

QString FieldEdit::fitText(const QString& text) const
{
    bool refused = false;
    const QString fit = insertableText(text, row_.rule, refused);
    if (refused)
        QApplication::beep();
    return fit;
}

void FieldEdit::pasteFit()
{
    // Made fit before it is inserted, so the field's maximum length counts what is kept.
    const QString fit = fitText(QGuiApplication::clipboard()->text());
    if (!fit.isEmpty() || hasSelectedText())
        insert(fit);
}

void FieldEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Paste) && !isReadOnly()) {
        pasteFit();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void FieldEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // The line edit's own menu, with its Paste made fit first as Ctrl+V is.
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Paste is the entry whose action calls the line edit's paste (the toolkit connects it by
    // name).
    for (QAction* a : menu->actions())
        if (QObject::disconnect(a, SIGNAL(triggered()), this, SLOT(paste())) ||
            QObject::disconnect(a, &QAction::triggered, this, &QLineEdit::paste))
            connect(a, &QAction::triggered, this, [this] { pasteFit(); });
    menu->popup(e->globalPos());
    e->accept();
}

void FieldEdit::dropEvent(QDropEvent* e)
{
    // Made fit before the line edit inserts it, which cuts a drop to the maximum length.
    if (isReadOnly() || !e->mimeData() || !e->mimeData()->hasText()) {
        QLineEdit::dropEvent(e);
        return;
    }
    QMimeData fit;
    fit.setText(fitText(e->mimeData()->text()));
    QDropEvent fitted(e->position(), e->possibleActions(), &fit, e->buttons(), e->modifiers());
    fitted.setDropAction(e->dropAction());
    QLineEdit::dropEvent(&fitted);
    e->setDropAction(fitted.dropAction());
    e->setAccepted(fitted.isAccepted());
}

void FieldEdit::load(const QString& value)
{
    const int limit = row_.maxLength > 0 ? row_.maxLength : 32767;
    setMaxLength(std::max<int>(limit, static_cast<int>(value.size())));
    setText(value);
    setCursorPosition(0);
}

void FieldEdit::applyFocusRule()
{
    applyFocusRule(cursorPosition());
}

void FieldEdit::applyFocusRule(int caret)
{
    if (row_.onFocus == OnFocus::Select) {
        // Every entry, not only the first: the whole text highlighted with the insertion point
        // at the start, so typing replaces it (a field left with the insertion point at the end
        // would otherwise take typing as appended, or drop it at the maximum length).
        const int n = static_cast<int>(text().size());
        setSelection(n, -n);
    } else {
        deselect();
        setCursorPosition(caret);
    }
}

void FieldEdit::focusInEvent(QFocusEvent* e)
{
    // The insertion point as it was before the line edit's own handling, which highlights
    // everything on Tab.
    const int caret = cursorPosition();
    QLineEdit::focusInEvent(e);
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
        return;  // the window came back to the front: the field was never left
    applyFocusRule(caret);
}

void FieldEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (row_.rule != InputRule::UpperOnLeave)
        return;
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
        return;
    // The whole text is replaced, which puts the insertion point back at the start.
    setText(upperCase1252(text()));
    setCursorPosition(0);
}

// ---- FormDialog ----

FormDialog::FormDialog(const DialogForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QString::fromLatin1(form.name));
    setWindowTitle(QString::fromLatin1(form.caption));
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
                const bool sameRow = row.label.top == row.rect.top && row.label.left < row.rect.left;
                // A label beside its field reaches up to it; one above its field is as wide as
                // its caption, so it stays clear of controls to its right.
                int width = row.labelWidth;
                if (width == 0 && sameRow)
                    width = row.rect.left - row.label.left - 60;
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
    firstFocus_->setFocus(Qt::OtherFocusReason);
    // The window may only become active later, and a field entered then would not be told it
    // was entered; apply its rule now.
    if (auto* f = qobject_cast<FieldEdit*>(firstFocus_))
        f->applyFocusRule();
}

std::optional<float> numberFromField(QWidget* parent, FieldEdit* field, const QString& message)
{
    const std::optional<double> v = parseWholeNumber(toBytes(field->text()));
    if (v && std::isfinite(*v) && std::fabs(*v) <= std::numeric_limits<float>::max())
        return static_cast<float>(*v);
    showAppMessage(parent, message, QMessageBox::Warning);
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return std::nullopt;
}

// ---- NodeDialog ----

NodeDialog::NodeDialog(const DialogForm& form, Document& doc, NodeRef node, QWidget* parent,
                       TextEditorLauncher launcher)
    : FormDialog(form, parent), doc_(doc), node_(node), launcher_(std::move(launcher))
{
    loadRows(site(), slotIndex());
    if (QPushButton* b = button("Command2"))
        connect(b, &QPushButton::clicked, this, [this] { finish(); });
    // Out of memory while storing leaves the record as it was (the document puts it back) and
    // the dialog open with what was typed.
    if (QPushButton* b = button("Command1"))
        connect(b, &QPushButton::clicked, this,
                [this] { runCommand(this, "store the changes", [this] { save(); }); });
    if (QPushButton* b = button("Command3"))
        connect(b, &QPushButton::clicked, this,
                [this] { runCommand(this, "delete it", [this] { remove(); }); });
    for (const ButtonRow& row : form.buttons) {
        if (!row.opensField)
            continue;
        const char* fieldName = row.opensField;
        connect(button(row.name), &QPushButton::clicked, this, [this, fieldName] {
            if (const FieldEdit* f = field(fieldName))
                openInTextEditor(doc_, f->text(), launcher_, this);
        });
    }
}

int NodeDialog::siteIndex() const { return node_.site; }
int NodeDialog::slotIndex() const { return node_.slot; }
const Site& NodeDialog::site() const { return doc_.model.sites[siteIndex()]; }

bool NodeDialog::ask(std::initializer_list<QString> lines)
{
    return askYesNo(this, QStringList(lines).join(QStringLiteral("\r\n")));
}

void NodeDialog::confirmDeleteSite(const QString& firstLine)
{
    if (!ask({firstLine, QString::fromLatin1(fixedtext::kDeleteSiteLinks)}))
        return;
    doc_.deleteSite(siteIndex());
    finish();
}

Site NodeDialog::editedSite() const
{
    Site s = site();
    storeRows(s, slotIndex());
    return s;
}

}  // namespace kestrel
