#include "platform/platformforms.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QMenu>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

// "Update yt-dlp" in the log's context menu runs the tool with -U. The tool
// is given a proxy on a closed port of 127.0.0.1 for every run, so that an
// attempt to reach its release server fails on loopback as it would offline.
class ToolUpdateTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();

    void updateRuns();
    void sameStartAsDownload();
    void failure_data();
    void failure();
    void disabledWhileRunning();
    void disabledWithoutTool();
    void cancelEndsTree();
    void replacedCopyGoes_data();
    void replacedCopyGoes();
    void failedUpdateKeepsItsCopy();
    void copyBesideAnotherToolStays();
    void toolCannotStart();
    void downloadAfterUnfinishedUpdate_data();
    void downloadAfterUnfinishedUpdate();
    void updateForgetsTheDownload();
    void debianPackage();

private:
    static QAction *updateAction(QMenu *menu);
    void startDownload(TavilonWindow &window, const QString &plan);
    static void installBrokenTool();
};

static const QString successLine = QStringLiteral("✓ yt-dlp is up to date");
static const QString failureLine = QStringLiteral("✗ yt-dlp could not be updated");
static const QString cancelLine = QStringLiteral("--- Update cancelled by user ---");
static const QString updateCommand = QStringLiteral("Command: yt-dlp -U --encoding utf-8");
static const QString bundledAdvice = QStringLiteral(
        "The yt-dlp in Tavilon's tools folder updates itself: check the network, then try again.");

void ToolUpdateTest::initTestCase()
{
    WindowFixture::initTestCase();
    QVERIFY(proxiesToClosedPort());
}

QAction *ToolUpdateTest::updateAction(QMenu *menu)
{
    return menuAction(menu, QStringLiteral("Update yt-dlp"));
}

void ToolUpdateTest::startDownload(TavilonWindow &window, const QString &plan)
{
    // Set before the click, because the program may start, and need its plan, before the click
    // returns.
    tool->setPlan(plan);
    // M4A: no note about a missing ffmpeg.
    clickDownload(&window, 1);
}

// A yt-dlp that is found, but that the system cannot start.
void ToolUpdateTest::installBrokenTool()
{
    // Takes the working program away first, so that the text file below takes its name.
    StandIn::uninstall();
    QFile file(StandIn::toolsFolder() + u'/' + StandIn::programFile(QStringLiteral("yt-dlp")));
    QVERIFY(file.open(QIODevice::WriteOnly));
#ifdef Q_OS_WIN
    // A text file under a program's name is found, but it is no image that Windows can load.
    file.write("this is text\r\n");
#else
    // The file exists and may be executed, but the system cannot start the interpreter named in
    // its first line.
    file.write("#!/nonexistent/interpreter\n");
#endif
    file.close();
    // Without the execute bit the lookup would pass the file over, and the test would meet a
    // missing tool and not one that fails to start.
    file.setPermissions(file.permissions() | QFile::ExeOwner);
}

static QMap<QString, QVariant> storedSettings()
{
    // QSettings objects for the same store share their values within a process, so this sees what
    // the window has set even before it is written to disk.
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
    QMap<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

void ToolUpdateTest::updateRuns()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    parts.url->setText(QStringLiteral("https://example.com/watch?v=kept"));
    parts.log->setPlainText(QStringLiteral("from before"));
    const QMap<QString, QVariant> settingsBefore = storedSettings();
    tool->setPlan(QStringList({ StandIn::out("Current version: stable@2023.03.04\n"), "wait:go",
                                StandIn::out("Updated yt-dlp to stable@2026.01.01\n") })
                          .join(u' '));

    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    // The text edit's own menu, the update and About added to it.
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().remove(u'&').section(u'\t', 0, 0);
    }
    QVERIFY2(texts.contains("Copy") && texts.contains("Select All"), qPrintable(texts.join(", ")));
#ifdef Q_OS_WIN
    // The one-file yt-dlp.exe updates itself; the fetch would replace it
    // with the one-folder build, deno and ffmpeg.
    QCOMPARE(texts.mid(texts.size() - 3),
             QStringList({ QStringLiteral("Update yt-dlp"), getToolsItem(),
                           QStringLiteral("About Tavilon") }));
#else
    QCOMPARE(texts.mid(texts.size() - 2),
             QStringList({ QStringLiteral("Update yt-dlp"), QStringLiteral("About Tavilon") }));
#endif
    menu->close();
    QVERIFY(startWindowUpdate(window));

    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QCOMPARE(parts.status->text(), QStringLiteral("Updating yt-dlp..."));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: blue; font-weight: bold;"));
    QCOMPARE(logParagraphs(parts.log).mid(0, 2), QStringList({ updateCommand, "" }));
    QTRY_VERIFY(logParagraphs(parts.log).contains("Current version: stable@2023.03.04"));
    tool->release("go");

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: green; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QCOMPARE(logParagraphs(parts.log),
             QStringList({ updateCommand, "", "Current version: stable@2023.03.04",
                           "Updated yt-dlp to stable@2026.01.01", "", successLine }));
    QCOMPARE(tool->recorded("arg"), QStringList({ "-U", "--encoding", "utf-8" }));
    QCOMPARE(storedSettings(), settingsBefore);
    QCOMPARE(parts.url->text(), QStringLiteral("https://example.com/watch?v=kept"));
}

// The same program, environment and folder as a download; and the download
// after an update is a download again.
void ToolUpdateTest::sameStartAsDownload()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan(StandIn::out("yt-dlp is up to date (stable@2026.01.01)\n"));
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    startDownload(window, StandIn::out("[download] Destination: clip.m4a\n"));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(log.last(), QStringLiteral("✓ Download completed successfully!"));
    QVERIFY(!log.contains(successLine));

    for (const char *key : { "path", "pythonioencoding", "cwd" }) {
        const QStringList values = tool->recorded(key);
        QCOMPARE(values.size(), 2);
        QCOMPARE(values.first(), values.last());
    }
    QCOMPARE(tool->recorded("pythonioencoding").first(), QStringLiteral("utf-8"));
    QCOMPARE(tool->recorded("arg").mid(0, 3), QStringList({ "-U", "--encoding", "utf-8" }));
}

enum class Place { ToolsFolder, Home, PythonScripts, Elsewhere };
Q_DECLARE_METATYPE(Place)

void ToolUpdateTest::failure_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("advice");

    // What yt-dlp says offline, and what it says after asking, as a pip or
    // package install: its words do not decide the advice, its place does.
    const QString offline =
            StandIn::err("ERROR: Unable to obtain version info; Please try again later or visit  "
                         "https://github.com/yt-dlp/yt-dlp/releases/latest\n");
    const QString refused = StandIn::err(
            "ERROR: You installed yt-dlp with a package manager or setup.py; Use that to update\n");

    // The space before exit separates two steps of the plan: print the error, then end with code
    // 100.
    QTest::newRow("tools folder, offline")
            << Place::ToolsFolder << offline + " exit:100" << bundledAdvice;
    // A crash gives no exit code of the program's own, yet it must end in the same words as an
    // ordinary failure.
    QTest::newRow("tools folder, crash")
            << Place::ToolsFolder << offline + " crash" << bundledAdvice;
#ifdef Q_OS_WIN
    QTest::newRow("pipx in the profile")
            << Place::Home << refused + " exit:100"
            << "Update it in a Command Prompt with pipx upgrade yt-dlp.";
    // Windows has no python3 command.
    QTest::newRow("pip in a Python's Scripts folder")
            << Place::PythonScripts << refused + " exit:100"
            << "Update it in a Command Prompt with py -m pip install -U yt-dlp (python -m pip, "
               "for a Python without the py launcher).";
#else
    QTest::newRow("pipx in the home folder")
            << Place::Home << refused + " exit:100"
            << "Update it in a terminal with pipx upgrade yt-dlp (or python3 -m pip install -U "
               "yt-dlp, if pip installed it).";
#endif
    // The text comes from the middle of the advice, which is why failure() uses contains(). The +
    // operators bind before <<, so the pieces form one column.
    QTest::newRow("a folder of its own") << Place::Elsewhere << offline + " exit:100"
                                         << "the way it was installed, or put a current "
                    + StandIn::programFile("yt-dlp") + " in the tools folder beside Tavilon: "
                    + QDir::toNativeSeparators(StandIn::toolsFolder());
}

void ToolUpdateTest::failure()
{
    QFETCH(Place, place);
    QFETCH(QString, plan);
    QFETCH(QString, advice);

    // Where pipx puts its programs, on every system.
    QScopedPointer<QTemporaryDir> elsewhere;
    const QString pipxBin = QDir::homePath() + QStringLiteral("/.local/bin");
    QString bin;
    if (place == Place::Home) {
        QVERIFY(QDir().mkpath(pipxBin));
        bin = pipxBin;
    } else if (place == Place::Elsewhere || place == Place::PythonScripts) {
        elsewhere.reset(new QTemporaryDir(QCoreApplication::applicationDirPath()
                                          + QStringLiteral("/bin-XXXXXX")));
        QVERIFY(elsewhere->isValid());
        bin = elsewhere->path();
        if (place == Place::PythonScripts) {
            bin += QStringLiteral("/Python312/Scripts");
            QVERIFY(QDir().mkpath(bin));
        }
    }
    if (!bin.isEmpty()) {
        StandIn::uninstall();
        StandIn::install(QStringLiteral("yt-dlp"), bin);
        qputenv("PATH",
                QFile::encodeName(QDir::toNativeSeparators(bin)) + QDir::listSeparator().toLatin1()
                        + originalPath);
    }
    const auto removePipxBin = qScopeGuard([&pipxBin] { QDir(pipxBin).removeRecursively(); });

    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan(plan);
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: red; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QCOMPARE(tool->recorded("pid").size(), 1);

    const QStringList log = logParagraphs(parts.log);
    QVERIFY2(log.size() > 5, qPrintable(log.join(u'\n')));
    QVERIFY(log.at(2).startsWith(QLatin1String("ERROR: ")));
    QCOMPARE(log.mid(log.size() - 3, 2), QStringList({ QString(), failureLine }));
    QVERIFY2(log.last().contains(advice), qPrintable(log.last()));
    QVERIFY(!log.join(u'\n').contains(QLatin1String("Download failed")));
}

void ToolUpdateTest::disabledWhileRunning()
{
    TavilonWindow window;
    const WindowParts parts(&window);

    startDownload(window, "wait:download");
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(updateAction(menu));
    QVERIFY(!updateAction(menu)->isEnabled());
    menu->close();
    tool->release("download");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    // Idle again; and one update at a time.
    tool->setPlan("wait:update");
    QVERIFY(startWindowUpdate(window));
    QCOMPARE(parts.status->text(), QStringLiteral("Updating yt-dlp..."));
    menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(!updateAction(menu)->isEnabled());
    // The menu's own actions stay as they are.
    QVERIFY(menu->actions().first()->text().contains(QLatin1String("Copy")));
    menu->close();
    tool->release("update");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(tool->recorded("pid").size(), 2);
}

void ToolUpdateTest::disabledWithoutTool()
{
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    StandIn::uninstall();

    TavilonWindow window;
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
#ifdef TAVILON_TOOL_FETCH
    // Where Tavilon can fetch one, it offers that instead.
    QVERIFY(!updateAction(menu));
    QVERIFY(menuAction(menu, getToolsItem()));
#else
    QVERIFY(updateAction(menu));
    QVERIFY(!updateAction(menu)->isEnabled());
#endif
    menu->close();

    // Looked up again each time the menu opens.
    StandIn::install();
    const WindowParts parts(&window);
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
}

void ToolUpdateTest::cancelEndsTree()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan("spawn sleep:20000");
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    const qint64 child = tool->recorded("child").first().toLongLong();
    const qint64 pid = tool->recorded("pid").first().toLongLong();
    QVERIFY(isRunning(child));

    QSignalSpy finished(window.findChild<QProcess *>(), &QProcess::finished);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QTRY_VERIFY(!isRunning(pid));
    QTRY_VERIFY(!isRunning(child));

    // The killed tool's end, reported, leaves the outcome as it was.
    QTRY_COMPARE(finished.size(), 1);
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), cancelLine }));
    QVERIFY(!log.contains(failureLine));
    QVERIFY(!log.contains(QStringLiteral("--- Download cancelled by user ---")));
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
}

void ToolUpdateTest::replacedCopyGoes_data()
{
    QTest::addColumn<bool>("cancel");

    QTest::newRow("updated") << false;
    QTest::newRow("cancelled after the replacement") << true;
}

// yt-dlp -U of the bundled tool: the copy it moved aside goes once the run
// has ended, although its own delayed removal (spawn) died with the run.
void ToolUpdateTest::replacedCopyGoes()
{
    QFETCH(bool, cancel);

    const QString program =
            StandIn::toolsFolder() + u'/' + StandIn::programFile(QStringLiteral("yt-dlp"));
    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan(QStringLiteral("update spawn ")
                  + StandIn::out("Updated yt-dlp to stable@2026.01.01\n") + " wait:end");
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(tool->recorded("child").size(), 1);
    QVERIFY(QFileInfo::exists(program + QStringLiteral(".old")));

    if (cancel)
        QTest::mouseClick(parts.download, Qt::LeftButton);
    else
        tool->release("end");
    QTRY_COMPARE(parts.status->text(),
                 cancel ? QStringLiteral("Cancelled") : QStringLiteral("Complete"));
    QTRY_VERIFY(!QFileInfo::exists(program + QStringLiteral(".old")));
    QVERIFY(QFileInfo(program).isExecutable());
    QTRY_VERIFY(!isRunning(tool->recorded("child").first().toLongLong()));
}

static QString bundledProgram()
{
    return StandIn::toolsFolder() + u'/' + StandIn::programFile(QStringLiteral("yt-dlp"));
}

// The lock beside the run's folder goes once Tavilon is done with the run,
// the replaced copy's removal included.
static bool runReleased(const StandIn &tool)
{
    // The lock is named after the folder that holds the unpacked one: /r/run1/unpacked gives
    // /r/run1.lock. Until the tool has recorded its path the answer is false, so a caller that
    // polls does not take a run that has not begun for one that is over.
    const QString unpacked = tool.recorded("unpacked").value(0);
    return !unpacked.isEmpty()
            && !QFileInfo::exists(QFileInfo(unpacked).path() + QStringLiteral(".lock"));
}

// An update that moved the program aside and never put a new one in its
// place, cut short or refused: the copy is all the yt-dlp there is.
void ToolUpdateTest::failedUpdateKeepsItsCopy()
{
    const QString program = bundledProgram();
    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan("aside " + StandIn::err("ERROR: Unable to overwrite current version\n")
                  + " exit:1");
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QTRY_VERIFY(runReleased(*tool));

    QVERIFY(!QFileInfo::exists(program));
    QVERIFY(QFileInfo(program + QStringLiteral(".old")).isFile());
}

// Only the bundled yt-dlp's copy is Tavilon's to remove: one found on PATH
// belongs to whatever installed it.
void ToolUpdateTest::copyBesideAnotherToolStays()
{
    QTemporaryDir elsewhere(QCoreApplication::applicationDirPath() + QStringLiteral("/bin-XXXXXX"));
    QVERIFY(elsewhere.isValid());
    const QString other = elsewhere.filePath(StandIn::programFile(QStringLiteral("yt-dlp")));
    StandIn::uninstall();
    StandIn::install(QStringLiteral("yt-dlp"), elsewhere.path());
    qputenv("PATH",
            QFile::encodeName(QDir::toNativeSeparators(elsewhere.path()))
                    + QDir::listSeparator().toLatin1() + originalPath);

    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan(QStringLiteral("update ")
                  + StandIn::out("Updated yt-dlp to stable@2026.01.01\n"));
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QVERIFY(QFileInfo::exists(other + QStringLiteral(".old")));

    // The bundled one's update, after it: by the time its copy has gone,
    // the other's would have gone too.
    StandIn::install();
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QTRY_VERIFY(!QFileInfo::exists(bundledProgram() + QStringLiteral(".old")));
    QVERIFY(QFileInfo::exists(other + QStringLiteral(".old")));
}

// A tool that is found but cannot run ends the update as it ends a download.
void ToolUpdateTest::toolCannotStart()
{
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    installBrokenTool();

    TavilonWindow window;
    const WindowParts parts(&window);
    QVERIFY(startWindowUpdate(window));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    const QString log = parts.log->toPlainText();
    QVERIFY2(log.startsWith(QLatin1String("Command: yt-dlp -U")), qPrintable(log));
    QVERIFY2(log.indexOf(QLatin1String("yt-dlp could not be started: ")) > 0, qPrintable(log));
    QVERIFY(!log.contains(failureLine));

    // Idle again: the button starts a download.
    StandIn::install();
    startDownload(window, QString());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
}

void ToolUpdateTest::downloadAfterUnfinishedUpdate_data()
{
    // Picks between two ends that do not pass through an ordinary exit of the tool: a cancel, and
    // a start that fails.
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("update cancelled") << true;
    QTest::newRow("update could not start") << false;
}

// However an update ended, the next run is a download: its cancel and its
// outcome are a download's.
void ToolUpdateTest::downloadAfterUnfinishedUpdate()
{
    QFETCH(bool, cancelled);

    TavilonWindow window;
    const WindowParts parts(&window);
    if (cancelled) {
        tool->setPlan("mark:update sleep:20000");
        QVERIFY(startWindowUpdate(window));
        QTRY_VERIFY(!tool->recorded("mark").isEmpty());
        QTest::mouseClick(parts.download, Qt::LeftButton);
        QCOMPARE(logParagraphs(parts.log).last(), cancelLine);
    } else {
        installBrokenTool();
        QVERIFY(startWindowUpdate(window));
        QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
        StandIn::install();
    }

    startDownload(window, "mark:download wait:cancel");
    QTRY_VERIFY(tool->recorded("mark").contains("download"));
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(logParagraphs(parts.log).last(), QStringLiteral("--- Download cancelled by user ---"));

    startDownload(window, StandIn::out("[download] Destination: clip.m4a\n"));
    QTRY_COMPARE(parts.download->text(), QStringLiteral("Download"));
    QCOMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(logParagraphs(parts.log).last(), QStringLiteral("✓ Download completed successfully!"));
}

// An update is a run of its own: what the download before it left
// unfinished is that download's, not the update's to report.
void ToolUpdateTest::updateForgetsTheDownload()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("[download] Destination: half.m4a\n") + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QVERIFY2(parts.log->toPlainText().contains(QLatin1String("Left unfinished: half.m4a.part")),
             qPrintable(parts.log->toPlainText()));

    tool->setPlan("mark:update sleep:20000");
    QVERIFY(startWindowUpdate(window));
    QTRY_VERIFY(!tool->recorded("mark").isEmpty());
    QTest::mouseClick(parts.download, Qt::LeftButton);
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(log.last(), cancelLine);
    QVERIFY2(!parts.log->toPlainText().contains(QLatin1String("half.m4a")),
             qPrintable(parts.log->toPlainText()));
}

// Debian's own yt-dlp asks its release server first, which fails here, and
// the advice is the system package's.
void ToolUpdateTest::debianPackage()
{
#ifndef Q_OS_LINUX
    QSKIP("Debian's yt-dlp runs on Linux only.");
#else
    const QString debian = QStringLiteral("/usr/bin/yt-dlp");
    if (!QFileInfo(debian).isExecutable())
        QFAIL("/usr/bin/yt-dlp was not found; install it (apt-get install yt-dlp)");
    StandIn::uninstall();
    qputenv("PATH", "/usr/bin:/bin");

    TavilonWindow window;
    const WindowParts parts(&window);
#ifdef TAVILON_TOOL_FETCH
    // Tavilon's own fetch takes the place of an update that would refuse.
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(!updateAction(menu));
    QVERIFY(menuAction(menu, getToolsItem()));
    menu->close();
    QSKIP("Where Tavilon fetches its own yt-dlp, the menu runs no yt-dlp -U for Debian's.");
#endif
    QVERIFY(startWindowUpdate(window));
    QCOMPARE(window.findChild<QProcess *>()->program(), debian);
    QTRY_COMPARE_WITH_TIMEOUT(parts.download->text(), QStringLiteral("Download"), 60000);

    QCOMPARE(parts.status->text(), QStringLiteral("Failed"));
    const QStringList log = logParagraphs(parts.log);
    // 2023.03.04 knows the option too: otherwise it would stop at it, before asking.
    QCOMPARE(log.first(), updateCommand);
    QVERIFY2(log.join(u'\n').contains(QLatin1String("ERROR: Unable to obtain version info")),
             qPrintable(log.join(u'\n')));
    QCOMPARE(log.mid(log.size() - 3, 2), QStringList({ QString(), failureLine }));
    QVERIFY2(log.last().startsWith(QLatin1String("The system's /usr/bin/yt-dlp is updated"))
                     && log.last().contains(QLatin1String("\"A current yt-dlp on Linux\"")),
             qPrintable(log.last()));
    QCOMPARE(window.findChild<QProcess *>()->exitCode(), 100);
#endif
}

QTEST_MAIN(ToolUpdateTest)
#include "tst_toolupdate.moc"
