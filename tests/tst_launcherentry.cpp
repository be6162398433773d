// A run's progress in the dock, as KDE Plasma's task manager and GNOME's
// docks hear it: com.canonical.Unity.LauncherEntry signals on a session
// bus of the test's own. With TAVILON_NO_BUS set, the test runs without
// one, where the window must send nothing and say nothing.

#include "tavilonwindow.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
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
    void floodAtMostTenASecond();
    void lateProgressAfterCancel();
    void updateShowsRunning();
    void fetchShowsRunning();
    void withoutBusNothingSaid();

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
    menuAction(menu, QStringLiteral("Update yt-dlp"))->trigger();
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

QTEST_MAIN(LauncherEntryTest)
#include "tst_launcherentry.moc"
