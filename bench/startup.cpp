// Starts, shows one window and says "shown" on stdout once its first frame
// is painted (on Windows with the milliseconds since its process was
// created), then quits. Built twice: with Tavilon's window, started the
// way main.cpp starts it, and with a bare window to compare against.
//   startup_tavilon --parts  also times the pieces of Tavilon's own start,
//                            each the first time in the process, and prints
//                            them after "shown"
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#ifdef BARE_WINDOW
using Window = QMainWindow;
#else
#include "platformforms.h"
#include "runningmark.h"
#include "tavilonwindow.h"
#include "terminationsignals.h"

#include <QIcon>
#include <QSettings>
using Window = TavilonWindow;
#endif

namespace {

#ifndef BARE_WINDOW
QElapsedTimer pieceTimer;
QByteArray pieces;

void piece(const char *name)
{
    pieces += QByteArray(name) + ' ' + QByteArray::number(pieceTimer.nsecsElapsed() / 1e6, 'f', 3)
            + ' ';
    pieceTimer.restart();
}

// What the window's constructor reads from the settings store.
void readSettings()
{
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
    for (const char *key : { "outputDirectory", "lastUrl", "formatIndex", "qualityIndex",
                             "playlistEnabled", "windowGeometry" })
        settings.value(QLatin1String(key));
}
#endif

#ifdef Q_OS_WIN
// Under Wine what the program writes reaches the bench only once it has
// ended, and ending takes seconds there; so it tells the time since the
// system created its process itself.
double msSinceCreation()
{
    FILETIME creation, exit, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = [](FILETIME time) {
        return ULARGE_INTEGER { { time.dwLowDateTime, time.dwHighDateTime } }.QuadPart;
    };
    return (ticks(now) - ticks(creation)) / 1e4;
}
#endif

// The first paint event comes while the window draws its first frame; what
// it posts runs once that frame is complete.
class FirstFrame : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, qApp, [] {
#ifndef BARE_WINDOW
                piece("frame");
#endif
#ifdef Q_OS_WIN
                std::printf("shown %.3f\n", msSinceCreation());
#else
                std::puts("shown");
#endif
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
#ifdef BARE_WINDOW
    QApplication app(argc, argv);
    Window window;
    window.setCentralWidget(new QLineEdit(&window));
#else
    // As main.cpp does; with --parts, each piece timed alone.
    const bool timePieces = argc > 1 && qstrcmp(argv[argc - 1], "--parts") == 0;
    pieceTimer.start();
    RunningMark::set();
    piece("mark");
    QApplication app(argc, argv);
    piece("application");
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrum.Tavilon"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("com.kestrum.Tavilon")));
    piece("icon");
    if (timePieces) {
        readSettings();
        piece("settings");
        const ToolLookup lookup = ToolLookup::native();
        piece("lookup");
    }
    Window window;
    closeOnTerminationSignals(&window);
    piece("window");
#endif
    FirstFrame firstFrame;
    window.installEventFilter(&firstFrame);
    window.show();
    const int result = app.exec();
#ifndef BARE_WINDOW
    if (timePieces)
        std::puts(pieces.constData());
#endif
    return result;
}
