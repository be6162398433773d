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
    // A text edit reports the place in its viewport's coordinates.
    menu->popup(logView->viewport()->mapToGlobal(position));
}

// Where the tool writes: a relative folder lies in the current one, which
// the tool inherits.
QString TavilonWindow::outputFolder() const
{
    const QString folder = outputDirEdit->text();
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
