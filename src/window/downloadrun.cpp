/*
 * Carries a download from the button press to the outcome told in the log. startDownload checks
 * the fields, looks the tool up once and builds its command line, then beginRun sets up the run
 * and startTool launches it. When the tool ends, onProcessFinished calls reportDownload through
 * the RunKind that beginRun was given. reportDownload draws its closing advice from what the run
 * gathered while output arrived.
 */
#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "window/logwriter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

// yt-dlp with the user's command line: it tells how far it has come.
const TavilonWindow::RunKind TavilonWindow::downloadKind = [] {
    // beginRun keeps only the address of this object, so it has to outlive every run that uses it,
    // as a static member does.
    RunKind kind;
    kind.starting = QStringLiteral("Downloading...");
    kind.cancelled = QStringLiteral("\n--- Download cancelled by user ---");
    kind.refused = &TavilonWindow::toolRefused;
    kind.report = &TavilonWindow::reportDownload;
    kind.showsProgress = true;
    return kind;
}();

void TavilonWindow::onDownloadClicked()
{
    // beginRun sets this flag for whichever kind it is given, so a press cancels the current run
    // even when that is no download.
    if (isDownloading)
        cancelRun();
    else
        startDownload();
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
    // An empty program is not refused here: startTool reports it once the run has begun, so that
    // the failure lands in the log.
    const ToolLookup tool = ToolLookup::native();
    const OutputFolder folder = outputFolder();
    const QString variable = folder.variableLeft(tool.environment);
    if (!variable.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Please write the output directory out in full: "
                                            "yt-dlp would read %1 in it as Tavilon sets it for "
                                            "yt-dlp alone, such as the temporary folder of the "
                                            "run, which goes when the run ends.")
                                     .arg(variable));
        return;
    }

    const bool ffmpeg =
            PlatformForms::native().hasFfmpeg(tool.environment.value(QStringLiteral("PATH")));
    const QStringList arguments = buildArguments(ffmpeg);
    // The joined text is for reading only. The tool gets the list itself, so a folder with spaces
    // stays one argument.
    QStringList opening = { QStringLiteral("Command: yt-dlp ") + arguments.join(u' '), QString() };
    // Without ffmpeg the tool still exits 0, leaving separate video and
    // audio files or no MP3 at all; say so before it starts. Without the
    // tool, that is all there is to say. M4A then takes an audio stream.
    const QString format = formatCombo->currentData().toString();
    const bool needsFfmpeg = format != QLatin1String("m4a");
    if (needsFfmpeg && !tool.program.isEmpty() && !ffmpeg) {
        opening << QStringLiteral("Note: ffmpeg was not found, so yt-dlp cannot convert to MP3 "
                                  "or merge video and audio; expect separate files or a "
                                  "failure. ")
                        + ffmpegAdvice(HintContext::native(tool.program));
    }
    if (beginRun(downloadKind, opening, folder)) {
        // Set only now, as beginRun replaces run and would drop an earlier value.
        run.audio = format == QLatin1String("mp3") || format == QLatin1String("m4a");
        startTool(tool, arguments);
    }
}

void TavilonWindow::reportDownload(int exitCode, QProcess::ExitStatus exitStatus)
{
    // After a crash the exit code means nothing, so CrashExit with code 0 still counts as failed.
    const bool failed = exitStatus == QProcess::CrashExit || exitCode != 0;
    if (failed) {
        logWriter->append(QStringLiteral("\n✗ Download failed or was cancelled"));
        showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
    } else {
        logWriter->append(QStringLiteral("\n✓ Download completed successfully!"));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
    }
    // The outcome is the exit's alone; the tool's wording only adds advice.
    HintContext context = HintContext::native(process->program());
    context.audioChosen = run.audio;
    // The flags are opposite: notes takes failure, hints takes success.
    for (const QString &line :
         run.runFiles.notes(failed, context) + run.failureSignatures.hints(!failed, context))
        logWriter->append(line);
}
