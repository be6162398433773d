#include "singleinstance.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QProcess>
#include <QSignalSpy>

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

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
