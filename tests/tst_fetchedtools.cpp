#include "fetch/toolfetch.h"
#include "fetchsupport.h"
#include "platform/platformforms.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTcpServer>

// The window's side of the fetch on Windows: into the tools folder beside
// the program, as on a user's machine, from the loopback GitHub, which runs
// beside Wine (fetchserver/start-for-wine.sh) with stand-ins built for
// Windows as the release's programs and its list signed by a key of its own.
class FetchedToolsTest : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        isolateFromUser();
        for (const char *name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                  "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
            qunsetenv(name);
    }

private slots:
    void initTestCase();
    void cleanup();
    void downloadRunsFetchedCopy();
    void windowFetchFailsInPlainWords();
    void windowCancelLeavesFolderAsItWas();

private:
    FetchTrust trust(const QString &release) const;
    static QString tools() { return PlatformForms::fetchedToolsFolder(); }
    static void prefill();

    QStringList server;
};

// The server's files, by their Unix paths: Z: is the Unix root under Wine.
static QString fromUnix(const QByteArray &path)
{
    return QStringLiteral("Z:") + QString::fromLocal8Bit(path);
}

void FetchedToolsTest::initTestCase()
{
    QVERIFY(QFileInfo(systemGpgv()).isFile());
    QFile ports(fromUnix(FETCH_PORTS));
    QVERIFY2(ports.open(QIODevice::ReadOnly), qPrintable(ports.fileName()));
    const QList<QByteArray> fields = ports.readLine().trimmed().split(' ');
    QCOMPARE(fields.size(), 6);
    // github's port, the CA, the keyring, the key's fingerprint
    server = { QString::fromLatin1(fields.at(1)), fromUnix(fields.at(3)), fromUnix(fields.at(4)),
               QString::fromLatin1(fields.at(5)) };
    QCOMPARE(QSslCertificate::fromPath(server.at(1)).size(), 1);
}

void FetchedToolsTest::cleanup()
{
    QDir(tools()).removeRecursively();
}

FetchTrust FetchedToolsTest::trust(const QString &release) const
{
    FetchTrust trust;
    trust.keyring = server.at(2);
    trust.fingerprint = server.at(3);
    // The gpgv.exe that ships beside Tavilon, here beside the test.
    trust.gpgv = systemGpgv();
    trust.authorities = QSslCertificate::fromPath(server.at(1));
    releasesAt(trust, server.at(0), release);
    trust.transferTimeout = 5000;
    return trust;
}

// What setup put there: the one-file yt-dlp.exe and ffmpeg of a package
// that bundles them, and a licence.
void FetchedToolsTest::prefill()
{
    QDir().mkpath(tools() + QStringLiteral("/LICENSES"));
    for (const QString &name : { QStringLiteral("yt-dlp.exe"), QStringLiteral("ffmpeg.exe"),
                                 QStringLiteral("LICENSES/yt-dlp.txt") }) {
        QFile file(tools() + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("setup's " + name.toUtf8());
    }
}

// After the fetch the window's next download runs the fetched one-folder
// yt-dlp.exe from the tools folder, and it finds the fetched deno and
// ffmpeg on the PATH it gets; the menu then offers to update them all,
// and no longer yt-dlp's own update, which the one-folder build refuses.
void FetchedToolsTest::downloadRunsFetchedCopy()
{
    ToolFetch fetched(trust(QStringLiteral("good")), tools(), nullptr, FetchAssets::forWindows());
    QCOMPARE(finishedFetch(fetched, 120000), QString());
    for (const char *name : { "yt-dlp.exe", "_internal/base_library.zip", "deno.exe", "ffmpeg.exe",
                              "ffprobe.exe", "fetched.txt" })
        QVERIFY2(QFileInfo::exists(tools() + u'/' + QLatin1String(name)), name);

    TavilonWindow window;
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(menuAction(menu, QStringLiteral("Update yt-dlp, deno and ffmpeg...")));
    QVERIFY(!menuAction(menu, QStringLiteral("Update yt-dlp")));
    menu->close();

    const WindowParts parts(&window);
    QTemporaryDir music;
    clickDownload(&window, 0, music.path());
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Complete"), 60000);
    const QString nativeTools = QDir::toNativeSeparators(tools());
    const QStringList log = logParagraphs(parts.log);
    for (const QString &line : { "[stand-in] yt-dlp at " + nativeTools + "\\yt-dlp.exe",
                                 "[stand-in] ffmpeg on PATH: " + nativeTools + "\\ffmpeg.exe",
                                 "[stand-in] deno on PATH: " + nativeTools + "\\deno.exe" })
        QVERIFY2(log.contains(line), qPrintable(log.join(u'\n') + "\nlacks: " + line));
}

// The window runs tavilon-fetch.exe from beside it, through a proxy on
// 127.0.0.1 that refuses: the failure is told, and setup's tools stay.
void FetchedToolsTest::windowFetchFailsInPlainWords()
{
    prefill();
    const QMap<QString, QByteArray> before = folderContents(tools());
    const quint16 port = closedLoopbackPort();
    QVERIFY(port != 0);
    const LoopbackProxy proxy(port);

    TavilonWindow window;
    const WindowParts parts(&window);
    QString question;
    QVERIFY(startWindowFetch(window, true, &question));
    for (const QString &part :
         { QStringLiteral("yt-dlp_win.zip (about 20 MB), from yt-dlp's releases"),
           QStringLiteral("deno-x86_64-pc-windows-msvc.zip (about 45 MB), from deno's releases"),
           QStringLiteral("ffmpeg-master-latest-win64-gpl.zip (about 150 MB), from yt-dlp's "
                          "FFmpeg-Builds"),
           QStringLiteral("the tools folder beside Tavilon: ")
                   + QDir::toNativeSeparators(tools()) })
        QVERIFY2(question.contains(part), qPrintable(question + "\nlacks: " + part));
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Failed"), 60000);

    const QString log = parts.log->toPlainText();
    QVERIFY2(log.startsWith("Fetching yt-dlp, deno and ffmpeg into "
                            + QDir::toNativeSeparators(tools())),
             qPrintable(log));
    QVERIFY2(log.contains("✗ The proxy refused the connection to github.com"), qPrintable(log));
    QVERIFY2(log.contains("The tools folder is as it was: " + QDir::toNativeSeparators(tools())),
             qPrintable(log));
    QCOMPARE(folderContents(tools()), before);
}

// A proxy that takes the connection and never answers: Cancel closes the
// fetch's input, and it stops, leaving setup's tools as they were.
void FetchedToolsTest::windowCancelLeavesFolderAsItWas()
{
    prefill();
    const QMap<QString, QByteArray> before = folderContents(tools());
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const LoopbackProxy proxy(silent.serverPort());

    TavilonWindow window;
    const WindowParts parts(&window);
    QVERIFY(startWindowFetch(window, true));
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 60000);
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));

    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QVERIFY(logParagraphs(parts.log).contains(
            "--- Fetch cancelled by user; the tools folder is as it was ---"));
    auto *fetch = window.findChild<QProcess *>();
    QVERIFY(fetch);
    QTRY_COMPARE_WITH_TIMEOUT(fetch->state(), QProcess::NotRunning, 30000);
    // It stopped of itself, on its input's end, rather than being killed.
    QCOMPARE(fetch->exitStatus(), QProcess::NormalExit);
    QCOMPARE(fetch->exitCode(), 3);
    QCOMPARE(folderContents(tools()), before);
}

QTEST_MAIN(FetchedToolsTest)
#include "tst_fetchedtools.moc"
