#include "tavilonwindow.h"
#include "run/failurehints.h"
#include "run/folderexpansion.h"
#include "platform/platformforms.h"
#include "platform/runfolder.h"
#include "run/toolinstall.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QUrl>

void TavilonWindow::showLogMenu(const QPoint &position)
{
    QMenu *menu = logView->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction *open = menu->addAction(QStringLiteral("Open Output Folder"), this,
                                    &TavilonWindow::openOutputFolder);
    open->setEnabled(QFileInfo(outputFolder()).isDir());
    const QString fetchText = toolFetchOffer();
#ifdef TAVILON_TOOL_FETCH
    if (!fetchText.isEmpty()) {
        QAction *fetch = menu->addAction(fetchText, this, &TavilonWindow::confirmToolFetch);
        fetch->setEnabled(!isDownloading);
    }
#endif
    if (fetchText.isEmpty()) {
        QAction *update = menu->addAction(QStringLiteral("Update yt-dlp"), this,
                                          &TavilonWindow::startToolUpdate);
        update->setEnabled(canUpdateTool());
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("About Tavilon"), this, &TavilonWindow::showAbout);
    // A text edit reports the place in its viewport's coordinates.
    menu->popup(logView->viewport()->mapToGlobal(position));
}

// The folder as the tool is given it and names it in its messages.
QString TavilonWindow::toolOutputFolder() const
{
    return FolderExpansion::expanded(outputDirEdit->text(),
                                     QProcessEnvironment::systemEnvironment(), QDir::homePath(),
                                     PlatformForms::native().windows);
}

// A variable the tool would still read in that folder, which it could
// only take as one that Tavilon sets for the tool's run.
QString TavilonWindow::outputFolderVariableLeft(const QString &folder,
                                                const QProcessEnvironment &toolEnvironment) const
{
    const QProcessEnvironment environment =
            RunFolder::environment(toolEnvironment, RunFolder::rootPath());
    return FolderExpansion::variableLeft(folder, environment, PlatformForms::native().windows);
}

// Where the tool writes: a relative folder lies in the current one, which
// the tool inherits.
QString TavilonWindow::outputFolder() const
{
    const QString folder = toolOutputFolder();
    return folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
}

void TavilonWindow::openOutputFolder()
{
    const QString folder = outputFolder();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        appendLog(QStringLiteral("No program to open folders was found. The files are in %1")
                          .arg(QDir::toNativeSeparators(folder)));
    }
}

// Where Tavilon fetches a yt-dlp of its own, its item replaces yt-dlp's own
// update for the system's package, none at all, and the one it fetched.
QString TavilonWindow::toolFetchOffer() const
{
#ifdef TAVILON_TOOL_FETCH
    const QString program = ToolLookup::native().program;
    const HintContext tool = HintContext::native(program);
    if (program.isEmpty() || tool.fetchOffered)
        return toolFetchItemText(tool.install) + QStringLiteral("...");
#endif
    return QString();
}
