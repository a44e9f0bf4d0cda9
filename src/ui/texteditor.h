#pragma once
// Starting the system's text editor on a file named in a dialog (password, include and
// information-text files). The dialogs never wait for the editor and read nothing back.

#include <QString>
#include <functional>
#include <string>

#include "compile/infotext.h"

class QWidget;

namespace kestrel {

struct Document;

// Starts an editor on `path` (the file name's bytes, as the file system takes them) without
// waiting; false when it could not be started. Replaceable so that tests can see which file
// would be opened without starting anything.
using TextEditorLauncher = std::function<bool(const std::string& path)>;

// The program the Edit buttons start: the setting "editor/program" (a program name looked up
// on PATH, or a path), else the desktop's opener for files.
QString textEditorProgram();

// The system's launcher: the editor program with the file as its one argument, handed over as
// the exact bytes, never through a shell, so blanks, quotes and names that are not valid UTF-8
// reach the editor as they are.
bool startSystemTextEditor(const std::string& path);

// The file an Edit button opens for the text of its field: the build's own lookup (the
// document's folder, exact name, then ignoring case, and its rule for names leading out of the
// folder) on the bytes the map stores for that text. Empty path for an empty field.
ResolvedFile textEditorFile(const Document& doc, const QString& fieldText);

// What an Edit button does: nothing for an empty field, otherwise starts the editor on the
// resolved file and, when that fails, says so in a message naming the file. A name the build
// would refuse as outside the map's folder is refused with a message, nothing started. A file that does
// not exist yet is first offered to be created empty (No: nothing is started). Returns the path
// handed to the launcher (empty when nothing was started).
std::string openInTextEditor(const Document& doc, const QString& fieldText,
                         const TextEditorLauncher& launch, QWidget* parent);

}  // namespace kestrel
