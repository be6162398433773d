#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "run/failurehints.h"
#include "window/logwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// yt-dlp replacing itself (-U), whose copy that it moved aside goes once
// its whole tree has ended.
const TavilonWindow::RunKind TavilonWindow::updateKind = [] {
    RunKind kind;
    kind.starting = QStringLiteral("Updating yt-dlp...");
    kind.cancelled = QStringLiteral("\n--- Update cancelled by user ---");
    kind.refused = &TavilonWindow::toolRefused;
    kind.report = &TavilonWindow::reportToolUpdate;
    kind.treeEnded = &TavilonWindow::removeReplacedTool;
    return kind;
}();

bool TavilonWindow::canUpdateTool() const
{
    return !isDownloading && !ToolLookup::native().program.isEmpty();
}

// yt-dlp's own updater fetches and verifies the release; Tavilon only runs it.
void TavilonWindow::startToolUpdate()
{
    if (isDownloading)
        return;

    // As for a download: yt-dlp.exe would otherwise write the ANSI code page.
    const QStringList arguments = { QStringLiteral("-U"), QStringLiteral("--encoding"),
                                    QStringLiteral("utf-8") };
    if (beginRun(updateKind,
                 { QStringLiteral("Command: yt-dlp ") + arguments.join(u' '), QString() }))
        // Looked up again: it may have gone since the menu opened.
        startTool(ToolLookup::native(), arguments);
}

// The bundled yt-dlp.exe moves itself aside to replace itself, and leaves
// that copy to a process of its own, which ends with the run's job: once
// the update's tree has ended, cancelled or not, the copy goes. Unless no
// new program took its place: then the copy is the only yt-dlp left.
void TavilonWindow::removeReplacedTool(const QString &program)
{
    const PlatformForms forms = PlatformForms::native();
    const QString toolsFolder = forms.toolsFolder(QCoreApplication::applicationDirPath());
    if (toolInstallOf(forms, program, toolsFolder) == ToolInstall::Bundled
        && QFileInfo(program).isFile())
        QFile::remove(program + QStringLiteral(".old"));
}

void TavilonWindow::reportToolUpdate(int exitCode, QProcess::ExitStatus exitStatus)
{
    // yt-dlp ends with 0 both when it replaced itself and when it was current.
    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        logWriter->append(QStringLiteral("\n✓ yt-dlp is up to date"));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
        return;
    }
    logWriter->append(QStringLiteral("\n✗ yt-dlp could not be updated"));
    logWriter->append(toolUpdateAdvice());
    showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
}

// Told by where the program that ran lies: only a release binary updates
// itself, and a package manager's refuses (after asking the network).
QString TavilonWindow::toolUpdateAdvice() const
{
    // The hints' view of the program that ran: its kind, and both paths
    // in native form.
    const HintContext tool = HintContext::native(process->program());
    switch (tool.install) {
    case ToolInstall::Bundled:
        return QStringLiteral("The yt-dlp in Tavilon's tools folder updates itself: check the "
                              "network, then try again.");
    case ToolInstall::Fetched:
        return QStringLiteral("Right-click the log and choose %1.")
                .arg(toolFetchItemText(tool.windows, tool.install));
    case ToolInstall::System:
    case ToolInstall::User:
        return ownUpdateAdvice(PlatformForms::native(), tool.install, tool.program);
    case ToolInstall::Other:
        break;
    }
    return QStringLiteral("Update %1 the way it was installed, or put a current %2 in the tools "
                          "folder beside Tavilon: %3")
            .arg(tool.program, PlatformForms::native().toolFileName, tool.toolsFolder);
}
