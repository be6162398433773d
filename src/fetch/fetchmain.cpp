#include "fetch/toolfetch.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

// Tavilon's fetch of its own yt-dlp and deno, as a program of its own, so
// that Tavilon's start-up loads no network libraries. It trusts only what
// it was built with; the window gives it the folder and shows each line it
// writes, the reason for a failure last, on its error output. Its input
// closing (the window's Cancel, or the window gone) stops it, leaving the
// folder as it was.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.size() != 2) {
        err << "usage: tavilon-fetch TOOLS-FOLDER" << Qt::endl;
        return 2;
    }

    ToolFetch fetch(FetchTrust::pinned(), arguments.at(1));
    QObject::connect(&fetch, &ToolFetch::progress, &app,
                     [&out](const QString &line) { out << line << Qt::endl; });
    QObject::connect(&fetch, &ToolFetch::finished, &app, [&err](const QString &failure) {
        if (!failure.isEmpty())
            err << failure << Qt::endl;
        QCoreApplication::exit(failure.isEmpty() ? 0 : 1);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(3);
        }
    });
    QTimer::singleShot(0, &fetch, &ToolFetch::start);
    return app.exec();
}
