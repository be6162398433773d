#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QProcess>
#include <QSettings>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

// Tavilon's window in a process of its own: restarted, and ended from
// outside while a download runs.
class LifetimeTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void settingsSurviveRestart();
    void endedFromOutside_data();
    void endedFromOutside();

private:
    static QString hostToolsFolder();
    static QString settingsFile();
    static bool storesGeometry();
};

QString LifetimeTest::hostToolsFolder()
{
    return QFileInfo(QStringLiteral(WINDOWHOST_PATH)).path() + QStringLiteral("/tools");
}

// Read as a file: this process's QSettings may hold a cached copy.
QString LifetimeTest::settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Kestrum/Tavilon.conf");
}

bool LifetimeTest::storesGeometry()
{
    QFile file(settingsFile());
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("windowGeometry=");
}

void LifetimeTest::initTestCase()
{
    StandIn::install(QStringLiteral("yt-dlp"), hostToolsFolder());
    StandIn::install(QStringLiteral("ffmpeg"), hostToolsFolder());
}

void LifetimeTest::init()
{
    QFile::remove(settingsFile());
}

void LifetimeTest::cleanupTestCase()
{
    QDir(hostToolsFolder()).removeRecursively();
}

void LifetimeTest::settingsSurviveRestart()
{
    {
        TavilonWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const WindowParts parts(&window);
        parts.url->setText(QStringLiteral(" https://example.com/watch?v=1&list=2 "));
        parts.folder->setText(QStringLiteral("/tmp/a folder"));
        parts.format->setCurrentIndex(3);
        parts.quality->setCurrentIndex(2);
        parts.playlist->setChecked(true);
        window.resize(812, 634);
        QVERIFY(window.close());
    }

    QProcess host;
    host.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("state") },
               QIODevice::ReadOnly | QIODevice::Text);
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitCode(), 0);
    const QStringList state = QString::fromUtf8(host.readAllStandardOutput()).split(u'\n');
    QCOMPARE(state.mid(0, 6),
             QStringList({ "url= https://example.com/watch?v=1&list=2 ", "folder=/tmp/a folder",
                           "format=3", "quality=2", "playlist=1", "size=812x634" }));
}

void LifetimeTest::endedFromOutside_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("closes");

#ifdef Q_OS_UNIX
    QTest::newRow("SIGINT, Ctrl+C in its terminal") << int(SIGINT) << true;
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP, its terminal gone") << int(SIGHUP) << true;
#endif
    // SIGKILL on Unix, TerminateProcess on Windows.
    QTest::newRow("killed") << 0 << false;
}

void LifetimeTest::endedFromOutside()
{
    QFETCH(int, signal);
    QFETCH(bool, closes);

    {
        QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
        settings.setValue(QStringLiteral("lastUrl"), QStringLiteral("https://example.com/v"));
        settings.setValue(QStringLiteral("outputDirectory"), QDir::tempPath());
        settings.setValue(QStringLiteral("formatIndex"), 1);
    }
    StandIn tool;
    tool.setPlan(QStringLiteral("spawn wait:never"));

    QProcess host;
    host.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("download") });
    QVERIFY(host.waitForStarted());
    QTRY_COMPARE(tool.recorded("child").size(), 1);
    const qint64 pid = tool.recorded("pid").first().toLongLong();
    const qint64 child = tool.recorded("child").first().toLongLong();
    QVERIFY(isRunning(pid) && isRunning(child));
    QVERIFY(!storesGeometry());

#ifdef Q_OS_UNIX
    if (signal)
        ::kill(static_cast<pid_t>(host.processId()), signal);
    else
#else
    Q_UNUSED(signal);
#endif
        host.kill();
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitStatus(), closes ? QProcess::NormalExit : QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(child), 5000);

    QCOMPARE(storesGeometry(), closes);
}

QTEST_MAIN(LifetimeTest)
#include "tst_lifetime.moc"
