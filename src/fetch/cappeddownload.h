#ifndef CAPPEDDOWNLOAD_H
#define CAPPEDDOWNLOAD_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

QT_BEGIN_NAMESPACE
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
QT_END_NAMESPACE

// One HTTPS request, into memory or a file, refused once it passes its
// cap, trusting only the authorities given. Ends in finished() once; an
// empty failure is success. Destroyed midway, it stops.
class CappedDownload : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QUrl url;
        QString name; // as the messages call it
        qint64 cap = 0;
        QList<QSslCertificate> authorities;
        // How long it may go without a byte before it fails.
        int transferTimeout = 30000;
    };

    // Into file when one is given, which this opens, writes and closes.
    CappedDownload(QNetworkAccessManager *network, const Request &request, QFile *file,
                   QObject *parent = nullptr);
    ~CappedDownload() override;

    void start();
    // Quietly, with no finished(); the file is closed.
    void stop();
    const QByteArray &body() const { return received; }
    // The release that GitHub's first redirect named, or empty.
    QString tag() const { return releaseTag; }
    int httpStatus() const { return status; }

signals:
    void progress(const QString &line);
    void finished(const QString &failure);

private:
    void onReadyRead();
    void onReplyFinished();
    void reportProgress(qint64 done, qint64 total);
    QString replyFailure() const;
    void end(const QString &failure);

    QNetworkAccessManager *network;
    const Request request;
    QFile *file;
    QNetworkReply *reply = nullptr;
    QByteArray received;
    qint64 size = 0;
    int reportedTenth = -1;
    int status = 0;
    QString releaseTag;
    QString sslFailure;
    bool ended = false;
};

QString megabytes(qint64 bytes);

#endif // CAPPEDDOWNLOAD_H
