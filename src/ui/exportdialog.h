#pragma once
// "Export picture": the file to write (its extension picks PNG, SVG or PDF), the whole map or
// the part the window shows, and the PNG's scale.

#include <QDialog>
#include <QString>
#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kestrel {

struct ExportRequest {
    QString fileName;
    bool visiblePart = false;
    int scale = 1;
};

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(const ExportRequest& preset, QWidget* parent = nullptr);

    ExportRequest request() const;

    // The Browse button's file dialog, replaceable so tests can answer it; empty: cancelled.
    std::function<QString(const QString& preset)> chooseFile;

private:
    void update();

    QLineEdit* file_ = nullptr;
    QRadioButton* whole_ = nullptr;
    QRadioButton* visible_ = nullptr;
    QSpinBox* scale_ = nullptr;
    QLabel* hint_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace kestrel
