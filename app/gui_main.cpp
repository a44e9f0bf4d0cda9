// The desktop application: the about box, then the main window, optionally on a map file.

#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "ui/aboutbox.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv)
{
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
    window.show();
    if (!mapFile.isEmpty())
        window.openMapFile(mapFile);
    return app.exec();
}
