#include "tavilonwindow.h"
#include "platform/platformforms.h"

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
    if (box.clickedButton() == get)
        startToolFetch();
}

// The fetch trusts only what its program was built with: yt-dlp's key and
// the system's certificate authorities.
void TavilonWindow::startToolFetch()
{
    const QString folder = PlatformForms::fetchedToolsFolder();
    if (!beginRun(ToolRun::Kind::Fetch, QStringLiteral("Fetching yt-dlp and deno..."),
                  { QStringLiteral("Fetching yt-dlp and deno into %1")
                            .arg(QDir::toNativeSeparators(folder)),
                    QString() }))
        return;
    auto *fetch = new QProcess(this);
    fetchRun = fetch;
    connect(fetch, &QProcess::readyReadStandardOutput, this, [this, fetch] {
        while (fetch->canReadLine())
            appendLog(QString::fromUtf8(fetch->readLine()).trimmed());
    });
    connect(fetch, &QProcess::finished, this, [this, fetch](int exitCode, QProcess::ExitStatus) {
        const QString failure = QString::fromUtf8(fetch->readAllStandardError()).trimmed();
        reportToolFetch(exitCode == 0 && failure.isEmpty() ? QString()
                                : failure.isEmpty() ? QStringLiteral("The fetch stopped midway.")
                                                    : failure);
    });
    connect(fetch, &QProcess::errorOccurred, this, [this, fetch](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            reportToolFetch(QStringLiteral("Tavilon's fetch, %1, could not be started: %2.")
                                    .arg(fetch->program(), fetch->errorString()));
    });
    // By its full path, like the tool.
    fetch->start(PlatformForms::helperProgram(QStringLiteral("tavilon-fetch")), { folder });
    showRunOpening();
    // As the update's: the fetch tells no share done, only that it goes on.
    if (isDownloading)
        showRunProgress();
}

void TavilonWindow::reportToolFetch(const QString &failure)
{
    // Told from within its own signal.
    fetchRun->disconnect(this);
    fetchRun->deleteLater();
    fetchRun = nullptr;
    endRun(!failure.isEmpty());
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
    if (isVisible())
        QApplication::alert(this);
}
