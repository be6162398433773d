#include "platform/singleinstance.h"
#include "platform/startarguments.h"
#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QProcess>
#include <QSignalSpy>

#ifdef Q_OS_UNIX
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// One Tavilon at a time: a later start brings the running one's window
// forward, with the URL it was given, and ends, and one that was killed
// keeps no later start away. What is no URL is refused before either.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void init() { clearSettings(); }
    void laterStartComesForward();
    void killedHolderBlocksNothing();
    void startThatGaveUpEndsNothing();
    void laterStartHandsOverUrl_data();
    void laterStartHandsOverUrl();
    void takenAsUrls_data();
    void takenAsUrls();
    void qtOptionsPass_data();
    void qtOptionsPass();
    void refused_data();
    void refused();
    void helpAndVersion_data();
    void helpAndVersion();
    void firstStartTakesUrl();

private:
    struct Running;
};

// This test's Tavilon, minimized behind another window, as a later start
// finds it; its tools folder holds the stand-in, which records any download.
struct SingleInstanceTest::Running
{
    Running()
    {
        StandIn::install();
        window.show();
        other.show();
        other.activateWindow();
        window.showMinimized();
        WindowParts(&window).url->setText(typed);
    }

    bool isReady() { return instance.isFirst() && other.isActiveWindow(); }

    const QString typed = QStringLiteral("https://example.com/watch?v=typed");
    StandIn tool;
    SingleInstance instance;
    TavilonWindow window;
    QWidget other;
};

// Tavilon itself, run to its end with the arguments, while this one's
// window answers it.
static bool runTavilon(QProcess &process, const QStringList &arguments)
{
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(TAVILON_PATH), arguments);
    return finished.wait(30000);
}

// Tavilon itself, started again while this window runs.
void SingleInstanceTest::laterStartComesForward()
{
    SingleInstance instance;
    QVERIFY(instance.isFirst());
    TavilonWindow window;
    instance.forwardTo(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    window.showMinimized();
    QTRY_VERIFY(other.isActiveWindow());

    QProcess later;
    QSignalSpy finished(&later, &QProcess::finished);
    later.start(QStringLiteral(TAVILON_PATH), QStringList());
    QVERIFY(finished.wait(30000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(!window.isMinimized());
    QTRY_VERIFY(window.isActiveWindow());
}

// Killed, the holder lets go: on Windows also while a start that was
// turned away still holds the mutex open.
void SingleInstanceTest::killedHolderBlocksNothing()
{
    QProcess holder;
    holder.start(QStringLiteral(WINDOWHOST_PATH), { QStringLiteral("instance") });
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 30000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("first"));

    SingleInstance turnedAway;
    QVERIFY(!turnedAway.isFirst());
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

    SingleInstance next;
    QVERIFY(next.isFirst());
}

// A later start that stopped waiting before the answer came: answering it
// must not end the running Tavilon.
void SingleInstanceTest::startThatGaveUpEndsNothing()
{
#ifndef Q_OS_UNIX
    QSKIP("Only Unix answers through a socket.");
#else
    SingleInstance instance;
    QVERIFY(instance.isFirst());
    TavilonWindow window;
    instance.forwardTo(&window);
    window.showMinimized();

    const QByteArray path =
            QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                              + QStringLiteral("/Kestrum.Tavilon.socket"));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int asking = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(asking >= 0);
    QCOMPARE(::connect(asking, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(asking);

    // Answered within the same slot: had the answer killed it, this would
    // not be reached.
    QTRY_VERIFY(!window.isMinimized());
#endif
}

void SingleInstanceTest::laterStartHandsOverUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("mode");
    QTest::newRow("a playlist's")
            << "https://example.com/watch?v=later&list=PL1"
            << "Mode: Single file download (playlist ignored)";
    QTest::newRow("beyond ASCII") << QStringLiteral("https://例え.jp/動画?v=ü")
                                  << "Mode: Single video download";
}

// The URL goes into the running window's field, which comes forward;
// nothing starts.
void SingleInstanceTest::laterStartHandsOverUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, mode);
    Running running;
    running.instance.forwardTo(&running.window,
                               [&](const QString &url) { running.window.takeUrl(url); });
    QTRY_VERIFY(running.isReady());

    QProcess later;
    QVERIFY(runTavilon(later, { url }));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    const WindowParts parts(&running.window);
    QCOMPARE(parts.url->text(), url);
    QVERIFY(!running.window.isMinimized());
    QTRY_VERIFY(running.window.isActiveWindow());
    QCOMPARE(parts.mode->text(), mode);
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QVERIFY(!running.tool.started());
    // Pasted over what was typed: Undo brings that back.
    parts.url->undo();
    QCOMPARE(parts.url->text(), running.typed);
}

void SingleInstanceTest::takenAsUrls_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("http") << "http://127.0.0.1:8080/clip.mp4";
    QTest::newRow("a scheme in capitals") << "HTTPS://WWW.YOUTUBE.COM/watch?v=1";
    QTest::newRow("short") << "https://youtu.be/abc?t=10";
    QTest::newRow("as long as the field holds")
            << QStringLiteral("https://example.com/") + QString(32767 - 20, u'a');
}

void SingleInstanceTest::takenAsUrls()
{
    QFETCH(QString, argument);
    const StartArguments start = StartArguments::parse({ argument });
    QCOMPARE(start.url, argument);
    QVERIFY(start.message.isEmpty());
    // One more than the field holds is refused.
    QVERIFY(StartArguments::parse({ argument + QString(32768 - argument.size(), u'a') }).refused);
}

void SingleInstanceTest::qtOptionsPass_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("url");
    const QString url = QStringLiteral("https://example.com/watch?v=1");
    QTest::newRow("a platform") << QStringList { "-platform", "xcb", url } << url;
    QTest::newRow("a style, its value after =") << QStringList { "-style=fusion", url } << url;
    QTest::newRow("two dashes, and a flag")
            << QStringList { url, "--style", "fusion", "-reverse" } << url;
    QTest::newRow("no URL") << QStringList { "-platform", "offscreen" } << QString();
}

// Qt's own options are the application object's: Tavilon neither refuses
// them nor takes them for a URL.
void SingleInstanceTest::qtOptionsPass()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, url);
    const StartArguments start = StartArguments::parse(arguments);
    QVERIFY2(!start.refused, qPrintable(start.message));
    QVERIFY(start.message.isEmpty());
    QCOMPARE(start.url, url);
}

void SingleInstanceTest::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a file") << QStringList { "file:///etc/passwd" };
    QTest::newRow("a path") << QStringList { "/home/user/video.mp4" };
    QTest::newRow("no scheme") << QStringList { "www.youtube.com/watch?v=1" };
    QTest::newRow("another scheme") << QStringList { "ftp://example.com/video.mp4" };
    QTest::newRow("script") << QStringList { "javascript:alert(1)" };
    QTest::newRow("no host") << QStringList { "https:///watch?v=1" };
    QTest::newRow("a space") << QStringList { "https://example.com/watch?v=1 --exec=id" };
    QTest::newRow("a line's end") << QStringList { "https://example.com/\n--exec=id" };
    QTest::newRow("an option of yt-dlp's") << QStringList { "--exec=id" };
    QTest::newRow("Qt's option without its value") << QStringList { "-platform" };
    QTest::newRow("an option Qt does not have") << QStringList { "-exec", "id" };
    QTest::newRow("two URLs")
            << QStringList { "https://example.com/watch?v=1", "https://example.com/watch?v=2" };
    QTest::newRow("help, and more") << QStringList { "--help", "https://example.com/watch?v=1" };
}

// Told on standard error, and neither the running window nor its field
// hears of it.
void SingleInstanceTest::refused()
{
    QFETCH(QStringList, arguments);
    Running running;
    running.instance.forwardTo(&running.window,
                               [&](const QString &url) { running.window.takeUrl(url); });
    QTRY_VERIFY(running.isReady());

    QProcess later;
    QVERIFY(runTavilon(later, arguments));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 2);
    const QString told = QString::fromUtf8(later.readAllStandardError());
    QVERIFY2(told.startsWith(QLatin1String("tavilon: ")), qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("Usage: tavilon [URL]")), qPrintable(told));
    QCOMPARE(later.readAllStandardOutput(), QByteArray());
    QVERIFY(running.window.isMinimized());
    QCOMPARE(WindowParts(&running.window).url->text(), running.typed);
    QVERIFY(!running.tool.started());
}

void SingleInstanceTest::helpAndVersion_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("help") << "--help" << "Usage: tavilon [URL]";
    QTest::newRow("version") << "--version" << "Tavilon " TAVILON_VERSION;
}

// Printed, and the program ends, leaving the running one alone.
void SingleInstanceTest::helpAndVersion()
{
    QFETCH(QString, argument);
    QFETCH(QString, firstLine);
    Running running;
    running.instance.forwardTo(&running.window);
    QTRY_VERIFY(running.isReady());

    QProcess later;
    QVERIFY(runTavilon(later, { argument }));
    QCOMPARE(later.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(later.readAllStandardOutput()).split(u'\n');
    QCOMPARE(lines.first().trimmed(), firstLine);
    QVERIFY(running.window.isMinimized());
}

// The URL a first start was given is in its field: the field is saved as
// it changes, and once more as the window closes.
void SingleInstanceTest::firstStartTakesUrl()
{
    StandIn tool;
    QTemporaryDir onPath;
    StandIn::install(QStringLiteral("yt-dlp"), onPath.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       QDir::toNativeSeparators(onPath.path()) + QDir::listSeparator()
                               + environment.value(QStringLiteral("PATH")));
    const QString url = QStringLiteral("https://example.com/watch?v=first");
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(TAVILON_PATH), { url });
#ifdef Q_OS_WIN
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
#else
    QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME")
                               + QStringLiteral("/Kestrum/Tavilon.conf"),
                       QSettings::IniFormat);
#endif
    const auto storedUrl = [&settings] {
        settings.sync();
        return settings.value(QStringLiteral("lastUrl")).toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(storedUrl(), url, 30000);
#ifdef Q_OS_WIN
    // Offscreen, its window is none of the system's: no WM_CLOSE reaches it.
    first.kill();
    QVERIFY(first.waitForFinished(30000));
#else
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(storedUrl(), url);
#endif
    QVERIFY(!tool.started());
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
