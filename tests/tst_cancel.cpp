// Cancel: the run is over for the window at once, and what the tool still
// writes as it dies lands in the cancelled run's log.

#include "tavilonwindow.h"
#include "testsupport.h"

class CancelTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void cancelKeepsLateOutput();
    void cancelEndsUnfinishedLine();
    void lateUnfinishedLineKept_data();
    void lateUnfinishedLineKept();
    void downloadRightAfterCancel();
    void startFailureAfterCancel();

private:
    void startDownload(TavilonWindow &window, const QString &plan, int format = 1);
};

// What a failed run would report. The tests look for it to be sure that the end of a cancelled
// process is not taken for a failure.
static const QString failureLine = QStringLiteral("✗ Download failed or was cancelled");
static const QString cancelLine = QStringLiteral("--- Download cancelled by user ---");

void CancelTest::startDownload(TavilonWindow &window, const QString &plan, int format)
{
    // The plan has to be in place before the click, since the click starts the tool.
    tool->setPlan(plan);
    clickDownload(&window, format);
}

void CancelTest::cancelKeepsLateOutput()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    // The sleep of 20 seconds keeps the tool running, so that the click finds a process to cancel
    // and not one that has ended by itself.
    startDownload(window,
                  StandIn::out("early\n") + " wait:late " + StandIn::out("late\n")
                          + " mark:late sleep:20000");
    QTRY_VERIFY(parts.log->toPlainText().contains(QLatin1String("early")));

    // Let "late" reach the pipe unread, then cancel.
    tool->release("late");
    // No events are handled while waiting, so the window cannot read the pipe. The mark comes
    // after the output in the plan, so once it is recorded, "late" has been written.
    QVERIFY(waitWithoutEvents([this] { return !tool->recorded("mark").isEmpty(); }));
    // Created before the click, so that the signal cannot be missed however soon the process dies.
    QSignalSpy finished(window.findChild<QProcess *>(), &QProcess::finished);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    // The last two paragraphs: with 5 in the log, mid(3) gives the fourth and the fifth, an empty
    // one and the cancel line.
    QCOMPARE(logParagraphs(parts.log).mid(logParagraphs(parts.log).size() - 2),
             QStringList({ QString(), cancelLine }));

    // Its end reported, with all it wrote before.
    QTRY_COMPARE(finished.size(), 1);
    const QStringList log = logParagraphs(parts.log);
    // indexOf gives -1 for a missing entry, and the cancel line was found above, so this fails
    // both when "late" is lost and when it comes too early.
    QVERIFY(log.indexOf("late") > log.indexOf(cancelLine));
    QVERIFY(!log.contains(failureLine));
    // Checked again because the process has ended since: handling its end must not replace the
    // status that Cancel set.
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
}

// Cancel ends the run's unfinished line too, before its own line.
void CancelTest::cancelEndsUnfinishedLine()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    const QScopedPointer<QSignalSpy> reads(spyOnReads(window));
    startDownload(window, StandIn::out("[download]  42.0% of 1.00MiB") + " sleep:20000");
    // Waits for a read and not for text in the log, as the line has no end yet and this test does
    // not depend on when such a line is shown.
    QTRY_VERIFY(!reads->isEmpty());

    QTest::mouseClick(parts.download, Qt::LeftButton);
    const QStringList log = logParagraphs(parts.log);
    // mid(2) skips the two paragraphs ahead of the tool's output, the first of which is the
    // command.
    QCOMPARE(
            log.mid(2),
            QStringList({ QStringLiteral("[download]  42.0% of 1.00MiB"), QString(), cancelLine }));
    QTRY_COMPARE(window.findChild<QProcess *>()->state(), QProcess::NotRunning);
    // The end of the process must not add the unfinished line a second time.
    QCOMPARE(logParagraphs(parts.log), log);
}

void CancelTest::lateUnfinishedLineKept_data()
{
    // The two output channels are separate pipes, and an unfinished line can be left in either.
    QTest::addColumn<bool>("onStderr");

    QTest::newRow("output") << false;
    QTest::newRow("errors") << true;
}

// A line the tool had not ended, still in the pipe when Cancel is pressed,
// is read as the tool dies, and ends the cancelled run's log.
void CancelTest::lateUnfinishedLineKept()
{
    QFETCH(bool, onStderr);

    TavilonWindow window;
    const WindowParts parts(&window);
    const QByteArray late = "[download]  50.0% of 1.00MiB";
    startDownload(window,
                  StandIn::out("early\n") + " wait:late "
                          + (onStderr ? StandIn::err(late) : StandIn::out(late))
                          + " mark:late sleep:20000");
    QTRY_VERIFY(logParagraphs(parts.log).contains("early"));

    tool->release("late");
    QVERIFY(waitWithoutEvents([this] { return !tool->recorded("mark").isEmpty(); }));
    QSignalSpy finished(window.findChild<QProcess *>(), &QProcess::finished);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    // Nothing has read the pipe yet, so the cancel line is still the last one.
    QCOMPARE(logParagraphs(parts.log).last(), cancelLine);

    QTRY_COMPARE(finished.size(), 1);
    // Comparing the whole list shows that the late line came through once, uncut, with nothing
    // after it.
    QCOMPARE(logLinesAfter(parts.log, cancelLine), QStringList(QString::fromLatin1(late)));
    QCOMPARE(logParagraphs(parts.log).mid(2, 1), QStringList("early"));
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
}

void CancelTest::downloadRightAfterCancel()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::out("old\n") + " sleep:20000");
    QTRY_VERIFY(parts.log->toPlainText().contains(QLatin1String("old")));

    // The running tool has already written its only output and is asleep; this plan is for the run
    // that the second click starts.
    tool->setPlan(StandIn::out("new\n"));
    // The same button cancels and then starts again. The test waits for nothing between the
    // clicks, so the old process may still be dying when the new run begins.
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QCOMPARE(parts.status->text(), QStringLiteral("Downloading..."));

    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    const QStringList log = logParagraphs(parts.log);
    QVERIFY(log.first().startsWith(QLatin1String("Command: yt-dlp ")));
    QVERIFY(log.contains("new"));
    // The new run starts with a log of its own: neither the old output, read or late, nor the
    // cancel line may be in it.
    QVERIFY(!log.contains("old"));
    QVERIFY(!log.contains(cancelLine));
    QVERIFY(!log.contains(failureLine));
    // One process for each run, which shows that the second click did start the tool again.
    QCOMPARE(tool->recorded("pid").size(), 2);
}

// The failure to start arrives from the event loop; a cancel may come first.
void CancelTest::startFailureAfterCancel()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows a start fails inside QProcess::start, before any cancel.");
#endif
    // A script with a missing interpreter takes the tool's place. It exists and can be found, but
    // executing it fails, and only in the child process.
    StandIn::uninstall();
    QFile script(StandIn::toolsFolder() + QStringLiteral("/yt-dlp"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    // Without the executable bit, a search for programs would pass over the file and the start
    // would never be tried.
    script.setPermissions(script.permissions() | QFile::ExeOwner);

    TavilonWindow window;
    const WindowParts parts(&window);
    auto *process = window.findChild<QProcess *>();
    QSignalSpy errors(process, &QProcess::errorOccurred);
    startDownload(window, QString());
    const qint64 pid = process->processId();
    // The child was created, so there is a process ID even though the program will never run.
    QVERIFY(pid > 0);
    // The child has ended, but its failure is still unreported because no events were handled. The
    // click below therefore comes before errorOccurred.
    QVERIFY(waitWithoutEvents([pid] { return !isRunning(pid); }));
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));

    QTRY_COMPARE(errors.size(), 1);
    // The failure does arrive after the cancel, so the checks below show that the window leaves
    // the cancelled state alone and logs no failure to start.
    QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("color: orange; font-weight: bold;"));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QVERIFY(!parts.log->toPlainText().contains(QLatin1String("could not be started")));
}

QTEST_MAIN(CancelTest)
#include "tst_cancel.moc"
