// The desktop application: the about box, then the main window, optionally on a map file.

#include <QApplication>
#include <QHashFunctions>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/exitstatus.h"
#include "model/fileio.h"
#include "ui/aboutbox.h"
#include "ui/application.h"
#include "ui/commandline.h"
#include "ui/mainwindow.h"
#include "version.h"

namespace {

// Without a desktop session the toolkit warns that it has no runtime folder, which the export
// never needs; every other message goes out as usual.
//
// The toolkit's painter hands wide fills to helper threads and waits for them. A helper that
// cannot be started (no memory for its stack, a limit on threads) is only warned of: its part
// never runs, and the export would wait for ever. The picture is painted in memory before any
// file is touched, so the export ends here, as out of memory ends it anywhere else.
QtMessageHandler defaultMessages = nullptr;
void quietExportMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    if (text.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
        std::fputs("kestrel-netman: not enough memory\n", stderr);
        kestrel::removeLiveTemporaryFiles();
        std::_Exit(kestrel::kExitNoMemory);
    }
    defaultMessages(type, context, text);
}

int run(int argc, char** argv)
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
    const kestrel::ExportCommand exportCommand =
        kestrel::parseExportCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (exportCommand.wanted) {
        // A usage error is told before the toolkit starts.
        if (!exportCommand.problem.empty())
            return kestrel::runExportCommand(exportCommand, std::cout, std::cerr);
        // No window is shown, so no display is needed: the offscreen platform is chosen before
        // the toolkit looks for one. Only the program's name is handed on, as the arguments
        // are the export's own.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        defaultMessages = qInstallMessageHandler(quietExportMessages);
        QApplication app(qtArgc, argv);
        return kestrel::runExportCommand(exportCommand, std::cout, std::cerr);
    }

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
    // Out of memory while an event is handled is met by the application object. This is for
    // the rest: the start-up, before there is a map to keep, and the whole of --export, which
    // ends as the command-line tool does (the picture is replaced only once complete).
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("kestrel-netman: not enough memory\n", stderr);
        return kestrel::kExitNoMemory;
    }
}
