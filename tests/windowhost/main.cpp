// Tavilon's window in a process of its own, for tests that end it from
// outside or start it anew. Settings live where Qt's test mode puts them,
// under the HOME it is given.
//   windowhost state      print what the window shows, then quit
//   windowhost download   start a download with the stored choices, print
//                         "started", and run until the window is closed
//   windowhost start-off-gui-thread
//                         prepare a start from a thread of its own, which
//                         must end the program
//   windowhost run        start a download with the stored choices; once it
//                         has ended, print the log and quit

#include "tavilonwindow.h"
#include "terminationsignals.h"
#include "toolguard.h"
#include "testsupport.h"

#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <thread>

static void printState(TavilonWindow &window)
{
    const WindowParts parts(&window);
    const QStringList lines = {
        QStringLiteral("url=") + parts.url->text(),
        QStringLiteral("folder=") + parts.folder->text(),
        QStringLiteral("format=%1").arg(parts.format->currentIndex()),
        QStringLiteral("quality=%1").arg(parts.quality->currentIndex()),
        QStringLiteral("playlist=%1").arg(parts.playlist->isChecked()),
        QStringLiteral("size=%1x%2").arg(window.width()).arg(window.height()),
    };
    std::fputs(qPrintable(lines.join(u'\n') + u'\n'), stdout);
}

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("start-off-gui-thread")) {
        QProcess process;
        std::thread([&process] { ToolGuard::arm(&process); }).join();
        return 0;
    }
    TavilonWindow window;
    closeOnTerminationSignals(&window);

    if (app.arguments().value(1) == QLatin1String("state")) {
        printState(window);
        return 0;
    }

    if (app.arguments().value(1) == QLatin1String("run")) {
        // Queued: the window handles the end of the run first.
        QObject::connect(
                window.findChild<QProcess *>(), &QProcess::finished, &window,
                [&window] {
                    std::fputs(qPrintable(WindowParts(&window).log->toPlainText() + u'\n'), stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
    }

    window.show();
    QTimer::singleShot(0, &window, [&window] {
        WindowParts(&window).download->click();
        std::puts("started");
        std::fflush(stdout);
    });
    return app.exec();
}
