#include "platform/runningmark.h"
#include "platform/settingsstore.h"
#include "platform/singleinstance.h"
#include "tavilonwindow.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    RunningMark::set();
    // A second start brings the running Tavilon's window forward instead.
    SingleInstance instance;
    if (!instance.isFirst())
        return 0;
    QApplication app(argc, argv);
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrum.Tavilon"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("com.kestrum.Tavilon")));
    SettingsStore::choose(QCoreApplication::applicationDirPath());
    TavilonWindow window;
    closeOnTerminationSignals(&window);
    instance.forwardTo(&window);
    window.show();
    return app.exec();
}
