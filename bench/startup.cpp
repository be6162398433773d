// Starts, shows one window and says "shown" on stdout once its first frame
// is painted (on Windows with the milliseconds since its process was
// created), then quits. Built three times: with Tavilon's window, started
// the way main.cpp starts it; with a bare window to compare against; and
// with the same widget tree as Tavilon's built plainly, without its
// settings, lookups, running mark, guard or connections.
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

#if defined(BARE_WINDOW) || defined(SAME_WIDGETS)
#define PLAIN_WINDOW
#endif

#ifdef PLAIN_WINDOW
using Window = QMainWindow;
#ifdef SAME_WIDGETS
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#endif
#else
#include "platform/platformforms.h"
#include "platform/runningmark.h"
#include "tavilonwindow.h"
#include "platform/terminationsignals.h"

#include <QIcon>
#include <QSettings>
using Window = TavilonWindow;
#endif

namespace {

#ifdef SAME_WIDGETS
// Tavilon's widgets, texts and styles, as windowconstruction.cpp builds them.
void buildWidgets(QMainWindow &window)
{
    window.setWindowTitle(QStringLiteral("Tavilon - By Kestrum"));
    window.setMinimumSize(700, 550);
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);
    auto *mainLayout = new QVBoxLayout(central);
    mainLayout->setSpacing(10);
    mainLayout->setContentsMargins(15, 15, 15, 15);

    auto *urlGroup = new QGroupBox(QStringLiteral("Video URL"), &window);
    auto *urlLayout = new QVBoxLayout(urlGroup);
    auto *urlEdit = new QLineEdit(&window);
    urlEdit->setPlaceholderText(QStringLiteral("Paste YouTube URL here..."));
    urlLayout->addWidget(urlEdit);
    auto *modeLabel = new QLabel(&window);
    modeLabel->setStyleSheet(QStringLiteral("color: #666; font-style: italic;"));
    urlLayout->addWidget(modeLabel);
    mainLayout->addWidget(urlGroup);

    auto *dirGroup = new QGroupBox(QStringLiteral("Output Directory"), &window);
    auto *dirLayout = new QHBoxLayout(dirGroup);
    dirLayout->addWidget(new QLineEdit(QStringLiteral("/tmp"), &window));
    dirLayout->addWidget(new QPushButton(QStringLiteral("Browse..."), &window));
    mainLayout->addWidget(dirGroup);

    auto *formatGroup = new QGroupBox(QStringLiteral("Format Options"), &window);
    auto *formatLayout = new QHBoxLayout(formatGroup);
    auto *formatLabel = new QLabel(QStringLiteral("Format:"), &window);
    formatLayout->addWidget(formatLabel);
    auto *formatCombo = new QComboBox(&window);
    formatLabel->setBuddy(formatCombo);
    for (const char *item :
         { "MP3 (Audio)", "M4A (Audio)", "Best Video + Audio", "720p Video", "1080p Video" })
        formatCombo->addItem(QIcon(), QLatin1String(item), QLatin1String(item));
    formatLayout->addWidget(formatCombo);
    formatLayout->addSpacing(20);
    auto *qualityLabel = new QLabel(QStringLiteral("Audio Quality:"), &window);
    formatLayout->addWidget(qualityLabel);
    auto *qualityCombo = new QComboBox(&window);
    qualityLabel->setBuddy(qualityCombo);
    for (const char *item : { "Best", "High (192k)", "Medium (128k)", "Low (64k)" })
        qualityCombo->addItem(QIcon(), QLatin1String(item), QLatin1String(item));
    formatLayout->addWidget(qualityCombo);
    formatLayout->addSpacing(20);
    formatLayout->addWidget(new QCheckBox(QStringLiteral("Download entire playlist"), &window));
    formatLayout->addStretch(0);
    mainLayout->addWidget(formatGroup);

    auto *buttonLayout = new QHBoxLayout;
    auto *downloadButton = new QPushButton(QStringLiteral("Download"), &window);
    downloadButton->setMinimumHeight(40);
    downloadButton->setStyleSheet(
            QStringLiteral("QPushButton { font-size: 14px; font-weight: bold; }"));
    buttonLayout->addWidget(downloadButton, 1);
    mainLayout->addLayout(buttonLayout);

    auto *statusLabel = new QLabel(&window);
    statusLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    mainLayout->addWidget(statusLabel);

    auto *logGroup = new QGroupBox(QStringLiteral("Output Log"), &window);
    auto *logLayout = new QVBoxLayout(logGroup);
    auto *logView = new QTextEdit(&window);
    logView->setReadOnly(true);
    logView->setUndoRedoEnabled(false);
    QFont logFont(QStringLiteral("Monospace"), 9);
    logFont.setStyleHint(QFont::TypeWriter);
    logView->setFont(logFont);
    logLayout->addWidget(logView);
    mainLayout->addWidget(logGroup, 1);
}
#endif

#ifndef PLAIN_WINDOW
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
#ifndef PLAIN_WINDOW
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
#elif defined(SAME_WIDGETS)
    QApplication app(argc, argv);
    Window window;
    buildWidgets(window);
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
#ifndef PLAIN_WINDOW
    if (timePieces)
        std::puts(pieces.constData());
#endif
    return result;
}
