/*
 * Every box goes through one helper, which turns the CR LF of the texts into plain breaks, sets
 * the title and blocks until the user answers; the question functions then reduce the button
 * pressed to a bool.
 */
#include "ui/messages.h"

#include <QApplication>

namespace kestrel {

namespace {

int runBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton escape,
           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, kAppTitle, shown, buttons, parent);
    // Closing the box with Escape or its window button counts as pressing this one, so a dismissed
    // question is answered false.
    box.setEscapeButton(escape);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}

}  // namespace

void showAppMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    runBox(parent, text, icon, QMessageBox::Ok, QMessageBox::Ok);
}

bool askOkCancel(QWidget* parent, const QString& text)
{
    // Cancel is the default: Enter alone must never throw work away.
    return runBox(parent, text, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                  QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

bool askYesNo(QWidget* parent, const QString& text)
{
    // No default button is named, so Qt chooses the one Enter presses.
    return runBox(parent, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace kestrel
