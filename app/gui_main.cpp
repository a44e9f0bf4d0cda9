// The desktop application: the about box, then the main window, optionally on a map file.

#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include "ui/aboutbox.h"
#include "ui/mainwindow.h"
#include "version.h"

int main(int argc, char** argv)
{
    // Answered before any window system is needed, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kestrel-netman %s\n", kestrel::kVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: kestrel-netman [--no-about] [MAP]\n"
                        "\n"
                        "The KESTREL Network Manager: draw a packet-radio switching network on a\n"
                        "map and build the configuration file of every switch.\n"
                        "\n"
                        "  --no-about   do not show the about box at start\n"
                        "  MAP          open this map file\n"
                        "  --version    show the version\n");
            return 0;
        }
    }

    QApplication app(argc, argv);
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
