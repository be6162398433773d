// The fetch's downloads against curl's: the same files of a release from
// the loopback GitHub of the tests, each way from a cold start (a new
// connection), as a ratio of medians. Target: at most 1.2x.

#include "fetch/cappeddownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Odd, so that the sorted times have one in the middle: of 7, median() takes index 3, with three
// on either side.
constexpr int runs = 7;

// Takes its list by value, since sorting reorders it. The list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QStringList releaseFiles(quint16 port)
{
    const QString base = QStringLiteral("https://127.0.0.1:%1/good/").arg(port);
    return { base + "yt-dlp/latest/download/SHA2-256SUMS",
             base + "yt-dlp/latest/download/SHA2-256SUMS.sig",
             base + "yt-dlp/latest/download/yt-dlp",
             base + "deno/latest/download/deno-x86_64-unknown-linux-gnu.zip.sha256sum",
             base + "deno/latest/download/deno-x86_64-unknown-linux-gnu.zip" };
}

// Milliseconds for all, one after the other, or a negative number.
double fetchMs(const QStringList &urls, const QList<QSslCertificate> &authority)
{
    // Declared before the downloads, so it outlives the files they write into it. It is removed
    // after the time has been taken, as the return value is worked out first.
    QTemporaryDir folder;
    // One manager for the whole run: no connection survives from the run before, but the files of
    // this one can share theirs, as they can within curl's single process.
    QNetworkAccessManager network;
    // Where the fetch would otherwise ask the environment.
    network.setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        auto *file = new QFile(folder.filePath(QString::number(i)));
        CappedDownload download(
                &network,
                { QUrl(urls.at(i)), QStringLiteral("file"), 256 * 1024 * 1024, authority, 30000 },
                file);
        // The download's destructor still closes the file, and a QObject deletes its children only
        // after that, so the file is alive when it is needed and goes with its download.
        file->setParent(&download);
        QEventLoop loop;
        // Only finished() replaces this text; its empty string for success is what lets the loop
        // go on to the next file.
        QString failure = QStringLiteral("never finished");
        QObject::connect(&download, &CappedDownload::finished, &loop, [&](const QString &why) {
            failure = why;
            loop.quit();
        });
        download.start();
        loop.exec();
        if (!failure.isEmpty()) {
            std::printf("fetch:     %s\n", qPrintable(failure));
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double curlMs(const QString &curl, const QStringList &urls, const QString &authority)
{
    QTemporaryDir folder;
    // Holds curl to the fetch's terms: redirects are followed, HTTPS only, no proxy, and just the
    // given authority. With --fail an HTTP error becomes an exit code, which is checked below.
    QStringList arguments = { "--silent", "--show-error", "--fail", "--location", "--proto",
                              "=https",   "--noproxy",    "*",      "--cacert",   authority };
    // An -o names the output of one URL, so each URL gets its own.
    for (qsizetype i = 0; i < urls.size(); ++i)
        arguments << "-o" << folder.filePath(QString::number(i)) << urls.at(i);
    QProcess process;
    QElapsedTimer timer;
    // Started before the process, so curl's time includes its launch and its exit.
    timer.start();
    process.start(curl, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::printf("fetch:     curl failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    // Without curl there is nothing to compare with, so the bench is skipped and does not count as
    // failed.
    if (curl.isEmpty()) {
        std::printf("fetch:     no curl on the search path\n");
        return 0;
    }
    QProcess server;
    // Only the error output is passed on; standard output stays readable here for the line below.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"), { QStringLiteral(FETCH_SERVER) });
    if (!server.waitForReadyRead(30000)) {
        std::printf("fetch:     the loopback server did not start\n");
        return 1;
    }
    // The second word of the server's first line is its port, the fourth the path of its
    // certificate file. value() gives an empty one where a word is missing.
    const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
    const QStringList urls = releaseFiles(quint16(ports.value(1).toUInt()));
    const QString authorityFile = QString::fromLocal8Bit(ports.value(3));
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(authorityFile);

    QList<double> fetched;
    QList<double> curled;
    // One of each first, unmeasured: the files come from the disk's cache after.
    if (fetchMs(urls, authority) < 0 || curlMs(curl, urls, authorityFile) < 0)
        return 1;
    // The two take turns, so that a slow spell of the machine touches both.
    for (int i = 0; i < runs; ++i) {
        fetched << fetchMs(urls, authority);
        curled << curlMs(curl, urls, authorityFile);
    }
    server.closeWriteChannel();
    server.waitForFinished(10000);
    // A failed run is kept as -1, so the smallest value tells whether one of them failed.
    if (*std::min_element(fetched.begin(), fetched.end()) < 0
        || *std::min_element(curled.begin(), curled.end()) < 0)
        return 1;
    // Medians of 12 ms and 10 ms print as 1.20x. The target is only printed: a higher ratio still
    // exits with 0.
    std::printf("fetch:     %.2fx curl (a release's %lld files from loopback over HTTPS, with "
                "GitHub's redirects: Tavilon's downloads %.1f ms, curl %.1f ms; medians of %d; "
                "target 1.2x)\n",
                median(fetched) / median(curled), qlonglong(urls.size()), median(fetched),
                median(curled), runs);
    return 0;
}
