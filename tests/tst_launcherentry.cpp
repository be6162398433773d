// A run's progress in the dock, as KDE Plasma's task manager and GNOME's
// docks hear it: com.canonical.Unity.LauncherEntry signals on a session
// bus of the test's own. With TAVILON_NO_BUS set, the test runs without
// one, where the window must send nothing and say nothing.

#include "tavilonwindow.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>
#include <QVariantMap>

namespace {

QByteArray busAddress;

// As dbus-run-session does: a session bus of the test's own. It cannot
// raise its file limit unprivileged, and says so.
bool startBus()
{
    busAddress = startAnnouncingDaemon(
            { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3" }, true);
    if (busAddress.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    return true;
}

struct Update
{
    QString uri;
    double progress;
    bool visible;
};

QtMessageHandler defaultHandler = nullptr;
QStringList said;

void noteMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    said << text;
    defaultHandler(type, context, text);
}

} // namespace

class LauncherEntryTest : public WindowFixture
{
    Q_OBJECT

public:
    static void initMain()
    {
        isolateFromUser();
        if (qEnvironmentVariableIsEmpty("TAVILON_NO_BUS") && !startBus())
            qFatal("dbus-daemon could not be started; install it (apt-get install dbus-daemon)");
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadInOrder();
    void playlistShowsItsEnd_data();
    void playlistShowsItsEnd();
    void realPlaylistShowsItsEnd();
    void floodAtMostTenASecond();
    void lateProgressAfterCancel();
    void updateShowsRunning();
    void fetchShowsRunning();
    void withoutBusNothingSaid();
    void withoutBusNoneStarted_data();
    void withoutBusNoneStarted();

public slots:
    void onUpdate(const QString &uri, const QVariantMap &properties);

private:
    bool hasBus() const { return !busAddress.isEmpty(); }
    QString describe() const;

    QList<Update> updates;
    QScopedPointer<TavilonWindow> window;
};

void LauncherEntryTest::initTestCase()
{
    WindowFixture::initTestCase();
    if (!hasBus())
        return;
    QDBusConnection listener = QDBusConnection::connectToBus(QString::fromUtf8(busAddress),
                                                             QStringLiteral("listener"));
    QVERIFY2(listener.isConnected(), qPrintable(listener.lastError().message()));
    QVERIFY(listener.connect(QString(), QString(),
                             QStringLiteral("com.canonical.Unity.LauncherEntry"),
                             QStringLiteral("Update"), this, SLOT(onUpdate(QString, QVariantMap))));
}

void LauncherEntryTest::init()
{
    WindowFixture::init();
    updates.clear();
    window.reset(new TavilonWindow);
}

void LauncherEntryTest::cleanup()
{
    window.reset();
    WindowFixture::cleanup();
}

void LauncherEntryTest::onUpdate(const QString &uri, const QVariantMap &properties)
{
    updates << Update { uri, properties.value(QStringLiteral("progress")).toDouble(),
                        properties.value(QStringLiteral("progress-visible")).toBool() };
}

QString LauncherEntryTest::describe() const
{
    QStringList list;
    for (const Update &update : updates)
        list << QStringLiteral("%1 %2 %3")
                        .arg(update.uri)
                        .arg(update.progress)
                        .arg(update.visible ? "visible" : "hidden");
    return list.join(QStringLiteral("; "));
}

// Each step of a run as it comes: shown from the start, at 25 %, held
// while converting, and hidden at the end; a value printed again sends
// nothing.
void LauncherEntryTest::downloadInOrder()
{
    if (!hasBus())
        QSKIP("without a session bus");
    tool->setPlan(StandIn::outLine("[info] clip: Downloading 1 format(s): 0") + u' '
                  + StandIn::outLine("[download] Destination: clip.mp4") + " wait:quarter "
                  + StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " sleep:150 "
                  + StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " sleep:150 " + StandIn::outLine("[download] 100% of    1.00MiB in 00:00:01")
                  + u' ' + StandIn::outLine("[ExtractAudio] Destination: clip.mp3") + " wait:end");
    clickDownload(window.get(), 0);

    QTRY_COMPARE(updates.size(), 1);
    tool->release(QStringLiteral("quarter"));
    QTRY_COMPARE(updates.size(), 3);
    tool->release(QStringLiteral("end"));
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // The bus keeps the order of one sender's signals: once the hiding has
    // come, so has any repeat of 25 % sent before it.
    QTRY_VERIFY(!updates.isEmpty() && !updates.last().visible);

    QVERIFY2(updates.size() == 4, qPrintable(describe()));
    const double progress[] = { 0, 0.25, 1, 0 };
    const bool visible[] = { true, true, true, false };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(updates.at(i).uri, QStringLiteral("application://com.kestrum.Tavilon.desktop"));
        QVERIFY2(updates.at(i).progress == progress[i] && updates.at(i).visible == visible[i],
                 qPrintable(describe()));
    }
}

void LauncherEntryTest::playlistShowsItsEnd_data()
{
    QTest::addColumn<QString>("capture");
    QTest::addColumn<int>("format");

    QTest::newRow("videos") << "playlist" << 2;
    QTest::newRow("MP3s") << "playlist-mp3" << 0;
}

// What yt-dlp printed for a playlist of three served on 127.0.0.1, as fast
// as it came there: the last item's progress reaches the dock before the
// entry hides.
void LauncherEntryTest::playlistShowsItsEnd()
{
    QFETCH(QString, capture);
    QFETCH(int, format);

    if (!hasBus())
        QSKIP("without a session bus");
    QFile file(QStringLiteral(":/progress/%1.txt").arg(capture));
    QVERIFY(file.open(QIODevice::ReadOnly));
    tool->setPlan(StandIn::out(file.readAll()));
    clickDownload(window.get(), format);
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QTRY_VERIFY(!updates.isEmpty() && !updates.last().visible);

    QVERIFY2(updates.size() >= 3, qPrintable(describe()));
    const Update &last = updates.at(updates.size() - 2);
    QVERIFY2(last.visible && last.progress == 1, qPrintable(describe()));
}

// The same with the real yt-dlp and ffmpeg, as a user has them on PATH,
// downloading a page of three clips that this test makes and serves on
// 127.0.0.1.
void LauncherEntryTest::realPlaylistShowsItsEnd()
{
    if (!hasBus())
        QSKIP("without a session bus");
    for (const QString program : { "yt-dlp", "ffmpeg", "python3" }) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QFAIL(qPrintable(program
                             + " was not found on PATH; install it (apt-get install "
                               "yt-dlp ffmpeg python3)"));
    }
    QTemporaryDir media;
    QProcess make;
    make.start(QStringLiteral("ffmpeg"), { "-nostdin",  "-loglevel",
                                           "error",     "-y",
                                           "-f",        "lavfi",
                                           "-i",        "testsrc=size=320x240:rate=10:duration=2",
                                           "-f",        "lavfi",
                                           "-i",        "sine=frequency=440:duration=2",
                                           "-c:v",      "libx264",
                                           "-preset",   "ultrafast",
                                           "-pix_fmt",  "yuv420p",
                                           "-c:a",      "aac",
                                           "-shortest", media.filePath("clip.mp4") });
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    QFile page(media.filePath(QStringLiteral("playlist.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Three clips</title>"
               "</head><body><video src=\"clip.mp4?1\"></video><video src=\"clip.mp4?2\">"
               "</video><video src=\"clip.mp4?3\"></video></body></html>\n");
    page.close();

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(
            QStringLiteral("python3"),
            { "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", media.path(), "0" });
    const auto stopServer = qScopeGuard([&server] {
        server.kill();
        server.waitForFinished();
    });
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QByteArray banner = server.readLine();
    const QRegularExpressionMatch port =
            QRegularExpression(QStringLiteral("127\\.0\\.0\\.1 port (\\d+)"))
                    .match(QString::fromUtf8(banner));
    QVERIFY2(port.hasMatch(), banner.constData());
    qputenv("no_proxy", "127.0.0.1");

    // The real ones, found on PATH, in place of the stand-ins.
    StandIn::uninstall();
    StandIn::uninstall(QStringLiteral("ffmpeg"));
    QTemporaryDir output;
    const WindowParts parts(window.get());
    parts.url->setText(QStringLiteral("http://127.0.0.1:%1/playlist.html").arg(port.captured(1)));
    parts.folder->setText(output.path());
    parts.format->setCurrentIndex(2);
    parts.playlist->setChecked(true);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Complete"), 90000);
    QTRY_VERIFY(!updates.isEmpty() && !updates.last().visible);

    QCOMPARE(QDir(output.path()).entryList(QDir::Files).size(), 3);
    QVERIFY2(updates.size() >= 3, qPrintable(describe()));
    const Update &last = updates.at(updates.size() - 2);
    QVERIFY2(last.visible && last.progress == 1, qPrintable(describe()));
}

// yt-dlp prints thousands of lines a second; the dock hears about ten.
void LauncherEntryTest::floodAtMostTenASecond()
{
    if (!hasBus())
        QSKIP("without a session bus");
    tool->setPlan(QStringLiteral("flood:100000"));
    QElapsedTimer timer;
    timer.start();
    clickDownload(window.get(), 1);
    const WindowParts parts(window.get());
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Complete"), 60000);
    QTRY_VERIFY(!updates.isEmpty() && !updates.last().visible);
    const qint64 elapsed = timer.elapsed();

    QVERIFY2(updates.size() >= 3, qPrintable(describe()));
    QVERIFY2(updates.size() <= elapsed / 100 + 2,
             qPrintable(QStringLiteral("%1 updates in %2 ms").arg(updates.size()).arg(elapsed)));
    // Rising all the way, each a change.
    for (qsizetype i = 1; i + 1 < updates.size(); ++i)
        QVERIFY2(updates.at(i).progress > updates.at(i - 1).progress, qPrintable(describe()));
    QVERIFY2(updates.at(updates.size() - 2).progress > 0.5, qPrintable(describe()));
}

// Output still in the pipe when Cancel is pressed is read as the tool
// dies; a progress line among it must not bring the bar back. Cancel comes
// within the dock's tenth of a second after 25 %, so that the hiding waits
// its turn while that line is read.
void LauncherEntryTest::lateProgressAfterCancel()
{
    if (!hasBus())
        QSKIP("without a session bus");
    tool->setPlan(StandIn::outLine("[info] clip: Downloading 1 format(s): 0") + u' '
                  + StandIn::outLine("[download] Destination: clip.m4a") + u' '
                  + StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:late "
                  + StandIn::outLine("[download]  50.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " mark:late sleep:20000");
    QSignalSpy finished(window->findChild<QProcess *>(), &QProcess::finished);
    clickDownload(window.get(), 1);
    QVERIFY2(QTest::qWaitFor([this] { return updates.size() == 2; }), qPrintable(describe()));

    tool->release(QStringLiteral("late"));
    QVERIFY(waitWithoutEvents([this] { return !tool->recorded("mark").isEmpty(); }));
    QTest::mouseClick(WindowParts(window.get()).download, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QTRY_VERIFY2(updates.size() >= 3, qPrintable(describe()));

    QVERIFY2(updates.size() == 3 && updates.at(1).progress == 0.25 && !updates.at(2).visible,
             qPrintable(describe()));
}

// yt-dlp -U tells nothing of how far it is: the entry shows it runs.
void LauncherEntryTest::updateShowsRunning()
{
    if (!hasBus())
        QSKIP("without a session bus");
    tool->setPlan(StandIn::outLine("[download]  50.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:end");
    QMenu *menu = openLogMenu(*window);
    QVERIFY(menu);
    QAction *update = menuAction(menu, QStringLiteral("Update yt-dlp"));
    QVERIFY(update);
    QVERIFY(clickMenuItem(menu, update));
    QTRY_COMPARE(updates.size(), 1);
    QTRY_VERIFY(tool->started());
    tool->release(QStringLiteral("end"));
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QTRY_COMPARE(updates.size(), 2);
    QVERIFY2(updates.at(0).visible && updates.at(0).progress == 0 && !updates.at(1).visible,
             qPrintable(describe()));
}

// Getting a yt-dlp of Tavilon's own is a run too. The fetch here goes to a
// proxy on a loopback port that nothing listens on, and fails at once.
void LauncherEntryTest::fetchShowsRunning()
{
#ifndef TAVILON_TEST_FETCH
    QSKIP("this build has no fetch");
#else
    if (!hasBus())
        QSKIP("without a session bus");
    const quint16 port = closedLoopbackPort();
    QVERIFY(port != 0);
    const LoopbackProxy proxy(port);
    // With the system's yt-dlp, or none, Tavilon offers to get its own.
    StandIn::uninstall();
    window.reset(new TavilonWindow);
    QVERIFY(startWindowFetch(*window, true));
    const WindowParts parts(window.get());
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Failed"), 30000);
    QTRY_COMPARE(updates.size(), 2);
    QVERIFY2(updates.at(0).visible && updates.at(0).progress == 0 && !updates.at(1).visible,
             qPrintable(describe()));
#endif
}

// No bus, no dock: the run goes as ever, and nothing is said about it.
void LauncherEntryTest::withoutBusNothingSaid()
{
    if (hasBus())
        QSKIP("with a session bus");
    said.clear();
    defaultHandler = qInstallMessageHandler(noteMessage);
    tool->setPlan(StandIn::outLine("[download]  50.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + u' ' + StandIn::outLine("[download] 100% of    1.00MiB in 00:00:01"));
    clickDownload(window.get(), 1);
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    window.reset();
    qInstallMessageHandler(defaultHandler);
    QVERIFY2(said.isEmpty(), qPrintable(said.join(u'\n')));
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
}

// The processes that carry this mark in their environment, with their
// command lines.
static QStringList marked(const QByteArray &mark)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.toInt() <= 0 || !environment.open(QIODevice::ReadOnly)
            || !environment.readAll().split('\0').contains(mark))
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        command.open(QIODevice::ReadOnly);
        found << pid + u' ' + QString::fromLocal8Bit(command.readAll().replace('\0', ' '));
    }
    return found;
}

// Asked for a session bus where none runs, libdbus starts one (through
// dbus-launch, on the X display), and it stays after Tavilon. Qt's own
// platform on X11 asks the bus about accessibility; offscreen, only
// Tavilon could ask.
void LauncherEntryTest::withoutBusNoneStarted_data()
{
    QTest::addColumn<QString>("platform");
    QTest::newRow("offscreen") << "offscreen";
    // Qt's accessibility there asks for a bus too, at start.
    QTest::newRow("X11") << "xcb";
}

void LauncherEntryTest::withoutBusNoneStarted()
{
    QFETCH(QString, platform);
    if (hasBus())
        QSKIP("with a session bus");
    QVERIFY2(QFileInfo(QStringLiteral("/usr/bin/dbus-launch")).isExecutable(),
             "without dbus-launch nothing could start a bus; install it (apt-get install "
             "dbus-x11)");
    QProcess xServer;
    xServer.start(QStringLiteral("Xvfb"),
                  { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp") });
    QVERIFY2(xServer.waitForStarted(), "Xvfb did not start; install it (apt-get install xvfb)");
    QTRY_VERIFY_WITH_TIMEOUT(xServer.canReadLine(), 30000);
    const QString display = u':' + QString::fromLatin1(xServer.readLine().trimmed());

    QTemporaryDir home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString markName = QStringLiteral("TAVILON_TEST_MARK");
    const QString markValue = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(markName, markValue);
    const QByteArray mark = (markName + u'=' + markValue).toLatin1();
    // Whatever it left, and the display, go however the test ends.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &process : marked(mark))
            ::kill(pid_t(process.section(u' ', 0, 0).toInt()), SIGKILL);
        xServer.terminate();
        xServer.waitForFinished();
    });

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(TAVILON_PATH), QStringList());
    QVERIFY(first.waitForStarted());
    // The one Tavilon's socket exists once it holds the lock. A second start
    // is answered from its event loop, which has by then done what it does
    // at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime + QStringLiteral("/Kestrum.Tavilon.socket")),
                             30000);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TAVILON_PATH), QStringList());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);

    const QStringList left = marked(mark);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
}

QTEST_MAIN(LauncherEntryTest)
#include "tst_launcherentry.moc"
