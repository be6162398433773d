#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "window/logwriter.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

// Tavilon's own program, tavilon-fetch, getting a yt-dlp and deno of
// Tavilon's own. It ends with its input, taking its unfinished files with
// it, and tells its failure on its error output, last.
const TavilonWindow::RunKind TavilonWindow::fetchKind = [] {
    RunKind kind;
    kind.starting = QStringLiteral("Fetching yt-dlp and deno...");
    kind.cancelled =
            QStringLiteral("\n--- Fetch cancelled by user; the tools folder is as it was ---");
    kind.refused = &TavilonWindow::fetchRefused;
    kind.report = &TavilonWindow::reportToolFetch;
    kind.endsWithInput = true;
    kind.errorOutputIsFailure = true;
    return kind;
}();

namespace {

// The fetch program's exit code where part of the new tools is in place.
constexpr int partlyInPlace = 4;

// A fetch that fails leaves the folder as it found it, unless it says
// that undoing a half-done install failed too.
QString fetchFailed(const QString &failure, bool folderAsItWas = true)
{
    QString text = QStringLiteral("\n✗ ") + failure;
    if (folderAsItWas)
        text += QStringLiteral("\nThe tools folder is as it was: %1")
                        .arg(QDir::toNativeSeparators(PlatformForms::fetchedToolsFolder()));
    return text;
}

} // namespace

void TavilonWindow::confirmToolFetch()
{
    if (isDownloading)
        return;
    const QString folder = QDir::toNativeSeparators(PlatformForms::fetchedToolsFolder());
    QMessageBox box(QMessageBox::Question, QStringLiteral("Get yt-dlp and deno"),
                    QStringLiteral("Tavilon will download the current yt-dlp (about 3 MB) from "
                                   "yt-dlp's releases on GitHub, and deno, the JavaScript "
                                   "runtime YouTube needs (about 45 MB), from deno's releases "
                                   "on GitHub. It checks yt-dlp's signature and both checksums, "
                                   "and puts them into %1.\n\nFrom then on Tavilon uses this "
                                   "yt-dlp, and this item keeps both current.")
                            .arg(folder),
                    QMessageBox::Cancel, this);
    QPushButton *get = box.addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
    box.setDefaultButton(get);
    box.exec();
    if (box.clickedButton() == get)
        startToolFetch();
}

// The fetch trusts only what its program was built with: yt-dlp's key and
// the system's certificate authorities.
void TavilonWindow::startToolFetch()
{
    const QString folder = PlatformForms::fetchedToolsFolder();
    if (!beginRun(fetchKind,
                  { QStringLiteral("Fetching yt-dlp and deno into %1")
                            .arg(QDir::toNativeSeparators(folder)),
                    QString() }))
        return;
    ToolLookup fetch;
    fetch.environment = QProcessEnvironment::systemEnvironment();
    // By its full path, like the tool.
    fetch.program = PlatformForms::helperProgram(QStringLiteral("tavilon-fetch"));
    startTool(fetch, { folder });
}

QString TavilonWindow::fetchRefused(const QString &reason) const
{
    return fetchFailed(QStringLiteral("Tavilon's fetch, %1, could not be started: %2.")
                               .arg(process->program(), reason));
}

void TavilonWindow::reportToolFetch(int exitCode, QProcess::ExitStatus exitStatus)
{
    const bool folderAsItWas = exitStatus == QProcess::CrashExit || exitCode != partlyInPlace;
    if (!run.failure.isEmpty()) {
        logWriter->append(fetchFailed(run.failure, folderAsItWas));
    } else if (exitStatus == QProcess::CrashExit || exitCode != 0) {
        logWriter->append(fetchFailed(QStringLiteral("The fetch stopped midway."), folderAsItWas));
    } else {
        logWriter->append(QStringLiteral("\n✓ yt-dlp and deno are current; downloads use them "
                                         "from now on"));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
        return;
    }
    showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
}
