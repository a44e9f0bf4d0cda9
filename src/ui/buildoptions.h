#pragma once
// The build options dialog: the four limits of the route computation. It does not block the
// main window; values confirmed while a build runs apply to the switches written after that.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kestrel {

struct Document;

class BuildOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit BuildOptionsDialog(Document& doc, QWidget* parent = nullptr);

    // Fills the boxes with the map's current values.
    void load();

    // Text4 holds a count of 1..9: a text whose numeric value is below 1 becomes "1", above 9
    // becomes "9". Runs whenever Text4 loses the focus.
    void clampSecondaryRoutes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();

    Document& doc_;
    QLineEdit* maxQDifference_ = nullptr;
    QLineEdit* maxAlternateQ_ = nullptr;
    QLineEdit* maxQChangePercent_ = nullptr;
    QLineEdit* maxSecondaryRoutes_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kestrel
