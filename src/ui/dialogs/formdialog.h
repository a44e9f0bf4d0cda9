#pragma once
// A dialog described as a table of rows (fieldedit.h) and buttons; FormDialog builds the window
// from it and enforces the keyboard and focus rules.

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/network.h"
#include "ui/dialogs/fieldedit.h"
#include "ui/units.h"

class QCheckBox;
class QPushButton;

namespace kestrel {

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

}  // namespace kestrel
