#include "ui/dialogs/fieldedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "model/codepage.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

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

}  // namespace kestrel
