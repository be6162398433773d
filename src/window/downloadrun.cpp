#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "platform/runfolder.h"
#include "platform/taskbarprogress.h"
#include "run/toolinstall.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <utility>

void TavilonWindow::onDownloadClicked()
{
    if (isDownloading)
        cancelRun();
    else
        startDownload();
}

void TavilonWindow::cancelRun()
{
    stopTool();
    stopToolFetch();
    endRun();
    appendLog(run.kind == ToolRun::Kind::Update
                      ? QStringLiteral("\n--- Update cancelled by user ---")
                      : run.kind == ToolRun::Kind::Fetch
                      ? QStringLiteral(
                              "\n--- Fetch cancelled by user; the tools folder is as it was ---")
                      : QStringLiteral("\n--- Download cancelled by user ---"));
    for (const QString &line : run.runFiles.notes(true, HintContext::native(process->program())))
        appendLog(line);
    showStatus(QStringLiteral("Cancelled"), QStringLiteral("orange"));
}

void TavilonWindow::startDownload()
{
    if (urlEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Please enter a URL"));
        return;
    }
    if (outputDirEdit->text().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Please select an output directory"));
        return;
    }
    const ToolLookup tool = ToolLookup::native();
    const QString folder = toolOutputFolder();
    const QString variable = outputFolderVariableLeft(folder, tool.environment);
    if (!variable.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Please write the output directory out in full: "
                                            "yt-dlp would read %1 in it as Tavilon sets it for "
                                            "yt-dlp alone, such as the temporary folder of the "
                                            "run, which goes when the run ends.")
                                     .arg(variable));
        return;
    }

    const QStringList arguments = buildArguments();
    QStringList opening = { QStringLiteral("Command: yt-dlp ") + arguments.join(u' '), QString() };
    // Without ffmpeg the tool still exits 0, leaving separate video and
    // audio files or no MP3 at all; say so before it starts. Without the
    // tool, that is all there is to say.
    const bool needsFfmpeg = formatCombo->currentData().toString() != QLatin1String("m4a");
    if (needsFfmpeg && !tool.program.isEmpty()
        && !PlatformForms::native().hasFfmpeg(tool.environment.value(QStringLiteral("PATH")))) {
        opening << QStringLiteral("Note: ffmpeg was not found, so yt-dlp cannot convert to MP3 "
                                  "or merge video and audio; expect separate files or a "
                                  "failure. ")
                        + ffmpegAdvice(HintContext::native(tool.program));
    }
    if (beginRun(ToolRun::Kind::Download, QStringLiteral("Downloading..."), opening, folder))
        startTool(tool, arguments);
}

// Every run begins alike: a run of its own, shown with the log anew and
// what runs (the command line) first, the button as Cancel and its status.
// False when the last run's tool has not stopped, which keeps that run.
bool TavilonWindow::beginRun(ToolRun::Kind kind, const QString &status,
                             const QStringList &opening, const QString &outputFolder)
{
    // A child killed by Cancel may not have been reaped yet. Let it finish
    // now, while its late output and its folder still belong to the old run.
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(5000);

    if (process->state() != QProcess::NotRunning) {
        showLogAnew(opening);
        appendLog(QStringLiteral("\nyt-dlp could not be started: the previous run has not "
                                 "stopped yet. Try again in a moment."));
        showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
        return false;
    }

    // Only a download names the output folder it writes to, which its
    // hints look for in the tool's messages.
    run = ToolRun(kind, outputFolder);
    run.status = status;
    run.opening = opening;
    isDownloading = true;
    return true;
}

// Shown once the tool is on its way: laying out the log's text takes
// longer than the tool's start, which then runs alongside it. Whatever
// ends the run first shows it too, so that the log always opens with it.
void TavilonWindow::showRunOpening()
{
    const QStringList opening = std::exchange(run.opening, {});
    if (opening.isEmpty())
        return;
    showLogAnew(opening);
    downloadButton->setText(QStringLiteral("Cancel"));
    showStatus(std::exchange(run.status, {}), QStringLiteral("blue"));
}

// One paragraph for each line, laid out at once, with the cursor at the
// start as a cleared log has it.
void TavilonWindow::showLogAnew(const QStringList &lines)
{
    logView->setPlainText(lines.join(u'\n'));
    // However far the user scrolled up in the last run, this one follows
    // its end, as the first run does.
    logFollowsEnd = true;
}

void TavilonWindow::startTool(const ToolLookup &tool, const QStringList &arguments)
{
    if (tool.program.isEmpty()) {
        reportStartFailure(QStringLiteral("no program named %1 was found on the search path")
                                   .arg(PlatformForms::native().toolFileName));
        return;
    }

    run.folder = RunFolder::create(this);
    process->setProcessEnvironment(run.folder ? run.folder->environment(tool.environment)
                                              : tool.environment);
    // Nothing ever answers the tool, so a question it asks (a password, when
    // the user's config names only a login) must end at once, not hang.
    process->setStandardInputFile(QProcess::nullDevice());
    guard.arm(process);
    process->start(tool.program, arguments, QIODevice::ReadWrite);
    const bool guarded = guard.started(process);
    showRunOpening();
    // A start the system refused at once has ended the run already.
    if (isDownloading)
        showRunProgress();
    if (!guarded) {
        appendLog(QStringLiteral(
                "Note: the system refused Tavilon a process to watch over yt-dlp, so should "
                "Tavilon end abruptly, yt-dlp and the ffmpeg it runs would go on."));
    }
}

// The fetch stops when its input closes, and takes its unfinished files
// with it before it ends; killed, it would leave them.
void TavilonWindow::stopToolFetch()
{
    QProcess *fetch = std::exchange(fetchRun, nullptr);
    if (!fetch)
        return;
    fetch->disconnect(this);
    fetch->closeWriteChannel();
    if (!fetch->waitForFinished(10000))
        fetch->kill();
    delete fetch;
}

void TavilonWindow::stopTool()
{
    guard.stop(process);
    process->kill();
}

// The outcome of every run is told after this, however the run ends:
// finished, cancelled, refused its start, or with the window. What the tool
// left unfinished goes into the log before the line that says how it ended.
// A failure the user did not see stays on the taskbar button until they do.
void TavilonWindow::endRun(bool failed)
{
    showRunOpening();
    appendUnfinishedLines();
    isDownloading = false;
    downloadButton->setText(QStringLiteral("Download"));
    taskbarProgress->show(failed && !isActiveWindow() ? TaskbarProgress::State::Error
                                                      : TaskbarProgress::State::Hidden,
                          run.progress.fraction());
}

// Only a download's lines tell how far it has come.
void TavilonWindow::showRunProgress()
{
    const bool known = run.kind == ToolRun::Kind::Download && !run.progress.isIndeterminate();
    taskbarProgress->show(known ? TaskbarProgress::State::Normal
                                : TaskbarProgress::State::Indeterminate,
                          run.progress.fraction());
}

void TavilonWindow::appendUnfinishedLines()
{
    appendToolLines(QProcess::StandardOutput, run.stdoutLines.takeRest());
    appendToolLines(QProcess::StandardError, run.stderrLines.takeRest());
}

// The tool has ended, whatever way, and so has the run's claim on the
// system: what the tool left running ends too, and its temporary files go
// once nothing holds them. This can come well after the run's outcome, as
// a cancelled tool dies.
void TavilonWindow::releaseRun()
{
    guard.release();
    RunFolder *const folder = std::exchange(run.folder, nullptr);
    if (run.kind != ToolRun::Kind::Update) {
        if (folder)
            folder->finish();
        return;
    }
    // An update may leave the replaced program behind, in use until the
    // whole tree has ended; the folder's end tells when that is.
    const auto removeReplaced = [this, program = process->program()] {
        removeReplacedTool(program);
    };
    if (folder) {
        connect(folder, &RunFolder::removed, this, removeReplaced);
        folder->finish();
    } else {
        removeReplaced();
    }
}

void TavilonWindow::reportStartFailure(const QString &reason)
{
    if (!isDownloading)
        return;
    endRun();

    // Qt's error texts bring their own full stop.
    QString why = reason;
    if (why.endsWith(u'.'))
        why.chop(1);
    const QString advice =
            toolAdvice(PlatformForms::native(), QCoreApplication::applicationDirPath());
    appendLog(QStringLiteral("\nyt-dlp could not be started: %1. %2").arg(why, advice));
    showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
}

void TavilonWindow::onProcessOutput()
{
    appendToolLines(QProcess::StandardOutput,
                    run.stdoutLines.take(process->readAllStandardOutput()));
}

void TavilonWindow::onProcessError()
{
    appendToolLines(QProcess::StandardError, run.stderrLines.take(process->readAllStandardError()));
}

void TavilonWindow::appendToolLines(QProcess::ProcessChannel channel, const QString &lines)
{
    if (lines.isNull())
        return;
    run.failureSignatures.note(lines);
    // yt-dlp names the files it writes, and how far it has come, on its
    // screen output alone.
    if (channel == QProcess::StandardOutput) {
        run.runFiles.note(lines);
        if (run.kind == ToolRun::Kind::Download && isDownloading) {
            run.progress.note(lines);
            showRunProgress();
        }
    }
    appendLog(OutputLines::inPieces(lines));
}

void TavilonWindow::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // A cancelled run has been reported already; a killed child's exit
    // must not turn "Cancelled" into "Failed". Its late output may still
    // end in an unfinished line.
    if (!isDownloading) {
        appendUnfinishedLines();
        return;
    }

    endRun(exitStatus == QProcess::CrashExit || exitCode != 0);
    reportRun(exitCode, exitStatus);
    // The taskbar entry flashes (Windows) or the window is marked urgent
    // (X11) while the user works elsewhere; QApplication::alert does
    // nothing for the active window.
    if (isVisible())
        QApplication::alert(this);
}

void TavilonWindow::reportRun(int exitCode, QProcess::ExitStatus exitStatus)
{
    switch (run.kind) {
    case ToolRun::Kind::Download:
        reportDownload(exitCode, exitStatus);
        break;
    case ToolRun::Kind::Update:
        reportToolUpdate(exitCode, exitStatus);
        break;
    case ToolRun::Kind::Fetch:
        break;
    }
}

void TavilonWindow::reportDownload(int exitCode, QProcess::ExitStatus exitStatus)
{
    const bool failed = exitStatus == QProcess::CrashExit || exitCode != 0;
    if (failed) {
        appendLog(QStringLiteral("\n✗ Download failed or was cancelled"));
        showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
    } else {
        appendLog(QStringLiteral("\n✓ Download completed successfully!"));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
    }
    // The outcome is the exit's alone; the tool's wording only adds advice.
    const HintContext context = HintContext::native(process->program());
    for (const QString &line :
         run.runFiles.notes(failed, context) + run.failureSignatures.hints(!failed, context))
        appendLog(line);
}

void TavilonWindow::showStatus(const QString &text, const QString &color)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(color));
}

// QTextEdit::append would render text that looks like HTML, and the tool
// prints video titles. This starts a new paragraph the same way, as plain text.
void TavilonWindow::appendLog(const QString &text)
{
    // A cursor or selection that touches the end would grow with the text.
    const QTextCursor userCursor = logView->textCursor();
    const int anchor = userCursor.anchor();
    const int position = userCursor.position();

    QTextDocument *document = logView->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // One edit, one relayout, however many lines the chunk holds.
    cursor.beginEditBlock();
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();

    if (userCursor.anchor() != anchor || userCursor.position() != position)
        restoreUserCursor(anchor, position);
}

void TavilonWindow::restoreUserCursor(int anchor, int position)
{
    QTextCursor cursor = logView->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // Setting the cursor scrolls to it; the view stays where it was.
    QScrollBar *scroll = logView->verticalScrollBar();
    const int value = scroll->value();
    logView->setTextCursor(cursor);
    scroll->setValue(value);
}
