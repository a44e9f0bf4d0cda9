#pragma once
// Answers the next modal message box from a test: the box is found when it is shown, its text
// kept, and the chosen button clicked. No test ever waits for a person.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer)
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer_.stop();
            ++count_;
            text_ = box->text();
            title_ = box->windowTitle();
            icon_ = box->icon();
            if (QAbstractButton* b = box->button(answer_))
                b->click();
            else
                box->reject();
        });
        timer_.start();
    }
    int count() const { return count_; }
    QString text() const { return text_; }
    QString title() const { return title_; }
    QMessageBox::Icon icon() const { return icon_; }
    // Arms the answerer again for one more box.
    void again() { timer_.start(); }

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
    int count_ = 0;
    QString text_, title_;
    QMessageBox::Icon icon_ = QMessageBox::NoIcon;
};
