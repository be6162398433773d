#include "tavilonwindow.h"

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
    QAction *update =
            menu->addAction(QStringLiteral("Update yt-dlp"), this, &TavilonWindow::startToolUpdate);
    update->setEnabled(canUpdateTool());
    menu->addSeparator();
    menu->addAction(QStringLiteral("About Tavilon"), this, &TavilonWindow::showAbout);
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
