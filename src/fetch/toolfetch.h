#ifndef TOOLFETCH_H
#define TOOLFETCH_H

#include "fetch/fetchplatform.h"

#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QFile;
class QNetworkAccessManager;
QT_END_NAMESPACE
class CappedDownload;

// Whom a fetch trusts, and where it asks. The program builds the one
// pinned() set in; nothing the user could set or plant changes it.
struct FetchTrust
{
    // A gpgv keyring holding the one key that signs yt-dlp's checksum list.
    QString keyring;
    // That key's fingerprint, compared with the one gpgv reports.
    QString fingerprint;
    // The gpgv that checks it, by its full path.
    QString gpgv;
    QList<QSslCertificate> authorities;
    // Folders whose files are a release's assets, ending in a slash.
    QUrl ytdlpReleases;
    QUrl denoReleases;
    QUrl ffmpegReleases;
    // How long a request may go without a byte before it fails.
    int transferTimeout = 30000;

    static FetchTrust pinned();
};

// Gets the current yt-dlp, deno and, where the system has none, ffmpeg
// into a tools folder of Tavilon's own, verified before anything of it
// runs. Either ends in finished(); until then the folder holds what it
// held before, and a fetch destroyed midway leaves it so.
class ToolFetch : public QObject
{
    Q_OBJECT

public:
    ToolFetch(const FetchTrust &trust, const QString &toolsFolder, QObject *parent = nullptr,
              const FetchAssets &assets = FetchAssets::forThisSystem());
    ~ToolFetch() override;

    void start();
    // Whether a failure left the tools folder as it was; it may not, only
    // where putting the new copies in place failed and so did undoing it.
    bool folderAsItWas() const { return asItWas; }

signals:
    void progress(const QString &line);
    // An empty reason is success.
    void finished(const QString &failure);

private:
    using Step = void (ToolFetch::*)();

    void next();
    void prepareFolder();
    void fetchChecksums();
    void fetchSignature();
    void verifySignature();
    void fetchYtdlp();
    void unpackYtdlp();
    void tryYtdlp();
    void fetchDeno();
    void checkDeno();
    void unpackDeno();
    void tryDeno();
    void fetchFfmpegChecksums();
    void fetchFfmpeg();
    void unpackFfmpeg();
    void tryFfmpeg();
    void install();

    void get(const QUrl &url, const QString &name, qint64 cap, const QString &toFile,
             std::function<void(CappedDownload *)> done);
    void tryTool(const QString &program, const QString &name, QStringList arguments);
    void runProcess(const QString &program, const QStringList &arguments,
                    std::function<void(int, const QByteArray &)> done);
    bool unpack(const QString &archive, const QString &into, const QString &what, qint64 cap);
    bool placeAll(const QList<QPair<QString, QString>> &moves);
    bool writeStaged(const QString &name, const QByteArray &bytes);
    void fail(const QString &reason);
    void abandon();
    void removeCreatedFolders();
    QString cannotWrite(const QString &why = QString()) const;
    QString staged(const QString &name) const;
    QString inPlace(const QString &name) const;
    static bool matchesFile(const QString &path, const QByteArray &sha256);

    const FetchTrust trust;
    const FetchAssets assets;
    const QString toolsFolder;
    QList<Step> steps;
    qsizetype step = 0;
    QNetworkAccessManager *network;
    CappedDownload *download = nullptr;
    QProcess *process = nullptr;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QTemporaryDir> staging;
    // The folders this fetch made, the innermost first.
    QStringList createdFolders;
    bool done = false;
    bool asItWas = true;

    QString ytdlpTag;
    QByteArray ytdlpSum;
    QByteArray denoSum;
    QByteArray ffmpegSums;
    QString ffmpegRoot;
    bool newYtdlp = false;
    bool newDeno = false;
    bool newFfmpeg = false;
    bool retriedFfmpeg = false;
};

#endif // TOOLFETCH_H
