#include "fetch/fetchplatform.h"
#include "fetch/toolfetch.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

// Tavilon's fetch of its own yt-dlp, deno and ffmpeg, as a program of its
// own, so that Tavilon's start-up loads no network libraries. It trusts
// only what it was built with; the window gives it the folder and shows
// each line it writes, the reason for a failure last, on its error output.
// Its input closing (the window's Cancel, or the window gone), or Ctrl+C,
// stops it, leaving the folder as it was.
//
// Exit codes: 0 done, 1 failed with the folder as it was, 2 usage, 3
// stopped, 4 failed with part of the new tools in place.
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
    QObject::connect(&fetch, &ToolFetch::finished, &app, [&err, &fetch](const QString &failure) {
        if (!failure.isEmpty())
            err << failure << Qt::endl;
        QCoreApplication::exit(failure.isEmpty() ? 0 : fetch.folderAsItWas() ? 1 : 4);
    });
    // The fetch goes with main's end, and leaves the folder as it was.
    stopOnInputClosedOrInterrupt([] { QCoreApplication::exit(3); });
    QTimer::singleShot(0, &fetch, &ToolFetch::start);
    return app.exec();
}
