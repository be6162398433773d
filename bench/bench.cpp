// Tavilon's benchmarks. Each prints its figures as ratios measured in the
// same run, with the absolute numbers beside them.
//   tavilon_bench            all three
//   tavilon_bench --flood    the flood alone, in this process (used by the above)

#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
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

// Runs in a process of its own, so that its peak memory is the window's.
int runFlood()
{
    StandIn::install();
    StandIn::install(QStringLiteral("ffmpeg"));
    StandIn tool;
    tool.setPlan(QStringLiteral("flood:%1").arg(floodLines));

    TavilonWindow window;
    window.show();
    const WindowParts parts(&window);
    parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
    parts.folder->setText(QDir::tempPath());
    parts.format->setCurrentIndex(1);

    QElapsedTimer sinceTick;
    qint64 worstLateNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstLateNs = std::max(worstLateNs, sinceTick.nsecsElapsed() - 10'000'000);
        sinceTick.restart();
    });

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(parts.download, Qt::LeftButton);
    sinceTick.start();
    ticker.start(10);
    const bool done = QTest::qWaitFor(
            [&] { return parts.status->text() == QLatin1String("Complete"); }, 600000);
    const double ms = timer.nsecsElapsed() / 1e6;
    ticker.stop();
    QDir(StandIn::toolsFolder()).removeRecursively();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.1f %.1f %ld\n", done ? 1 : 0, ms, worstLateNs / 1e6, usage.ru_maxrss);
    return done ? 0 : 1;
}

void benchFlood()
{
    const double nullMs = toolToNullMs();
    QProcess flood;
    flood.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--flood") });
    flood.waitForFinished(600000);
    const QList<QByteArray> figures = flood.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 4 || figures.at(0) != "1") {
        std::printf("flood:     did not complete (%s)\n", flood.readAllStandardError().constData());
        return;
    }
    const double ms = figures.at(1).toDouble();
    std::printf("flood:     %.2fx the tool writing to /dev/null (%.0f ms against %.0f ms for %d "
                "lines); longest stall %.1f ms (target at most 50); peak memory %.0f MB "
                "(target under 150)\n",
                ms / nullMs, ms, nullMs, floodLines, figures.at(2).toDouble(),
                figures.at(3).toDouble() / 1024.0);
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
    QSettings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon")).clear();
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
    QScopedPointer<QTemporaryDir> home(isolateFromUser());
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--flood")))
        return runFlood();

    benchStartup();
    benchFlood();
    benchTyping();
    return 0;
}
