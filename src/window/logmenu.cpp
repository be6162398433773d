#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "run/failurehints.h"
#include "run/toolinstall.h"
#include "window/logwriter.h"

#include <QDesktopServices>
#include <QFileInfo>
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
    open->setEnabled(QFileInfo(outputFolder().absolute()).isDir());
    const QString fetchText = toolFetchOffer();
    if (fetchText.isEmpty() || toolUpdatesItself()) {
        QAction *update = menu->addAction(QStringLiteral("Update yt-dlp"), this,
                                          &TavilonWindow::startToolUpdate);
        update->setEnabled(canUpdateTool());
    }
#ifdef TAVILON_TOOL_FETCH
    if (!fetchText.isEmpty()) {
        QAction *fetch = menu->addAction(fetchText, this, &TavilonWindow::confirmToolFetch);
        fetch->setEnabled(!isDownloading);
    }
#endif
    menu->addSeparator();
    menu->addAction(QStringLiteral("About Tavilon"), this, &TavilonWindow::showAbout);
    // A text edit reports the place in its viewport's coordinates.
    menu->popup(logView->viewport()->mapToGlobal(position));
}

void TavilonWindow::openOutputFolder()
{
    const OutputFolder folder = outputFolder();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absolute()))) {
        logWriter->append(
                QStringLiteral("No program to open folders was found. The files are in %1")
                        .arg(folder.nativeForm()));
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
        return toolFetchItemText(tool.windows, tool.install) + QStringLiteral("...");
#endif
    return QString();
}

// On Windows yt-dlp's own update stays beside the fetch for every yt-dlp.exe
// but the fetched one-folder build, which refuses it.
bool TavilonWindow::toolUpdatesItself() const
{
    const QString program = ToolLookup::native().program;
    const HintContext tool = HintContext::native(program);
    return tool.windows && !program.isEmpty() && tool.install != ToolInstall::Fetched;
}
