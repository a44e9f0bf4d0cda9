// The desktop application: the about box, then the main window, optionally on a map file.

#include <QApplication>
#include <QStringList>

#include "ui/aboutbox.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KESTREL Network Manager"));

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
