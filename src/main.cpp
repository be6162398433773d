#include "platform/runningmark.h"
#include "platform/sessionbus.h"
#include "platform/settingsstore.h"
#include "platform/singleinstance.h"
#include "platform/startarguments.h"
#include "tavilonwindow.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // Told before anything else starts, and without a display.
    const StartArguments start = StartArguments::parse(programArguments(argc, argv));
    if (!start.message.isEmpty()) {
        tellUser(start.message, start.refused);
        return start.refused ? 2 : 0;
    }
    RunningMark::set();
    // A second start brings the running Tavilon's window forward instead,
    // with its URL.
    SingleInstance instance(start.url);
    if (!instance.isFirst())
        return 0;
    SessionBus::keepFromStarting();
    QApplication app(argc, argv);
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrum.Tavilon"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("com.kestrum.Tavilon")));
    SettingsStore::choose(QCoreApplication::applicationDirPath());
    TavilonWindow window;
    closeOnTerminationSignals(&window);
    if (!start.url.isEmpty())
        window.takeUrl(start.url);
    // Checked again: anything this user runs may write to the channel.
    instance.forwardTo(&window, [&window](const QString &url) {
        if (StartArguments::isWebUrl(url))
            window.takeUrl(url);
    });
    window.show();
    return app.exec();
}
