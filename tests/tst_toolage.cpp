#include "platform/runfolder.h"
#include "run/toolversion.h"
#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QDateTime>
#include <QProcess>
#include <QScopeGuard>

// Once the window is shown, it asks the yt-dlp that would run its version,
// and the log says at once when that is older than 90 days. Downloads and
// closing the window end the question.
class ToolAgeTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void releaseDate_data();
    void releaseDate();
    void outdated_data();
    void outdated();
    void toldOnceShown_data();
    void toldOnceShown();
    void debianYtDlp();
    void downloadStartsAtOnce();
    void closingEndsQuestion();

private:
    void waitForQuestionToEnd();

    QScopedPointer<StandIn> tool;
    QTemporaryDir folder;
};

// The part of the note that is the same for every version, so a test can look for it in the log
// without knowing which yt-dlp answered.
static const QString oldLine = QStringLiteral("is older than 90 days");

// The rows at 90 and 91 days leave no room for a day's difference, which a local date could bring
// in near midnight.
static QDate todayUtc()
{
    return QDateTime::currentDateTimeUtc().date();
}

// Month and day are padded: 2 January 2027 becomes 2027.01.02.
static QString version(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy.MM.dd"));
}

void ToolAgeTest::init()
{
    clearSettings();
    StandIn::install();
    tool.reset(new StandIn);
}

void ToolAgeTest::cleanup()
{
    tool.reset();
}

void ToolAgeTest::cleanupTestCase()
{
    QDir(StandIn::toolsFolder()).removeRecursively();
}

void ToolAgeTest::releaseDate_data()
{
    // An unreadable version expects a null QDate. Only year, month and day count, so 2025.04.30.1
    // is still 30 April.
    QTest::addColumn<QString>("version");
    QTest::addColumn<QDate>("date");
    QTest::newRow("Debian 12's") << "2023.03.04" << QDate(2023, 3, 4);
    QTest::newRow("Debian 13's, a second release that day") << "2025.04.30.1" << QDate(2025, 4, 30);
    QTest::newRow("a nightly") << "2025.08.20.232617" << QDate(2025, 8, 20);
    QTest::newRow("with the line's end") << "2024.08.06\n" << QDate(2024, 8, 6);
    QTest::newRow("unpadded, as yt-dlp reads it too") << "2023.3.4" << QDate(2023, 3, 4);
    // The numbers read well but February 2023 has 28 days, so the date must also exist in the
    // calendar.
    QTest::newRow("no such day") << "2023.02.30" << QDate();
    QTest::newRow("no day") << "2023.03" << QDate();
    QTest::newRow("words") << "Traceback (most recent call last):" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void ToolAgeTest::releaseDate()
{
    // This local hides the file's version() function for the rest of the body, as the one in
    // outdated() does.
    QFETCH(QString, version);
    QFETCH(QDate, date);
    QCOMPARE(toolReleaseDate(version), date);
}

void ToolAgeTest::outdated_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("outdated");
    // A fixed day keeps the rows from ageing; it must be the same one outdated() passes. 91 days
    // before it is 3 October 2026, which is outdated, and 90 days before is 4 October, which is
    // not.
    const QDate today(2027, 1, 2);
    QTest::newRow("91 days") << version(today.addDays(-91)) << true;
    // yt-dlp warns only once the release lies before today less 90 days.
    QTest::newRow("90 days") << version(today.addDays(-90)) << false;
    QTest::newRow("today") << version(today) << false;
    // The release is dated 1 February 2027, after today, and a negative age must not count as old.
    QTest::newRow("a clock set back") << version(today.addDays(30)) << false;
    QTest::newRow("Debian 12's") << "2023.03.04" << true;
    // Without a date there is no age to judge, so the answer is false and not a warning.
    QTest::newRow("no date") << "unknown" << false;
}

void ToolAgeTest::outdated()
{
    QFETCH(QString, version);
    QFETCH(bool, outdated);
    QCOMPARE(isOutdatedTool(version, QDate(2027, 1, 2)), outdated);
}

// The question's run folder goes in the same step that tells the answer.
void ToolAgeTest::waitForQuestionToEnd()
{
    // The question must first be seen to begin: before that there is no folder either, and the
    // wait for it to vanish would end at once.
    QTRY_VERIFY(!tool->recordedForVersion(QStringLiteral("unpacked")).isEmpty());
    const QString unpacked = tool->recordedForVersion(QStringLiteral("unpacked")).first();
    // Makes sure the folder watched below lies under the run folders' root, as the parent of the
    // unpacking folder is what has to disappear.
    QVERIFY2(unpacked.startsWith(RunFolder::rootPath()), qPrintable(unpacked));
    QTRY_VERIFY(!QFileInfo::exists(QFileInfo(unpacked).path()));
}

void ToolAgeTest::toldOnceShown_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("line");
    const QString old = version(todayUtc().addDays(-91));
    QTest::newRow("91 days old")
            << StandIn::out(old.toLatin1() + "\n")
            << QStringLiteral("Note: this yt-dlp, version %1, is older than 90 days, and sites "
                              "change often. Update it: right-click the log and choose Update "
                              "yt-dlp, or run \"%2\" -U")
                       .arg(old,
                            QDir::toNativeSeparators(StandIn::toolsFolder() + u'/'
                                                     + StandIn::programFile("yt-dlp")));
    QTest::newRow("90 days old") << StandIn::out(version(todayUtc().addDays(-90)).toLatin1() + "\n")
                                 << QString();
    QTest::newRow("released today") << QString() << QString();
    QTest::newRow("no answer") << StandIn::err("Traceback\n") + QStringLiteral(" exit:1")
                               << QString();
    // The date alone would bring the note; the exit code of 1 must keep it out.
    QTest::newRow("an old date, but failing")
            << StandIn::out("2023.03.04\n") + QStringLiteral(" exit:1") << QString();
}

void ToolAgeTest::toldOnceShown()
{
    QFETCH(QString, plan);
    QFETCH(QString, line);
    if (!plan.isEmpty())
        tool->setVersionPlan(plan);
    TavilonWindow window;
    // Building the window must not ask yet; only show() may.
    QVERIFY(!tool->versionAsked());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    waitForQuestionToEnd();
    // Comparing the whole list shows both that --version was the sole argument and that the tool
    // ran once.
    QCOMPARE(tool->recordedForVersion(QStringLiteral("arg")),
             QStringList { QStringLiteral("--version") });
    // No retry is needed, as the folder waited for above goes together with the telling of the
    // answer.
    const QStringList log = logParagraphs(WindowParts(&window).log);
    // The log must hold this one paragraph and nothing else; for rows without a note, a single
    // empty one.
    QCOMPARE(log, QStringList { line });
    // Asked once, not on every show.
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Lets whatever the second show has queued run before the questions are counted.
    QCoreApplication::processEvents();
    QCOMPARE(tool->recordedForVersion(QStringLiteral("arg")).size(), 1);
}

// The system's own, as Debian has it: the log names the item that fetches
// a current one.
void ToolAgeTest::debianYtDlp()
{
#ifndef TAVILON_TOOL_FETCH
    QSKIP("Only Linux fetches its own yt-dlp.");
#else
    const QString debian = QStringLiteral("/usr/bin/yt-dlp");
    if (!QFileInfo(debian).isExecutable())
        QSKIP("Debian's yt-dlp is not installed.");
    // The test asks the program itself first, to skip when it is current and to know which version
    // the note must name.
    QProcess asking;
    asking.start(debian, { QStringLiteral("--version") });
    QVERIFY(asking.waitForFinished(30000));
    const QString answer = QString::fromUtf8(asking.readAllStandardOutput()).trimmed();
    if (!isOutdatedTool(answer, todayUtc()))
        QSKIP("This yt-dlp is current.");

    StandIn::uninstall();
    const QByteArray path = qgetenv("PATH");
    // The search path changes for the whole process, and before the window is built, so that its
    // lookup finds the system's yt-dlp.
    qputenv("PATH", "/usr/bin:/bin");
    // Runs on each way out, a failed check included. Being declared before the window, it acts
    // after the window is destroyed, so the window never sees the old path return.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    // A real yt-dlp is answering, so the wait may last longer than the usual five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(parts.log->toPlainText().contains(oldLine), 30000);
    QCOMPARE(logParagraphs(parts.log),
             QStringList { QStringLiteral("Note: this yt-dlp, version %1, is older than 90 days, "
                                          "and sites change often. Right-click the log and choose "
                                          "Get Current yt-dlp and deno: Tavilon fetches a current "
                                          "one for your user, and uses it from then on (Tavilon's "
                                          "README tells more, in \"A current yt-dlp on Linux\"; "
                                          "the Debian package puts it in "
                                          "/usr/share/doc/tavilon/README.md.gz).")
                                   .arg(answer) });
#endif
}

// A Download pressed while the question runs starts at once, and the old
// yt-dlp's answer, which never comes, leaves the run's log alone.
void ToolAgeTest::downloadStartsAtOnce()
{
    // The answer is held back until "version" is released, so the question is sure to be still
    // running when Download is pressed.
    tool->setVersionPlan(QStringLiteral("wait:version ") + StandIn::out("2023.03.04\n"));
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A one-file build's second process starts slowly under Wine.
    QTRY_VERIFY_WITH_TIMEOUT(!tool->recordedForVersion(QStringLiteral("worker")).isEmpty(), 30000);
    // The process started and its worker are followed separately, since the end of the first does
    // not by itself end the second.
    const qint64 asking = tool->recordedForVersion(QStringLiteral("pid")).first().toLongLong();
    const qint64 worker = tool->recordedForVersion(QStringLiteral("worker")).first().toLongLong();

    tool->setPlan(QStringLiteral("mark:started wait:download"));
    clickDownload(&window, 1, folder.path());
    const WindowParts parts(&window);
    // Compared without a retry: the run must have started by the time the click returns, not after
    // the question has timed out.
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    // Nothing of the question is left to run beside the download.
    QVERIFY(!isRunning(asking));
    QVERIFY(!isRunning(worker));
    // The labels alone could change without a run; the mark shows that the tool itself got going.
    QTRY_COMPARE(tool->recorded(QStringLiteral("mark")), QStringList { QStringLiteral("started") });

    // Released only now, so anything left of the question would be free to print its old version
    // while the download is still going, and the last check would find the note.
    tool->release(QStringLiteral("version"));
    tool->release(QStringLiteral("download"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QVERIFY2(!parts.log->toPlainText().contains(oldLine), qPrintable(parts.log->toPlainText()));
}

// Both of a one-file build's processes, the one started and the one that
// does the work.
void ToolAgeTest::closingEndsQuestion()
{
    tool->setVersionPlan(QStringLiteral("wait:version ") + StandIn::out("2023.03.04\n"));
    qint64 asking = 0, worker = 0;
    {
        TavilonWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!tool->recordedForVersion(QStringLiteral("worker")).isEmpty(),
                                 30000);
        asking = tool->recordedForVersion(QStringLiteral("pid")).first().toLongLong();
        worker = tool->recordedForVersion(QStringLiteral("worker")).first().toLongLong();
        // Shows the worker was alive before the close; otherwise its absence afterwards would
        // prove nothing.
        QVERIFY(isRunning(worker));
        window.close();
        // The process started must be gone as soon as close() returns, while its worker is given a
        // moment to follow.
        QVERIFY(!isRunning(asking));
        QTRY_VERIFY(!isRunning(worker));
    }
    tool->release(QStringLiteral("version"));
}

QTEST_MAIN(ToolAgeTest)
#include "tst_toolage.moc"
