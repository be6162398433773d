// Tavilon's benchmarks. Each prints its figures as ratios measured in the
// same run, with the absolute numbers beside them.
//   tavilon_bench            all three
//   tavilon_bench --flood    the flood alone, in this process (used by the above)
//   tavilon_bench --bare-flood WxH  the same flood into a bare QTextEdit

#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTextCursor>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

const int floodLines = 100000;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double startupMs(const QString &program)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    process.waitForReadyRead(30000);
    const double ms = timer.nsecsElapsed() / 1e6;
    process.waitForFinished(30000);
    return ms;
}

void benchStartup()
{
    QList<double> bare, tavilon;
    startupMs(QStringLiteral(STARTUP_BARE)); // warm the caches for both
    startupMs(QStringLiteral(STARTUP_TAVILON));
    for (int i = 0; i < 11; ++i) {
        bare << startupMs(QStringLiteral(STARTUP_BARE));
        tavilon << startupMs(QStringLiteral(STARTUP_TAVILON));
    }
    const double b = median(bare), t = median(tavilon);
    std::printf("start-up:  %.2fx a bare window (Tavilon %.1f ms, bare %.1f ms, median of 11; "
                "target at most 1.5x)\n",
                t / b, t, b);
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

void printFigures(bool done, double ms, double stallMs, QSize logSize)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.1f %.1f %ld %d %d\n", done ? 1 : 0, ms, stallMs, usage.ru_maxrss,
                logSize.width(), logSize.height());
}

// Runs in a process of its own, so that its peak memory is the window's.
int runFlood()
{
    StandIn::install();
    StandIn::install(QStringLiteral("ffmpeg"));
    StandIn tool;
    tool.setPlan(QStringLiteral("flood:%1").arg(floodLines));

    TavilonWindow window;
    window.show();
    // The first paint is no part of the flood.
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(100);
    const WindowParts parts(&window);
    parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
    parts.folder->setText(QDir::tempPath());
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
    if (app.arguments().value(1) == QLatin1String("--bare-flood")) {
        const QStringList size = app.arguments().value(2).split(u'x');
        return runBareFlood(QSize(size.value(0).toInt(), size.value(1).toInt()));
    }

    benchStartup();
    benchFlood();
    benchTyping();
    return 0;
}
