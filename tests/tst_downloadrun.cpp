#include "platform/platformforms.h"
#include "platform/runfolder.h"
#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"
#include "platform/toolguard.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QSettings>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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

class DownloadRunTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void warnings_data();
    void warnings();
    void successfulRun();
    void enterStartsDownload_data();
    void enterStartsDownload();
    void bothChannelsInOrder();
    void failure_data();
    void failure();
    void whatTheToolReceives();
    void toolFoundOnPath();
    void currentFolderIsNotSearched();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void outputChunks_data();
    void outputChunks();
    void longLineShowsAsItComes();
    void logFollowsTheEnd();
    void nextRunFollowsTheEnd_data();
    void nextRunFollowsTheEnd();
    void selectionSurvivesOutput();
    void toolGetsNoInput();
    void cancelKeepsLateOutput();
    void cancelEndsUnfinishedLine();
    void downloadRightAfterCancel();
    void cancelStopsWholeGroup();
    void cancelStopsToolsChildAtOnce();
    void closingStopsWholeGroup();
    void outsideJobStopsWholeTree_data();
    void outsideJobStopsWholeTree();
    void runFolderGoes_data();
    void runFolderGoes();
    void jobLimits();
    void noConsoleWindow();
    void toolCannotStart_data();
    void toolCannotStart();
    void startFailureAfterCancel();
    void firstStartWithoutTool();
    void ffmpegNote_data();
    void ffmpegNote();

private:
    void startDownload(TavilonWindow &window, const QString &plan, int format = 1);
    static QSignalSpy *spyOnReads(TavilonWindow &window);
    QString runningRunFolder() const;
    static void installFakeFfmpeg(bool present);

    QScopedPointer<StandIn> tool;
    QByteArray originalPath;
};

static const QString successLine = QStringLiteral("✓ Download completed successfully!");
static const QString failureLine = QStringLiteral("✗ Download failed or was cancelled");
static const QString cancelLine = QStringLiteral("--- Download cancelled by user ---");

void DownloadRunTest::initTestCase()
{
    originalPath = qgetenv("PATH");
}

void DownloadRunTest::init()
{
    clearSettings();
    qputenv("PATH", originalPath);
    StandIn::install();
    installFakeFfmpeg(true);
    tool.reset(new StandIn);
}

void DownloadRunTest::cleanup()
{
    tool.reset();
}

void DownloadRunTest::cleanupTestCase()
{
    QDir(StandIn::toolsFolder()).removeRecursively();
}

// An ffmpeg in the tools folder keeps the note about a missing one out of
// the log, whatever this machine has installed.
void DownloadRunTest::installFakeFfmpeg(bool present)
{
    if (present)
        StandIn::install(QStringLiteral("ffmpeg"));
    else
        StandIn::uninstall(QStringLiteral("ffmpeg"));
}

void DownloadRunTest::startDownload(TavilonWindow &window, const QString &plan, int format)
{
    tool->setPlan(plan);
    clickDownload(&window, format);
}

void DownloadRunTest::warnings_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("unset"); // a variable Tavilon's environment lacks

    QTest::newRow("no URL") << QString() << "/tmp"
                            << "Please enter a URL" << QByteArray();
    QTest::newRow("URL of spaces") << "   "
                                   << "/tmp"
                                   << "Please enter a URL" << QByteArray();
    QTest::newRow("no folder") << "https://example.com/v" << QString()
                               << "Please select an output directory" << QByteArray();
    // yt-dlp would read it with the value Tavilon gives it alone.
    const QString fullFolder = QStringLiteral(
            "Please write the output directory out in full: yt-dlp would read %1 in it as Tavilon "
            "sets it for yt-dlp alone, such as the temporary folder of the run, which goes when "
            "the run ends.");
#ifdef Q_OS_WIN
    QTest::newRow("a folder in $TMP, which is not set")
            << "https://example.com/v"
            << "$TMP\\keep" << fullFolder.arg("$TMP") << QByteArray("TMP");
#else
    QTest::newRow("a folder in $TMPDIR, which is not set")
            << "https://example.com/v"
            << "$TMPDIR/keep" << fullFolder.arg("$TMPDIR") << QByteArray("TMPDIR");
#endif
    QTest::newRow("a folder that names the tool's encoding")
            << "https://example.com/v"
            << "/srv/${PYTHONIOENCODING}" << fullFolder.arg("${PYTHONIOENCODING}")
            << QByteArray("PYTHONIOENCODING");
}

void DownloadRunTest::warnings()
{
    QFETCH(QString, url);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(QByteArray, unset);

    const bool wasSet = !unset.isEmpty() && qEnvironmentVariableIsSet(unset.constData());
    const QByteArray value = wasSet ? qgetenv(unset.constData()) : QByteArray();
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv(unset.constData(), value);
    });
    if (!unset.isEmpty())
        qunsetenv(unset.constData());

    TavilonWindow window;
    const WindowParts parts(&window);
    parts.url->setText(url);
    parts.folder->setText(folder);
    parts.log->setPlainText(QStringLiteral("from before"));
    QSignalSpy states(window.findChild<QProcess *>(), &QProcess::stateChanged);

    QString title, text;
    QList<QAbstractButton *> buttons;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons();
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(parts.download, Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, message);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(parts.log->toPlainText(), QStringLiteral("from before"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QVERIFY(parts.status->text().isEmpty());
    // Nor a start left for later.
    QCoreApplication::processEvents();
    QVERIFY(states.isEmpty());
}

void DownloadRunTest::successfulRun()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("[download] Destination: clip.m4a\n"));

    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: blue; font-weight: bold;"));

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: green; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    const QString command = QStringLiteral("Command: yt-dlp ") + tool->recorded("arg").join(u' ');
    QCOMPARE(logParagraphs(parts.log),
             QStringList({ command, QString(), QStringLiteral("[download] Destination: clip.m4a"),
                           QString(), successLine }));
#ifdef Q_OS_UNIX
    // Nothing the run started is left behind.
    const qint64 pid = tool->recorded("pid").first().toLongLong();
    QTRY_COMPARE(groupMembers(pid), QList<qint64>());
#endif
}

void DownloadRunTest::bothChannelsInOrder()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window,
                  QStringList({ StandIn::out("one\n"), "wait:two", StandIn::err("two\n"),
                                "wait:three", StandIn::out("three\nfour\n") })
                          .join(u' '));
    QTRY_VERIFY(logParagraphs(parts.log).contains("one"));
    tool->release("two");
    QTRY_VERIFY(logParagraphs(parts.log).contains("two"));
    tool->release("three");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(logParagraphs(parts.log).mid(2, 4), QStringList({ "one", "two", "three", "four" }));
}

void DownloadRunTest::failure_data()
{
    QTest::addColumn<QString>("plan");

    // Wording that has no hint: the log ends in the outcome line.
    QTest::newRow("exit code 1") << StandIn::err("ERROR: [generic] clip: no video here\n")
                    + " exit:1";
    QTest::newRow("exit code 2") << "exit:2";
    QTest::newRow("crash") << StandIn::err("ERROR: [generic] clip: no video here\n") + " crash";
}

void DownloadRunTest::failure()
{
    QFETCH(QString, plan);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, plan);

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: red; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), failureLine }));
    QVERIFY(!log.contains(successLine));
    if (plan.startsWith(QLatin1String("err:")))
        QVERIFY(log.contains(QStringLiteral("ERROR: [generic] clip: no video here")));
}

void DownloadRunTest::whatTheToolReceives()
{
#ifdef Q_OS_WIN
    const QByteArray oldPath = originalPath + ";C:\\extra";
#else
    const QByteArray oldPath = "/usr/bin::" + originalPath + ":";
#endif
    qputenv("PATH", oldPath);
    qputenv("PYTHONIOENCODING", "ascii");
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QString());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    qunsetenv("PYTHONIOENCODING");

    const QString applicationDir = QCoreApplication::applicationDirPath();
    QCOMPARE(tool->recorded("cwd"), QStringList(QDir::currentPath()));
    QCOMPARE(tool->recorded("pythonioencoding"), QStringList("utf-8"));
    const QString path = tool->recorded("path").value(0);
#ifdef Q_OS_WIN
    // Exactly as given: tools folder, program folder, the old PATH, the
    // first two in Windows' own form, as the old PATH has its entries.
    const QString nativeDir = QDir::toNativeSeparators(applicationDir);
    QCOMPARE(path, nativeDir + "\\tools;" + nativeDir + ";" + QString::fromLocal8Bit(oldPath));
#else
#ifdef TAVILON_TOOL_FETCH
    // Tavilon's own tools come right after those beside it.
    const QString ownTools = PlatformForms::fetchedToolsFolder() + u':';
#else
    const QString ownTools;
#endif
    QVERIFY2(path.startsWith(applicationDir + "/tools:" + ownTools + applicationDir + ":/usr/bin:"),
             qPrintable(path));
    QVERIFY2(!path.split(u':').contains(QString()), qPrintable(path));
    QVERIFY(!path.endsWith(u':'));
#endif
}

// Without a tool in the tools folder, the one the system finds runs.
void DownloadRunTest::toolFoundOnPath()
{
    QTemporaryDir bin;
    StandIn::uninstall();
    StandIn::install(QStringLiteral("yt-dlp"), bin.path());
    qputenv("PATH",
            QFile::encodeName(QDir::toNativeSeparators(bin.path()))
                    + QDir::listSeparator().toLatin1() + originalPath);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("from PATH\n"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QVERIFY(logParagraphs(parts.log).contains("from PATH"));
    QCOMPARE(tool->recorded("pid").size(), 1);
}

// A yt-dlp.exe in the folder Tavilon was started from (a Downloads folder,
// say) must not run in place of the one the child's PATH finds.
void DownloadRunTest::currentFolderIsNotSearched()
{
    QTemporaryDir bin;
    QTemporaryDir current;
    StandIn::uninstall();
    StandIn::install(QStringLiteral("yt-dlp"), bin.path());
    StandIn::install(QStringLiteral("yt-dlp"), current.path());
    qputenv("PATH",
            QFile::encodeName(QDir::toNativeSeparators(bin.path()))
                    + QDir::listSeparator().toLatin1() + originalPath);
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(current.path()));

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QString());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QDir::setCurrent(oldCurrent);

    QCOMPARE(tool->recorded("program").size(), 1);
    QCOMPARE(QFileInfo(tool->recorded("program").first()).canonicalFilePath(),
             QFileInfo(bin.filePath(StandIn::programFile(QStringLiteral("yt-dlp"))))
                     .canonicalFilePath());
    QVERIFY(logParagraphs(parts.log).first().startsWith(QLatin1String("Command: yt-dlp ")));
}

void DownloadRunTest::closedStandardStreams_data()
{
    QTest::addColumn<QList<int>>("closed");

    QTest::newRow("stdin") << QList<int>({ 0 });
    QTest::newRow("stdin and stderr") << QList<int>({ 0, 2 });
}

// Started with standard streams closed, as a desktop session or a service
// may start it, Tavilon's own descriptors take their numbers; the child's
// streams go there, and nothing of Tavilon's may sit in their way.
void DownloadRunTest::closedStandardStreams()
{
#ifndef Q_OS_UNIX
    QSKIP("Descriptor numbers are a Unix matter.");
#else
    QFETCH(QList<int>, closed);

    QList<int> saved;
    for (const int fd : closed) {
        saved << ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
    }
    {
        TavilonWindow window;
        const WindowParts parts(&window);
        startDownload(window, StandIn::out("going on\n") + " sleep:300 " + StandIn::out("done\n"));
        QTRY_VERIFY(parts.status->text() != QLatin1String("Downloading..."));
        // The window and its process are gone before the streams come back.
        const QString status = parts.status->text();
        const QStringList log = logParagraphs(parts.log);
        window.findChild<QProcess *>()->waitForFinished();
        for (int i = 0; i < closed.size(); ++i) {
            ::dup2(saved.at(i), closed.at(i));
            ::close(saved.at(i));
        }
        saved.clear();
        QCOMPARE(status, QStringLiteral("Complete"));
        QVERIFY(log.contains("done"));
    }
#endif
}

void DownloadRunTest::outputChunks_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("paragraphs");

    const QByteArray title = "Tëst vidéo — 日本語 ☃\n";
    const int cut = title.indexOf("日") + 1;
    QTest::newRow("character split across reads")
            << title.left(cut) << title.mid(cut)
            << QStringList(QStringLiteral("Tëst vidéo — 日本語 ☃"));
    QTest::newRow("line split across reads")
            << QByteArray("[download] Desti") << QByteArray("nation: clip.m4a\n[download] 1")
            << QStringList({ "[download] Destination: clip.m4a", "[download] 1" });
    QTest::newRow("line break in a read of its own")
            << QByteArray("line") << QByteArray("\n") << QStringList({ "line" });
    QTest::newRow("HTML-like text stays text")
            << QByteArray("<b>bold?</b> tail\n") << QByteArray("a &amp; b <br> c\n")
            << QStringList({ "<b>bold?</b> tail", "a &amp; b <br> c" });
    QTest::newRow("indentation kept, trailing spaces dropped")
            << QByteArray("Traceback (most recent call last):\n  File \"x.py\", line 1  \n")
            << QByteArray("\t  main()\t\n   \n  ")
            << QStringList({ "Traceback (most recent call last):", "  File \"x.py\", line 1",
                             "\t  main()", "" });
    QTest::newRow("blank lines kept") << QByteArray("\none\n\n") << QByteArray("two\n")
                                      << QStringList({ "", "one", "", "two" });
    QTest::newRow("CR LF, split across reads")
            << QByteArray("one\r\ntwo\r") << QByteArray("\nthree\r\n")
            << QStringList({ "one", "two", "three" });
    QTest::newRow("progress ended by CR alone")
            << QByteArray("[download]  10.0%\r[download]  20.0%\r")
            << QByteArray("[download] 100.0%\r\r\n")
            << QStringList({ "[download]  10.0%", "[download]  20.0%", "[download] 100.0%" });
    // A terminal's cursor is at the line's start already: no blank line.
    QTest::newRow("LF, then a lone CR in the next read")
            << QByteArray("one\n") << QByteArray("\rtwo\n\r\r\n\rthree\n")
            << QStringList({ "one", "two", "", "three" });
    QTest::newRow("Windows' text mode: CR CR LF, split across reads")
            << QByteArray("one\r") << QByteArray("\r\ntwo\r\r\n\r\r\nthree\r\r\n")
            << QStringList({ "one", "two", "", "three" });
    QTest::newRow("CR first") << QByteArray("\r") << QByteArray("\rone\n")
                              << QStringList({ "one" });
    // The log lays out a line with nowhere to wrap in a time that grows
    // with the square of its length: it gets such a line in pieces.
    QTest::newRow("too long for one paragraph")
            << QByteArray(1200, 'x') << QByteArray("\n")
            << QStringList({ QString(512, u'x'), QString(512, u'x'), QString(176, u'x') });
    QTest::newRow("too long, cut after a word")
            << QByteArray("word ").repeated(300) << QByteArray("\n")
            << QStringList({ QStringLiteral("word ").repeated(102),
                             QStringLiteral("word ").repeated(102),
                             QStringLiteral("word ").repeated(95) + QStringLiteral("word") });
    QTest::newRow("too long, a character kept whole")
            << QByteArray(511, 'x') + "\xf0\x9f\x98\x80" << QByteArray("yz\n")
            << QStringList({ QString(511, u'x'), QStringLiteral("\U0001F600yz") });
}

// The window's own reads, counted as they come in: each spy's slot runs
// after the window's, so the bytes have been read by the time it counts.
QSignalSpy *DownloadRunTest::spyOnReads(TavilonWindow &window)
{
    return new QSignalSpy(window.findChild<QProcess *>(), &QProcess::readyReadStandardOutput);
}

void DownloadRunTest::outputChunks()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, paragraphs);

    TavilonWindow window;
    const WindowParts parts(&window);
    const QScopedPointer<QSignalSpy> reads(spyOnReads(window));
    startDownload(window, StandIn::out(first) + " wait:second " + StandIn::out(second));
    QTRY_VERIFY(!reads->isEmpty());
    tool->release("second");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    // The command line and the empty line, the tool's lines, then the
    // empty line and the outcome: what the last read left unfinished is
    // the run's last line of output.
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(log.mid(2, log.size() - 4), paragraphs);
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), successLine }));
    QVERIFY(!parts.log->toHtml().contains(QLatin1String("font-weight:700")));
}

// Output that never ends its line still shows while it comes, and all of
// it, in pieces the log lays out without holding up the window.
void DownloadRunTest::longLineShowsAsItComes()
{
    const int length = 40000;
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QStringLiteral("line:%1 wait:end").arg(length));
    QTRY_VERIFY(logParagraphs(parts.log).size() > 3);
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    QString letters;
    for (int i = 0; i < length; ++i)
        letters += QChar(u'a' + i % 26);
    const QStringList log = logParagraphs(parts.log);
    const QStringList pieces = log.mid(2, log.size() - 4);
    QCOMPARE(pieces.join(QString()), letters);
    for (const QString &piece : pieces)
        QVERIFY2(piece.size() <= 512, qPrintable(QString::number(piece.size())));
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), successLine }));
}

void DownloadRunTest::enterStartsDownload_data()
{
    QTest::addColumn<bool>("inUrl");
    QTest::addColumn<int>("key");

    QTest::newRow("Return in the URL field") << true << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad in the URL field") << true << int(Qt::Key_Enter);
    QTest::newRow("Return in the folder field") << false << int(Qt::Key_Return);
}

// As the button does; but where a second press of the button cancels,
// Enter again while the download runs does nothing.
void DownloadRunTest::enterStartsDownload()
{
    QFETCH(bool, inUrl);
    QFETCH(int, key);

    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
    parts.folder->setText(QDir::tempPath());
    parts.format->setCurrentIndex(1);
    tool->setPlan(QStringLiteral("mark:started wait:end"));
    QLineEdit *field = inUrl ? parts.url : parts.folder;
    field->setFocus();

    QTest::keyClick(field, Qt::Key(key));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QTRY_COMPARE(tool->recorded("mark"), QStringList("started"));

    QTest::keyClick(parts.url, Qt::Key(key));
    QTest::keyClick(parts.folder, Qt::Key(key));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(tool->recorded("pid").size(), 1);
    QCOMPARE(logParagraphs(parts.log).first(),
             QStringLiteral("Command: yt-dlp ")
                     + window.findChild<QProcess *>()->arguments().join(u' '));
}

static QString numberedLines(const QString &name, int count)
{
    QString lines;
    for (int i = 0; i < count; ++i)
        lines += QStringLiteral("%1 %2\n").arg(name).arg(i);
    return lines;
}

void DownloadRunTest::logFollowsTheEnd()
{
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    QScrollBar *scroll = parts.log->verticalScrollBar();
    startDownload(window,
                  QStringList({ StandIn::out(numberedLines("first", 100).toUtf8()), "wait:second",
                                StandIn::out(numberedLines("second", 100).toUtf8()), "wait:third",
                                StandIn::out(numberedLines("third", 100).toUtf8()), "wait:end" })
                          .join(u' '));

    QTRY_VERIFY(logParagraphs(parts.log).contains("first 99"));
    QVERIFY(scroll->maximum() > 0);
    QTRY_COMPARE(scroll->value(), scroll->maximum());

    // Scrolled up to read: the view stays where the user put it.
    const int firstMaximum = scroll->maximum();
    scroll->setValue(0);
    tool->release("second");
    QTRY_VERIFY(logParagraphs(parts.log).contains("second 99"));
    QTRY_VERIFY(scroll->maximum() > firstMaximum);
    QCOMPARE(scroll->value(), 0);

    // Back at the end: it follows again, the program's own lines too.
    scroll->setValue(scroll->maximum());
    tool->release("third");
    QTRY_VERIFY(logParagraphs(parts.log).contains("third 99"));
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QTRY_COMPARE(scroll->value(), scroll->maximum());
}

void DownloadRunTest::nextRunFollowsTheEnd_data()
{
    QTest::addColumn<bool>("toTop");

    QTest::newRow("scrolled to the top") << true;
    QTest::newRow("scrolled up a little") << false;
}

// Scrolled up while one run went on, the next run's log still follows
// its end, to the outcome line.
void DownloadRunTest::nextRunFollowsTheEnd()
{
    QFETCH(bool, toTop);

    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    QScrollBar *scroll = parts.log->verticalScrollBar();
    startDownload(window, StandIn::out(numberedLines("first", 100).toUtf8()) + " wait:end");
    QTRY_VERIFY(logParagraphs(parts.log).contains("first 99"));
    QTRY_VERIFY(scroll->maximum() > 0);
    scroll->setValue(toTop ? 0 : scroll->maximum() - 3 * scroll->singleStep());
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    startDownload(window, StandIn::out(numberedLines("second", 100).toUtf8()));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QTRY_VERIFY(scroll->maximum() > 0);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    // And stays there once what the window had pending, its layout and
    // repaint, has run.
    QCoreApplication::processEvents();
    QCOMPARE(scroll->value(), scroll->maximum());
}

void DownloadRunTest::selectionSurvivesOutput()
{
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    startDownload(window,
                  StandIn::err("ERROR: copy me\n") + " wait:more "
                          + StandIn::out(numberedLines("more", 50).toUtf8()));
    QTRY_VERIFY(logParagraphs(parts.log).contains("ERROR: copy me"));

    QTextCursor selection(parts.log->document()->findBlockByNumber(2));
    selection.select(QTextCursor::BlockUnderCursor);
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    parts.log->setTextCursor(selection);
    const QString selected = parts.log->textCursor().selectedText();
    const int anchor = parts.log->textCursor().anchor();
    const int position = parts.log->textCursor().position();
    QVERIFY(selected.contains(QLatin1String("ERROR: copy me")));

    tool->release("more");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(parts.log->textCursor().selectedText(), selected);
    QCOMPARE(parts.log->textCursor().anchor(), anchor);
    QCOMPARE(parts.log->textCursor().position(), position);
}

// A tool that asks on stdin, as yt-dlp does for a password, must not hang.
void DownloadRunTest::toolGetsNoInput()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("Password: ") + " input");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QVERIFY(logParagraphs(parts.log).contains("ERROR: EOF when reading a line"));
    QVERIFY(tool->recorded("input").isEmpty());
}

void DownloadRunTest::cancelKeepsLateOutput()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window,
                  StandIn::out("early\n") + " wait:late " + StandIn::out("late\n")
                          + " mark:late sleep:20000");
    QTRY_VERIFY(parts.log->toPlainText().contains(QLatin1String("early")));

    // Let "late" reach the pipe unread, then cancel.
    tool->release("late");
    QVERIFY(waitWithoutEvents([this] { return !tool->recorded("mark").isEmpty(); }));
    QSignalSpy finished(window.findChild<QProcess *>(), &QProcess::finished);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QCOMPARE(logParagraphs(parts.log).mid(logParagraphs(parts.log).size() - 2),
             QStringList({ QString(), cancelLine }));

    // Its end reported, with all it wrote before.
    QTRY_COMPARE(finished.size(), 1);
    const QStringList log = logParagraphs(parts.log);
    QVERIFY(log.indexOf("late") > log.indexOf(cancelLine));
    QVERIFY(!log.contains(failureLine));
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
}

// Cancel ends the run's unfinished line too, before its own line.
void DownloadRunTest::cancelEndsUnfinishedLine()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    const QScopedPointer<QSignalSpy> reads(spyOnReads(window));
    startDownload(window, StandIn::out("[download]  42.0% of 1.00MiB") + " sleep:20000");
    QTRY_VERIFY(!reads->isEmpty());

    QTest::mouseClick(parts.download, Qt::LeftButton);
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(
            log.mid(2),
            QStringList({ QStringLiteral("[download]  42.0% of 1.00MiB"), QString(), cancelLine }));
    QTRY_COMPARE(window.findChild<QProcess *>()->state(), QProcess::NotRunning);
    QCOMPARE(logParagraphs(parts.log), log);
}

void DownloadRunTest::downloadRightAfterCancel()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("old\n") + " sleep:20000");
    QTRY_VERIFY(parts.log->toPlainText().contains(QLatin1String("old")));

    tool->setPlan(StandIn::out("new\n"));
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    const QStringList log = logParagraphs(parts.log);
    QVERIFY(log.first().startsWith(QLatin1String("Command: yt-dlp ")));
    QVERIFY(log.contains("new"));
    QVERIFY(!log.contains("old"));
    QVERIFY(!log.contains(cancelLine));
    QVERIFY(!log.contains(failureLine));
    QCOMPARE(tool->recorded("pid").size(), 2);
}

void DownloadRunTest::cancelStopsWholeGroup()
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
void DownloadRunTest::cancelStopsToolsChildAtOnce()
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

void DownloadRunTest::closingStopsWholeGroup()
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

void DownloadRunTest::outsideJobStopsWholeTree_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("Cancel") << false;
    QTest::newRow("closing the window") << true;
}

// A tool the job could not take: Cancel and closing the window still end
// it, the process it runs the work in, and what that started.
void DownloadRunTest::outsideJobStopsWholeTree()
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

// The folder the running tool was given as its temporary folder, with the
// copy it unpacked there; empty if it was given none of Tavilon's.
QString DownloadRunTest::runningRunFolder() const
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

void DownloadRunTest::runFolderGoes_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("status");

    QTest::newRow("Complete") << QString() << false << "Complete";
    QTest::newRow("Failed") << "exit:1" << false << "Failed";
    QTest::newRow("crashed") << "crash" << false << "Failed";
    QTest::newRow("Cancel") << QString() << true << "Cancelled";
}

// The tool's temporary files go with its run, however it ends, and so
// does what it left running.
void DownloadRunTest::runFolderGoes()
{
    QFETCH(QString, end);
    QFETCH(bool, cancel);
    QFETCH(QString, status);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QStringLiteral("spawn wait:go ") + end);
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

void DownloadRunTest::toolCannotStart_data()
{
    QTest::addColumn<QByteArray>("script");

    QTest::newRow("missing") << QByteArray();
#ifdef Q_OS_WIN
    QTest::newRow("not a program") << QByteArray("this is text\r\n");
#else
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\n");
    QTest::newRow("cannot be run") << QByteArray("#!/nonexistent/interpreter\n");
#endif
}

void DownloadRunTest::toolCannotStart()
{
    QFETCH(QByteArray, script);

    // Nowhere to find a real yt-dlp either.
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    StandIn::uninstall();
    if (!script.isEmpty()) {
        QFile file(StandIn::toolsFolder() + u'/' + StandIn::programFile(QStringLiteral("yt-dlp")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        if (script.contains("nonexistent"))
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QString());

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: red; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    const QString log = parts.log->toPlainText();
    // The run's opening comes first, however early the start failed: on
    // Windows inside QProcess::start, before the window has shown it.
    QVERIFY2(log.startsWith(QLatin1String("Command: yt-dlp ")), qPrintable(log));
    QVERIFY2(log.indexOf(QLatin1String("yt-dlp could not be started: ")) > 0, qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("the tools folder beside Tavilon: ")
                          + QDir::toNativeSeparators(StandIn::toolsFolder())),
             qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("..")), qPrintable(log));

    // Idle again: the next press starts, it does not cancel.
    StandIn::install();
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
}

// The failure to start arrives from the event loop; a cancel may come first.
void DownloadRunTest::startFailureAfterCancel()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows a start fails inside QProcess::start, before any cancel.");
#endif
    StandIn::uninstall();
    QFile script(StandIn::toolsFolder() + QStringLiteral("/yt-dlp"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);

    TavilonWindow window;
    const WindowParts parts(&window);
    auto *process = window.findChild<QProcess *>();
    QSignalSpy errors(process, &QProcess::errorOccurred);
    startDownload(window, QString());
    const qint64 pid = process->processId();
    QVERIFY(pid > 0);
    QVERIFY(waitWithoutEvents([pid] { return !isRunning(pid); }));
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));

    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QVERIFY(!parts.log->toPlainText().contains(QLatin1String("could not be started")));
}

// Told at once, not only after pressing Download; and Download looks again.
void DownloadRunTest::firstStartWithoutTool()
{
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    StandIn::uninstall();

    TavilonWindow window;
    const WindowParts parts(&window);
    const QString log = parts.log->toPlainText();
    QVERIFY2(log.startsWith(QLatin1String("yt-dlp was not found.")), qPrintable(log));
    QVERIFY2(log.endsWith(QLatin1String("the tools folder beside Tavilon: ")
                          + QDir::toNativeSeparators(StandIn::toolsFolder())),
             qPrintable(log));
#ifdef Q_OS_WIN
    QVERIFY(log.contains(QLatin1String("yt-dlp.exe")));
#else
    QVERIFY(log.contains(QLatin1String("apt install yt-dlp")));
#endif
    QVERIFY(parts.status->text().isEmpty());
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));

    // Without yt-dlp, that is all Download says: not a word on ffmpeg,
    // missing too, that would come first.
    startDownload(window, QString(), 0);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QVERIFY2(!parts.log->toPlainText().contains(QLatin1String("ffmpeg")),
             qPrintable(parts.log->toPlainText()));

    StandIn::install();
    startDownload(window, StandIn::out("found now\n"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QVERIFY(logParagraphs(parts.log).contains("found now"));
    QVERIFY(!parts.log->toPlainText().contains(QLatin1String("not found")));

    // With a tool in place, nothing is said.
    TavilonWindow second;
    QVERIFY(WindowParts(&second).log->toPlainText().isEmpty());
}

void DownloadRunTest::ffmpegNote_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("ffmpeg");
    QTest::addColumn<bool>("note");

    QTest::newRow("MP3 without ffmpeg") << 0 << false << true;
    QTest::newRow("merge without ffmpeg") << 2 << false << true;
    QTest::newRow("1080p without ffmpeg") << 4 << false << true;
    QTest::newRow("M4A needs none") << 1 << false << false;
    QTest::newRow("MP3 with ffmpeg") << 0 << true << false;
}

void DownloadRunTest::ffmpegNote()
{
    QFETCH(int, format);
    QFETCH(bool, ffmpeg);
    QFETCH(bool, note);

    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    installFakeFfmpeg(ffmpeg);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("tool output\n"), format);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    const QStringList log = logParagraphs(parts.log);
    const bool noted = log.value(2).contains(QLatin1String("ffmpeg was not found"));
    QCOMPARE(noted, note);
    QCOMPARE(log.value(note ? 3 : 2), QStringLiteral("tool output"));
}

// What the tool's job holds it to, as the tool itself sees it.
void DownloadRunTest::jobLimits()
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

// A console program started from one without a console opens a console
// window; QProcess asks for none only while Tavilon has no console of its
// own, and a test started from a console has one.
void DownloadRunTest::noConsoleWindow()
{
#ifndef Q_OS_WIN
    QSKIP("Only Windows gives the tool a console.");
#else
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QStringLiteral("spawn"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(tool->recorded("console"), QStringList("0"));
    QCOMPARE(tool->recorded("workerconsole"), QStringList("0"));

    // Wine shows no console windows at all, so the start itself must ask
    // for none, whoever started Tavilon.
    QProcess process;
    ToolGuard guard;
    guard.arm(&process);
    PROCESS_INFORMATION information = {};
    QProcess::CreateProcessArguments arguments = {};
    arguments.processInformation = &information;
    process.createProcessArgumentsModifier()(&arguments);
    process.setCreateProcessArgumentsModifier({});
    guard.release();
    QVERIFY(arguments.flags & CREATE_NO_WINDOW);
#endif
}

QTEST_MAIN(DownloadRunTest)
#include "tst_downloadrun.moc"
