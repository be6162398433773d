/*
 * Runs ToolFetch against a local server and looks at what it leaves in the tools folder: a good
 * release must be put in place, while a broken or interrupted one must change nothing.
 * initTestCase() reads the server's port and trust data once, trust() turns them into the settings
 * for one named release, and fetch() runs a fetch with these to its end. Every test and every row
 * gets a new temporary folder from init(), so contents can be compared before and after.
 */
#include "testsupport.h"
#include "fetch/toolfetch.h"
#include "fetchsupport.h"

#include <QSignalSpy>
#include <QSslCertificate>

#include <memory>

// The fetch on Windows itself: Windows' assets from the loopback GitHub,
// which runs beside Wine, verified by gpgv.exe, over Schannel, and run.
class WindowsFetchTest : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        isolateFromUser();
        // With a proxy set in the environment, requests to the loopback server could be sent to
        // the proxy instead.
        for (const char *name : { "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY" })
            qunsetenv(name);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fetchesVerifiedRelease();
    void leavesFolderAsItWas_data();
    void leavesFolderAsItWas();
    void cancelLeavesFolderAsItWas();

private:
    FetchTrust trust(const QString &release) const;
    // Returns an empty string on success and otherwise the reason for the failure. Progress lines
    // are collected only if a list is passed.
    QString fetch(const QString &release, QStringList *lines = nullptr);
    // A folder inside the temporary one, which is not created here. fetchesVerifiedRelease()
    // leaves it to the fetch to make it; the other tests create it first.
    QString tools() const { return toolsDir->filePath(QStringLiteral("tools")); }

    // This and the next three fields are filled once by initTestCase() and only read afterwards.
    quint16 githubPort = 0;
    QList<QSslCertificate> authority;
    QString keyring;
    QString fingerprint;
    std::unique_ptr<QTemporaryDir> toolsDir;
};

// The server's files, by their Unix paths: Z: is the Unix root under Wine.
static QString fromUnix(const QByteArray &path)
{
    // For example, "/tmp/ports" becomes "Z:/tmp/ports".
    return QStringLiteral("Z:") + QString::fromLocal8Bit(path);
}

void WindowsFetchTest::initTestCase()
{
    // A skip in initTestCase() skips all the tests of the class, not just this function.
    if (!QFileInfo::exists(fromUnix(WINDOWS_GPGV)))
        QSKIP("gpgv.exe, built as the package builds it, is not in the cache.");
    QFile ports(fromUnix(FETCH_PORTS));
    QVERIFY2(ports.open(QIODevice::ReadOnly), qPrintable(ports.fileName()));
    // One line of six fields separated by single spaces. The port is field 1, the certificate 3,
    // the keyring 4 and the fingerprint 5. A path with a space in it would change the count and
    // fail the next check.
    const QList<QByteArray> fields = ports.readLine().trimmed().split(' ');
    QCOMPARE(fields.size(), 6);
    githubPort = quint16(fields.at(1).toUInt());
    authority = QSslCertificate::fromPath(fromUnix(fields.at(3)));
    // fromPath() reports no error for a file it can't read but gives an empty list, which this
    // check catches.
    QCOMPARE(authority.size(), 1);
    keyring = fromUnix(fields.at(4));
    fingerprint = QString::fromLatin1(fields.at(5));
}

void WindowsFetchTest::init()
{
    toolsDir = std::make_unique<QTemporaryDir>();
}

void WindowsFetchTest::cleanup()
{
    toolsDir.reset();
}

FetchTrust WindowsFetchTest::trust(const QString &release) const
{
    FetchTrust trust;
    trust.keyring = keyring;
    trust.fingerprint = fingerprint;
    trust.gpgv = fromUnix(WINDOWS_GPGV);
    trust.authorities = authority;
    releasesAt(trust, QString::number(githubPort), release);
    trust.transferTimeout = 5000;
    return trust;
}

QString WindowsFetchTest::fetch(const QString &release, QStringList *lines)
{
    ToolFetch fetch(trust(release), tools(), nullptr, FetchAssets::forThisSystem());
    if (lines)
        connect(&fetch, &ToolFetch::progress, this,
                [lines](const QString &line) { *lines << line; });
    return finishedFetch(fetch, 120000);
}

void WindowsFetchTest::fetchesVerifiedRelease()
{
    QStringList lines;
    QCOMPARE(fetch(QStringLiteral("good"), &lines), QString());

    // Maps each file's relative path to its contents, so the checks below can look up names and
    // read what fetched.txt says.
    const QMap<QString, QByteArray> files = folderContents(tools(), QDir::System);
    for (const char *name : { "yt-dlp.exe", "_internal/base_library.zip", "deno.exe", "ffmpeg.exe",
                              "ffprobe.exe", "LICENSES/ffmpeg.txt", "fetched.txt" })
        QVERIFY2(files.contains(QLatin1String(name)), name);
    // The paths inside fetched.txt use backslashes, although the keys of the map use forward
    // slashes.
    QVERIFY(files.value("fetched.txt").contains("LICENSES\\ffmpeg.txt\n"));
    QVERIFY2(lines.contains("yt-dlp 2099.01.01 is in place."), qPrintable(lines.join(u'\n')));

    // The second finds all current.
    lines.clear();
    QCOMPARE(fetch(QStringLiteral("good"), &lines), QString());
    // No "Downloading" line may appear in the second run. Only the names of the files are compared
    // afterwards, not their contents.
    QVERIFY2(!lines.join(u'\n').contains("Downloading"), qPrintable(lines.join(u'\n')));
    QCOMPARE(folderContents(tools(), QDir::System).keys(), files.keys());
}

void WindowsFetchTest::leavesFolderAsItWas_data()
{
    // Names the release to ask the server for. The second column is part of the reason expected,
    // so a fetch that fails for another cause does not pass.
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("failure");
    QTest::newRow("forged signature") << "forged"
                                      << "does not verify against";
    QTest::newRow("yt-dlp's checksum") << "badsum"
                                       << "does not match its checksum";
    QTest::newRow("an entry up") << "dotdot"
                                 << "leads out of the folder";
    QTest::newRow("unpacked over the cap") << "bigzip"
                                           << "unpacks to more than Tavilon accepts";
    QTest::newRow("ffmpeg's release, 404 twice") << "ffmpeg404"
                                                 << "answered 404 twice";
}

void WindowsFetchTest::leavesFolderAsItWas()
{
    QFETCH(QString, release);
    QFETCH(QString, failure);
    QDir().mkpath(tools());
    // An older program is already in place, so the comparison at the end would show it replaced,
    // changed or removed, and also any file left beside it.
    QFile previous(tools() + QStringLiteral("/yt-dlp.exe"));
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write("the previous yt-dlp.exe");
    // Closing writes out the buffered text. It must come before the snapshot, which would
    // otherwise miss it.
    previous.close();
    const QMap<QString, QByteArray> before = folderContents(tools(), QDir::System);

    const QString reason = fetch(release);

    // Also fails if the fetch succeeded, since the reason is then empty.
    QVERIFY2(reason.contains(failure), qPrintable(reason));
    QCOMPARE(folderContents(tools(), QDir::System), before);
}

void WindowsFetchTest::cancelLeavesFolderAsItWas()
{
    QDir().mkpath(tools());
    const QMap<QString, QByteArray> before = folderContents(tools(), QDir::System);
    {
        // The inner scope is the cancellation: leaving it destroys the ToolFetch while it is at
        // work. No other call stops it.
        ToolFetch fetch(trust(QStringLiteral("slow")), tools(), nullptr,
                        FetchAssets::forThisSystem());
        bool midway = false;
        connect(&fetch, &ToolFetch::progress, this, [&midway](const QString &line) {
            midway = midway || line.startsWith(QLatin1String("Downloading deno"));
        });
        fetch.start();
        // Waits for the deno download to be announced, so that the fetch is cut off in the middle
        // and not before it has begun.
        QTRY_VERIFY_WITH_TIMEOUT(midway, 60000);
    }
    // Stands after the scope, so whatever the fetch had under way must be cleared from the folder
    // by the time its destructor returns.
    QCOMPARE(folderContents(tools(), QDir::System), before);
}

QTEST_MAIN(WindowsFetchTest)
#include "tst_windowsfetch.moc"
