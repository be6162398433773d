// Tavilon's benchmarks. Each prints its figures as ratios measured in the
// same run, with the absolute numbers beside them.
//   tavilon_bench            all of them
//   tavilon_bench --startup  start-up alone
//   tavilon_bench --clicks   start-up and the clicks
//   tavilon_bench --flood    the flood alone, in this process (used by the above)
//   tavilon_bench --long-line [BYTES]  5 MiB (or BYTES) without a line break,
//                            the same way
//   tavilon_bench --bare-flood WxH  the same flood into a bare QTextEdit
//   tavilon_bench --click    one click on Download to the tool's first line (used
//                            by the above), and --bare-click the same tool's
//                            start to its first byte under a bare QProcess
//   tavilon_bench --click-real URL  the same click with the system's yt-dlp
//   tavilon_bench --bare-window-click [--display] WxH PROGRAM ARGUMENTS...
//                            the same click in a bare window that starts
//                            PROGRAM and appends its first line; with
//                            --display also showing what Tavilon's window
//                            shows as a download starts
// The programs it starts use its own platform: -platform windows under Wine
// gives them real windows.

#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QScrollBar>
#include <QTextCursor>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <psapi.h>
#else
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

const int floodLines = 100000;
const int longLineBytes = 5 * 1024 * 1024;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The start-up programs run on this program's platform.
QStringList platformArguments()
{
    return { QStringLiteral("-platform"), QGuiApplication::platformName() };
}

// To the "shown" line on standard output; what Qt may say on standard
// error (under Wine, that the DPI awareness it asks for is not there) is
// no sign of the window. Where the line brings its own figure, that is the
// figure.
double startupMs(const QString &program)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    QByteArray output;
    double ms = -1;
    QElapsedTimer timer;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        output += process.readAllStandardOutput();
        if (ms < 0 && output.contains("shown")) {
            ms = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    timer.start();
    process.start(program, platformArguments());
    loop.exec();
    process.waitForFinished(30000);
    output += process.readAllStandardOutput();
    const QList<QByteArray> shown = output.split('\n').first().split(' ');
    if (shown.first() != "shown")
        return -1;
    return shown.size() > 1 ? shown.at(1).toDouble() : ms;
}

void benchStartup()
{
    const int runs = 21;
    QList<double> bare, widgets, tavilon;
    startupMs(QStringLiteral(STARTUP_BARE)); // warm the caches for all three
    startupMs(QStringLiteral(STARTUP_WIDGETS));
    startupMs(QStringLiteral(STARTUP_TAVILON));
    for (int i = 0; i < runs; ++i) {
        bare << startupMs(QStringLiteral(STARTUP_BARE));
        widgets << startupMs(QStringLiteral(STARTUP_WIDGETS));
        tavilon << startupMs(QStringLiteral(STARTUP_TAVILON));
    }
    if (bare.contains(-1) || widgets.contains(-1) || tavilon.contains(-1)) {
        std::printf("start-up:  a run did not show its window\n");
        return;
    }
    const double b = median(bare), w = median(widgets), t = median(tavilon);
    std::printf("start-up:  %.2fx a bare window (Tavilon %.1f ms, bare %.1f ms to the first frame, "
                "median of %d; target at most 1.5x)\n",
                t / b, t, b, runs);
    std::printf("start-up, same widgets: %.2fx (Tavilon %.1f ms, the same widget tree built "
                "plainly %.1f ms to the first frame, median of %d; target at most 1.1x)\n",
                t / w, t, w, runs);
}

// Where Tavilon's start goes: each piece the first time in a fresh
// process, as startup_tavilon --parts prints them.
void benchStartupParts()
{
    const int runs = 21;
    QMap<QByteArray, QList<double>> pieces;
    QList<QByteArray> names;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral(STARTUP_TAVILON), platformArguments() << "--parts");
        process.waitForFinished(30000);
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> fields = lines.last().trimmed().split(' ');
        for (int field = 0; field + 1 < fields.size(); field += 2) {
            if (i == 0)
                names << fields.at(field);
            pieces[fields.at(field)] << fields.at(field + 1).toDouble();
        }
    }
    if (names.isEmpty()) {
        std::printf("start-up pieces: startup_tavilon --parts printed nothing\n");
        return;
    }
    QStringList parts;
    for (const QByteArray &name : names)
        parts << QStringLiteral("%1 %2 ms").arg(name).arg(median(pieces[name]), 0, 'f', 2);
    std::printf("start-up pieces, medians of %d, each the first time in its process: %s\n", runs,
                qPrintable(parts.join(QStringLiteral(", "))));
}

// The first line the stand-in prints, for the click and the bare start.
const char firstLine[] = "[youtube] Extracting URL: https://example.com/watch?v=1";
// What yt-dlp itself prints first, whatever the site.
const char realFirstLine[] = "] Extracting URL: ";
const char clickUrl[] = "https://example.com/watch?v=1";

QProcessEnvironment firstLineEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STANDIN_PLAN"), StandIn::out(QByteArray(firstLine) + '\n'));
    environment.remove(QStringLiteral("STANDIN_RECORD"));
    return environment;
}

// Shows the window, with the stand-ins as its tools unless the system's
// own are wanted, and a URL and folder to download to, and lets it settle:
// its first paint is no part of what is measured. False if it never
// appeared.
bool prepareWindow(TavilonWindow &window, const QString &url = QLatin1String(clickUrl),
                   bool standIns = true)
{
    if (standIns) {
        StandIn::install();
        StandIn::install(QStringLiteral("ffmpeg"));
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(100);
    const WindowParts parts(&window);
    parts.url->setText(url);
    parts.folder->setText(QDir::tempPath());
    // As a user's click comes: once the window has laid out and painted
    // what was typed, as the bare window has settled before its click.
    QTest::qWait(100);
    return true;
}

// Pressing Download in a window that has just appeared, to the tool's first
// line in the log: the stand-in's, or with realUrl the system's yt-dlp's.
// Printed with the time to each step, as signals tell them: the button
// released (Qt's own press and release), the process starting (Tavilon's
// lookups, run folder and guard), the click handled (the start, the guard's
// included, then the run's first lines in the log, the button and the
// status: the bench's own handler runs after Tavilon's) and the line in
// the log (the window's relayout and repaint, the tool's own start, its
// output read and appended). A second line gives the window's size and the
// command, for the bare window to repeat.
int runClick(const QString &realUrl)
{
    const bool real = !realUrl.isEmpty();
    const QProcessEnvironment environment = firstLineEnvironment();
    qputenv("STANDIN_PLAN", environment.value(QStringLiteral("STANDIN_PLAN")).toUtf8());
    qunsetenv("STANDIN_RECORD");

    TavilonWindow window;
    if (!prepareWindow(window, real ? realUrl : QLatin1String(clickUrl), !real))
        return 1;
    const WindowParts parts(&window);
    const QLatin1String marker(real ? realFirstLine : firstLine);
    QProcess *tool = window.findChild<QProcess *>();

    QElapsedTimer timer;
    double released = -1, starting = -1, handled = -1, line = -1;
    QObject::connect(parts.download, &QPushButton::released, &window,
                     [&] { released = timer.nsecsElapsed() / 1e6; });
    QObject::connect(tool, &QProcess::stateChanged, &window, [&](QProcess::ProcessState state) {
        if (state == QProcess::Starting && starting < 0)
            starting = timer.nsecsElapsed() / 1e6;
    });
    QObject::connect(parts.download, &QPushButton::clicked, &window,
                     [&] { handled = timer.nsecsElapsed() / 1e6; });
    QEventLoop loop;
    QObject::connect(parts.log->document(), &QTextDocument::contentsChanged, &loop, [&] {
        if (line < 0 && parts.log->toPlainText().contains(marker)) {
            line = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    timer.start();
    QTest::mouseClick(parts.download, Qt::LeftButton);
    if (line < 0)
        loop.exec();
    // yt-dlp finds nothing on the loopback port it is given, and fails.
    const bool done = QTest::qWaitFor(
            [&] {
                return real ? tool->state() == QProcess::NotRunning
                            : parts.status->text() == QLatin1String("Complete");
            },
            30000);
    QDir(StandIn::toolsFolder()).removeRecursively();
    const bool measured = released >= 0 && starting >= 0 && handled >= 0 && line >= 0;
    std::printf("%d %.3f %.3f %.3f %.3f %.3f\n", done && measured ? 1 : 0, line, released,
                starting - released, handled - starting, line - handled);
    const QStringList command = QStringList {
        QStringLiteral("%1x%2").arg(window.width()).arg(window.height()), tool->program()
    } + tool->arguments();
    std::printf("%s\n", qPrintable(command.join(u'\t')));
    return done ? 0 : 1;
}

// The same click without Tavilon: a bare window of the same size with a
// button and a log, whose click starts the tool with the same command and
// appends its first line, measured as runClick measures Tavilon's. The
// button and the log look as Tavilon's do, as the bare flood's log does:
// painting the bigger button and loading the log's font are the widgets'
// work, not Tavilon's.
//
// With display, it also shows what Tavilon's window must show as a
// download starts, done plainly once the tool is started: the focus leaves
// a URL field for the button, the log shows the command line, the button
// says Cancel and a status line "Downloading..." in its style. No window
// that shows them can take less.
int runBareWindowClick(bool display, QSize size, const QString &program,
                       const QStringList &arguments)
{
    QMainWindow window;
    auto *central = new QWidget(&window);
    auto *layout = new QVBoxLayout(central);
    QLineEdit *url = nullptr;
    if (display) {
        auto *urlGroup = new QGroupBox(QStringLiteral("Video URL"), central);
        url = new QLineEdit(QLatin1String(clickUrl), urlGroup);
        (new QVBoxLayout(urlGroup))->addWidget(url);
        layout->addWidget(urlGroup);
    }
    auto *button = new QPushButton(QStringLiteral("Download"), central);
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { font-size: 14px; font-weight: bold; }"));
    layout->addWidget(button);
    auto *status = new QLabel(central);
    status->setStyleSheet(QStringLiteral("font-weight: bold;"));
    status->setVisible(display);
    layout->addWidget(status);
    auto *log = new QTextEdit(central);
    log->setReadOnly(true);
    QFont font(QStringLiteral("Monospace"), 9);
    font.setStyleHint(QFont::TypeWriter);
    log->setFont(font);
    layout->addWidget(log);
    window.setCentralWidget(central);
    window.resize(size);

    QProcess tool;
    tool.setProcessEnvironment(firstLineEnvironment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setStandardInputFile(QProcess::nullDevice());
    QObject::connect(button, &QPushButton::clicked, &tool, [&] {
        tool.start(program, arguments);
        if (!display)
            return;
        log->setPlainText(QStringLiteral("Command: yt-dlp ") + arguments.join(u' ')
                          + QStringLiteral("\n"));
        button->setText(QStringLiteral("Cancel"));
        status->setText(QStringLiteral("Downloading..."));
        status->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    });
    QByteArray output;
    QObject::connect(&tool, &QProcess::readyReadStandardOutput, log, [&] {
        const bool before = output.contains('\n');
        output += tool.readAllStandardOutput();
        if (!before && output.contains('\n')) {
            log->moveCursor(QTextCursor::End);
            log->insertPlainText(QString::fromUtf8(output.left(output.indexOf('\n'))));
        }
    });

    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // As in Tavilon's window, where the URL was typed.
    if (url)
        url->setFocus();
    QTest::qWait(100);

    QElapsedTimer timer;
    double released = -1, line = -1;
    QObject::connect(button, &QPushButton::released, &window,
                     [&] { released = timer.nsecsElapsed() / 1e6; });
    QEventLoop loop;
    // In the stand-in's first line and in yt-dlp's, never in the command line.
    const QLatin1String marker(realFirstLine);
    QObject::connect(log->document(), &QTextDocument::contentsChanged, &loop, [&] {
        if (line < 0 && log->toPlainText().contains(marker)) {
            line = timer.nsecsElapsed() / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    timer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    if (line < 0)
        loop.exec();
    // The tool may have ended already, while the loop ran.
    tool.waitForFinished(30000);
    const bool done =
            tool.state() == QProcess::NotRunning && tool.exitStatus() == QProcess::NormalExit;
    std::printf("%d %.3f %.3f\n", done && line >= 0 && released >= 0 ? 1 : 0, line, released);
    return done ? 0 : 1;
}

// The same stand-in, started by a bare QProcess, to its first byte.
int runBareClick()
{
    QProcess tool;
    tool.setProcessEnvironment(firstLineEnvironment());
    double ms = -1;
    QElapsedTimer timer;
    QEventLoop loop;
    QObject::connect(&tool, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (ms < 0)
            ms = timer.nsecsElapsed() / 1e6;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    timer.start();
    tool.start(QStringLiteral(STANDIN_PATH), {});
    const double started = timer.nsecsElapsed() / 1e6;
    if (ms < 0)
        loop.exec();
    tool.waitForFinished(30000);
    const bool done = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    std::printf("%d %.3f %.3f %.3f\n", done && ms >= 0 ? 1 : 0, ms, started, ms - started);
    return done ? 0 : 1;
}

// What a click process prints: its figures, the total first, empty if it
// did not complete; and the rest of its output, the command for a bare
// window to repeat.
struct Click
{
    QList<double> figures;
    QStringList command;
};

Click clickRun(const QStringList &arguments)
{
    QProcess click;
    click.start(QCoreApplication::applicationFilePath(), arguments);
    click.waitForFinished(60000);
    const QList<QByteArray> lines = click.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> fields = lines.first().trimmed().split(' ');
    if (fields.size() < 2 || fields.at(0) != "1")
        return {};
    Click result;
    for (qsizetype i = 1; i < fields.size(); ++i)
        result.figures << fields.at(i).toDouble();
    if (lines.size() > 1)
        result.command = QString::fromUtf8(lines.at(1)).split(u'\t');
    return result;
}

QList<double> clickFigures(const QStringList &arguments)
{
    return clickRun(arguments).figures;
}

// Tavilon's click, the same command in a bare window, and with the stand-in
// a bare QProcess's start of it, each run a fresh process, so that each
// click is a window's first, as the one a user makes after starting
// Tavilon; taken in turn. The first of each warms the caches.
struct ClickMedians
{
    QList<QList<double>> tavilon = QList<QList<double>>(5);
    QList<QList<double>> bareWindow = QList<QList<double>>(2);
    QList<QList<double>> bareDisplay = QList<QList<double>>(2);
    QList<QList<double>> bare = QList<QList<double>>(3);
    // The arguments of a run that did not complete, if one did not.
    QString failed;
};

ClickMedians clickMedians(const QString &realUrl, int runs)
{
    const bool real = !realUrl.isEmpty();
    const QStringList tavilonArguments = real
            ? QStringList { QStringLiteral("--click-real"), realUrl }
            : QStringList { QStringLiteral("--click") };
    if (!real)
        clickFigures({ QStringLiteral("--bare-click") });
    ClickMedians result;
    QStringList command = clickRun(tavilonArguments).command;
    if (command.size() < 2) {
        result.failed = tavilonArguments.join(u' ');
        return result;
    }
    // The stand-in Tavilon ran was a copy, gone with its process.
    if (!real)
        command[1] = QStringLiteral(STANDIN_PATH);
    const QStringList bareWindowArguments =
            QStringList { QStringLiteral("--bare-window-click") } + command;
    const QStringList bareDisplayArguments =
            QStringList { QStringLiteral("--bare-window-click"), QStringLiteral("--display") }
            + command;
    clickFigures(bareWindowArguments);
    if (!real)
        clickFigures(bareDisplayArguments);

    for (int run = 0; run < runs; ++run) {
        const QList<double> b =
                real ? QList<double>(3) : clickFigures({ QStringLiteral("--bare-click") });
        const QList<double> w = clickFigures(bareWindowArguments);
        const QList<double> d = real ? QList<double>(2) : clickFigures(bareDisplayArguments);
        const QList<double> t = clickFigures(tavilonArguments);
        const QStringList failed = b.size() != result.bare.size()
                ? QStringList { QStringLiteral("--bare-click") }
                : w.size() != result.bareWindow.size()  ? bareWindowArguments
                : d.size() != result.bareDisplay.size() ? bareDisplayArguments
                : t.size() != result.tavilon.size()     ? tavilonArguments
                                                        : QStringList();
        if (!failed.isEmpty()) {
            result.failed = failed.join(u' ');
            return result;
        }
        for (int i = 0; i < b.size(); ++i)
            result.bare[i] << b[i];
        for (int i = 0; i < w.size(); ++i)
            result.bareWindow[i] << w[i];
        for (int i = 0; i < d.size(); ++i)
            result.bareDisplay[i] << d[i];
        for (int i = 0; i < t.size(); ++i)
            result.tavilon[i] << t[i];
    }
    return result;
}

void benchClick()
{
    const int runs = 21;
    const ClickMedians click = clickMedians(QString(), runs);
    if (!click.failed.isEmpty()) {
        std::printf("click:     a run did not complete: %s\n", qPrintable(click.failed));
        return;
    }
    const double t = median(click.tavilon[0]), w = median(click.bareWindow[0]),
                 b = median(click.bare[0]);
    std::printf("click, same work: %.2fx (Download to the tool's first line in the log %.2f ms, "
                "the same in a bare window with a button and a log %.2f ms; median of %d; "
                "target at most 1.25x)\n",
                t / w, t, w, runs);
    const double d = median(click.bareDisplay[0]);
    std::printf("click, same display: %.2fx, for context (Download to the tool's first line in "
                "the log %.2f ms, the same in the bare window that also shows what Tavilon's "
                "must as a download starts, the focus leaving a URL field, the command line, "
                "Cancel and the status, %.2f ms; which is %.2fx the bare window without them; "
                "median of %d)\n",
                t / d, t, d, d / w, runs);
    std::printf("click:     %.2fx the tool's own start (Download to the tool's first line in the "
                "log %.2f ms, a bare QProcess's start of it to its first byte %.2f ms; median of "
                "%d; target at most 1.1x)\n",
                t / b, t, b, runs);
    std::printf("click steps, medians: the button's press and release %.2f ms (bare window %.2f "
                "ms), Tavilon's lookups, run folder and guard to the start %.2f ms, the start "
                "and the run's first lines in the log %.2f ms (bare start %.2f ms), "
                "then to the line in the log %.2f ms (bare to the first byte %.2f ms)\n",
                median(click.tavilon[1]), median(click.bareWindow[1]), median(click.tavilon[2]),
                median(click.tavilon[3]), median(click.bare[1]), median(click.tavilon[4]),
                median(click.bare[2]));
}

// The same click with the system's yt-dlp, against a port on loopback that
// refuses it at once: bound and never listening, so that no other program
// takes it meanwhile. Only Linux has a yt-dlp to run here.
void benchRealClick()
{
#ifdef Q_OS_LINUX
    if (QStandardPaths::findExecutable(QStringLiteral("yt-dlp")).isEmpty()) {
        std::printf("click, real yt-dlp: no yt-dlp on the search path\n");
        return;
    }
    const int port = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (port < 0 || ::bind(port, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(port, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::printf("click, real yt-dlp: no port on loopback\n");
        return;
    }
    const QString url =
            QStringLiteral("http://127.0.0.1:%1/watch?v=1").arg(ntohs(address.sin_port));
    const int runs = 11;
    const ClickMedians click = clickMedians(url, runs);
    ::close(port);
    if (!click.failed.isEmpty()) {
        std::printf("click, real yt-dlp: a run did not complete: %s\n", qPrintable(click.failed));
        return;
    }
    const double t = median(click.tavilon[0]), w = median(click.bareWindow[0]);
    std::printf("click, real yt-dlp: %.2fx, for context (Download to yt-dlp's first line in the "
                "log %.1f ms, the same in a bare window with a button and a log %.1f ms; median "
                "of %d)\n",
                t / w, t, w, runs);
#endif
}

double toolToNullMs()
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STANDIN_PLAN"), QStringLiteral("flood:%1").arg(floodLines));
    environment.remove(QStringLiteral("STANDIN_RECORD"));
    tool.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral(STANDIN_PATH), {});
    tool.waitForFinished(60000);
    return timer.nsecsElapsed() / 1e6;
}

// Counts how late a 10 ms timer fires while the flood runs: the longest
// time the event loop could not answer.
class StallMeter
{
public:
    StallMeter()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] {
            worstLateNs = std::max(worstLateNs, sinceTick.nsecsElapsed() - 10'000'000);
            sinceTick.restart();
        });
        sinceTick.start();
        ticker.start(10);
    }
    double worstMs() const { return worstLateNs / 1e6; }

private:
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 worstLateNs = 0;
};

long peakMemoryKb()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters {};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

void printFigures(bool done, double ms, double stallMs, QSize logSize)
{
    std::printf("%d %.1f %.1f %ld %d %d\n", done ? 1 : 0, ms, stallMs, peakMemoryKb(),
                logSize.width(), logSize.height());
}

// Runs in a process of its own, so that its peak memory is the window's:
// the flood, or the tool's other output of that plan.
int runFlood(const QString &plan = QStringLiteral("flood:%1").arg(floodLines))
{
    StandIn tool;
    tool.setPlan(plan);

    TavilonWindow window;
    if (!prepareWindow(window))
        return 1;
    const WindowParts parts(&window);
    parts.format->setCurrentIndex(1);

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(parts.download, Qt::LeftButton);
    StallMeter stalls;
    const bool done = QTest::qWaitFor(
            [&] { return parts.status->text() == QLatin1String("Complete"); }, 600000);
    const double ms = timer.nsecsElapsed() / 1e6;
    QDir(StandIn::toolsFolder()).removeRecursively();
    printFigures(done, ms, stalls.worstMs(), parts.log->size());
    return done ? 0 : 1;
}

// The same bytes into a bare read-only QTextEdit with the log's size and
// font: each read one plain paragraph, the view kept at the end.
int runBareFlood(QSize size)
{
    QTextEdit log;
    log.setReadOnly(true);
    log.setUndoRedoEnabled(false);
    QFont font(QStringLiteral("Monospace"), 9);
    font.setStyleHint(QFont::TypeWriter);
    log.setFont(font);
    log.resize(size);
    // Tavilon's log starts with the command line and an empty line, so the
    // flood's first chunk lands in a document that is not empty: QTextEdit
    // lays that out at once, where it lays out an empty one in lazy steps.
    log.setPlainText(QStringLiteral("Command: yt-dlp --no-playlist -f bestaudio[ext=m4a]/bestaudio "
                                    "-o /tmp/%(title)s.%(ext)s --newline -- "
                                    "https://example.com/watch?v=1\n"));
    log.show();
    if (!QTest::qWaitForWindowExposed(&log))
        return 1;
    QTest::qWait(100);

    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STANDIN_PLAN"), QStringLiteral("flood:%1").arg(floodLines));
    environment.remove(QStringLiteral("STANDIN_RECORD"));
    tool.setProcessEnvironment(environment);
    QObject::connect(&tool, &QProcess::readyReadStandardOutput, &log, [&] {
        QTextCursor cursor(log.document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        if (!log.document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(QString::fromUtf8(tool.readAllStandardOutput()).trimmed());
        cursor.endEditBlock();
        log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum());
    });

    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral(STANDIN_PATH), {});
    StallMeter stalls;
    const bool done = QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 600000);
    const double ms = timer.nsecsElapsed() / 1e6;
    printFigures(done, ms, stalls.worstMs(), log.size());
    return done ? 0 : 1;
}

// Time, longest stall, peak memory in MB, and the log's width and height.
QList<double> floodFigures(const QStringList &arguments)
{
    QProcess flood;
    flood.start(QCoreApplication::applicationFilePath(), arguments);
    flood.waitForFinished(600000);
    const QList<QByteArray> fields = flood.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 6 || fields.at(0) != "1") {
        std::printf("flood:     %s did not complete (%s)\n", qPrintable(arguments.join(u' ')),
                    flood.readAllStandardError().constData());
        return {};
    }
    return { fields.at(1).toDouble(), fields.at(2).toDouble(), fields.at(3).toDouble() / 1024.0,
             fields.at(4).toDouble(), fields.at(5).toDouble() };
}

// Each figure is the median of the runs, taken in turn, so that a machine
// busy for a moment weighs on neither side alone.
void benchFlood()
{
    const int runs = 5;
    const double nullMs = toolToNullMs();
    QList<QList<double>> tavilon(3), bare(3);
    QString logSize;
    for (int run = 0; run < runs; ++run) {
        const QList<double> t = floodFigures({ QStringLiteral("--flood") });
        if (t.isEmpty())
            return;
        logSize = QStringLiteral("%1x%2").arg(t[3]).arg(t[4]);
        const QList<double> b = floodFigures({ QStringLiteral("--bare-flood"), logSize });
        if (b.isEmpty())
            return;
        for (int i = 0; i < 3; ++i) {
            tavilon[i] << t[i];
            bare[i] << b[i];
        }
    }
    const double t[3] = { median(tavilon[0]), median(tavilon[1]), median(tavilon[2]) };
    const double b[3] = { median(bare[0]), median(bare[1]), median(bare[2]) };
    std::printf("flood:     %d lines, median of %d runs; against a bare QTextEdit fed the same "
                "way: time %.2fx (%.0f ms against %.0f ms), longest stall %.2fx (%.1f ms "
                "against %.1f ms), peak memory %.2fx (%.0f MB against %.0f MB); target at most "
                "1.1x each. The tool alone to /dev/null: %.0f ms\n",
                floodLines, runs, t[0] / b[0], t[0], b[0], t[1] / b[1], t[1], b[1], t[2] / b[2],
                t[2], b[2], nullMs);
}

// A line with no break to wrap at, the tool's only output: nothing the log
// does with it may hold the window up longer than the flood does. The two
// taken in turn, as above.
void benchLongLine()
{
    const int runs = 7;
    QList<double> stalls, floodStalls, times;
    for (int run = 0; run < runs; ++run) {
        const QList<double> flood = floodFigures({ QStringLiteral("--flood") });
        const QList<double> line = floodFigures({ QStringLiteral("--long-line") });
        if (flood.isEmpty() || line.isEmpty())
            return;
        floodStalls << flood[1];
        times << line[0];
        stalls << line[1];
    }
    const double stall = median(stalls), floodStall = median(floodStalls);
    std::printf("long line: %d MiB without a line break: longest stall %.2fx the flood's (%.1f ms "
                "against %.1f ms), in %.0f ms; medians of %d runs, each in turn with a flood; "
                "target at most 1x\n",
                longLineBytes / (1024 * 1024), stall / floodStall, stall, floodStall, median(times),
                runs);
}

double typingMs(QLineEdit *edit, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    for (const QChar c : text)
        QTest::keyClick(edit, c.toLatin1());
    return timer.nsecsElapsed() / 1e6 / text.size();
}

void benchTyping()
{
    const QString text = QStringLiteral("https://example.com/watch?v=").leftJustified(1000, u'x');
    clearSettings();
    TavilonWindow window;
    window.show();
    const double tavilon = typingMs(WindowParts(&window).url, text);

    QLineEdit bare;
    bare.show();
    const double plain = typingMs(&bare, text);
    std::printf("typing:    %.1fx a bare line edit (%.3f ms a keystroke, each saving the "
                "settings, against %.3f ms; %zd keystrokes; target under 2 ms)\n",
                tavilon / plain, tavilon, plain, static_cast<size_t>(text.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    isolateFromUser();
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--flood")))
        return runFlood();
    if (app.arguments().value(1) == QLatin1String("--long-line")) {
        const int bytes = app.arguments().value(2, QString::number(longLineBytes)).toInt();
        return runFlood(QStringLiteral("line:%1").arg(bytes));
    }
    if (app.arguments().value(1) == QLatin1String("--bare-flood")) {
        const QStringList size = app.arguments().value(2).split(u'x');
        return runBareFlood(QSize(size.value(0).toInt(), size.value(1).toInt()));
    }
    const QString mode = app.arguments().value(1);
    if (mode == QLatin1String("--click"))
        return runClick(QString());
    if (mode == QLatin1String("--click-real"))
        return runClick(app.arguments().value(2));
    if (mode == QLatin1String("--bare-click"))
        return runBareClick();
    if (mode == QLatin1String("--bare-window-click")) {
        const bool display = app.arguments().value(2) == QLatin1String("--display");
        const QStringList rest = app.arguments().mid(display ? 3 : 2);
        const QStringList size = rest.value(0).split(u'x');
        return runBareWindowClick(display, QSize(size.value(0).toInt(), size.value(1).toInt()),
                                  rest.value(1), rest.mid(2));
    }

    // A first start: nothing stored yet.
    clearSettings();
#ifdef Q_OS_WIN
    // Found as the Windows release has it, in the tools folder; elsewhere as
    // a system's package has it, on PATH.
    const QString startupTools = QFileInfo(QStringLiteral(STARTUP_TAVILON)).path() + "/tools";
    StandIn::install(QStringLiteral("yt-dlp"), startupTools);
#endif
    benchStartup();
    benchStartupParts();
#ifdef Q_OS_WIN
    QDir(startupTools).removeRecursively();
#endif
    if (app.arguments().contains(QStringLiteral("--startup")))
        return 0;
    benchClick();
    benchRealClick();
    if (app.arguments().contains(QStringLiteral("--clicks")))
        return 0;
    benchFlood();
    benchLongLine();
    benchTyping();
    return 0;
}
