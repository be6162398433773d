#ifndef FETCHSUPPORT_H
#define FETCHSUPPORT_H

#include "fetch/toolfetch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QUrl>

// The tests' fetches ask the loopback GitHub of tests/fetchserver, whose
// releases of one kind (good, forged, ...) stand where GitHub's would.
inline void releasesAt(FetchTrust &trust, const QString &port, const QString &release)
{
    const QString base = QStringLiteral("https://127.0.0.1:%1/%2/").arg(port, release);
    trust.ytdlpReleases = QUrl(base + QStringLiteral("yt-dlp/latest/download/"));
    trust.denoReleases = QUrl(base + QStringLiteral("deno/latest/download/"));
    trust.ffmpegReleases = QUrl(base + QStringLiteral("ffmpeg/download/latest/"));
}

// Starts the fetch and waits for its end: its failure, empty on success.
inline QString finishedFetch(ToolFetch &fetch, int timeout)
{
    QSignalSpy finished(&fetch, &ToolFetch::finished);
    fetch.start();
    if (finished.isEmpty() && !finished.wait(timeout))
        return QStringLiteral("never finished");
    return finished.first().first().toString();
}

// Every file under the folder, dot files too, with its bytes; extra: the
// kinds of entry to read besides.
inline QMap<QString, QByteArray> folderContents(const QString &folder, QDir::Filters extra = {})
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | extra,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

#endif // FETCHSUPPORT_H
