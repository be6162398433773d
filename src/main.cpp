#include "runningmark.h"
#include "settingsstore.h"
#include "tavilonwindow.h"
#include "terminationsignals.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    RunningMark::set();
    QApplication app(argc, argv);
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrum.Tavilon"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("com.kestrum.Tavilon")));
    SettingsStore::choose(QCoreApplication::applicationDirPath());
    TavilonWindow window;
    closeOnTerminationSignals(&window);
    window.show();
    return app.exec();
}
