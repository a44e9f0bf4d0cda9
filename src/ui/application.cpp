/*
 * Opens the program's settings store and keeps the event loop running when an event handler runs
 * out of memory, by catching the failure in notify and reporting it to the user.
 */
#include "ui/application.h"

#include <cstdio>

#include "ui/messages.h"

namespace kestrel {

QSettings programSettings()
{
    return QSettings(QStringLiteral("kestrel"), QStringLiteral("netman"));
}

void reportOutOfMemory(QWidget* parent, const QString& doing)
{
    const QString text =
        QStringLiteral("Not enough memory to %1. The map is kept; save it if you can.").arg(doing);
    // Showing a message needs memory itself; if that fails too, the text goes to standard error.
    try {
        showAppMessage(parent, text, QMessageBox::Critical);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kestrel-netman: %s\n", text.toLocal8Bit().constData());
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // An exception must not travel through the event loop: the toolkit is not built for it.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(activeWindow(), QStringLiteral("finish the last action"));
        // The failed event counts as not handled, and the loop goes on with the next.
        return false;
    }
}

}  // namespace kestrel
