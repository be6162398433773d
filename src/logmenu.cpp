#include "tavilonwindow.h"
#include "platformforms.h"
#include "toolinstall.h"

#include <QCoreApplication>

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
    // A text edit reports the place in its viewport's coordinates.
    menu->popup(logView->viewport()->mapToGlobal(position));
}

// The folder as the tool takes it and names it in its messages: a leading
// ~ is the home folder, as Python's expanduser makes it.
QString TavilonWindow::toolOutputFolder() const
{
    const QString folder = outputDirEdit->text();
    const QString forward = QDir::fromNativeSeparators(folder);
    if (forward == u'~' || forward.startsWith(QLatin1String("~/")))
        return QDir::homePath() + forward.mid(1);
    return folder;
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
#if defined(TAVILON_TOOL_FETCH) && !defined(Q_OS_WIN)
    const PlatformForms forms = PlatformForms::native();
    const QString program = ToolLookup::native().program;
    const ToolInstall install = program.isEmpty()
            ? ToolInstall::Other
            : toolInstallOf(forms, program,
                            forms.toolsFolder(QCoreApplication::applicationDirPath()));
    if (program.isEmpty() || install == ToolInstall::System || install == ToolInstall::Fetched)
        return toolFetchItemText(install) + QStringLiteral("...");
#endif
    return QString();
}
