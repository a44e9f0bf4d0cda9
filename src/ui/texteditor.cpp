#include "ui/texteditor.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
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
