#include "tavilonwindow.h"
#include "testsupport.h"

#include <QSignalSpy>

// What a stopped run leaves behind, and what yt-dlp deleted that it had
// found rather than downloaded: the stand-in prints yt-dlp's own lines
// (as its source words them), and the log must name the files after the
// outcome, and nothing when nothing was left.
class RunFilesTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void init();

    void afterCancel_data();
    void afterCancel();
    void afterExit_data();
    void afterExit();
    void cutShortConversion_data();
    void cutShortConversion();
    void closedWhileConverting();
    void lineSplitAcrossReads();
    void nextRunStartsAfresh();
    void sourceKeptByStoppedRun_data();
    void sourceKeptByStoppedRun();

private:
    void startDownload(TavilonWindow &window, const QString &plan);
};

static const QString successLine = QStringLiteral("✓ Download completed successfully!");
static const QString failureLine = QStringLiteral("✗ Download failed or was cancelled");
static const QString cancelLine = QStringLiteral("--- Download cancelled by user ---");

// The folder, this test's own, and a file in it as yt-dlp prints it.
static QString folder()
{
    // The path has to stay the same for the whole run, because the data functions build their
    // lines and notes from it before the test that uses them starts.
    static QTemporaryDir dir;
    return dir.path();
}

static QString inFolder(const QString &file)
{
    return QDir::toNativeSeparators(folder() + u'/' + file);
}

static QString out(const QString &lines)
{
    return StandIn::out(lines.toUtf8());
}

// The note for a download that can be resumed. The caller gives the name as it is on disk, with
// .part at its end.
static QString partial(const QString &file)
{
    return "Left unfinished: " + inFolder(file)
            + ". Download the same URL into the same folder again, and yt-dlp resumes it where "
              "the site allows.";
}

// The note for a converted file that stays where it is. In these tests that is an MP3 that was in
// the folder before the run.
static QString converting(const QString &file)
{
    return "Left incomplete: " + inFolder(file)
            + ", as converting stopped midway. Delete it before you download again, or yt-dlp "
              "takes it for finished.";
}

// The note for a converted file that the window deleted itself. cutShortConversion_data adds the
// sentence about the source to it.
static QString removed(const QString &file)
{
    return "Removed " + inFolder(file)
            + ": converting stopped midway, and a new Download would have taken it for finished.";
}

// The note for a file that yt-dlp writes under a passing name and renames when done, as
// clip.temp.mp4 for clip.mp4. Unlike a .part file, it cannot be resumed.
static QString temporary(const QString &file)
{
    return "Left incomplete: " + inFolder(file)
            + ", as yt-dlp stopped while writing it. It is of no use; delete it.";
}

// The file's name runs to the end of the line, so the line break is what shows that the name is
// whole.
static QString destination(const QString &file)
{
    return "[download] Destination: " + inFolder(file) + '\n';
}

// A download still under way: after this line the .part file is on disk.
static const QString progress =
        QStringLiteral("[download]  42.0% of    2.30MiB at  1.00MiB/s ETA 00:01\n");
// The 100% line tells that the file has its final name, so a stop after it leaves no .part file to
// report.
static const QString finished =
        QStringLiteral("[download] 100% of    2.30MiB in 00:00:02 at 1.00MiB/s\n");

// Qt Test calls init by its name on this class, so the fixture's own init has to be called from
// here.
void RunFilesTest::init()
{
    WindowFixture::init();
    QDir(folder()).removeRecursively();
    QVERIFY(QDir().mkpath(folder()));
}

void RunFilesTest::startDownload(TavilonWindow &window, const QString &plan)
{
    // The plan has to be set before the click, which starts the tool.
    tool->setPlan(plan);
    clickDownload(&window, 0, folder());
}

// Each row gives what yt-dlp had printed when Cancel was clicked, and the notes that must follow,
// in their order.
void RunFilesTest::afterCancel_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("notes");

    QTest::newRow("downloading") << destination("clip.mp4") + progress
                                 << QStringList(partial("clip.mp4.part"));
    // No line has named a file yet, so there is nothing to report.
    QTest::newRow("before any destination")
            << QStringLiteral("[info] abc: Downloading 1 format(s): 22\n") << QStringList();
    // A conversion cut short is for cutShortConversion to show.
    QTest::newRow("converting to MP3, nothing written yet") << destination("clip.webm") + progress
                    + finished + "[ExtractAudio] Destination: " + inFolder("clip.mp3")
                    + '\n' << QStringList();
    // The line about deleting the original comes after the conversion, so the MP3 is whole, and
    // the next item has not named a file yet.
    QTest::newRow("converted, before the next item") << destination("clip.webm") + finished
                    + "[ExtractAudio] Destination: " + inFolder("clip.mp3")
                    + "\nDeleting original file " + inFolder("clip.webm")
                    + " (pass -k to keep)\n[download] Downloading item 2 of 3\n"
                                                     << QStringList();
    // Both formats are complete, so neither has a .part file. The merge names clip.mp4 but writes
    // clip.temp.mp4 until it is done, and that is the file the note must name.
    QTest::newRow("merging") << destination("clip.f137.mp4") + finished
                    + destination("clip.f140.m4a") + finished + "[Merger] Merging formats into \""
                    + inFolder("clip.mp4")
                    + "\"\n" << QStringList(temporary("clip.temp.mp4"));
    // The first format reached 100% and the second stopped at 42%, so just the second is named.
    QTest::newRow("second format of two")
            << destination("clip.f137.mp4") + finished + destination("clip.f140.m4a") + progress
            << QStringList(partial("clip.f140.m4a.part"));
    // Correcting the container also goes through a passing name: clip.m4a is read and
    // clip.temp.m4a is written.
    QTest::newRow("fixing the container") << destination("clip.m4a") + finished
                    + "[FixupM4a] Correcting container of \"" + inFolder("clip.m4a")
                    + "\"\n" << QStringList(temporary("clip.temp.m4a"));
    // A progress line without a percentage must not be taken for a finished one.
    QTest::newRow("progress without its total")
            << destination("live.mp4") + "[download]  1.20MiB at  1.00MiB/s (00:00:01)\n"
            << QStringList(partial("live.mp4.part"));
    // Python on Windows ends its lines so.
    QTest::newRow("CR LF") << QString(destination("clip.mp4")).replace(u'\n', "\r\n")
                           << QStringList(partial("clip.mp4.part"));
    // yt-dlp names the file again on each retry.
    QTest::newRow("retrying") << destination("clip.mp4") + progress + destination("clip.mp4")
                    + progress + destination("clip.mp4")
                              << QStringList(partial("clip.mp4.part"));
    // The lines go back and forth between two files that both stay unfinished. Each must be named
    // once, in the order in which it first appeared, however often its line comes again.
    QTest::newRow("retrying, after another given up")
            << destination("one.mp4") + progress + destination("two.mp4") + progress
                    + destination("two.mp4") + destination("one.mp4") + destination("two.mp4")
            << QStringList({ partial("one.mp4.part"), partial("two.mp4.part") });
}

void RunFilesTest::afterCancel()
{
    QFETCH(QString, output);
    QFETCH(QStringList, notes);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, out(output) + " mark:written wait:never");
    // The mark comes after the output in the plan, so once it is recorded the tool has printed
    // everything.
    QTRY_VERIFY(!tool->recorded(QStringLiteral("mark")).isEmpty());
    // Printed is not yet read: the window may still have lines to take in. Waiting for the last
    // one in the log makes sure that Cancel comes after all of them. Trimming drops the CR of the
    // row with CR LF.
    const QString last = output.trimmed().split(u'\n').last().trimmed();
    QTRY_VERIFY(parts.log->toPlainText().contains(last));

    QTest::mouseClick(parts.download, Qt::LeftButton);
    // Compared without waiting: the status and the notes must be there as soon as the click
    // returns, while the tool may still be ending.
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(logLinesAfter(parts.log, cancelLine), notes);
    // The tool's late exit adds nothing.
    QTRY_COMPARE(window.findChild<QProcess *>()->state(), QProcess::NotRunning);
    QCOMPARE(logLinesAfter(parts.log, cancelLine), notes);
}

// Here the tool ends by itself, so a row is a whole plan, and it adds the outcome line after which
// the notes are looked for.
void RunFilesTest::afterExit_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("notes");

    // Three lines for one file: yt-dlp found clip.mp4 in the folder, made the MP3 from it and then
    // deleted it.
    const QString found = "[download] " + inFolder("clip.mp4") + " has already been downloaded\n"
            + "[ExtractAudio] Destination: " + inFolder("clip.mp3") + '\n'
            + "Deleting original file " + inFolder("clip.mp4") + " (pass -k to keep)\n";
    // Just the beginning of the note, as it ends with the path of the configuration file, which
    // differs between systems. afterExit checks that end.
    const QString deletedFound = "Note: yt-dlp deleted " + inFolder("clip.mp4")
            + " after making this download's file from it. It did not download that file now: "
              "the file was in the folder before this run, and yt-dlp took it for this download. "
              "To keep such files, add the line -k to yt-dlp's configuration file, which "
              "Tavilon's downloads read: ";

    QTest::newRow("failed while downloading") << out(destination("clip.mp4") + progress) + " "
                    + StandIn::err("ERROR: unable to download video data: The read operation "
                                   "ended\n")
                    + " exit:1" << failureLine << QStringList(partial("clip.mp4.part"));
    QTest::newRow("failed while converting, nothing written yet")
            << out(destination("clip.webm") + finished
                   + "[ExtractAudio] Destination: " + inFolder("clip.mp3") + '\n')
                    + " " + StandIn::err("ERROR: Postprocessing: Conversion failed!\n") + " exit:1"
            << failureLine << QStringList();
    const QString retryError =
            StandIn::err("WARNING: [download] Got error: The read operation ended. "
                         "Retrying (1/10)...\n");
    // The error goes to the other stream in the middle of the output. The three lines that name
    // clip.mp4 must still give one note.
    QTest::newRow("given up after retries")
            << out(destination("clip.mp4") + progress) + " " + retryError + " "
                    + out(destination("clip.mp4") + progress + destination("clip.mp4")) + " "
                    + StandIn::err("ERROR: giving up after 10 retries\n") + " exit:1"
            << failureLine << QStringList(partial("clip.mp4.part"));
    // The retry took one.mp4 to 100%, which clears its first, unfinished try. The exit code comes
    // from another item and must not bring it back.
    QTest::newRow("finished after a retry") << out(destination("one.mp4") + progress) + " "
                    + retryError + " " + out(destination("one.mp4") + finished) + " "
                    + StandIn::err("ERROR: [generic] two: no video here\n") + " exit:1"
                                            << failureLine << QStringList();
    // yt-dlp goes on with a playlist's next item after one fails.
    QTest::newRow("one item of a playlist given up") << out(destination("one.mp4") + progress) + " "
                    + StandIn::err("ERROR: unable to download video data: The read operation "
                                   "ended\n")
                    + " " + out(destination("two.mp4") + finished)
                    + " exit:1" << failureLine << QStringList(partial("one.mp4.part"));
    // yt-dlp's line for a finished download leaves out what it does not know.
    QTest::newRow("failed after a download of unknown size")
            << out(destination("one.mp4") + "[download] 100% in 00:00:02 at 1.00MiB/s\n") + " "
                    + StandIn::err("ERROR: [generic] two: no video here\n") + " exit:1"
            << failureLine << QStringList();
    // The percentage is all that is left of the line, and it must be enough.
    QTest::newRow("failed after a download of unknown size and time")
            << out(destination("one.mp4") + "[download] 100%\n") + " "
                    + StandIn::err("ERROR: [generic] two: no video here\n") + " exit:1"
            << failureLine << QStringList();
    // With --no-progress in the user's configuration.
    QTest::newRow("failed after a download without progress")
            << out(destination("one.mp4") + "[download] Download completed\n") + " "
                    + StandIn::err("ERROR: [generic] two: no video here\n") + " exit:1"
            << failureLine << QStringList();
    // The run failed, but on an item that had not begun a file, so the finished one is not
    // reported.
    QTest::newRow("failed after the downloads") << out(destination("one.mp4") + finished) + " "
                    + StandIn::err("ERROR: [generic] three: no video here\n")
                    + " exit:1" << failureLine << QStringList();
    QTest::newRow("complete") << out(destination("clip.mp4") + progress + finished) << successLine
                              << QStringList();
    // This run downloaded clip.mp4 itself, so deleting it after the conversion is what yt-dlp is
    // meant to do and needs no note.
    QTest::newRow("complete, its own download deleted after converting")
            << out(destination("clip.mp4") + finished
                   + "[ExtractAudio] Destination: " + inFolder("clip.mp3")
                   + "\nDeleting original file " + inFolder("clip.mp4") + " (pass -k to keep)\n")
            << successLine << QStringList();
    // The same deletion, but of a file that this run found, which may be the user's own, so the
    // log has to tell.
    QTest::newRow("complete, a file found in the folder deleted")
            << out(found) << successLine << QStringList(deletedFound);
    // The parts of an earlier run's merge, which yt-dlp downloaded for it.
    QTest::newRow("complete, the parts found and merged")
            << out("[download] " + inFolder("clip.f137.mp4") + " has already been downloaded\n"
                   + "[download] " + inFolder("clip.f140.m4a") + " has already been downloaded\n"
                   + "[Merger] Merging formats into \"" + inFolder("clip.mp4") + "\"\n"
                   + "Deleting original file " + inFolder("clip.f140.m4a") + " (pass -k to keep)\n"
                   + "Deleting original file " + inFolder("clip.f137.mp4") + " (pass -k to keep)\n")
            << successLine << QStringList();
    // The note about the deleted file does not depend on success: it must also follow the failure
    // line.
    QTest::newRow("a file found, deleted, and then a failure")
            << out(found) + " " + StandIn::err("ERROR: [generic] two: no video here\n") + " exit:1"
            << failureLine << QStringList(deletedFound);
}

void RunFilesTest::afterExit()
{
    QFETCH(QString, plan);
    QFETCH(QString, outcome);
    QFETCH(QStringList, notes);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, plan);
    QTRY_COMPARE(parts.download->text(), QStringLiteral("Download"));

    const QStringList after = logLinesAfter(parts.log, outcome);
    // The sizes are compared first, so that the loop cannot read past the end of the shorter list.
    QCOMPARE(after.size(), notes.size());
    // Only the beginning is compared, because the expected text of a deletion note stops before
    // its path.
    for (int i = 0; i < notes.size(); ++i)
        QVERIFY2(after.at(i).startsWith(notes.at(i)), qPrintable(after.at(i)));
#ifdef Q_OS_WIN
    const QString configFile = QDir::toNativeSeparators(StandIn::toolsFolder()) + "\\yt-dlp.conf";
#else
    const QString configFile = QStringLiteral("~/.config/yt-dlp/config");
#endif
    for (const QString &line : after) {
        if (line.startsWith(QLatin1String("Note: yt-dlp deleted")))
            QVERIFY2(line.endsWith(configFile + " (a text file; create it)."), qPrintable(line));
    }
}

// The test puts long.m4a into the folder before each run, and some rows an MP3 too. The last
// column lists every file that must be there at the end.
void RunFilesTest::cutShortConversion_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("written"); // by the stand-in, as ffmpeg writes
    QTest::addColumn<bool>("mp3Before");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("files");

    // This string hides the function of the same name for the rest of the data, which is why one
    // row below writes ::converting.
    const QString converting = "[ExtractAudio] Destination: " + inFolder("long.mp3") + '\n';
    const QString downloaded = destination("long.m4a") + finished;
    const QString found = "[download] " + inFolder("long.m4a") + " has already been downloaded\n";
    // The whole note for an MP3 that was removed while its source stayed: the shared sentence and
    // then where the next conversion starts from.
    const QString again = removed("long.mp3") + " It converts again from " + inFolder("long.m4a")
            + ", which yt-dlp kept.";
    const QStringList source("long.m4a");

    // The MP3 was not there when the line named it and appeared afterwards, so it is this run's
    // and is removed.
    QTest::newRow("cancelled, converting what it downloaded")
            << downloaded + converting << "long.mp3" << false << false << QStringList(again)
            << source;
    // For the MP3 it makes no difference whether its source was downloaded or found: it is removed
    // all the same.
    QTest::newRow("cancelled, converting what it found")
            << found + converting << "long.mp3" << false << false << QStringList(again) << source;
    QTest::newRow("failed while converting") << downloaded + converting << "long.mp3" << false
                                             << true << QStringList(again) << source;
    // The MP3 was in the folder first, so it may be the user's. It is left alone, and the note
    // asks the user to delete it instead.
    QTest::newRow("cancelled, the MP3 there before the run")
            << found + converting << QString() << true << false
            << QStringList(::converting("long.mp3")) << QStringList({ "long.m4a", "long.mp3" });
    QTest::newRow("cancelled once converted") << downloaded + converting + "Deleting original file "
                    + inFolder("long.m4a") + " (pass -k to keep)\n"
                                              << "long.mp3" << false << false << QStringList()
                                              << QStringList({ "long.m4a", "long.mp3" });
    // A stopped download is not removed like a stopped conversion, because yt-dlp can resume it
    // from the .part file.
    QTest::newRow("cancelled while downloading")
            << destination("long.webm") + progress << "long.webm.part" << false << false
            << QStringList(partial("long.webm.part"))
            << QStringList({ "long.m4a", "long.webm.part" });
}

// Only the file that this run's conversion began, under the name a new
// Download would take for finished, goes; the source stays for it.
void RunFilesTest::cutShortConversion()
{
    QFETCH(QString, output);
    QFETCH(QString, written);
    QFETCH(bool, mp3Before);
    QFETCH(bool, failed);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, files);

    const QByteArray before = "the user's own\n";
    for (const QString &name :
         mp3Before ? QStringList({ "long.m4a", "long.mp3" }) : QStringList("long.m4a")) {
        QFile file(folder() + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }

    TavilonWindow window;
    const WindowParts parts(&window);
    // The file is made once the window has read the line that names it,
    // as ffmpeg starts only after yt-dlp has printed it.
    QString plan = out(output) + " wait:named";
    // An empty name stands for a conversion that was stopped before it wrote anything.
    if (!written.isEmpty())
        plan += " " + StandIn::write(inFolder(written));
    // A failing run ends by itself after the error. The other one waits for a release that does
    // not come, so Cancel is what ends it.
    if (failed)
        plan += " " + StandIn::err("ERROR: Postprocessing: Conversion failed!\n") + " exit:1";
    else
        plan += " mark:written wait:never";
    startDownload(window, plan);
    QTRY_VERIFY(parts.log->toPlainText().contains(output.trimmed().split(u'\n').last()));
    // The line is in the log by now, so the window has seen it before the file exists. Released
    // sooner, the MP3 could look like one that was there before the run.
    tool->release(QStringLiteral("named"));
    if (failed) {
        QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
        QCOMPARE(logLinesAfter(parts.log, failureLine), notes);
    } else {
        // The mark follows the write in the plan, so Cancel is clicked with the MP3 on disk.
        QTRY_VERIFY(!tool->recorded(QStringLiteral("mark")).isEmpty());
        QTest::mouseClick(parts.download, Qt::LeftButton);
        QCOMPARE(logLinesAfter(parts.log, cancelLine), notes);
    }
    // The folder is listed once the tool has ended, so that nothing can be added to it afterwards.
    QTRY_COMPARE(window.findChild<QProcess *>()->state(), QProcess::NotRunning);
    QCOMPARE(QDir(folder()).entryList(QDir::Files, QDir::Name), files);
    QFile mp3(folder() + QStringLiteral("/long.mp3"));
    if (mp3Before) {
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        QCOMPARE(mp3.readAll(), before);
    }
}

// Closing the window ends the run as Cancel does, and the next Tavilon's
// Download must not find the MP3 either.
void RunFilesTest::closedWhileConverting()
{
    const QString mp3 = inFolder("long.mp3");
    const QString line = "[ExtractAudio] Destination: " + mp3;
    // Made with new so that the test can destroy the window at a moment of its choice and then
    // look at the folder.
    auto *window = new TavilonWindow;
    startDownload(*window,
                  out(line + '\n') + " wait:named " + StandIn::write(mp3)
                          + " mark:written wait:never");
    QTRY_VERIFY(WindowParts(window).log->toPlainText().contains(line));
    tool->release(QStringLiteral("named"));
    QTRY_VERIFY(!tool->recorded(QStringLiteral("mark")).isEmpty());
    // Without this check the last one would pass even if the file had never been written.
    QVERIFY(QFileInfo::exists(mp3));

    // There is no waiting afterwards: the file must be gone by the time the destructor returns.
    delete window;
    QVERIFY(!QFileInfo::exists(mp3));
}

// The file's name is the line's end, and the read ended inside it.
void RunFilesTest::lineSplitAcrossReads()
{
    const QByteArray line = destination("clip.mp4").toUtf8();
    // The cut falls two letters into the name, so the first read ends in cl and the second begins
    // with ip.mp4 and the line break.
    const int cut = int(line.indexOf("clip.") + 2);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The spy is set up before the run starts, so it cannot miss the first read.
    QSignalSpy reads(window.findChild<QProcess *>(), &QProcess::readyReadStandardOutput);
    startDownload(window,
                  StandIn::out(line.left(cut)) + " wait:rest " + StandIn::out(line.mid(cut))
                          + " mark:written wait:never");
    // The window has read the first part, so the rest comes in a read of its own.
    QTRY_VERIFY(!reads.isEmpty());
    tool->release("rest");
    QTRY_VERIFY(!tool->recorded(QStringLiteral("mark")).isEmpty());
    QTRY_VERIFY(parts.log->toPlainText().contains(QString::fromUtf8(line.trimmed())));

    QTest::mouseClick(parts.download, Qt::LeftButton);
    // The note must have the name put together from both reads; a window that took each read for a
    // whole line would name a file called cl.
    QCOMPARE(logLinesAfter(parts.log, cancelLine), QStringList(partial("clip.mp4.part")));
}

// Three runs in one window, each of which must be judged by its own output alone.
void RunFilesTest::nextRunStartsAfresh()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, out(destination("clip.mp4") + progress) + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(logLinesAfter(parts.log, failureLine), QStringList(partial("clip.mp4.part")));

    // What the first run wrote is no part of the second, and a line a run
    // left unfinished ends with it: the log shows it as a line of its own.
    startDownload(window, out("[download] Destination: " + inFolder("half")) + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // The second run's only line has no line break. When the run ends it counts as whole, so the
    // note names half.part, and clip.mp4.part from the first run is not named again.
    QCOMPARE(logLinesAfter(parts.log, failureLine), QStringList(partial("half.part")));
    startDownload(window, out(".mp4\n") + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // If the rest of the second run's line were kept, this output would complete it to half.mp4
    // and a note would follow. By itself .mp4 names no file.
    QCOMPARE(logLinesAfter(parts.log, failureLine), QStringList());
}

// Of the three rows, only the one whose source was there before the first run expects a note about
// its deletion.
void RunFilesTest::sourceKeptByStoppedRun_data()
{
    QTest::addColumn<bool>("sourceBefore"); // in the folder before the first run
    QTest::addColumn<bool>("cancel"); // else the conversion fails
    QTest::addColumn<bool>("noted");

    QTest::newRow("cancelled, its own download") << false << true << false;
    QTest::newRow("failed converting, its own download") << false << false << false;
    QTest::newRow("cancelled, a file that was there before") << true << true << true;
}

// Cancel during an MP3 conversion, then Download again: yt-dlp finds the
// source that the first run downloaded, converts it and deletes it, as it
// would have in one run. Only a file that was in the folder before Tavilon
// began may be the user's.
void RunFilesTest::sourceKeptByStoppedRun()
{
    QFETCH(bool, sourceBefore);
    QFETCH(bool, cancel);
    QFETCH(bool, noted);

    const QString source = inFolder("long.m4a");
    const QString converting = "[ExtractAudio] Destination: " + inFolder("long.mp3") + '\n';
    const QString found = "[download] " + source + " has already been downloaded\n";
    // An empty file will do, as it matters only that it is there when the first run starts.
    if (sourceBefore) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    TavilonWindow window;
    const WindowParts parts(&window);
    // The stand-in writes the source as yt-dlp downloads it.
    QString plan = sourceBefore
            ? out(found)
            : out(destination("long.m4a") + finished) + " " + StandIn::write(source);
    // The conversion begins like a real one: the line first, then the MP3, once the window has
    // read the line.
    plan += " " + out(converting) + " wait:named " + StandIn::write(inFolder("long.mp3"));
    // Both ways to stop leave the source in the folder; they differ in whether the user or the
    // tool ends the run.
    plan += cancel ? QStringLiteral(" mark:written wait:never")
                   : " " + StandIn::err("ERROR: Postprocessing: Conversion failed!\n") + " exit:1";
    startDownload(window, plan);
    QTRY_VERIFY(parts.log->toPlainText().contains(converting.trimmed()));
    tool->release(QStringLiteral("named"));
    if (cancel) {
        QTRY_VERIFY(!tool->recorded(QStringLiteral("mark")).isEmpty());
        QTest::mouseClick(parts.download, Qt::LeftButton);
    }
    // The first run has to be over before the same window can start the second.
    QTRY_COMPARE(window.findChild<QProcess *>()->state(), QProcess::NotRunning);
    // In all rows the first run's note names the source as kept, whether it was downloaded or
    // found.
    QVERIFY(parts.log->toPlainText().contains(
            QStringLiteral("It converts again from %1, which yt-dlp kept.").arg(source)));

    // The second run uses the same window on purpose: yt-dlp prints the same lines in every row,
    // so only what the window remembers of the first run can tell its own download from the user's
    // file.
    startDownload(
            window,
            out(found + converting + "Deleting original file " + source + " (pass -k to keep)\n"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    const QStringList notes = logLinesAfter(parts.log, successLine);
    // The number is checked before the text, so first() below is not called on an empty list.
    QCOMPARE(notes.size(), noted ? 1 : 0);
    if (noted)
        QVERIFY2(notes.first().startsWith("Note: yt-dlp deleted " + source),
                 qPrintable(notes.first()));
}

// These tests show real windows, so they need the full application object, not the one without a
// GUI.
QTEST_MAIN(RunFilesTest)
#include "tst_runfiles.moc"
