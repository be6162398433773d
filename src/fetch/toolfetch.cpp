#include "fetch/toolfetch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace {

constexpr qint64 kilobyte = 1024;
constexpr qint64 megabyte = 1024 * kilobyte;
// Far above what each is today, far below what would fill a disk.
constexpr qint64 checksumsCap = megabyte;
constexpr qint64 signatureCap = 64 * kilobyte;
constexpr qint64 ytdlpCap = 64 * megabyte;
constexpr qint64 denoChecksumCap = 4 * kilobyte;
constexpr qint64 denoCap = 256 * megabyte;
// A tool that hangs on --version is as good as one that fails it.
constexpr int versionTimeout = 120000;

const QString ytdlpChecksums = QStringLiteral("SHA2-256SUMS");

// The environment's https_proxy and no_proxy, as yt-dlp takes them, for
// this fetch alone rather than for the whole application.
class SystemProxies : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / megabyte, 'f', 1) + QStringLiteral(" MB");
}

// Lines as sha256sum writes them: the hash, a space, a space or an
// asterisk, the name.
QByteArray checksumOf(const QByteArray &list, const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    for (QByteArray line : list.split('\n')) {
        line = line.trimmed();
        const int space = line.indexOf(' ');
        if (space != 64)
            continue;
        QByteArray file = line.mid(space + 1);
        if (file.startsWith('*') || file.startsWith(' '))
            file.remove(0, 1);
        if (file == wanted)
            return line.left(64).toLower();
    }
    return QByteArray();
}

QString normalizedFingerprint(QString fingerprint)
{
    fingerprint.remove(u' ');
    return fingerprint.toUpper();
}

// The tag of a release, from where GitHub's "latest" led.
QString tagOf(const QUrl &url)
{
    const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    const qsizetype download = parts.lastIndexOf(QStringLiteral("download"));
    if (download >= 0 && download + 2 < parts.size())
        return parts.at(download + 1);
    return QString();
}

// The files of that release, wherever "latest" leads by then: a release
// published midway must not mix its files with the one before.
QUrl taggedRelease(const QUrl &latest, const QString &tag)
{
    if (tag.isEmpty())
        return latest;
    return latest.resolved(QUrl(QStringLiteral("../../download/%1/").arg(tag)));
}

bool replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    // Replaces the old file in one step: a running yt-dlp keeps its own.
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), error);
    return !error;
}

} // namespace

FetchTrust FetchTrust::pinned()
{
    FetchTrust trust;
    trust.keyring = QStringLiteral(":/keys/yt-dlp-signing-key.gpg");
    trust.fingerprint = QStringLiteral("AC0C BBE6 848D 6A87 3464 AF4E 57CF 6593 3B5A 7581");
    trust.authorities = QSslConfiguration::systemCaCertificates();
    trust.ytdlpReleases =
            QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/latest/download/"));
    trust.denoReleases =
            QUrl(QStringLiteral("https://github.com/denoland/deno/releases/latest/download/"));
    return trust;
}

ToolFetch::ToolFetch(const FetchTrust &trust, const QString &toolsFolder, QObject *parent,
                     const FetchAssets &assets)
    : QObject(parent),
      trust(trust),
      assets(assets),
      toolsFolder(toolsFolder),
      network(new QNetworkAccessManager(this))
{
    network->setProxyFactory(new SystemProxies);
}

ToolFetch::~ToolFetch()
{
    abandon();
}

// Stops what is under way and leaves the tools folder as it was.
void ToolFetch::abandon()
{
    done = true;
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    // The copy being tried runs from the staging folder, which goes next.
    if (process) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(5000);
    }
    // A file still open in the folder would keep it.
    if (download.file)
        download.file->close();
    staging.reset();
    lock.reset();
    if (createdFolder)
        QDir().rmdir(toolsFolder);
    createdFolder = false;
}

void ToolFetch::start()
{
    if (prepareFolder())
        fetchChecksums();
}

bool ToolFetch::prepareFolder()
{
    createdFolder = !QFileInfo::exists(toolsFolder);
    if (!QDir().mkpath(toolsFolder)) {
        createdFolder = false;
        fail(cannotWrite());
        return false;
    }
    lock = std::make_unique<QLockFile>(toolsFolder + QStringLiteral("/.fetch.lock"));
    // Stale only when the Tavilon that took it has gone, however long a
    // slow fetch takes.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        const bool held = lock->error() == QLockFile::LockFailedError;
        lock.reset();
        fail(held ? QStringLiteral("Another Tavilon is getting yt-dlp into the same tools folder "
                                   "right now: try again once it has finished.")
                  : cannotWrite());
        return false;
    }
    // Whoever left these was killed midway: the lock says none fetches now.
    const QStringList abandoned =
            QDir(toolsFolder)
                    .entryList({ QStringLiteral(".fetch-*") },
                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : abandoned)
        QDir(toolsFolder + u'/' + name).removeRecursively();
    // Inside the tools folder, so that putting a file in place is a rename
    // on the same disk.
    staging = std::make_unique<QTemporaryDir>(toolsFolder + QStringLiteral("/.fetch-XXXXXX"));
    if (!staging->isValid()) {
        fail(cannotWrite());
        return false;
    }
    // gpgv reads a file; the program's own keyring is a resource.
    if (!QFile::copy(trust.keyring, staged(QStringLiteral("keyring.gpg")))) {
        fail(cannotWrite());
        return false;
    }
    return true;
}

void ToolFetch::fetchChecksums()
{
    emit progress(
            QStringLiteral("Asking %1 for the current yt-dlp...").arg(trust.ytdlpReleases.host()));
    get(trust.ytdlpReleases.resolved(QUrl(ytdlpChecksums)), ytdlpChecksums, checksumsCap, nullptr,
        [this](const QByteArray &list) {
            ytdlpTag = download.tag;
            QFile sums(staged(ytdlpChecksums));
            if (!sums.open(QIODevice::WriteOnly) || sums.write(list) != list.size()) {
                fail(cannotWrite(sums.errorString()));
                return;
            }
            sums.close();
            const QString signature = ytdlpChecksums + QStringLiteral(".sig");
            auto *file = new QFile(staged(signature), this);
            get(taggedRelease(trust.ytdlpReleases, ytdlpTag).resolved(QUrl(signature)), signature,
                signatureCap, file, [this](const QByteArray &) { verifySignature(); });
        });
}

void ToolFetch::verifySignature()
{
    const QString gpgv = QStandardPaths::findExecutable(QStringLiteral("gpgv"));
    if (gpgv.isEmpty()) {
        fail(QStringLiteral("gpgv, which checks yt-dlp's signature, was not found: install it "
                            "(sudo apt install gpgv), then try again."));
        return;
    }
    // A home of its own: the user's keyrings play no part.
    const QStringList arguments = { QStringLiteral("--homedir"),
                                    staging->path(),
                                    QStringLiteral("--status-fd"),
                                    QStringLiteral("1"),
                                    QStringLiteral("--keyring"),
                                    staged(QStringLiteral("keyring.gpg")),
                                    staged(ytdlpChecksums + QStringLiteral(".sig")),
                                    staged(ytdlpChecksums) };
    runProcess(gpgv, arguments, [this](int exitCode, const QByteArray &status) {
        bool signedByKey = false;
        for (const QByteArray &line : status.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // The signing (sub)key's fingerprint, then the primary key's last.
            if (fields.size() > 2 && fields.at(1) == "VALIDSIG"
                && normalizedFingerprint(QString::fromLatin1(fields.last()))
                        == normalizedFingerprint(trust.fingerprint))
                signedByKey = true;
        }
        if (exitCode != 0 || !signedByKey) {
            fail(QStringLiteral("The signature of yt-dlp's checksum list does not verify against "
                                "yt-dlp's signing key, fingerprint %1: the release is damaged "
                                "or forged, and was refused.")
                         .arg(trust.fingerprint));
            return;
        }
        emit progress(QStringLiteral("The checksum list is signed by yt-dlp's key (%1).")
                              .arg(trust.fingerprint));
        checkYtdlp();
    });
}

void ToolFetch::checkYtdlp()
{
    QFile sums(staged(ytdlpChecksums));
    sums.open(QIODevice::ReadOnly);
    ytdlpSum = checksumOf(sums.readAll(), assets.ytdlp);
    if (ytdlpSum.isEmpty()) {
        fail(QStringLiteral("yt-dlp's checksum list names no %1.").arg(assets.ytdlp));
        return;
    }
    const QString release = ytdlpTag.isEmpty() ? QString() : u' ' + ytdlpTag;
    if (matchesFile(toolsFolder + u'/' + assets.ytdlp, ytdlpSum)) {
        emit progress(QStringLiteral("yt-dlp%1 is already in the tools folder.").arg(release));
        fetchDenoChecksum();
        return;
    }
    auto *file = new QFile(staged(assets.ytdlp), this);
    get(taggedRelease(trust.ytdlpReleases, ytdlpTag).resolved(QUrl(assets.ytdlp)),
        QStringLiteral("yt-dlp") + release, ytdlpCap, file, [this](const QByteArray &) {
            if (!matchesFile(staged(assets.ytdlp), ytdlpSum)) {
                fail(QStringLiteral("The downloaded yt-dlp does not match its checksum in the "
                                    "signed list: it was damaged or altered on the way, and was "
                                    "refused."));
                return;
            }
            newYtdlp = true;
            tryTool(staged(assets.ytdlp), QStringLiteral("yt-dlp"),
                    [this] { fetchDenoChecksum(); });
        });
}

// deno comes with each new yt-dlp, and when it is missing: what the
// current yt-dlp expects of it is met by the current deno.
void ToolFetch::fetchDenoChecksum()
{
    const bool hasDeno = QFileInfo::exists(toolsFolder + u'/' + assets.denoProgram);
    if (!newYtdlp && hasDeno) {
        install();
        return;
    }
    const QString name = assets.deno + QStringLiteral(".sha256sum");
    emit progress(
            QStringLiteral("Asking %1 for the current deno...").arg(trust.denoReleases.host()));
    get(trust.denoReleases.resolved(QUrl(name)), name, denoChecksumCap, nullptr,
        [this, hasDeno](const QByteArray &list) {
            denoTag = download.tag;
            denoSum = checksumOf(list, assets.deno);
            if (denoSum.isEmpty()) {
                fail(QStringLiteral("deno's release has no checksum for %1.").arg(assets.deno));
                return;
            }
            QFile installed(toolsFolder + u'/' + assets.deno + QStringLiteral(".sha256sum"));
            if (hasDeno && installed.open(QIODevice::ReadOnly)
                && checksumOf(installed.readAll(), assets.deno) == denoSum) {
                emit progress(QStringLiteral("deno is already current in the tools folder."));
                install();
                return;
            }
            checkDeno();
        });
}

void ToolFetch::checkDeno()
{
    auto *file = new QFile(staged(assets.deno), this);
    get(taggedRelease(trust.denoReleases, denoTag).resolved(QUrl(assets.deno)),
        QStringLiteral("deno") + (denoTag.isEmpty() ? QString() : u' ' + denoTag), denoCap, file,
        [this](const QByteArray &) {
            if (!matchesFile(staged(assets.deno), denoSum)) {
                fail(QStringLiteral("The downloaded deno does not match the checksum its release "
                                    "publishes: it was damaged or altered on the way, and was "
                                    "refused."));
                return;
            }
            unpackDeno();
        });
}

void ToolFetch::unpackDeno()
{
    // The zipimport yt-dlp runs on Python, so Python is there to unpack.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        fail(QStringLiteral("python3, which yt-dlp runs on, was not found: install it (sudo apt "
                            "install python3), then try again."));
        return;
    }
    const QString folder = staged(QStringLiteral("deno-unpacked"));
    runProcess(python,
               { QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-e"),
                 staged(assets.deno), folder },
               [this, folder](int exitCode, const QByteArray &) {
                   const QString program = folder + u'/' + assets.denoProgram;
                   if (exitCode != 0 || !QFileInfo(program).isFile()) {
                       fail(QStringLiteral("deno's archive could not be unpacked in the tools "
                                           "folder, %1: is the disk full?")
                                    .arg(QDir::toNativeSeparators(toolsFolder)));
                       return;
                   }
                   newDeno = true;
                   tryTool(program, QStringLiteral("deno"), [this] { install(); });
               });
}

// A copy that does not run, on this system, is never put in place.
void ToolFetch::tryTool(const QString &program, const QString &name, std::function<void()> next)
{
    QFile::setPermissions(program,
                          QFile::permissions(program) | QFile::ExeOwner | QFile::ExeGroup
                                  | QFile::ExeOther | QFile::ReadOwner | QFile::ReadGroup
                                  | QFile::ReadOther);
    QStringList arguments = { QStringLiteral("--version") };
    // The user's configuration has nothing to say about a version.
    if (name == QLatin1String("yt-dlp"))
        arguments.prepend(QStringLiteral("--ignore-config"));
    runProcess(program, arguments,
               [this, name, next = std::move(next)](int exitCode, const QByteArray &output) {
                   const QString version = QString::fromUtf8(output).section(u'\n', 0, 0).trimmed();
                   if (exitCode != 0) {
                       fail(QStringLiteral("The downloaded %1 does not run on this system "
                                           "(%1 --version failed), so it was not put in place.")
                                    .arg(name));
                       return;
                   }
                   emit progress(QStringLiteral("The new %1 runs: %2").arg(name, version));
                   next();
               });
}

// Both are verified and run; each goes into place in one rename, deno
// first, so that the new yt-dlp never runs without it.
void ToolFetch::install()
{
    if (newDeno) {
        QSaveFile sum(toolsFolder + u'/' + assets.deno + QStringLiteral(".sha256sum"));
        if (!replaceFile(staged(QStringLiteral("deno-unpacked/")) + assets.denoProgram,
                         toolsFolder + u'/' + assets.denoProgram)) {
            fail(cannotWrite());
            return;
        }
        // Only what tells the next fetch whether deno is current; lost,
        // deno is fetched again.
        if (sum.open(QIODevice::WriteOnly)) {
            sum.write(denoSum + "  " + assets.deno.toUtf8() + '\n');
            sum.commit();
        }
        emit progress(QStringLiteral("deno is in place."));
    }
    if (newYtdlp) {
        if (!replaceFile(staged(assets.ytdlp), toolsFolder + u'/' + assets.ytdlp)) {
            fail(cannotWrite());
            return;
        }
        emit progress(QStringLiteral("yt-dlp%1 is in place.")
                              .arg(ytdlpTag.isEmpty() ? QString() : u' ' + ytdlpTag));
    }
    done = true;
    createdFolder = false;
    staging.reset();
    lock.reset();
    emit finished(QString());
}

void ToolFetch::get(const QUrl &url, const QString &name, qint64 cap, QFile *file,
                    std::function<void(const QByteArray &)> next)
{
    if (url.scheme() != QLatin1String("https")) {
        fail(QStringLiteral("%1 is not an HTTPS address: refused.").arg(url.toDisplayString()));
        return;
    }
    // Unbuffered, so that a full disk shows in the write that met it.
    if (file && !file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(cannotWrite(file->errorString()));
        return;
    }
    QNetworkRequest request(url);
    // A redirect from HTTPS to HTTP fails the request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(trust.transferTimeout);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(trust.authorities);
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tavilon"));

    download = Download { name, cap, QByteArray(), file, -1, QString() };
    downloaded = std::move(next);
    sslFailure.clear();
    if (reply)
        reply->deleteLater();
    reply = network->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &ToolFetch::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &ToolFetch::onReplyFinished);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // Refused before it arrives, where the server says how big it is.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > download.cap)
            refuseTooLarge();
    });
    // GitHub names the tag in its first redirect, not in the file's address.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (download.tag.isEmpty())
            download.tag = tagOf(target);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts << error.errorString();
        sslFailure = texts.join(QStringLiteral("; "));
    });
}

void ToolFetch::refuseTooLarge()
{
    fail(QStringLiteral("%1 is larger than Tavilon accepts (%2): refused.")
                 .arg(download.name, megabytes(download.cap)));
}

void ToolFetch::onReadyRead()
{
    const QByteArray data = reply->readAll();
    const qint64 received =
            (download.file ? download.file->size() : download.body.size()) + data.size();
    if (received > download.cap) {
        refuseTooLarge();
        return;
    }
    if (!download.file) {
        download.body += data;
        return;
    }
    // Counted here rather than from Qt's progress signal, which skips
    // what comes in quick succession.
    if (download.cap > megabyte)
        reportProgress(received, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    if (download.file->write(data) != data.size() || !download.file->flush()) {
        const bool full = download.file->error() == QFileDevice::ResourceError
                || QStorageInfo(toolsFolder).bytesAvailable() < data.size();
        fail(full ? QStringLiteral("The disk that holds Tavilon's tools folder, %1, is full: "
                                   "free some space there, then try again.")
                             .arg(QDir::toNativeSeparators(toolsFolder))
                  : cannotWrite(download.file->errorString()));
    }
}

void ToolFetch::onReplyFinished()
{
    if (done)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(replyFailure());
        return;
    }
    onReadyRead();
    if (done)
        return;
    if (download.file)
        download.file->close();
    const auto next = std::move(downloaded);
    next(download.body);
}

void ToolFetch::reportProgress(qint64 received, qint64 total)
{
    if (total <= 0)
        return;
    if (download.reportedTenth < 0) {
        emit progress(QStringLiteral("Downloading %1: %2").arg(download.name, megabytes(total)));
        download.reportedTenth = 0;
    }
    const int tenth = int(received * 10 / total);
    if (tenth <= download.reportedTenth)
        return;
    emit progress(QStringLiteral("%1: %2 of %3 (%4 %)")
                          .arg(download.name, megabytes(received), megabytes(total))
                          .arg(tenth * 10));
    download.reportedTenth = tenth;
}

QString ToolFetch::replyFailure() const
{
    const QString host = reply->url().host();
    // Qt tells a proxy that refuses the connection as the host refusing it.
    const QNetworkProxy proxy =
            network->proxyFactory()->queryProxy(QNetworkProxyQuery(reply->url())).value(0);
    const bool proxied =
            proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        if (proxied) {
            return QStringLiteral("The proxy refused the connection to %1 (%2:%3 does not "
                                  "answer): check the proxy settings (https_proxy, no_proxy).")
                    .arg(host, proxy.hostName())
                    .arg(proxy.port());
        }
        return QStringLiteral("No connection to %1: check that this computer is online, then try "
                              "again.")
                .arg(host);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("%1 stopped answering: check the network, then try again.").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("%1 closed the connection before %2 had come whole: try again.")
                .arg(host, download.name);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The certificate of %1 is not trusted (%2): the connection was "
                              "refused, since someone may be in the way.")
                .arg(host, sslFailure.isEmpty() ? reply->errorString() : sslFailure);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("%1 sent Tavilon on to an address that is not HTTPS: refused.")
                .arg(host);
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("The proxy refused the connection to %1 (%2): check the proxy "
                              "settings (https_proxy, no_proxy).")
                .arg(host, reply->errorString());
    default:
        break;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0)
        return QStringLiteral("%1 answered %2 %3 for %4.")
                .arg(host)
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                     download.name);
    return QStringLiteral("%1 could not be fetched from %2: %3.")
            .arg(download.name, host, reply->errorString());
}

void ToolFetch::runProcess(const QString &program, const QStringList &arguments,
                           std::function<void(int, const QByteArray &)> next)
{
    if (process)
        process->deleteLater();
    process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    const auto report = [this, next = std::move(next)](int exitCode) {
        if (done)
            return;
        const QByteArray output = process->readAllStandardOutput();
        process->disconnect(this);
        next(exitCode, output);
    };
    connect(process, &QProcess::finished, this,
            [this, report](int exitCode, QProcess::ExitStatus status) {
                report(status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(process, &QProcess::errorOccurred, this, [report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(-1);
    });
    QTimer::singleShot(versionTimeout, process, &QProcess::kill);
    process->start(program, arguments);
}

void ToolFetch::fail(const QString &reason)
{
    if (done)
        return;
    abandon();
    emit finished(reason);
}

QString ToolFetch::cannotWrite(const QString &why) const
{
    return QStringLiteral("Tavilon cannot write to its tools folder, %1: %2.")
            .arg(QDir::toNativeSeparators(toolsFolder),
                 why.isEmpty() ? QStringLiteral("check that it is a folder you may write to")
                               : why);
}

QString ToolFetch::staged(const QString &name) const
{
    return staging->filePath(name);
}

bool ToolFetch::matchesFile(const QString &path, const QByteArray &sha256) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result().toHex() == sha256;
}
