#pragma once
// Message boxes of the program: every one carries the application title. Texts use CR LF as
// their line break, as the program writes them everywhere; they are shown with plain breaks.

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kestrel {

inline const QString kAppTitle = QStringLiteral("KESTREL Network Manager");

// An OK message box, modal.
void showAppMessage(QWidget* parent, const QString& text,
                    QMessageBox::Icon icon = QMessageBox::NoIcon);

// OK/Cancel with the question icon, Cancel the default button; true for OK.
bool askOkCancel(QWidget* parent, const QString& text);

// Yes/No with the question icon; true for Yes.
bool askYesNo(QWidget* parent, const QString& text);

}  // namespace kestrel
