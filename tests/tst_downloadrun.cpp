// A download as the user starts it, what the tool is given, and how the
// run ends: complete, failed, or not started at all.

#include "platform/platformforms.h"
#include "platform/toolguard.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

class DownloadRunTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void warnings_data();
    void warnings();
    void successfulRun();
    void failure_data();
    void failure();
    void whatTheToolReceives();
    void toolFoundOnPath();
    void currentFolderIsNotSearched();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void enterStartsDownload_data();
    void enterStartsDownload();
    void toolGetsNoInput();
    void toolCannotStart_data();
    void toolCannotStart();
    void firstStartWithoutTool();
    void ffmpegNote_data();
    void ffmpegNote();
    void noConsoleWindow();

private:
    void startDownload(TavilonWindow &window, const QString &plan, int format = 1);
    static void installFakeFfmpeg(bool present);
};

static const QString successLine = QStringLiteral("✓ Download completed successfully!");
static const QString failureLine = QStringLiteral("✗ Download failed or was cancelled");

// An ffmpeg in the tools folder keeps the note about a missing one out of
// the log, whatever this machine has installed.
void DownloadRunTest::installFakeFfmpeg(bool present)
{
    if (present)
        StandIn::install(QStringLiteral("ffmpeg"));
    else
        StandIn::uninstall(QStringLiteral("ffmpeg"));
}

// Sets the plan first, since the tool may want it as soon as the press has started it. It does not
// wait for the run: callers follow it with QTRY checks.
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
    // A variable Tavilon has would be replaced by its value, and one that neither side has stays
    // as written. Refused are those that would get a value on the tool's side alone.
    QTest::newRow("a folder in $TMPDIR, which is not set")
            << "https://example.com/v"
            << "$TMPDIR/keep" << fullFolder.arg("$TMPDIR") << QByteArray("TMPDIR");
#endif
    // The message quotes the variable as it was typed, braces included, so the user can find it in
    // the field.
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

    // The box goes once answered: only what it showed is kept.
    QString title, text;
    qsizetype buttons = 0;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(parts.download, Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, message);
    QCOMPARE(buttons, 1);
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

    // Checked ahead of any wait for the run's end: button and status have to change at the start
    // already.
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: blue; font-weight: bold;"));

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: green; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    const QString command = QStringLiteral("Command: yt-dlp ") + tool->recorded("arg").join(u' ');
    // The layout of a whole log: command, empty line, the tool's lines, empty line, outcome. Other
    // tests rely on it when they cut out the tool's part with mid(2, log.size() - 4). The command
    // is compared with the arguments the tool recorded, not with a copy written here.
    QCOMPARE(logParagraphs(parts.log),
             QStringList({ command, QString(), QStringLiteral("[download] Destination: clip.m4a"),
                           QString(), successLine }));
#ifdef Q_OS_UNIX
    // Nothing the run started is left behind.
    const qint64 pid = tool->recorded("pid").first().toLongLong();
    // The tool's process id is also that of its group. The last members may need a moment to go
    // after the status has changed, hence the wait.
    QTRY_COMPARE(groupMembers(pid), QList<qint64>());
#endif
}

void DownloadRunTest::failure_data()
{
    QTest::addColumn<QString>("plan");

    // Wording that has no hint: the log ends in the outcome line.
    QTest::newRow("exit code 1") << StandIn::err("ERROR: [generic] clip: no video here\n")
                    + " exit:1";
    // No output at all: the exit code alone has to make this a failure.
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
    // The outcome has to be the very last paragraph, with one empty line before it, so anything
    // added after it would show here.
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), failureLine }));
    QVERIFY(!log.contains(successLine));
    // The plan with a bare exit code writes no error line, so there is none to look for.
    if (plan.startsWith(QLatin1String("err:")))
        QVERIFY(log.contains(QStringLiteral("ERROR: [generic] clip: no video here")));
}

void DownloadRunTest::whatTheToolReceives()
{
#ifdef Q_OS_WIN
    const QByteArray oldPath = originalPath + ";C:\\extra";
#else
    // The doubled colon and the one at the end are empty entries, which mean the current folder in
    // a Unix PATH. The checks below want them gone from the child's PATH, as a program lying in
    // that folder could be run through them.
    const QByteArray oldPath = "/usr/bin::" + originalPath + ":";
#endif
    qputenv("PATH", oldPath);
    // A value of the user's own that must give way: the tool is told to write UTF-8, and Python's
    // streams have to agree with that.
    qputenv("PYTHONIOENCODING", "ascii");
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QString());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // init does not restore this variable, so it is taken out here for the tests that follow.
    qunsetenv("PYTHONIOENCODING");

    const QString applicationDir = QCoreApplication::applicationDirPath();
    QCOMPARE(tool->recorded("cwd"), QStringList(QDir::currentPath()));
    QCOMPARE(tool->recorded("pythonioencoding"), QStringList("utf-8"));
    // value(0) gives an empty text if nothing was recorded, and the checks then fail; first()
    // would not bear an empty list.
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
    // Built without the fetching of tools there is no such folder, and the program's own folder
    // follows the tools folder directly.
    const QString ownTools;
#endif
    // /usr/bin is the first entry of the old PATH, so this holds the order of all that is put
    // before it.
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
    // Put before the original PATH, so that a yt-dlp installed on this machine does not win.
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
    // Changed before the window exists, as if Tavilon had been started from that folder.
    QVERIFY(QDir::setCurrent(current.path()));

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QString());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // Done before the temporary folder is destroyed at the end of the test: Windows does not
    // remove a folder that is some process's current one.
    QDir::setCurrent(oldCurrent);

    QCOMPARE(tool->recorded("program").size(), 1);
    // Both sides are resolved to their canonical form, since the path of a temporary folder may
    // lead through a symbolic link and the tool may know itself by the other form.
    QCOMPARE(QFileInfo(tool->recorded("program").first()).canonicalFilePath(),
             QFileInfo(bin.filePath(StandIn::programFile(QStringLiteral("yt-dlp"))))
                     .canonicalFilePath());
    QVERIFY(logParagraphs(parts.log).first().startsWith(QLatin1String("Command: yt-dlp ")));
}

void DownloadRunTest::closedStandardStreams_data()
{
    QTest::addColumn<QList<int>>("closed");

    // Stream 1 stays open in both rows, as QtTest writes its results there.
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
        // The copy gets a number of 10 or above, so it does not take one of the low numbers that
        // have to be free for this test. Close on exec keeps it from the tool.
        saved << ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
    }
    {
        // The system hands out the lowest free number, so the next descriptor opened in here
        // becomes 0, the number the child needs for its input.
        TavilonWindow window;
        const WindowParts parts(&window);
        // Two outputs with a pause between them: "done" shows that the channel still works after
        // the first read.
        startDownload(window, StandIn::out("going on\n") + " sleep:300 " + StandIn::out("done\n"));
        // Any end of the run will do here. Waiting for Complete would leave the test at a failed
        // run with the streams still closed; the outcome is compared below, once they are back.
        QTRY_VERIFY(parts.status->text() != QLatin1String("Downloading..."));
        // The window and its process are gone before the streams come back.
        const QString status = parts.status->text();
        const QStringList log = logParagraphs(parts.log);
        // dup2 closes whatever holds the number at that moment, so the process has to be finished
        // with its descriptors first.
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
    // The mark tells when the tool is up, and the wait keeps it running while the keys are pressed
    // again.
    tool->setPlan(QStringLiteral("mark:started wait:end"));
    QLineEdit *field = inUrl ? parts.url : parts.folder;
    field->setFocus();

    QTest::keyClick(field, Qt::Key(key));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    // Waits for the tool itself, so that the presses below fall into a run that is well under way.
    QTRY_COMPARE(tool->recorded("mark"), QStringList("started"));

    QTest::keyClick(parts.url, Qt::Key(key));
    QTest::keyClick(parts.folder, Qt::Key(key));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // One process id means one run: the later presses neither started another at once nor left one
    // to follow.
    QCOMPARE(tool->recorded("pid").size(), 1);
    QCOMPARE(logParagraphs(parts.log).first(),
             QStringLiteral("Command: yt-dlp ")
                     + window.findChild<QProcess *>()->arguments().join(u' '));
}

// A tool that asks on stdin, as yt-dlp does for a password, must not hang.
void DownloadRunTest::toolGetsNoInput()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    // The input step reads from stdin and has to meet the end of it at once. The run then fails
    // with Python's message for that, and no input is recorded.
    startDownload(window, StandIn::out("Password: ") + " input");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QVERIFY(logParagraphs(parts.log).contains("ERROR: EOF when reading a line"));
    QVERIFY(tool->recorded("input").isEmpty());
}

void DownloadRunTest::toolCannotStart_data()
{
    QTest::addColumn<QByteArray>("script");

    // An empty script stands for no file at all.
    QTest::newRow("missing") << QByteArray();
#ifdef Q_OS_WIN
    QTest::newRow("not a program") << QByteArray("this is text\r\n");
#else
    // The interpreter exists, so what stops this one is the missing right to execute it.
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\n");
    // This one may be executed, but the system finds no interpreter for it, so the start fails at
    // a later step.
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
        // A file written by QFile has no right to execute. Just the row with the missing
        // interpreter gets it, as the other has to fail for the lack of it.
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
    // The folders are named in plain form, with no step up to a parent for the user to work out.
    QVERIFY2(!log.contains(QLatin1String("..")), qPrintable(log));

    // Idle again: the next press starts, it does not cancel.
    StandIn::install();
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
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
    // The log's menu gets it, in place of steps by hand.
    QVERIFY2(log.contains(QLatin1String("Right-click the log and choose Get Current yt-dlp, deno "
                                        "and ffmpeg")),
             qPrintable(log));
#else
    QVERIFY(log.contains(QLatin1String("apt install yt-dlp")));
#endif
    QVERIFY(parts.status->text().isEmpty());
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));

    // Without yt-dlp, that is all Download says: not a word on ffmpeg,
    // missing too, that would come first.
    startDownload(window, QString(), 0);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QVERIFY2(!parts.log->toPlainText().contains(QLatin1String("Note: ffmpeg")),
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
    // M4A is saved as it comes. MP3 has to be converted and the video formats put together from
    // two streams, which is ffmpeg's work.
    QTest::newRow("M4A needs none") << 1 << false << false;
    QTest::newRow("MP3 with ffmpeg") << 0 << true << false;
}

void DownloadRunTest::ffmpegNote()
{
    QFETCH(int, format);
    QFETCH(bool, ffmpeg);
    QFETCH(bool, note);

    QTemporaryDir emptyBin;
    // An empty folder as the whole PATH hides an ffmpeg that this machine may have, so the tools
    // folder alone decides.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    installFakeFfmpeg(ffmpeg);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("tool output\n"), format);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    const QStringList log = logParagraphs(parts.log);
    // The note belongs right after the command and the empty line, at index 2, which moves the
    // tool's first line to 3. value gives an empty text if the log is shorter.
    const bool noted = log.value(2).contains(QLatin1String("ffmpeg was not found"));
    QCOMPARE(noted, note);
    QCOMPARE(log.value(note ? 3 : 2), QStringLiteral("tool output"));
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
    // arm gives the process a modifier, which QProcess would call just before it creates the
    // child. It is called by hand below on arguments made here, so the flags can be seen without
    // starting a program.
    guard.arm(&process);
    PROCESS_INFORMATION information = {};
    QProcess::CreateProcessArguments arguments = {};
    // QProcess fills in this pointer for a real start, so the modifier gets a structure to look at
    // here too.
    arguments.processInformation = &information;
    process.createProcessArgumentsModifier()(&arguments);
    process.setCreateProcessArgumentsModifier({});
    guard.release();
    QVERIFY(arguments.flags & CREATE_NO_WINDOW);
#endif
}

QTEST_MAIN(DownloadRunTest)
#include "tst_downloadrun.moc"
