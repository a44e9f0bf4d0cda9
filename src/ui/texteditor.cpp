#include "ui/texteditor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "model/document.h"
#include "ui/application.h"
#include "ui/detachedprocess.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

QString textEditorProgram()
{
    return programSettings()
        .value(QStringLiteral("editor/program"), QStringLiteral("xdg-open"))
        .toString();
}

bool startSystemTextEditor(const std::string& path)
{
    return startDetached({QFile::encodeName(textEditorProgram()).toStdString(), path}).ok;
}

ResolvedFile textEditorFile(const Document& doc, const QString& fieldText)
{
    if (fieldText.isEmpty())
        return {};
    // The map's bytes, not the file system's encoding of the shown text: otherwise a name with
    // a character above 0x7F would open another file than the one the build reads.
    return resolveInputFile(documentFolder(doc), toBytes(fieldText), doc.allowTextsOutside);
}

std::string openInTextEditor(const Document& doc, const QString& fieldText,
                         const TextEditorLauncher& launch, QWidget* parent)
{
    const ResolvedFile file = textEditorFile(doc, fieldText);
    if (file.outside) {
        showAppMessage(parent,
                       QStringLiteral("The file %1 is outside the map's folder; the build does "
                                      "not read it either. Compile > Allow information texts "
                                      "outside the map's folder permits it.")
                           .arg(QDir::toNativeSeparators(fileNameFromBytes(file.shownName))),
                       QMessageBox::Warning);
        return {};
    }
    const QString path = QDir::cleanPath(fileNameFromBytes(file.path));
    if (path.isEmpty())
        return {};
    // A name not yet written: the desktop opener refuses a file that does not exist, so the
    // user is offered an empty one to start from. Tested and created by the build's bytes,
    // which a Qt string may not carry back.
    std::error_code ec;
    if (!std::filesystem::exists(file.path, ec)) {
        const QString shown = QDir::toNativeSeparators(path);
        if (!askYesNo(parent, QStringLiteral("The file %1 does not exist yet.\r\nCreate it as an "
                                             "empty text file and open it?")
                                  .arg(shown)))
            return {};
        std::FILE* created = std::fopen(file.path.c_str(), "wx");
        if (!created) {
            showAppMessage(parent,
                           QStringLiteral("The file %1 could not be created: %2")
                               .arg(shown, QString::fromLocal8Bit(std::strerror(errno))),
                           QMessageBox::Warning);
            return {};
        }
        std::fclose(created);
    }
    const TextEditorLauncher& start = launch ? launch : TextEditorLauncher(startSystemTextEditor);
    if (!start(file.path)) {
        showAppMessage(parent,
                       QStringLiteral("The text editor could not be started for the file %1.")
                           .arg(QDir::toNativeSeparators(path)),
                       QMessageBox::Warning);
    }
    return file.path;
}

}  // namespace kestrel
