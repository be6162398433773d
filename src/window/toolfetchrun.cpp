#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "run/toolinstall.h"
#include "window/logwriter.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Known before the application object is, for the run's kind.
#ifdef Q_OS_WIN
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

} // namespace

// Tavilon's own program, tavilon-fetch, getting a yt-dlp and deno (and on
// Windows ffmpeg) of Tavilon's own. It ends with its input, taking its
// unfinished files with it, and tells its failure on its error output, last.
const TavilonWindow::RunKind TavilonWindow::fetchKind = [] {
    RunKind kind;
    kind.starting = QStringLiteral("Fetching %1...").arg(fetchedToolsText(onWindows));
    kind.cancelled =
            QStringLiteral("\n--- Fetch cancelled by user; the tools folder is as it was ---");
    kind.refused = &TavilonWindow::fetchRefused;
    kind.report = &TavilonWindow::reportToolFetch;
    kind.endsWithInput = true;
    kind.errorOutputIsFailure = true;
    return kind;
}();

namespace {

// The fetch program's exit code where part of the new tools is in place:
// putting the old ones back failed too.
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

QString linuxFetchQuestion(const QString &folder)
{
    return QStringLiteral("Tavilon will download the current yt-dlp (about 3 MB) from yt-dlp's "
                          "releases on GitHub, and deno, the JavaScript runtime YouTube needs "
                          "(about 45 MB), from deno's releases on GitHub. It checks yt-dlp's "
                          "signature and both checksums, and puts them into %1.\n\nFrom then "
                          "on Tavilon uses this yt-dlp, and this item keeps both current.")
            .arg(folder);
}

// ffmpeg's builds have no signature: TLS and their release's checksums are
// all that vouch for them, and the question says so.
QString windowsFetchQuestion(const QString &folder)
{
    return QStringLiteral(
                   "Tavilon will download, from GitHub:\n"
                   "- yt-dlp for Windows, yt-dlp_win.zip (about 20 MB), from yt-dlp's releases;\n"
                   "- deno, the JavaScript runtime YouTube needs, "
                   "deno-x86_64-pc-windows-msvc.zip (about 45 MB), from deno's releases;\n"
                   "- ffmpeg and ffprobe, which convert and merge, "
                   "ffmpeg-master-latest-win64-gpl.zip (about 150 MB), from yt-dlp's "
                   "FFmpeg-Builds.\n\n"
                   "It checks yt-dlp's signature and each checksum (ffmpeg's builds are not "
                   "signed), and puts them into the tools folder beside Tavilon: %1\n\n"
                   "From then on Tavilon uses this yt-dlp, and this item keeps them current.")
            .arg(folder);
}

} // namespace

void TavilonWindow::confirmToolFetch()
{
    if (isDownloading)
        return;
    const QString folder = QDir::toNativeSeparators(PlatformForms::fetchedToolsFolder());
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("Get %1").arg(fetchedToolsText(onWindows)),
                    onWindows ? windowsFetchQuestion(folder) : linuxFetchQuestion(folder),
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
                  { QStringLiteral("Fetching %1 into %2")
                            .arg(fetchedToolsText(onWindows), QDir::toNativeSeparators(folder)),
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
        logWriter->append(QStringLiteral("\n✓ %1 are current; downloads use them from now on")
                                  .arg(fetchedToolsText(onWindows)));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
        return;
    }
    showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
}
