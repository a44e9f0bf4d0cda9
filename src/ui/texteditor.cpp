#include "ui/texteditor.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "model/document.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

bool startSystemTextEditor(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString textEditorPath(const Document& doc, const QString& fieldText)
{
    if (fieldText.isEmpty())
        return {};
    // File names go through the file system's encoding, as the map file's own name does.
    const std::string resolved = resolveInDocumentFolder(doc, fileNameToBytes(fieldText));
    return QDir::cleanPath(fileNameFromBytes(resolved));
}

QString openInTextEditor(const Document& doc, const QString& fieldText,
                         const TextEditorLauncher& launch, QWidget* parent)
{
    const QString path = textEditorPath(doc, fieldText);
    if (path.isEmpty())
        return {};
    // A name not yet written: the desktop opener refuses a file that does not exist, so the
    // user is offered an empty one to start from.
    if (!QFileInfo::exists(path)) {
        const QString shown = QDir::toNativeSeparators(path);
        if (!askYesNo(parent, QStringLiteral("The file %1 does not exist yet.\r\nCreate it as an "
                                             "empty text file and open it?")
                                  .arg(shown)))
            return {};
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            showAppMessage(parent,
                           QStringLiteral("The file %1 could not be created: %2")
                               .arg(shown, file.errorString()),
                           QMessageBox::Warning);
            return {};
        }
        file.close();
    }
    const TextEditorLauncher& start = launch ? launch : TextEditorLauncher(startSystemTextEditor);
    if (!start(path)) {
        showAppMessage(parent,
                       QStringLiteral("The text editor could not be started for the file %1.")
                           .arg(QDir::toNativeSeparators(path)),
                       QMessageBox::Warning);
    }
    return path;
}

}  // namespace kestrel
