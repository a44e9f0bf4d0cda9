// The desktop application: the about box, then the main window, optionally on a map file.

#include <QApplication>
#include <QHashFunctions>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/exitstatus.h"
#include "model/temporaries.h"
#include "ui/aboutbox.h"
#include "ui/application.h"
#include "ui/commandline.h"
#include "ui/mainwindow.h"
#include "version.h"

namespace {

// A shortage that nothing catches, on any thread or before main (the toolkit registers the
// program's icons in a static constructor): the message and the out-of-memory status, as
// everywhere else, with the temporary files removed. Installed before every other static
// constructor of the program.
std::terminate_handler defaultTerminate = nullptr;
void onTerminate()
{
    if (kestrel::terminatingForAShortage()) {
        std::fputs("kestrel-netman: not enough memory\n", stderr);
        kestrel::removeLiveTemporaryFiles();
        std::_Exit(kestrel::kExitNoMemory);
    }
    defaultTerminate();
}
struct TerminateHandler {
    TerminateHandler() { defaultTerminate = std::set_terminate(onTerminate); }
};
__attribute__((init_priority(101))) TerminateHandler terminateHandler;

int runDesktop(int argc, char** argv)
{
    kestrel::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KESTREL Network Manager"));
    // Wayland compositors find the icon through the installed desktop entry; X11 takes this one.
    QApplication::setDesktopFileName(QStringLiteral("org.kestrel.NetworkManager"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    const QStringList args = QApplication::arguments();
    QString mapFile;
    bool showAbout = true;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--no-about"))
            showAbout = false;
        else
            mapFile = args[i];
    }

    if (showAbout) {
        kestrel::AboutBox about;
        about.exec();
    }
    kestrel::MainWindow window;
    window.placeOnScreen();
    window.restoreSettings();
    window.show();
    if (!mapFile.isEmpty())
        window.openMapFile(mapFile);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // A reproducible export is the same bytes every time: the PDF writer embeds its fonts in
    // the order of a hash table, which is otherwise seeded at random in each run.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch)
        QHashSeed::setDeterministicGlobalSeed();
    // Answered before any window system is needed, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrel-netman %s\n", kestrel::kVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kestrel::kDesktopHelp, stdout);
            return 0;
        }
    }
    // Out of memory while an event is handled is met by the application object. This is for
    // the rest: the start-up, before there is a map to keep. The export meets its own, in a
    // process of its own that no handler here may unwind.
    kestrel::ExportCommand exportCommand;
    try {
        exportCommand =
            kestrel::parseExportCommand(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fputs("kestrel-netman: not enough memory\n", stderr);
        return kestrel::kExitNoMemory;
    }
    if (exportCommand.wanted)
        return kestrel::runExportCommand(exportCommand, argv[0], std::cout, std::cerr);
    try {
        return runDesktop(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kestrel-netman: not enough memory\n", stderr);
        return kestrel::kExitNoMemory;
    }
}
