/*
 * Fetches one file over HTTPS and reports its end as a text, empty for success. start() checks the
 * address, opens the file and sends the request; from then on the reply's signals drive
 * everything, with onReadyRead() counting and storing the bytes and onReplyFinished() taking the
 * last of them. Each reported ending passes through end(), while stop() ends without a signal.
 * Both set the ended flag, which the handlers check and which is never cleared, so an object
 * serves for one download.
 */
#include "fetch/cappeddownload.h"
#include "fetch/fetchrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QStorageInfo>

namespace {

// Also the threshold for progress: a download whose cap is no higher than this reports none.
constexpr qint64 megabyte = 1024 * 1024;

} // namespace

// Counts in units of 1024 * 1024 with one decimal: 1572864 bytes give "1.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / megabyte, 'f', 1) + QStringLiteral(" MB");
}

// Neither the manager nor the file is owned through these pointers; both must live as long as the
// download, whose destructor still uses the reply and the file. A file that is a child of the
// download meets this, since children go after the destructor has run.
CappedDownload::CappedDownload(QNetworkAccessManager *network, const Request &request, QFile *file,
                               QObject *parent)
    : QObject(parent), network(network), request(request), file(file)
{ }

CappedDownload::~CappedDownload()
{
    stop();
}

void CappedDownload::stop()
{
    ended = true;
    if (reply) {
        // Comes before abort(), which emits finished() on the spot and would otherwise call back
        // into this object.
        reply->disconnect(this);
        reply->abort();
        // Not deleted directly, because stop() may be called from within one of the reply's own
        // signals.
        reply->deleteLater();
        reply = nullptr;
    }
    // A file still open in the folder would keep it.
    if (file)
        file->close();
}

void CappedDownload::start()
{
    // Covers only the first address; the redirect policy below watches over the later ones.
    if (request.url.scheme() != QLatin1String("https")) {
        end(QStringLiteral("%1 is not an HTTPS address: refused.")
                    .arg(request.url.toDisplayString()));
        return;
    }
    // Unbuffered, so that a full disk shows in the write that met it.
    if (file && !file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // The message names the folder two levels above the file: for /tools/new/file it says
        // /tools.
        end(QStringLiteral("Tavilon cannot write to its tools folder, %1: %2.")
                    .arg(QDir::toNativeSeparators(
                                 QFileInfo(QFileInfo(file->fileName()).path()).path()),
                         file->errorString()));
        return;
    }
    QNetworkRequest get(request.url);
    // A redirect from HTTPS to HTTP fails the request.
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    get.setMaximumRedirectsAllowed(5);
    // Starts anew with the data that comes in, so a slow download may take longer than this in
    // all.
    get.setTransferTimeout(request.transferTimeout);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities instead of adding to them, so the system's own do not count
    // for this request.
    ssl.setCaCertificates(request.authorities);
    get.setSslConfiguration(ssl);
    get.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tavilon"));

    reply = network->get(get);
    connect(reply, &QNetworkReply::readyRead, this, &CappedDownload::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &CappedDownload::onReplyFinished);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        // Refused before it arrives, where the server says how big it is;
        // a redirect's own length says nothing of the file's.
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Zero when the server names no length. Such a reply passes here, and the count in
        // onReadyRead() holds it to the cap.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if ((code < 300 || code >= 400) && length > request.cap)
            end(QStringLiteral("%1 is larger than Tavilon accepts (%2): refused.")
                        .arg(request.name, megabytes(request.cap)));
    });
    // GitHub names the tag in its first redirect, not in the file's address.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        // The first tag found stays, whatever later redirects name. The :: is needed because the
        // member hides the function of the same name.
        if (releaseTag.isEmpty())
            releaseTag = ::releaseTag(target);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts << error.errorString();
        // Only kept for the message. As the errors are not ignored here, Qt fails the handshake
        // and replyFailure() then uses this text.
        sslFailure = texts.join(QStringLiteral("; "));
    });
}

void CappedDownload::onReadyRead()
{
    if (ended)
        return;
    const QByteArray data = reply->readAll();
    size += data.size();
    // Checked before the data is stored, so neither the memory nor the file ever holds more than
    // the cap. Exactly the cap is still accepted.
    if (size > request.cap) {
        end(QStringLiteral("%1 is larger than Tavilon accepts (%2): refused.")
                    .arg(request.name, megabytes(request.cap)));
        return;
    }
    if (!file) {
        received += data;
        return;
    }
    // Counted here rather than from Qt's progress signal, which skips
    // what comes in quick succession.
    if (request.cap > megabyte)
        reportProgress(size, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    if (file->write(data) != data.size() || !file->flush()) {
        const QString folder = QFileInfo(file->fileName()).path();
        // Either sign is enough: the system's error for lacking resources, or less free space than
        // the piece that was to be written.
        const bool full = file->error() == QFileDevice::ResourceError
                || QStorageInfo(folder).bytesAvailable() < data.size();
        end(full ? QStringLiteral("The disk that holds Tavilon's tools folder, %1, is full: "
                                  "free some space there, then try again.")
                            .arg(QDir::toNativeSeparators(QFileInfo(folder).path()))
                 : QStringLiteral("Tavilon cannot write to its tools folder, %1: %2.")
                            .arg(QDir::toNativeSeparators(QFileInfo(folder).path()),
                                 file->errorString()));
    }
}

void CappedDownload::onReplyFinished()
{
    if (ended)
        return;
    // Read before replyFailure() is called, which needs it to tell an HTTP error from a connection
    // that brought no answer.
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        end(replyFailure());
        return;
    }
    // Takes what is still waiting in the reply. This can itself end the download, at the cap or on
    // a failed write, so ended is checked again before success is reported.
    onReadyRead();
    if (ended)
        return;
    if (file)
        file->close();
    end(QString());
}

void CappedDownload::end(const QString &failure)
{
    // The first ending wins: one that follows neither emits again nor replaces the reason.
    if (ended)
        return;
    ended = true;
    if (reply) {
        // Disconnected first, so that the abort is not reported as a failure of its own. The reply
        // itself stays until stop() releases it, at the latest in the destructor.
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
    }
    // Closed before the signal, so that whoever receives it finds the file complete on disk and no
    // longer held open. After a failure, what was written so far stays there.
    if (file)
        file->close();
    emit finished(failure);
}

void CappedDownload::reportProgress(qint64 done, qint64 total)
{
    // Without a length from the server there is no share to tell, so no line is sent.
    if (total <= 0)
        return;
    if (reportedTenth < 0) {
        emit progress(QStringLiteral("Downloading %1: %2").arg(request.name, megabytes(total)));
        reportedTenth = 0;
    }
    // Whole tenths, rounded down: 37 of 100 bytes give 3 and the line says 30 %. A piece that
    // leaps from 10 to 35 percent sends one line, for 30.
    const int tenth = int(done * 10 / total);
    if (tenth <= reportedTenth)
        return;
    emit progress(QStringLiteral("%1: %2 of %3 (%4 %)")
                          .arg(request.name, megabytes(done), megabytes(total))
                          .arg(tenth * 10));
    reportedTenth = tenth;
}

QString CappedDownload::replyFailure() const
{
    const QString host = reply->url().host();
    // Qt tells a proxy that refuses the connection as the host refusing it.
    const QNetworkProxy proxy =
            network->proxyFactory()->queryProxy(QNetworkProxyQuery(reply->url())).value(0);
    const bool proxied =
            proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
    // Errors with advice of their own come first. The rest, HTTP errors such as 404 among them,
    // fall through to the status below.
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
    // The aborts in end() and stop() are disconnected first and never arrive here, so a cancelled
    // request means that the transfer timeout ran out.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("%1 stopped answering: check the network, then try again.").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("%1 closed the connection before %2 had come whole: try again.")
                .arg(host, request.name);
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
    // Zero means that no HTTP answer came, which leaves only Qt's own text.
    if (status != 0)
        return QStringLiteral("%1 answered %2 %3 for %4.")
                .arg(host)
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                     request.name);
    return QStringLiteral("%1 could not be fetched from %2: %3.")
            .arg(request.name, host, reply->errorString());
}
