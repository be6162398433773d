#ifndef TOOLFETCH_H
#define TOOLFETCH_H

#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
QT_END_NAMESPACE

// Whom a fetch trusts, and where it asks. The program builds the one
// pinned() set in; nothing the user could set or plant changes it.
struct FetchTrust
{
    // A gpgv keyring holding the one key that signs yt-dlp's checksum list.
    QString keyring;
    // That key's fingerprint, compared with the one gpgv reports.
    QString fingerprint;
    QList<QSslCertificate> authorities;
    // Folders whose files are a release's assets, ending in a slash.
    QUrl ytdlpReleases;
    QUrl denoReleases;
    // How long a request may go without a byte before it fails.
    int transferTimeout = 30000;

    static FetchTrust pinned();
};

// What a fetch takes from the releases; another system's builds would be
// other names.
struct FetchAssets
{
    QString ytdlp = QStringLiteral("yt-dlp");
    QString deno = QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    QString denoProgram = QStringLiteral("deno");
};

// Gets the current yt-dlp and deno into a tools folder of Tavilon's own,
// verified before anything of it runs. Either ends in finished(); until
// then the folder holds what it held before, and a fetch destroyed midway
// leaves it so.
class ToolFetch : public QObject
{
    Q_OBJECT

public:
    ToolFetch(const FetchTrust &trust, const QString &toolsFolder, QObject *parent = nullptr,
              const FetchAssets &assets = FetchAssets());
    ~ToolFetch() override;

    void start();

signals:
    void progress(const QString &line);
    // An empty reason is success.
    void finished(const QString &failure);

private:
    struct Download
    {
        QString name;
        qint64 cap;
        QByteArray body; // when no file is given
        QFile *file = nullptr;
        int reportedTenth = -1;
        QString tag; // of the release a redirect led to
    };

    bool prepareFolder();
    void fetchChecksums();
    void verifySignature();
    void checkYtdlp();
    void fetchDenoChecksum();
    void checkDeno();
    void unpackDeno();
    void tryTool(const QString &program, const QString &name, std::function<void()> next);
    void install();

    void get(const QUrl &url, const QString &name, qint64 cap, QFile *file,
             std::function<void(const QByteArray &)> next);
    void onReadyRead();
    void onReplyFinished();
    void reportProgress(qint64 received, qint64 total);
    QString replyFailure() const;
    void runProcess(const QString &program, const QStringList &arguments,
                    std::function<void(int, const QByteArray &)> next);
    void fail(const QString &reason);
    void refuseTooLarge();
    void abandon();
    QString cannotWrite(const QString &why = QString()) const;
    QString staged(const QString &name) const;
    bool matchesFile(const QString &path, const QByteArray &sha256) const;

    const FetchTrust trust;
    const FetchAssets assets;
    const QString toolsFolder;
    QNetworkAccessManager *network;
    QNetworkReply *reply = nullptr;
    Download download;
    std::function<void(const QByteArray &)> downloaded;
    QString sslFailure;
    QProcess *process = nullptr;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QTemporaryDir> staging;
    bool createdFolder = false;
    bool done = false;

    QString ytdlpTag;
    QByteArray ytdlpSum;
    QString denoTag;
    QByteArray denoSum;
    bool newYtdlp = false;
    bool newDeno = false;
};

#endif // TOOLFETCH_H
