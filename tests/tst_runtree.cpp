// What a run starts ends with it: the tool, what the tool started, and
// the temporary folder it was given, whether the run completes, fails, is
// cancelled or goes with the window.

#include "platform/runfolder.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QScopeGuard>

#ifdef Q_OS_WIN
// This program's own entry for the call, through which the window's code
// makes it too.
extern "C" void *__imp_AssignProcessToJobObject;

// Until it goes, the system refuses every job the tool, as Windows before
// version 8 does for a Tavilon that runs in a job of its own.
class JobRefusal
{
public:
    JobRefusal() { original = exchange(reinterpret_cast<void *>(&refuse)); }
    ~JobRefusal() { exchange(original); }

private:
    static BOOL WINAPI refuse(HANDLE, HANDLE)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    static void *exchange(void *to)
    {
        DWORD protection = 0;
        VirtualProtect(&__imp_AssignProcessToJobObject, sizeof to, PAGE_READWRITE, &protection);
        void *const was = std::exchange(__imp_AssignProcessToJobObject, to);
        VirtualProtect(&__imp_AssignProcessToJobObject, sizeof to, protection, &protection);
        return was;
    }

    void *original = nullptr;
};
#endif

// The runs that unpack a tool of their own; the fetch runs Tavilon's.
enum class RunKind { Download, Update };

class RunTreeTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();

    void cancelStopsWholeGroup();
    void cancelStopsToolsChildAtOnce();
    void closingStopsWholeGroup();
    void outsideJobStopsWholeTree_data();
    void outsideJobStopsWholeTree();
    void runFolderGoes_data();
    void runFolderGoes();
    void jobLimits();

private:
    void startDownload(TavilonWindow &window, const QString &plan, int format = 1);
    QString runningRunFolder() const;
};

void RunTreeTest::initTestCase()
{
    WindowFixture::initTestCase();
    QVERIFY(proxiesToClosedPort());
}

void RunTreeTest::startDownload(TavilonWindow &window, const QString &plan, int format)
{
    tool->setPlan(plan);
    clickDownload(&window, format);
}

// The folder the running tool was given as its temporary folder, with the
// copy it unpacked there; empty if it was given none of Tavilon's.
QString RunTreeTest::runningRunFolder() const
{
    const QFileInfo unpacked(tool->recorded("unpacked").value(0));
    const QString folder = unpacked.path();
    if (!unpacked.isDir()
        || QFileInfo(folder).canonicalPath()
                != QFileInfo(RunFolder::rootPath()).canonicalFilePath())
        return QString();
#ifdef Q_OS_WIN
    const QString given = QDir::toNativeSeparators(folder);
    if (tool->recorded("tmp") != QStringList(given) || tool->recorded("temp") != QStringList(given))
        return QString();
#else
    if (tool->recorded("tmpdir") != QStringList(folder))
        return QString();
#endif
    return folder;
}

void RunTreeTest::cancelStopsWholeGroup()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, "spawn sleep:20000");
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    const qint64 child = tool->recorded("child").first().toLongLong();
    const qint64 pid = tool->recorded("pid").first().toLongLong();
    QVERIFY(isRunning(child));

    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTRY_VERIFY(!isRunning(pid));
    QTRY_VERIFY(!isRunning(child));
}

// Cancel itself stops what the tool started, not the clean-up once the
// run's end comes in from the event loop.
void RunTreeTest::cancelStopsToolsChildAtOnce()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, "spawn sleep:20000");
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    const qint64 child = tool->recorded("child").first().toLongLong();
    QVERIFY(isRunning(child));

    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QVERIFY(waitWithoutEvents([child] { return !isRunning(child); }, 5000));
}

void RunTreeTest::closingStopsWholeGroup()
{
    auto *window = new TavilonWindow;
    window->show();
    startDownload(*window, "spawn sleep:20000");
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    const qint64 child = tool->recorded("child").first().toLongLong();
    const qint64 pid = tool->recorded("pid").first().toLongLong();

    const QString runFolder = runningRunFolder();
    QVERIFY(!runFolder.isEmpty());

    QElapsedTimer timer;
    timer.start();
    QVERIFY(window->close());
    delete window;
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!isRunning(pid));
    // What the killed tool had unpacked went with the window.
    QVERIFY(!QFileInfo::exists(runFolder));
    QTRY_VERIFY(!isRunning(child));
}

void RunTreeTest::outsideJobStopsWholeTree_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("Cancel") << false;
    QTest::newRow("closing the window") << true;
}

// A tool the job could not take: Cancel and closing the window still end
// it, the process it runs the work in, and what that started.
void RunTreeTest::outsideJobStopsWholeTree()
{
#ifndef Q_OS_WIN
    QSKIP("Only Windows puts the tool in a job.");
#else
    QFETCH(bool, closing);
    const JobRefusal refusal;
    auto *window = new TavilonWindow;
    const WindowParts parts(window);
    startDownload(*window, "spawn sleep:20000");
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    const QList<qint64> tree = { tool->recorded("pid").first().toLongLong(),
                                 tool->recorded("worker").first().toLongLong(),
                                 tool->recorded("child").first().toLongLong() };
    QVERIFY(parts.log->toPlainText().contains(
            QLatin1String("the system refused Tavilon a process to watch over yt-dlp")));
    // Left running, the tree would hold the test's output open for good.
    const auto endLeftovers = qScopeGuard([&tree] {
        for (const qint64 pid : tree) {
            if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
                TerminateProcess(process, 1);
                CloseHandle(process);
            }
        }
    });
    for (const qint64 pid : tree)
        QVERIFY(isRunning(pid));

    if (closing)
        window->close();
    else
        QTest::mouseClick(parts.download, Qt::LeftButton);
    delete window;
    for (const qint64 pid : tree)
        QTRY_VERIFY(!isRunning(pid));
#endif
}

void RunTreeTest::runFolderGoes_data()
{
    QTest::addColumn<RunKind>("kind");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("status");

    QTest::newRow("download: Complete") << RunKind::Download << QString() << false << "Complete";
    QTest::newRow("download: Failed") << RunKind::Download << "exit:1" << false << "Failed";
    QTest::newRow("download: crashed") << RunKind::Download << "crash" << false << "Failed";
    QTest::newRow("download: Cancel") << RunKind::Download << QString() << true << "Cancelled";
    QTest::newRow("update: up to date") << RunKind::Update << QString() << false << "Complete";
    QTest::newRow("update: failed") << RunKind::Update << "exit:1" << false << "Failed";
    QTest::newRow("update: cancelled") << RunKind::Update << QString() << true << "Cancelled";
}

// The tool's temporary files go with its run, however it ends, and so
// does what it left running: a download's and an update's alike.
void RunTreeTest::runFolderGoes()
{
    QFETCH(RunKind, kind);
    QFETCH(QString, end);
    QFETCH(bool, cancel);
    QFETCH(QString, status);

    TavilonWindow window;
    const WindowParts parts(&window);
    const QString plan = QStringLiteral("spawn wait:go ") + end;
    if (kind == RunKind::Update) {
        tool->setPlan(plan);
        QVERIFY(startWindowUpdate(window));
    } else {
        startDownload(window, plan);
    }
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    const QString runFolder = runningRunFolder();
    QVERIFY2(!runFolder.isEmpty(), qPrintable(tool->recorded("unpacked").value(0)));
    const QString unpacked = tool->recorded("unpacked").first();

    if (cancel)
        QTest::mouseClick(parts.download, Qt::LeftButton);
    else
        tool->release("go");
    QTRY_COMPARE(parts.status->text(), status);
    QTRY_VERIFY(!QFileInfo::exists(runFolder));
    QVERIFY(!QFileInfo::exists(unpacked));
    QCOMPARE(QDir(RunFolder::rootPath())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QTRY_VERIFY(!isRunning(tool->recorded("child").first().toLongLong()));
}

// What the tool's job holds it to, as the tool itself sees it.
void RunTreeTest::jobLimits()
{
#ifndef Q_OS_WIN
    QSKIP("Job objects are Windows's.");
#else
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QString());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(tool->recorded("joblimits").size(), 1);
    const DWORD limits = tool->recorded("joblimits").first().toULong();
    // Wine 8 keeps the limits, kill on close among them, but reports none.
    if (limits == 0)
        QSKIP("This system does not report a job's limits.");
    QVERIFY(limits & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
    QVERIFY(limits & JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION);
#endif
}

QTEST_MAIN(RunTreeTest)
#include "tst_runtree.moc"
