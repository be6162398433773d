#include "standin.h"
#include "tavilonwindow.h"
#include "platform/terminationsignals.h"
#include "testsupport.h"

#include <QProcess>
#include <QSettings>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <unistd.h>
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
    void questionOnTerminalEnds();
    void signalHandlerKeepsErrno();
    void signalHandlersEndWithWindow();
    void startOffGuiThreadFails();
    void guardRefusedIsSaid();
    void guardProgramUnusableIsSaid_data();
    void guardProgramUnusableIsSaid();
    void guardKnownForSlowChild_data();
    void guardKnownForSlowChild();
    void guardAnswersTermination_data();
    void guardAnswersTermination();
    void secondTavilonKeepsItsFolder();

private:
    enum class GuardProgram { Missing, Broken, Working };

    static void storeDownloadChoices();
    static QString hostCopy(const QTemporaryDir &folder, GuardProgram guard);
    static QString hostToolsFolder();
    static QString settingsFile();
    static bool storesGeometry();
};

QString LifetimeTest::hostToolsFolder()
{
    return QFileInfo(QStringLiteral(WINDOWHOST_PATH)).path() + QStringLiteral("/tools");
}

// The window's host run from a folder of its own, with the stand-ins as
// its tools and its guard program as given; empty where it cannot be made.
QString LifetimeTest::hostCopy(const QTemporaryDir &folder, GuardProgram guard)
{
    const QString built = QStringLiteral(WINDOWHOST_PATH);
    const QString hostPath = folder.filePath(QFileInfo(built).fileName());
    const QString guardPath = folder.filePath(QStringLiteral("tavilon-guard"));
    if (!QFile::copy(built, hostPath))
        return QString();
    if (guard == GuardProgram::Broken) {
        // Executable, and empty: its exec fails.
        QFile empty(guardPath);
        if (!empty.open(QIODevice::WriteOnly))
            return QString();
        empty.close();
        if (!empty.setPermissions(empty.permissions() | QFile::ExeOwner))
            return QString();
    } else if (guard == GuardProgram::Working
               && !QFile::copy(QFileInfo(built).path() + QStringLiteral("/tavilon-guard"),
                               guardPath)) {
        return QString();
    }
    StandIn::install(QStringLiteral("yt-dlp"), folder.filePath(QStringLiteral("tools")));
    StandIn::install(QStringLiteral("ffmpeg"), folder.filePath(QStringLiteral("tools")));
    return hostPath;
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
        window.resize(762, 584);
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
                           "format=3", "quality=2", "playlist=1", "size=762x584" }));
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

void LifetimeTest::storeDownloadChoices()
{
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
    settings.setValue(QStringLiteral("lastUrl"), QStringLiteral("https://example.com/v"));
    settings.setValue(QStringLiteral("outputDirectory"), QDir::tempPath());
    settings.setValue(QStringLiteral("formatIndex"), 1);
}

void LifetimeTest::endedFromOutside()
{
    QFETCH(int, signal);
    QFETCH(bool, closes);

    storeDownloadChoices();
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
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(tool.recorded("worker").first().toLongLong()), 5000);

    QCOMPARE(storesGeometry(), closes);

    const QString unpacked = tool.recorded("unpacked").first();
    const QString runFolder = QFileInfo(unpacked).path();
    if (closes) {
        QVERIFY(!QFileInfo::exists(runFolder));
        return;
    }
    // Killed, Tavilon could not remove it, and the killed tool did not
    // either: the next start does.
    QVERIFY(QFileInfo(unpacked).isDir());
    QProcess next;
    next.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("state") });
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(runFolder));
}

// Started from a terminal, Tavilon's tool must not belong to it: a question
// it asks there would stop it for good, as a background job of the shell.
void LifetimeTest::questionOnTerminalEnds()
{
#ifndef Q_OS_UNIX
    QSKIP("Only Unix has controlling terminals.");
#else
    storeDownloadChoices();
    StandIn tool;
    tool.setPlan(QStringLiteral("tty ") + StandIn::out("after the question\n"));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QByteArray terminal = ::ptsname(master);
    QProcess host;
    // The host leads a session whose terminal is the pseudo-terminal, as a
    // shell's foreground job would be.
    host.setChildProcessModifier([&terminal] {
        ::setsid();
        const int fd = ::open(terminal.constData(), O_RDWR);
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
            ::_exit(126);
        ::close(fd);
    });
    host.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("run") });
    const bool ended = host.waitForFinished(15000);
    host.kill();
    host.waitForFinished();
    ::close(master);

    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(ended, qPrintable(output));
    QCOMPARE(host.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1String("after the question")), qPrintable(output));
    QVERIFY(output.contains(QLatin1String("ERROR: no terminal to ask on")));
    QVERIFY(tool.recorded("tty").isEmpty());
#endif
}

// The handler runs between any two instructions of the program, which may
// be about to read errno; its own failing write must not change it.
void LifetimeTest::signalHandlerKeepsErrno()
{
#ifndef Q_OS_UNIX
    QSKIP("Only Unix has these signals.");
#else
    QWidget window;
    closeOnTerminationSignals(&window);
    // Without the event loop nobody reads, so the handler's writes soon fail.
    for (int i = 0; i < 100000; ++i) {
        errno = ERANGE;
        ::raise(SIGTERM);
        QCOMPARE(errno, ERANGE);
    }
    ::signal(SIGTERM, SIG_DFL);
#endif
}

// The window's sockets close with it; a handler left behind would write
// into whatever file takes their descriptors next.
void LifetimeTest::signalHandlersEndWithWindow()
{
#ifndef Q_OS_UNIX
    QSKIP("Only Unix has these signals.");
#else
    struct sigaction before = {}, during = {}, after = {};
    ::sigaction(SIGHUP, nullptr, &before);
    {
        QWidget window;
        closeOnTerminationSignals(&window);
        ::sigaction(SIGHUP, nullptr, &during);
    }
    ::sigaction(SIGHUP, nullptr, &after);
    QVERIFY(during.sa_handler != before.sa_handler);
    QVERIFY(after.sa_handler == before.sa_handler);
#endif
}

// The tool dies with the thread that started it, so only the GUI thread,
// which lives as long as Tavilon, may start it; anything else is a fault.
void LifetimeTest::startOffGuiThreadFails()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux ties the tool to the thread that starts it.");
#else
    QProcess host;
    host.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("start-off-gui-thread") });
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::CrashExit);
    QVERIFY(host.readAllStandardError().contains("GUI thread"));
#endif
}

// When the system refuses the guard a process (the user's limit reached),
// Tavilon's death would leave the tool running: the log says so.
void LifetimeTest::guardRefusedIsSaid()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux has the guard process.");
#else
    // The limit does not bind root: the host then runs as nobody, with a
    // home of its own.
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral(".qttest/config/Kestrum"));
    QVERIFY(QDir().mkpath(config));
    QFile settings(config + QStringLiteral("/Tavilon.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
            "[General]\nlastUrl=https://example.com/v\noutputDirectory=/tmp\nformatIndex=1\n");
    settings.close();
    if (root) {
        for (const QString &path :
             { home.path(), home.filePath(QStringLiteral(".qttest")),
               home.filePath(QStringLiteral(".qttest/config")), config, settings.fileName() })
            QVERIFY(::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0);
    }

    // Nobody may not reach the build folder (a clone among root's own
    // folders): then the host runs from a copy it can reach.
    QString hostPath = QStringLiteral(WINDOWHOST_PATH);
    QTemporaryDir hostCopy;
    if (root) {
        const QString tools = hostCopy.filePath(QStringLiteral("tools"));
        QVERIFY(QDir().mkpath(tools));
        hostPath = hostCopy.filePath(QFileInfo(hostPath).fileName());
        QVERIFY(QFile::copy(QStringLiteral(WINDOWHOST_PATH), hostPath));
        // The guard's own program too: the limit, not a missing program,
        // must be what refuses it.
        QVERIFY(QFile::copy(QFileInfo(QStringLiteral(WINDOWHOST_PATH)).path()
                                    + QStringLiteral("/tavilon-guard"),
                            hostCopy.filePath(QStringLiteral("tavilon-guard"))));
        StandIn::install(QStringLiteral("yt-dlp"), tools);
        StandIn::install(QStringLiteral("ffmpeg"), tools);
        const QFile::Permissions reachable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(hostCopy.path(), reachable));
        QVERIFY(QFile::setPermissions(tools, reachable));
    }

    StandIn tool;
    tool.setPlan(StandIn::out("after the start\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // In a sanitizer build, the leak check at the tool's exit would need a
    // process of its own, and fail the run.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setChildProcessModifier([root, nobody] {
        if (root
            && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
    });
    host.start(hostPath, { QStringLiteral("run-short-of-processes") });
    const bool ended = host.waitForFinished(15000);
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(ended, qPrintable(output));
    QCOMPARE(host.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1String("after the start")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("refused Tavilon a process to watch over yt-dlp")),
             qPrintable(output));
    QVERIFY(output.contains(QLatin1String("Download completed successfully!")));
#endif
}

void LifetimeTest::guardProgramUnusableIsSaid_data()
{
    QTest::addColumn<bool>("broken");

    QTest::newRow("missing") << false;
    QTest::newRow("not a program the system can start") << true;
}

// A Tavilon whose guard program is not where it belongs, or will not start,
// runs the tool all the same, and says that nothing would end it with
// Tavilon.
void LifetimeTest::guardProgramUnusableIsSaid()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux has the guard process.");
#else
    QFETCH(bool, broken);

    storeDownloadChoices();
    QTemporaryDir folder;
    const QString hostPath =
            hostCopy(folder, broken ? GuardProgram::Broken : GuardProgram::Missing);
    QVERIFY(!hostPath.isEmpty());
    StandIn tool;
    tool.setPlan(StandIn::out("after the start\n"));

    QProcess host;
    host.start(hostPath, { QStringLiteral("run") });
    const bool ended = host.waitForFinished(15000);
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(ended, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("after the start")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("refused Tavilon a process to watch over yt-dlp")),
             qPrintable(output));
    QVERIFY(output.contains(QLatin1String("Download completed successfully!")));
#endif
}

void LifetimeTest::guardKnownForSlowChild_data()
{
    QTest::addColumn<bool>("broken");

    QTest::newRow("guard starts") << false;
    QTest::newRow("guard's program will not start") << true;
}

// Qt may return from the tool's start before the child has got as far as
// its guard; what the log says of the guard waits for the child to get
// there, and is right either way.
void LifetimeTest::guardKnownForSlowChild()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux has the guard process.");
#else
    QFETCH(bool, broken);

    storeDownloadChoices();
    QTemporaryDir folder;
    const QString hostPath =
            hostCopy(folder, broken ? GuardProgram::Broken : GuardProgram::Working);
    QVERIFY(!hostPath.isEmpty());
    StandIn tool;
    tool.setPlan(StandIn::out("after the start\n"));

    QProcess host;
    host.start(hostPath, { QStringLiteral("run-slow-to-guard") });
    const bool ended = host.waitForFinished(15000);
    const QString output = QString::fromUtf8(host.readAllStandardOutput());
    QVERIFY2(ended, qPrintable(output));
    QCOMPARE(host.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1String("after the start")), qPrintable(output));
    QVERIFY(output.contains(QLatin1String("Download completed successfully!")));
    QCOMPARE(output.contains(QLatin1String("refused Tavilon a process to watch over yt-dlp")),
             broken);
#endif
}

void LifetimeTest::guardAnswersTermination_data()
{
    QTest::addColumn<int>("signal");

#ifdef Q_OS_LINUX
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
#endif
}

// The guard goes by a name of its own in ps, and a kill of it ends it, as
// it would any program, though Tavilon, which starts it, handles these
// signals itself.
void LifetimeTest::guardAnswersTermination()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux has the guard process.");
#else
    QFETCH(int, signal);

    storeDownloadChoices();
    StandIn tool;
    tool.setPlan(QStringLiteral("mark:started wait:never"));
    QProcess host;
    host.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("download") });
    QVERIFY(host.waitForStarted());
    QTRY_VERIFY(!tool.recorded("mark").isEmpty());
    const qint64 pid = tool.recorded("pid").first().toLongLong();
    const qint64 worker = tool.recorded("worker").value(0).toLongLong();
    // The tool leads its group, with the worker it starts as a one-file
    // yt-dlp does; the guard is the other one in it.
    QList<qint64> guards;
    QTRY_VERIFY((guards = groupMembers(pid), guards.removeAll(pid), guards.removeAll(worker),
                 guards.size() == 1));
    const qint64 guard = guards.first();

    QFile name(QStringLiteral("/proc/%1/comm").arg(guard));
    QVERIFY(name.open(QIODevice::ReadOnly));
    QCOMPARE(name.readAll(), QByteArray("tavilon-guard\n"));
    QVERIFY(::kill(static_cast<pid_t>(guard), signal) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(guard), 5000);

    // The tool goes on, and closing Tavilon still ends it.
    QVERIFY(isRunning(pid));
    ::kill(static_cast<pid_t>(host.processId()), SIGTERM);
    QVERIFY(host.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 5000);
#endif
}

// Another Tavilon's start and runs leave the folder of one that runs
// alone, although nothing in it is theirs and its owner is not their child.
void LifetimeTest::secondTavilonKeepsItsFolder()
{
    storeDownloadChoices();
    StandIn tool;
    tool.setPlan(QStringLiteral("wait:go"));
    QProcess host;
    host.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("run") });
    QVERIFY(host.waitForStarted());
    QTRY_COMPARE(tool.recorded("worker").size(), 1);
    const QString unpacked = tool.recorded("unpacked").first();
    QVERIFY(QFileInfo(unpacked).isDir());

    StandIn::install();
    StandIn::install(QStringLiteral("ffmpeg"));
    tool.setPlan(QString());
    {
        TavilonWindow window;
        const WindowParts parts(&window);
        parts.download->click();
        QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    }
    QDir(StandIn::toolsFolder()).removeRecursively();
    QCOMPARE(tool.recorded("pid").size(), 2);
    QVERIFY(QFileInfo(unpacked).isDir());

    tool.release(QStringLiteral("go"));
    QVERIFY(host.waitForFinished(30000));
    QVERIFY(host.readAllStandardOutput().contains("Download completed successfully!"));
    QVERIFY(!QFileInfo::exists(QFileInfo(unpacked).path()));
}

QTEST_MAIN(LifetimeTest)
#include "tst_lifetime.moc"
