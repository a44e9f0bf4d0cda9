#pragma once
// The start-up box: the program's title picture and an OK button.

#include <QDialog>

namespace kestrel {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

// The title picture, painted at any device-pixel ratio (logical size 329 x 247).
class TitlePicture : public QWidget {
    Q_OBJECT
public:
    explicit TitlePicture(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace kestrel
