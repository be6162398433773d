// Tavilon's window in a process of its own, for tests that end it from
// outside or start it anew. Settings live where Qt's test mode puts them,
// under the HOME it is given.
//   windowhost state      print what the window shows, then quit
//   windowhost download   start a download with the stored choices, print
//                         "started", and run until the window is closed

#include "tavilonwindow.h"
#include "terminationsignals.h"
#include "testsupport.h"

#include <QTimer>
#include <cstdio>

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
    TavilonWindow window;
    closeOnTerminationSignals(&window);

    if (app.arguments().value(1) == QLatin1String("state")) {
        printState(window);
        return 0;
    }

    window.show();
    QTimer::singleShot(0, &window, [&window] {
        WindowParts(&window).download->click();
        std::puts("started");
        std::fflush(stdout);
    });
    return app.exec();
}
