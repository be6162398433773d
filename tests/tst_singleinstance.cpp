#include "platform/singleinstance.h"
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
// forward and ends, and one that was killed keeps no later start away.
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
};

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

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
