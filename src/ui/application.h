#pragma once
// The desktop program's application object, and how a command that runs out of memory ends:
// the command gives up with a message, the map in the window is kept so the user can save it.

#include <QApplication>
#include <QSettings>
#include <QString>
#include <new>
#include <utility>

class QWidget;

namespace kestrel {

// The program's remembered settings (window, recent maps, build and editor settings).
QSettings programSettings();

// "Not enough memory to <doing>. The map is kept; save it if you can." When even the box
// cannot be shown, the line goes to the standard error instead.
void reportOutOfMemory(QWidget* parent, const QString& doing);

// Runs one command of the windows; out of memory ends the command, not the program. The
// command must leave the map as it was when it gives up half-way (its own state is unwound).
// True when the command ran to its end.
template <class Command>
bool runCommand(QWidget* parent, const char* doing, Command&& command)
{
    try {
        std::forward<Command>(command)();
        return true;
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(parent, QString::fromLatin1(doing));
        return false;
    }
}

// The last line: an allocation that fails while an event is handled, outside every command,
// ends that event's handling with the message instead of ending the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kestrel
