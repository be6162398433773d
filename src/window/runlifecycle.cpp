#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "platform/runfolder.h"
#include "platform/taskbarprogress.h"
#include "run/toolinstall.h"
#include "window/logwriter.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <utility>

void TavilonWindow::cancelRun()
{
    // Ended first: a run that stops cleanly while Cancel waits for it is
    // then told as cancelled, not as failed.
    endRun();
    stopTool();
    logWriter->append(runKind->cancelled);
    for (const QString &line : run.runFiles.notes(true, HintContext::native(process->program())))
        logWriter->append(line);
    showStatus(QStringLiteral("Cancelled"), QStringLiteral("orange"));
}

// Every run begins alike: a run of its own, shown with the log anew and
// what runs (the command line) first, the button as Cancel and its status.
// False when the last run's tool has not stopped, which keeps that run.
bool TavilonWindow::beginRun(const RunKind &kind, const QStringList &opening,
                             const OutputFolder &outputFolder)
{
    stopToolAge();
    // A child killed by Cancel may not have been reaped yet. Let it finish
    // now, while its late output and its folder still belong to the old run.
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(5000);

    if (process->state() != QProcess::NotRunning) {
        logWriter->showAnew(opening);
        logWriter->append(QStringLiteral("\nyt-dlp could not be started: the previous run has not "
                                         "stopped yet. Try again in a moment."));
        showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
        return false;
    }

    // The sources a stopped run's conversion left are no one else's files.
    const QStringList sourcesKept = run.runFiles.sourcesKept();
    // Only a download names the output folder it writes to, which its
    // hints look for in the tool's messages.
    run = ToolRun(outputFolder);
    run.runFiles.setSourcesKeptBefore(sourcesKept);
    runKind = &kind;
    run.status = kind.starting;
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
    logWriter->showAnew(opening);
    downloadButton->setText(QStringLiteral("Cancel"));
    showStatus(std::exchange(run.status, {}), QStringLiteral("blue"));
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
    // the user's config names only a login) must end at once, not hang. A
    // program that ends with its input gets one that stays open.
    process->setStandardInputFile(runKind->endsWithInput ? QString() : QProcess::nullDevice());
    guard.arm(process);
    process->start(tool.program, arguments, QIODevice::ReadWrite);
    const bool guarded = guard.started(process);
    showRunOpening();
    // A start the system refused at once has ended the run already.
    if (isDownloading)
        showRunProgress();
    if (!guarded) {
        logWriter->append(QStringLiteral(
                "Note: the system refused Tavilon a process to watch over yt-dlp, so should "
                "Tavilon end abruptly, yt-dlp and the ffmpeg it runs would go on."));
    }
}

// Ends the tool and all it started. A program that ends with its input is
// given the time to.
void TavilonWindow::stopTool()
{
    if (runKind->endsWithInput) {
        process->closeWriteChannel();
        if (process->waitForFinished(10000))
            return;
    }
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

void TavilonWindow::showRunProgress()
{
    const bool known = runKind->showsProgress && !run.progress.isIndeterminate();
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
    const auto treeEnded = runKind->treeEnded;
    if (!treeEnded) {
        if (folder)
            folder->finish();
        return;
    }
    // The folder's end tells when the whole tree has ended.
    const auto ended = [this, treeEnded, program = process->program()] {
        (this->*treeEnded)(program);
    };
    if (folder) {
        connect(folder, &RunFolder::removed, this, ended);
        folder->finish();
    } else {
        ended();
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
    logWriter->append((this->*runKind->refused)(why));
    showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
}

QString TavilonWindow::toolRefused(const QString &reason) const
{
    const QString advice =
            toolAdvice(PlatformForms::native(), QCoreApplication::applicationDirPath());
    return QStringLiteral("\nyt-dlp could not be started: %1. %2").arg(reason, advice);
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
    if (channel == QProcess::StandardError && runKind->errorOutputIsFailure) {
        run.failure = (run.failure + u'\n' + lines).trimmed();
        return;
    }
    run.failureSignatures.note(lines);
    // yt-dlp names the files it writes, and how far it has come, on its
    // screen output alone.
    if (channel == QProcess::StandardOutput) {
        run.runFiles.note(lines);
        if (runKind->showsProgress && isDownloading) {
            run.progress.note(lines);
            showRunProgress();
        }
    }
    logWriter->append(OutputLines::inPieces(lines));
}

void TavilonWindow::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Its late output may still end in an unfinished line, and a program
    // that tells its failure on its error output may end with it.
    appendUnfinishedLines();
    // A cancelled run has been reported already; a killed child's exit
    // must not turn "Cancelled" into "Failed".
    if (!isDownloading)
        return;

    endRun(exitStatus == QProcess::CrashExit || exitCode != 0 || !run.failure.isEmpty());
    (this->*runKind->report)(exitCode, exitStatus);
    // The taskbar entry flashes (Windows) or the window is marked urgent
    // (X11) while the user works elsewhere; QApplication::alert does
    // nothing for the active window.
    if (isVisible())
        QApplication::alert(this);
}

void TavilonWindow::showStatus(const QString &text, const QString &color)
{
    statusLabel->setText(text);
    statusColor = color;
    showStatusColors();
}
