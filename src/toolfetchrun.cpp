/*
 * Gets yt-dlp and deno as a run of the window. Once the user agrees, confirmToolFetch calls
 * startToolFetch, which claims the run with beginRun and starts a ToolFetch; its finished signal
 * leads to reportToolFetch, which ends the run and shows the outcome. In between, fetchRun points
 * to the fetch.
 */
#include "tavilonwindow.h"
#include "platformforms.h"
#include "toolfetch.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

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
    // Cancel and Escape give the other button here, so only Download starts the fetch.
    if (box.clickedButton() == get)
        startToolFetch();
}

// The fetch trusts only what the program has built in: yt-dlp's key and
// the system's certificate authorities.
void TavilonWindow::startToolFetch()
{
    const QString folder = PlatformForms::fetchedToolsFolder();
    if (!beginRun(ToolRun::Kind::Fetch, QStringLiteral("Fetching yt-dlp and deno..."),
                  QStringLiteral("Fetching yt-dlp and deno into %1")
                          .arg(QDir::toNativeSeparators(folder))))
        return;
    auto *fetch = new ToolFetch(FetchTrust::pinned(), folder, this);
    // Set, like both connections, before start(): should the fetch finish inside that call,
    // reportToolFetch would still be called and find the pointer it needs.
    fetchRun = fetch;
    connect(fetch, &ToolFetch::progress, this, &TavilonWindow::appendLog);
    connect(fetch, &ToolFetch::finished, this, &TavilonWindow::reportToolFetch);
    fetch->start();
}

// An empty failure means success; any other text is the reason and goes to the log as it stands.
void TavilonWindow::reportToolFetch(const QString &failure)
{
    // Told from within its own signal.
    fetchRun->deleteLater();
    // deleteLater only queues the deletion, so the pointer is cleared now and cannot dangle once
    // the object goes.
    fetchRun = nullptr;
    endRun();
    if (failure.isEmpty()) {
        appendLog(QStringLiteral("\n✓ yt-dlp and deno are current; downloads use them from now "
                                 "on"));
        showStatus(QStringLiteral("Complete"), QStringLiteral("green"));
    } else {
        appendLog(QStringLiteral("\n✗ ") + failure);
        appendLog(QStringLiteral("The tools folder is as it was: %1")
                          .arg(QDir::toNativeSeparators(PlatformForms::fetchedToolsFolder())));
        showStatus(QStringLiteral("Failed"), QStringLiteral("red"));
    }
    // Qt ignores the alert while the window is active.
    if (isVisible())
        QApplication::alert(this);
}
