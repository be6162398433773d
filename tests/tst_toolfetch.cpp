#include "platformforms.h"
#include "tavilonwindow.h"
#include "testsupport.h"
#include "toolfetch.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <memory>

// Fetches from a server on 127.0.0.1 that plays GitHub's releases, signed
// by a test key and served with a test CA's certificate, which only these
// tests hand to the fetch.
class ToolFetchTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void fetchesVerifiedRelease();
    void refusesFaultyRelease_data();
    void refusesFaultyRelease();
    void keepsCurrentCopy();
    void cancelLeavesFolderAsItWas();
    void secondFetchWaitsForFirst();
    void fullDiskLeavesFolderAsItWas();
    void downloadRunsFetchedCopy();

private:
    FetchTrust trust(const QString &release) const;
    QString fetch(const FetchTrust &trust, const QString &folder = QString());
    QString tools() const { return toolsDir->filePath(QStringLiteral("tools")); }
    static QMap<QString, QByteArray> contents(const QString &folder);
    void prefill() const;

    QProcess server;
    quint16 githubPort = 0;
    QList<QSslCertificate> authority;
    QString fingerprint;
    std::unique_ptr<QTemporaryDir> toolsDir;
};

const QString fixtures = QStringLiteral(FETCH_FIXTURES);

void ToolFetchTest::initTestCase()
{
    // The environment's proxies would be asked for 127.0.0.1 too.
    for (const char *name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy" })
        qunsetenv(name);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"), { QStringLiteral(FETCH_SERVER) });
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 30000);
    const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
    QCOMPARE(ports.size(), 4);
    githubPort = quint16(ports.at(1).toUInt());
    authority = QSslCertificate::fromPath(QString::fromLocal8Bit(ports.at(3)));
    QCOMPARE(authority.size(), 1);
    QFile key(fixtures + QStringLiteral("/test-key.fingerprint"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    fingerprint = QString::fromLatin1(key.readAll().trimmed());
}

void ToolFetchTest::cleanupTestCase()
{
    server.closeWriteChannel();
    if (!server.waitForFinished(10000))
        server.kill();
    server.waitForFinished();
}

void ToolFetchTest::init()
{
    toolsDir = std::make_unique<QTemporaryDir>();
}

void ToolFetchTest::cleanup()
{
    toolsDir.reset();
}

FetchTrust ToolFetchTest::trust(const QString &release) const
{
    FetchTrust trust;
    trust.keyring = fixtures + QStringLiteral("/test-keyring.gpg");
    trust.fingerprint = fingerprint;
    trust.authorities = authority;
    const QString base = QStringLiteral("https://127.0.0.1:%1/%2/").arg(githubPort).arg(release);
    trust.ytdlpReleases = QUrl(base + QStringLiteral("yt-dlp/latest/download/"));
    trust.denoReleases = QUrl(base + QStringLiteral("deno/latest/download/"));
    trust.transferTimeout = 2000;
    return trust;
}

// The failure, empty on success.
QString ToolFetchTest::fetch(const FetchTrust &trust, const QString &folder)
{
    ToolFetch fetch(trust, folder.isEmpty() ? tools() : folder);
    QSignalSpy finished(&fetch, &ToolFetch::finished);
    fetch.start();
    if (finished.isEmpty() && !finished.wait(60000))
        return QStringLiteral("never finished");
    return finished.first().first().toString();
}

// Every file under the folder, dot files too, with its bytes.
QMap<QString, QByteArray> ToolFetchTest::contents(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

void ToolFetchTest::prefill() const
{
    QDir().mkpath(tools());
    for (const QString &name : { QStringLiteral("yt-dlp"), QStringLiteral("deno") }) {
        QFile file(tools() + u'/' + name);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\necho the previous " + name.toUtf8() + "\n");
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
}

void ToolFetchTest::fetchesVerifiedRelease()
{
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());

    const QMap<QString, QByteArray> files = contents(tools());
    QCOMPARE(files.keys(),
             QStringList({ "deno", "deno-x86_64-unknown-linux-gnu.zip.sha256sum", "yt-dlp" }));
    QFile release(fixtures + QStringLiteral("/yt-dlp"));
    QVERIFY(release.open(QIODevice::ReadOnly));
    QCOMPARE(files.value("yt-dlp"), release.readAll());
    QProcess deno;
    deno.start(tools() + QStringLiteral("/deno"), {});
    QVERIFY(deno.waitForFinished());
    QCOMPARE(deno.readAllStandardOutput().trimmed(), QByteArray("deno 9.9.9 (stand-in)"));
}

void ToolFetchTest::refusesFaultyRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("prefilled");
    QTest::addColumn<QString>("failure");

    QTest::newRow("forged signature")
            << "forged" << true << true
            << "does not verify against yt-dlp's signing key, fingerprint EF32";
    QTest::newRow("checksum mismatch") << "badsum" << true << true << "does not match its checksum";
    QTest::newRow("body cut short") << "short" << true << true << "closed the connection";
    QTest::newRow("redirect to http") << "httpredirect" << true << true << "not HTTPS";
    QTest::newRow("body over the cap")
            << "toobig" << true << true << "SHA2-256SUMS.sig is larger than Tavilon accepts";
    QTest::newRow("never answers") << "silent" << true << true << "stopped answering";
    QTest::newRow("does not run") << "broken" << true << true << "does not run on this system";
    QTest::newRow("untrusted certificate")
            << "good" << false << true << "The certificate of 127.0.0.1 is not trusted";
    QTest::newRow("no folder yet, signature forged")
            << "forged" << true << false << "does not verify";
}

void ToolFetchTest::refusesFaultyRelease()
{
    QFETCH(QString, release);
    QFETCH(bool, trusted);
    QFETCH(bool, prefilled);
    QFETCH(QString, failure);
    if (prefilled)
        prefill();
    const QMap<QString, QByteArray> before = contents(tools());

    FetchTrust faulty = trust(release);
    if (!trusted)
        faulty.authorities.clear();
    const QString reason = fetch(faulty);

    QVERIFY2(reason.contains(failure), qPrintable(reason));
    QCOMPARE(contents(tools()), before);
    QCOMPARE(QFileInfo::exists(tools()), prefilled);
}

void ToolFetchTest::keepsCurrentCopy()
{
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());
    const QDateTime fetched = QFileInfo(tools() + QStringLiteral("/yt-dlp")).lastModified();

    ToolFetch again(trust(QStringLiteral("good")), tools());
    QSignalSpy progress(&again, &ToolFetch::progress);
    QSignalSpy finished(&again, &ToolFetch::finished);
    again.start();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toString(), QString());
    QStringList lines;
    for (const QList<QVariant> &line : progress)
        lines << line.first().toString();
    QVERIFY2(lines.contains("yt-dlp 2099.01.01 is already in the tools folder."),
             qPrintable(lines.join(u'\n')));
    // Neither is downloaded again.
    QVERIFY2(!lines.join(u'\n').contains("Downloading"), qPrintable(lines.join(u'\n')));
    QCOMPARE(QFileInfo(tools() + QStringLiteral("/yt-dlp")).lastModified(), fetched);
}

void ToolFetchTest::cancelLeavesFolderAsItWas()
{
    prefill();
    const QMap<QString, QByteArray> before = contents(tools());
    {
        // The slow release sends a quarter of deno, then nothing.
        ToolFetch fetch(trust(QStringLiteral("slow")), tools());
        QSignalSpy finished(&fetch, &ToolFetch::finished);
        bool midway = false;
        connect(&fetch, &ToolFetch::progress, this, [&midway](const QString &line) {
            midway = midway || line.startsWith(QLatin1String("deno: "));
        });
        fetch.start();
        QTRY_VERIFY_WITH_TIMEOUT(midway, 30000);
        QVERIFY(finished.isEmpty());
        QVERIFY(contents(tools()) != before);
    }
    QCOMPARE(contents(tools()), before);
}

void ToolFetchTest::secondFetchWaitsForFirst()
{
    prefill();
    const QMap<QString, QByteArray> before = contents(tools());
    auto first = std::make_unique<ToolFetch>(trust(QStringLiteral("slow")), tools());
    QSignalSpy firstFinished(first.get(), &ToolFetch::finished);
    first->start();

    QVERIFY(fetch(trust(QStringLiteral("good"))).contains("Another Tavilon is getting yt-dlp"));
    QVERIFY(firstFinished.isEmpty());
    first.reset();
    QCOMPARE(contents(tools()), before);
    // Once the first has gone, the folder is free again.
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());
}

void ToolFetchTest::fullDiskLeavesFolderAsItWas()
{
    const QString disk = tools();
    QDir().mkpath(disk);
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                { "-t", "tmpfs", "-o", "size=256k", "tavilon-test", disk });
    if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit
        || mount.exitCode() != 0)
        QSKIP("A small disk needs a tmpfs, and this system refused to mount one.");
    const auto unmount = qScopeGuard([&disk] {
        QProcess::execute(QStringLiteral("umount"), { disk });
    });
    prefill();
    const QMap<QString, QByteArray> before = contents(disk);

    // deno's archive, over a megabyte, does not fit.
    const QString reason = fetch(trust(QStringLiteral("good")), disk);

    QVERIFY2(reason.contains("is full"), qPrintable(reason));
    QCOMPARE(contents(disk), before);
}

void ToolFetchTest::downloadRunsFetchedCopy()
{
    const QString own = PlatformForms::fetchedToolsFolder();
    QCOMPARE(fetch(trust(QStringLiteral("good")), own), QString());
    const auto remove = qScopeGuard([&own] { QDir(own).removeRecursively(); });

    TavilonWindow window;
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(menuAction(menu, QStringLiteral("Update yt-dlp and deno...")));
    QVERIFY(!menuAction(menu, QStringLiteral("Update yt-dlp")));
    menu->close();

    const WindowParts parts(&window);
    clickDownload(&window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Complete"), 30000);
    const QStringList log = logParagraphs(parts.log);
    QVERIFY2(log.contains("Fetched stand-in yt-dlp ran"), qPrintable(log.join(u'\n')));
    QVERIFY2(log.contains("deno: " + own + "/deno"), qPrintable(log.join(u'\n')));
}

QTEST_MAIN(ToolFetchTest)
#include "tst_toolfetch.moc"
