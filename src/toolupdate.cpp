#include "tavilonwindow.h"
#include "platformforms.h"
#include "toolinstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

void TavilonWindow::showLogMenu(const QPoint &position)
{
    QMenu *menu = logView->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction *update =
            menu->addAction(QStringLiteral("Update yt-dlp"), this, &TavilonWindow::startToolUpdate);
    update->setEnabled(canUpdateTool());
    // A text edit reports the place in its viewport's coordinates.
    menu->popup(logView->viewport()->mapToGlobal(position));
}

bool TavilonWindow::canUpdateTool() const
{
    return !isDownloading && !ToolLookup::native().program.isEmpty();
}

// yt-dlp's own updater fetches and verifies the release; Tavilon only runs it.
void TavilonWindow::startToolUpdate()
{
    if (isDownloading)
        return;

    // As before a download: a cancelled child may not have been reaped yet.
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(5000);

    logView->clear();
    isDownloading = true;
    isUpdatingTool = true;
    downloadButton->setText(QStringLiteral("Cancel"));
    showStatus(QStringLiteral("Updating yt-dlp..."), QStringLiteral("blue"));
    stdoutDecoder = QStringDecoder(QStringDecoder::Utf8);
    stderrDecoder = QStringDecoder(QStringDecoder::Utf8);

    const QStringList arguments = { QStringLiteral("-U") };
    appendLog(QStringLiteral("Command: yt-dlp ") + arguments.join(u' '));
    appendLog(QString());

    if (process->state() != QProcess::NotRunning) {
        reportStartFailure(QStringLiteral("the previous run has not stopped yet"));
        return;
    }
    // It may have gone since the menu opened.
    const ToolLookup tool = ToolLookup::native();
    if (tool.program.isEmpty()) {
        reportStartFailure(QStringLiteral("no program named %1 was found on the search path")
                                   .arg(PlatformForms::native().toolFileName));
        return;
    }
    startTool(tool.program, arguments, tool.environment);
}

void TavilonWindow::finishToolUpdate(int exitCode, QProcess::ExitStatus exitStatus)
{
    isDownloading = false;
    isUpdatingTool = false;
    downloadButton->setText(QStringLiteral("Download"));
    // yt-dlp ends with 0 both when it replaced itself and when it was current.
    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        appendLog(QStringLiteral("\n✓ yt-dlp is up to date"));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
        return;
    }
    appendLog(QStringLiteral("\n✗ yt-dlp could not be updated"));
    appendLog(toolUpdateAdvice());
    showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
}

// Told by where the program that ran lies: only a release binary updates
// itself, and a package manager's refuses (after asking the network).
QString TavilonWindow::toolUpdateAdvice() const
{
    const PlatformForms forms = PlatformForms::native();
    const QString toolsFolder = forms.toolsFolder(QCoreApplication::applicationDirPath());
    const QString program = process->program();
    const ToolInstall install = toolInstallOf(program, toolsFolder);
    switch (install) {
    case ToolInstall::Bundled:
        return QStringLiteral("The yt-dlp in Tavilon's tools folder updates itself: check the "
                              "network, then try again.");
    case ToolInstall::System:
    case ToolInstall::User:
        return ownUpdateAdvice(install, QDir::toNativeSeparators(program));
    case ToolInstall::Other:
        break;
    }
    return QStringLiteral("Update %1 the way it was installed, or put a current %2 in the tools "
                          "folder beside Tavilon: %3")
            .arg(QDir::toNativeSeparators(program), forms.toolFileName,
                 QDir::toNativeSeparators(toolsFolder));
}
