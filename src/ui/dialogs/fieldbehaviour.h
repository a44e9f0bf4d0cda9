#pragma once
// The behaviour every node dialog and the link editor share, in one place: a dialog is described
// as a table of rows (object name, label, position, maximum length, input rule, what Enter moves
// to) and FormDialog builds the window and enforces the keyboard and focus rules from it.
//
// Positions and sizes are in twips, as the dialogs were laid out.

#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/network.h"
#include "ui/texteditor.h"
#include "ui/units.h"

class QCheckBox;
class QPushButton;

namespace kestrel {

struct Document;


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

struct ButtonRow {
    const char* name;
    const char* caption;
    TwipsRect rect;
    const char* opensField = nullptr;  // an Edit button: the field whose file it opens
};

struct LabelRow {  // a label not tied to a field (the link editor's end texts)
    const char* name;
    const char* caption;
    TwipsRect rect;
    double points = 0;  // 0: the dialog's font
};

struct DialogForm {
    const char* name;     // the window's object name
    const char* caption;  // its title
    // Screen position of the window and its size. The size is taken for the area inside the
    // frame: the layouts leave too little room below the buttons for a title bar as well.
    TwipsRect window;
    std::vector<FieldRow> fields;
    std::vector<ButtonRow> buttons;
    std::vector<LabelRow> labels;
    std::vector<const char*> tabOrder;  // the first control has the focus when the dialog opens
};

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

// A fixed-size dialog built from a DialogForm: no close box, no default button, Escape does
// nothing, focus on the first control of the tab order, Enter moving to each row's target and
// being discarded, digits-only fields, upper case on leaving, maximum lengths.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(const DialogForm& form, QWidget* parent);

    FieldEdit* field(const char* name) const;
    QCheckBox* box(const char* name) const;
    QPushButton* button(const char* name) const;

    // The field's text as Windows-1252 bytes, and loading bytes into it.
    std::string bytes(const char* name) const;
    void load(const char* name, const std::string& value);
    bool checked(const char* name) const;
    void setChecked(const char* name, bool on);

    // Escape and the window manager's close request do nothing: the dialog closes through its
    // own buttons only.
    void reject() override {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Closes the dialog after Save, Delete or Cancel.
    void finish() { done(QDialog::Accepted); }

    // Loads every bound row from the record, and stores every bound row into it; `ownSlot` is
    // the slot the dialog edits.
    void loadRows(const Site& s, int ownSlot);
    void storeRows(Site& s, int ownSlot) const;

    QWidget* control(const char* name) const;

private:
    bool filterKey(QObject* watched, QKeyEvent* e);
    const FieldRow* rowOf(const QObject* w) const;

    std::vector<std::pair<QWidget*, FieldRow>> rows_;  // entry fields and check boxes
    QWidget* firstFocus_ = nullptr;
};

// The text of a field that must hold a number, as a Single. Empty text, text that is not a number
// and numbers beyond a Single's range are refused: the message is shown, the field gets the
// focus with its text highlighted, and the result is empty.
std::optional<float> numberFromField(QWidget* parent, FieldEdit* field, const QString& message);

// The record a node dialog edits: a site, and for a SITE's or MAP's switch its slot (0: the
// node itself).
struct NodeRef {
    int site = 0;
    int slot = 0;
};

// A node dialog: a form that edits the record it was opened for.
// Gives the common Cancel, the Yes/No questions, the label refresh and the Edit buttons; Save
// (Command1) and Delete (Command3) run the dialog's own steps.
class NodeDialog : public FormDialog {
    Q_OBJECT
public:
    NodeDialog(const DialogForm& form, Document& doc, NodeRef node, QWidget* parent,
               TextEditorLauncher launcher);

protected:
    int siteIndex() const;
    int slotIndex() const;
    // The stored record; Save hands an edited copy to the document.
    const Site& site() const;
    // Asks the Yes/No question; the lines are joined with line breaks.
    bool ask(std::initializer_list<QString> lines);
    // Asks the site-delete question (first line given) and on Yes removes the site and closes.
    void confirmDeleteSite(const QString& firstLine);
    // The stored record with every bound row of the dialog copied in; Save adds what the rows
    // do not say and hands it to the document.
    Site editedSite() const;
    virtual void save() = 0;
    virtual void remove() = 0;

    Document& doc_;

private:
    NodeRef node_;
    TextEditorLauncher launcher_;
};

}  // namespace kestrel
