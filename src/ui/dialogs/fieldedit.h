#pragma once
// The rows a dialog is described by (object name, label, position, maximum length, input rule,
// what Enter moves to, the record field it edits) and the entry field a row makes, with the
// rules every node dialog and the link editor share: selection on focus, upper case on leaving,
// text that arrives other than by a typed key made fit for the map file.
//
// Positions and sizes are in twips, as the dialogs were laid out.

#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <string>

#include "model/network.h"

namespace kestrel {

struct TwipsPos {
    int left = 0, top = 0;
};
struct TwipsRect {
    int left = 0, top = 0, width = 0, height = 0;
};

enum class InputRule : unsigned char {
    None,
    DigitsOnly,    // only 0..9 and Backspace can be typed; every other character is discarded
    UpperOnLeave,  // the whole text is upper-cased when the field loses the focus
};

// The field of the record a row edits: a text or a flag of the site, or of one of its switch
// slots. A check box is set when its flag is 1 and stores 1 or 0.
struct FieldBinding {
    static constexpr int kOwnSlot = -1;  // the slot the dialog was opened for
    static constexpr int kNoSlot = 0;
    std::string Site::*siteText = nullptr;
    std::string SwitchSlot::*slotText = nullptr;
    std::int16_t Site::*siteFlag = nullptr;
    std::int16_t SwitchSlot::*slotFlag = nullptr;
    // A slot field is loaded from the first slot and stored into both (a single node keeps two
    // copies of its switch).
    int inSlots[2] = {kOwnSlot, kNoSlot};
    bool bound() const { return siteText || slotText || siteFlag || slotFlag; }
};

// Whether a field highlights its text when it gains the focus: Select all of it, with the
// insertion point at the start, at every entry; Keep nothing, leaving the insertion point
// where it was.
enum class OnFocus : unsigned char { Select, Keep };

struct FieldRow {
    enum class Kind : unsigned char { Edit, Check };
    Kind kind = Kind::Edit;
    const char* name = "";
    const char* caption = nullptr;  // the label of an entry field, the text of a check box
    TwipsPos label;
    TwipsRect rect;
    int maxLength = 0;  // 0: no limit
    InputRule rule = InputRule::None;
    OnFocus onFocus = OnFocus::Select;
    const char* enterTarget = nullptr;  // object name; none: Enter does nothing
    int labelWidth = 0;                 // 0: up to the field on its row, or as wide as the caption
    int labelHeight = 0;                // 0: one line
    double labelPoints = 0;             // font sizes; 0: the dialog's font
    double fieldPoints = 0;
    FieldBinding binding;  // none: the dialog loads and stores the field itself

    FieldRow bind(std::string Site::*field) const
    {
        FieldRow r = *this;
        r.binding.siteText = field;
        return r;
    }
    FieldRow bind(std::int16_t Site::*flag) const
    {
        FieldRow r = *this;
        r.binding.siteFlag = flag;
        return r;
    }
    FieldRow bind(std::string SwitchSlot::*field, int slot = FieldBinding::kOwnSlot,
                  int copySlot = FieldBinding::kNoSlot) const
    {
        FieldRow r = *this;
        r.binding.slotText = field;
        r.binding.inSlots[0] = slot;
        r.binding.inSlots[1] = copySlot;
        return r;
    }
    FieldRow bind(std::int16_t SwitchSlot::*flag, int slot = FieldBinding::kOwnSlot) const
    {
        FieldRow r = *this;
        r.binding.slotFlag = flag;
        r.binding.inSlots[0] = slot;
        return r;
    }

    FieldRow withLabel(int width, int height, double points = 0) const
    {
        FieldRow r = *this;
        r.labelWidth = width;
        r.labelHeight = height;
        r.labelPoints = points;
        return r;
    }
    FieldRow withFieldPoints(double points) const
    {
        FieldRow r = *this;
        r.fieldPoints = points;
        return r;
    }
};

// An entry field with its label.
FieldRow editRow(const char* name, const char* caption, TwipsPos label, TwipsRect rect,
                 int maxLength, InputRule rule, const char* enterTarget,
                 OnFocus onFocus = OnFocus::Select);
// A check box.
FieldRow checkRow(const char* name, const char* caption, TwipsRect rect, const char* enterTarget);

// Upper case within Windows-1252: letters that have an upper-case form there are converted, the
// rest (ß, µ, characters outside the code page) are left as they are, so the stored bytes never
// change length or pick up characters the map file cannot hold.
QString upperCase1252(const QString& text);

// The entry field of a row: selection on focus and upper case on leaving. Keys are filtered by
// the form (Enter, digits only). Text that arrives otherwise (paste, drop) is made fit for the
// map file: CR, LF and Tab become blanks, other control characters are left out, and characters
// outside Windows-1252 are left out with a beep.
class FieldEdit : public QLineEdit {
    Q_OBJECT
public:
    FieldEdit(const FieldRow& row, QWidget* parent);
    const FieldRow& row() const { return row_; }

    // Shows a loaded value with the insertion point at the start. A loaded value longer than the
    // field's limit is shown whole (the limit is for typing); cutting it would change the record
    // on the next Save without the user having touched it.
    void load(const QString& value);

    // The selection a field takes when it gains the focus (see OnFocus).
    void applyFocusRule();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void applyFocusRule(int caret);
    // What of `text` may go into this field (beeps when characters were refused), and the
    // clipboard's text inserted that way.
    QString fitText(const QString& text) const;
    void pasteFit();
    // Puts right the part of an edit that did not come from a typed key.
    void correctEdit(const QString& now);

    FieldRow row_;
    QString shown_;  // the text before the latest edit
};

}  // namespace kestrel
