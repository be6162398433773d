/*
 * Runs ToolFetch from start to finish against a local HTTPS server and checks both the reason it
 * reports and what it leaves in the tools folder. The server starts once, and its port,
 * certificate and key fingerprint are shared by the cases; init() gives each case and data row a
 * fresh temporary folder. A typical case builds a FetchTrust with trust(), changes the one thing
 * it is about, runs fetch(), and compares folderContents() before and after. Later cases drive
 * TavilonWindow instead, where the fetch uses the built-in trust and a loopback proxy keeps it on
 * this machine.
 */
#include "platform/platformforms.h"
#include "tavilonwindow.h"
#include "testsupport.h"
#include "fetch/toolfetch.h"
#include "fetchsupport.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>

#include <csignal>

// Fetches from a server on 127.0.0.1 that plays GitHub's releases, signed
// by a test key and served with a test CA's certificate, which only these
// tests hand to the fetch.
class ToolFetchTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this by its name before QTEST_MAIN makes the application object, so the
    // environment is already clean when the application, a window or a network manager first reads
    // it.
    static void initMain()
    {
        isolateFromUser();
        // The environment's proxies would be asked for 127.0.0.1 too, and
        // no_proxy would let the window's fetch past the test's proxy.
        for (const char *name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                  "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
            qunsetenv(name);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void shippedTrustIsPinned();
    void startupFetchesNothing();
    void fetchesVerifiedRelease();
    void refusesFaultyRelease_data();
    void refusesFaultyRelease();
    void keepsCurrentCopy();
    void refusesOlderSignedList();
    void takesFilesOfOneRelease();
    void refusesPlainHttpBase();
    void refusesGpgvFailure();
    void httpProxyIsNotForHttps();
    void plantedStagingLinkIsOnlyRemoved();
    void linkedChecksumRecordIsReplaced();
    void failedInstallPutsBackWhatWasThere();
    void failureRemovesFoldersItMade();
    void interruptRemovesStaging();
    void fetchesWindowsRelease();
    void refusesFaultyWindowsRelease_data();
    void refusesFaultyWindowsRelease();
    void cancelLeavesFolderAsItWas();
    void secondFetchWaitsForFirst();
    void fullDiskLeavesFolderAsItWas();
    void unwritableFolderSaysSo();
    void downloadRunsFetchedCopy();
    void menuOffersFetchForSystemTool();
    void firstStartNoteNamesTheItem();
    void confirmationNamesWhatAndWhere();
    void windowFetchFailsInPlainWords();
    void cancelStopsWindowFetch();

private:
    // Returns a new FetchTrust by value, so a case may spoil one field, such as the authorities,
    // the fingerprint or gpgv, without touching the next case.
    FetchTrust trust(const QString &release) const;
    QString fetch(const FetchTrust &trust, const QString &folder = QString(),
                  const FetchAssets &assets = FetchAssets::forLinux(),
                  QStringList *lines = nullptr);
    // Only a path: init() makes the temporary folder around it, not the tools folder itself. Cases
    // rely on this when they check that a failed fetch leaves no tools folder behind.
    QString tools() const { return toolsDir->filePath(QStringLiteral("tools")); }
    void prefill() const;

    // This and the three fields below are filled by initTestCase() and then only read until
    // cleanupTestCase(), so the order of the cases does not matter to them.
    QProcess server;
    quint16 githubPort = 0;
    QList<QSslCertificate> authority;
    QString fingerprint;
    // Replaced for each case and each data row. Whatever a case mounts, links or locks inside it
    // has to be undone before cleanup() deletes the folder.
    std::unique_ptr<QTemporaryDir> toolsDir;
};

// FETCH_FIXTURES comes from the build and must expand to a string literal, since QStringLiteral
// takes nothing else.
const QString fixtures = QStringLiteral(FETCH_FIXTURES);

// Learns from the server's first line what the cases need. Qt Test runs this before the _data()
// functions too, which is why a row there can already use the fingerprint. A failed check here
// stops the whole run, as no case could do without the server.
void ToolFetchTest::initTestCase()
{
    // What the server writes to its error output goes straight to the test's own, while its
    // standard output stays readable here for the line of ports.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"), { QStringLiteral(FETCH_SERVER) });
    QVERIFY(server.waitForStarted());
    // The line may take a while to come, since the server has to get ready first. Polling
    // canReadLine() runs the event loop and makes sure that readLine() below gets a whole line,
    // not the start of one.
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 30000);
    // Four fields divided by single spaces. Two are used here: the second, at index 1, is the port
    // for the releases, and the fourth, at index 3, is the path of the certificate.
    const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
    QCOMPARE(ports.size(), 4);
    githubPort = quint16(ports.at(1).toUInt());
    authority = QSslCertificate::fromPath(QString::fromLocal8Bit(ports.at(3)));
    QCOMPARE(authority.size(), 1);
    QFile key(fixtures + QStringLiteral("/test-key.fingerprint"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    // Trimmed because a final newline in the file would make every comparison with this
    // fingerprint fail.
    fingerprint = QString::fromLatin1(key.readAll().trimmed());
}

// Closing the server's standard input gives it an end of file to stop on. If it has not gone after
// ten seconds it is killed, and the last wait lets QProcess collect it before its destructor runs.
void ToolFetchTest::cleanupTestCase()
{
    server.closeWriteChannel();
    if (!server.waitForFinished(10000))
        server.kill();
    server.waitForFinished();
}

// Runs before each row of a data-driven case as well, so no row sees the files of the one before
// it.
void ToolFetchTest::init()
{
    toolsDir = std::make_unique<QTemporaryDir>();
}

void ToolFetchTest::cleanup()
{
    // Deletes the folder and its contents now, rather than when the next init() replaces the
    // pointer, so the last case leaves nothing behind either.
    toolsDir.reset();
}

// Differs from what the window uses in its keyring, fingerprint, authorities and addresses; the
// checks made with them are the same. The release name picks which good or faulty release the
// server plays.
FetchTrust ToolFetchTest::trust(const QString &release) const
{
    FetchTrust trust;
    trust.keyring = fixtures + QStringLiteral("/test-keyring.gpg");
    trust.fingerprint = fingerprint;
    trust.gpgv = systemGpgv();
    trust.authorities = authority;
    releasesAt(trust, QString::number(githubPort), release);
    // Kept short so that a release which goes silent fails by this timeout, well before the longer
    // limit that fetch() sets for the whole run.
    trust.transferTimeout = 2000;
    return trust;
}

// The failure, empty on success.
QString ToolFetchTest::fetch(const FetchTrust &trust, const QString &folder,
                             const FetchAssets &assets, QStringList *lines)
{
    // Lives only for this call. Its destructor has run by the time the caller looks at the folder,
    // so anything it still held there should be gone.
    ToolFetch fetch(trust, folder.isEmpty() ? tools() : folder, nullptr, assets);
    // Connected before the fetch starts, or the first progress lines would be lost. The lambda
    // keeps the caller's pointer, which is enough because the fetch ends with this call.
    if (lines)
        connect(&fetch, &ToolFetch::progress, this,
                [lines](const QString &line) { *lines << line; });
    return finishedFetch(fetch, 60000);
}

// Puts two older tools in place under their Linux names. Each prints a text of its own, so a
// swapped, changed or missing file shows up when the folder's contents are compared.
void ToolFetchTest::prefill() const
{
    QDir().mkpath(tools());
    for (const QString &name : { QStringLiteral("yt-dlp"), QStringLiteral("deno") }) {
        QFile file(tools() + u'/' + name);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\necho the previous " + name.toUtf8() + "\n");
        // Makes them runnable like real tools, adding the owner's bit to whatever permissions the
        // umask left.
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
}

// An OpenPGP v4 fingerprint: SHA-1 over the first packet, a public key,
// framed as 0x99 and its two-byte length.
static QString primaryFingerprint(const QByteArray &key)
{
    if (key.isEmpty())
        return QString();
    const auto octet = [&key](qsizetype at) { return quint8(key.at(at)); };
    const quint8 header = octet(0);
    qsizetype length = 0;
    qsizetype body = 0;
    // Bit 0x40 tells the two header formats apart. For example 0x99 is binary 10011001: the bit is
    // clear, so it is the old format, and its low two bits, 01, say that a two-byte length
    // follows.
    if (header & 0x40) { // the new packet format
        if (octet(1) < 192) {
            length = octet(1);
            body = 2;
        } else if (octet(1) < 224) {
            // Two-byte lengths carry on where the one-byte form ends at 191. Bytes 193 and 13 give
            // ((193 - 192) << 8) + 13 + 192 = 461, and 192 with 0 gives 192, the smallest.
            length = ((octet(1) - 192) << 8) + octet(2) + 192;
            body = 3;
        }
    } else if ((header & 3) == 1) {
        // The old format's two-byte length, high byte first: 0x01 and 0x0D give 256 + 13 = 269,
        // and the body starts after the three header bytes.
        length = (octet(1) << 8) | octet(2);
        body = 3;
    } else if ((header & 3) == 0) {
        length = octet(1);
        body = 2;
    }
    // The framing is rebuilt, not copied from the key: whatever header the packet had, the hash is
    // taken over 0x99 and the length in two bytes, high byte first.
    QByteArray framed("\x99");
    framed.append(char(length >> 8)).append(char(length & 0xff)).append(key.mid(body, length));
    return QString::fromLatin1(
            QCryptographicHash::hash(framed, QCryptographicHash::Sha1).toHex().toUpper());
}

// What the window builds in: yt-dlp's real key, GitHub over HTTPS, and
// the system's authorities alone.
void ToolFetchTest::shippedTrustIsPinned()
{
    const FetchTrust pinned = FetchTrust::pinned();
    QCOMPARE(pinned.fingerprint,
             QStringLiteral("AC0C BBE6 848D 6A87 3464 AF4E 57CF 6593 3B5A 7581"));
    QFile keyring(pinned.keyring);
    QVERIFY(keyring.open(QIODevice::ReadOnly));
    // The pinned text is grouped with spaces for reading, while primaryFingerprint() gives bare
    // hex digits, so the spaces come out first.
    QCOMPARE(primaryFingerprint(keyring.readAll()), QString(pinned.fingerprint).remove(u' '));
    QVERIFY(pinned.authorities == QSslConfiguration::systemCaCertificates());
    QCOMPARE(pinned.ytdlpReleases,
             QUrl("https://github.com/yt-dlp/yt-dlp/releases/latest/download/"));
    QCOMPARE(pinned.denoReleases,
             QUrl("https://github.com/denoland/deno/releases/latest/download/"));
    // The test key the other cases trust, read the same way.
    QFile testKey(fixtures + QStringLiteral("/test-keyring.gpg"));
    QVERIFY(testKey.open(QIODevice::ReadOnly));
    // Also a check of primaryFingerprint() itself: it has to reproduce a fingerprint read from a
    // separate file, not only the one for yt-dlp's key.
    QCOMPARE(primaryFingerprint(testKey.readAll()), fingerprint);
}

// Start-up neither asks the network nor starts a tool to ask its version.
void ToolFetchTest::startupFetchesNothing()
{
    TavilonWindow window;
    QVERIFY(window.findChildren<ToolFetch *>().isEmpty());
    QVERIFY(window.findChildren<QNetworkAccessManager *>().isEmpty());
    const QList<QProcess *> processes = window.findChildren<QProcess *>();
    for (const QProcess *process : processes)
        QCOMPARE(process->state(), QProcess::NotRunning);
}

void ToolFetchTest::fetchesVerifiedRelease()
{
    // What a fetch killed midway left behind goes with the next.
    QVERIFY(QDir().mkpath(tools() + QStringLiteral("/.fetch-abandoned/deno-unpacked")));
    // An empty string is success throughout these cases; comparing with it, rather than checking
    // for emptiness, prints the reason when the fetch fails.
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());

    const QMap<QString, QByteArray> files = folderContents(tools());
    // QMap hands out its keys sorted, so the list can be written in one fixed order. An exact
    // match also proves that the abandoned staging folder is gone and no new one remains.
    QCOMPARE(files.keys(),
             QStringList({ "deno", "deno-x86_64-unknown-linux-gnu.zip.sha256sum", "yt-dlp",
                           "yt-dlp.signed-at" }));
    QFile release(fixtures + QStringLiteral("/yt-dlp"));
    QVERIFY(release.open(QIODevice::ReadOnly));
    QCOMPARE(files.value("yt-dlp"), release.readAll());
    QProcess deno;
    deno.start(tools() + QStringLiteral("/deno"), {});
    // Running it shows what comparing bytes could not: that the file was installed with its
    // executable bit set.
    QVERIFY(deno.waitForFinished());
    QCOMPARE(deno.readAllStandardOutput().trimmed(), QByteArray("deno 9.9.9 (stand-in)"));
}

// The rows share one expectation: the fetch fails for the given reason and the folder is left
// alone. A row's values must follow the order of the columns; plain string literals become QString
// on the way in.
void ToolFetchTest::refusesFaultyRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("prefilled");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("pinned"); // the fingerprint pinned, when not the test key's

    QTest::newRow("forged signature")
            << "forged" << true << true
            << "does not verify against yt-dlp's signing key, fingerprint " + fingerprint
            << QString();
    QTest::newRow("checksum mismatch")
            << "badsum" << true << true << "does not match its checksum" << QString();
    QTest::newRow("deno's checksum mismatch")
            << "denobad" << true << true << "The downloaded deno does not match" << QString();
    QTest::newRow("body cut short")
            << "short" << true << true << "closed the connection" << QString();
    QTest::newRow("redirect to http") << "httpredirect" << true << true << "not HTTPS" << QString();
    // This row and the next reach the same limit in two ways, by the length and by the body, and
    // both must end in the same message.
    QTest::newRow("length over the cap")
            << "longsig" << true << true << "SHA2-256SUMS.sig is larger than Tavilon accepts"
            << QString();
    QTest::newRow("body over the cap")
            << "toobig" << true << true << "SHA2-256SUMS.sig is larger than Tavilon accepts"
            << QString();
    QTest::newRow("never answers") << "silent" << true << true << "stopped answering" << QString();
    QTest::newRow("does not run") << "broken" << true << true << "does not run on this system"
                                  << QString();
    // The release itself is good here; only the authorities are taken away, so the failure can
    // come from nothing but the certificate.
    QTest::newRow("untrusted certificate")
            << "good" << false << true << "The certificate of 127.0.0.1 is not trusted"
            << QString();
    QTest::newRow("no folder yet, signature forged")
            << "forged" << true << false << "does not verify" << QString();
    // gpgv takes any key in its keyring; the fingerprint names the one.
    QTest::newRow("signed by a key not pinned")
            << "good" << true << true
            << "does not verify against yt-dlp's signing key, fingerprint AC0C"
            << "AC0C BBE6 848D 6A87 3464 AF4E 57CF 6593 3B5A 7581";
}

// Applies the row's changes to an otherwise valid trust. The snapshot is taken after prefill() and
// before the fetch, so it holds exactly what the fetch has to leave.
void ToolFetchTest::refusesFaultyRelease()
{
    QFETCH(QString, release);
    QFETCH(bool, trusted);
    QFETCH(bool, prefilled);
    QFETCH(QString, failure);
    QFETCH(QString, pinned);
    if (prefilled)
        prefill();
    const QMap<QString, QByteArray> before = folderContents(tools());

    FetchTrust faulty = trust(release);
    if (!trusted)
        faulty.authorities.clear();
    if (!pinned.isEmpty())
        faulty.fingerprint = pinned;
    const QString reason = fetch(faulty);

    QVERIFY2(reason.contains(failure), qPrintable(reason));
    QCOMPARE(folderContents(tools()), before);
    // Tells a folder left empty from one that is not there: the fetch must remove a folder it made
    // itself, and keep one that was there before it.
    QCOMPARE(QFileInfo::exists(tools()), prefilled);
}

// Builds the second fetch by hand so that both signals can be recorded. An unchanged time of
// modification shows that yt-dlp was not even rewritten with the same bytes.
void ToolFetchTest::keepsCurrentCopy()
{
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());
    const QDateTime fetched = QFileInfo(tools() + QStringLiteral("/yt-dlp")).lastModified();

    ToolFetch again(trust(QStringLiteral("good")), tools());
    // Both spies are attached before start(), so that no early signal is missed.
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
    // Destroying a ToolFetch that is still running is the cancel under test, hence the inner
    // block: its closing brace ends the fetch, and the comparison after it sees what the
    // destructor left.
    const QMap<QString, QByteArray> before = folderContents(tools());
    {
        // The slow release sends a quarter of deno, then nothing.
        ToolFetch fetch(trust(QStringLiteral("slow")), tools());
        QSignalSpy finished(&fetch, &ToolFetch::finished);
        bool midway = false;
        connect(&fetch, &ToolFetch::progress, this, [&midway](const QString &line) {
            // Stays true once set, whatever lines follow. A line counts only if it begins with
            // deno's name and version and has \" of \" in it, the form of a partial download, so
            // the cancel comes in the middle of a transfer.
            midway = midway
                    || (line.startsWith(QLatin1String("deno 2099.01.01: "))
                        && line.contains(QLatin1String(" of ")));
        });
        fetch.start();
        QTRY_VERIFY_WITH_TIMEOUT(midway, 30000);
        QVERIFY(finished.isEmpty());
        // Without this the last comparison could pass for a fetch that had not written anything
        // yet.
        QVERIFY(folderContents(tools()) != before);
    }
    QCOMPARE(folderContents(tools()), before);
}

// The second fetch does not queue: it fails with a message while the first is still at work. The
// slow release keeps the first one busy for that time.
void ToolFetchTest::secondFetchWaitsForFirst()
{
    prefill();
    const QMap<QString, QByteArray> before = folderContents(tools());
    // Held by a pointer so that the case can end the first fetch at a chosen point, before it
    // looks at the folder again.
    auto first = std::make_unique<ToolFetch>(trust(QStringLiteral("slow")), tools());
    QSignalSpy firstFinished(first.get(), &ToolFetch::finished);
    first->start();

    QVERIFY(fetch(trust(QStringLiteral("good"))).contains("Another Tavilon is getting yt-dlp"));
    // Shows that the second was turned away by a running fetch, and that its failure did not end
    // the first.
    QVERIFY(firstFinished.isEmpty());
    first.reset();
    QCOMPARE(folderContents(tools()), before);
    // Once the first has gone, the folder is free again.
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());
}

// Mounts a file system of 256 KB over the tools folder. This needs rights that an ordinary user
// often lacks, so the case is skipped where the mount is refused.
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
    // Set up only once the mount has succeeded. It runs when this function ends, before cleanup()
    // deletes the temporary folder, which could not be removed with a file system still mounted in
    // it.
    const auto unmount =
            qScopeGuard([&disk] { QProcess::execute(QStringLiteral("umount"), { disk }); });
    // Must follow the mount: files written earlier would be hidden beneath the new file system and
    // the snapshot would be of an empty folder.
    prefill();
    const QMap<QString, QByteArray> before = folderContents(disk);

    // deno's archive, over a megabyte, does not fit.
    const QString reason = fetch(trust(QStringLiteral("good")), disk);

    QVERIFY2(reason.contains("is full"), qPrintable(reason));
    QCOMPARE(folderContents(disk), before);
}

// Root may write anywhere; a file where the folder should be stops anyone.
void ToolFetchTest::unwritableFolderSaysSo()
{
    // Takes the very path of the tools folder, so it can be neither made nor entered. The file's
    // text is read back at the end to show that the fetch did not replace it.
    QFile blocker(tools());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    const QString reason = fetch(trust(QStringLiteral("good")));

    QVERIFY2(reason.startsWith("Tavilon cannot write to its tools folder, " + tools()),
             qPrintable(reason));
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
}

// The only case that fetches into the folder the window itself looks in, to show that a download
// then runs that copy and is given the fetched deno.
void ToolFetchTest::downloadRunsFetchedCopy()
{
    const QString own = PlatformForms::fetchedToolsFolder();
    QCOMPARE(fetch(trust(QStringLiteral("good")), own), QString());
    // This folder lies outside toolsDir, so cleanup() does not remove it, and later cases check
    // that it does not exist. The window is declared after this guard and so is destroyed before
    // the folder goes.
    const auto remove = qScopeGuard([&own] { QDir(own).removeRecursively(); });

    TavilonWindow window;
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(menuAction(menu, QStringLiteral("Update yt-dlp and deno...")));
    // The item for the fetch takes the place of the plain update; the menu must not offer both.
    QVERIFY(!menuAction(menu, QStringLiteral("Update yt-dlp")));
    menu->close();

    const WindowParts parts(&window);
    clickDownload(&window, 0);
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Complete"), 30000);
    const QStringList log = logParagraphs(parts.log);
    QVERIFY2(log.contains("Fetched stand-in yt-dlp ran"), qPrintable(log.join(u'\n')));
    QVERIFY2(log.contains("deno: " + own + "/deno"), qPrintable(log.join(u'\n')));
}

void ToolFetchTest::menuOffersFetchForSystemTool()
{
    // findExecutable() returns an empty string when there is no yt-dlp at all, which fails this
    // test too, so that system is skipped as well.
    if (!QStandardPaths::findExecutable(QStringLiteral("yt-dlp")).startsWith("/usr/bin/"))
        QSKIP("The system's yt-dlp, in /usr/bin, is the first on PATH only where it is installed.");
    TavilonWindow window;
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QAction *get = menuAction(menu, QStringLiteral("Get Current yt-dlp and deno..."));
    QVERIFY(get);
    QVERIFY(get->isEnabled());
    // yt-dlp -U would only refuse, for Debian's package.
    QVERIFY(!menuAction(menu, QStringLiteral("Update yt-dlp")));
    menu->close();
}

// Points PATH at an empty folder before the window is made, because the note is written as the
// window starts. PATH belongs to the whole process, so the guard puts it back for the cases that
// follow, even after a failed check.
void ToolFetchTest::firstStartNoteNamesTheItem()
{
    QTemporaryDir emptyBin;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    TavilonWindow window;
    // value(0) gives an empty string for an empty log, so a missing note fails the next check
    // instead of stopping the program.
    const QString note = logParagraphs(WindowParts(&window).log).value(0);
    QVERIFY2(note.startsWith("yt-dlp was not found. Right-click the log and choose Get Current "
                             "yt-dlp and deno"),
             qPrintable(note));
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QVERIFY(menuAction(menu, QStringLiteral("Get Current yt-dlp and deno...")));
    menu->close();
}

// Passes false to decline the question and collects its text. The log is recorded beforehand, so
// that even one line written by a declined fetch would show.
void ToolFetchTest::confirmationNamesWhatAndWhere()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    const QString logBefore = parts.log->toPlainText();
    QString question;
    QVERIFY(startWindowFetch(window, false, &question));

    for (const QString &part : { QStringLiteral("yt-dlp's releases on GitHub"),
                                 QStringLiteral("deno's releases on GitHub"),
                                 QStringLiteral("about 45 MB"), PlatformForms::fetchedToolsFolder(),
                                 QStringLiteral("From then on Tavilon uses this yt-dlp") })
        QVERIFY2(question.contains(part), qPrintable(question));
    // Declined, nothing runs.
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QCOMPARE(parts.log->toPlainText(), logBefore);
}

// A proxy that refuses: the fetch reaches no further than 127.0.0.1.
void ToolFetchTest::windowFetchFailsInPlainWords()
{
    const quint16 port = closedLoopbackPort();
    QVERIFY(port != 0);
    const LoopbackProxy proxy(port);

    TavilonWindow window;
    const WindowParts parts(&window);
    QVERIFY(startWindowFetch(window, true));
    QTRY_COMPARE_WITH_TIMEOUT(parts.status->text(), QStringLiteral("Failed"), 30000);

    const QString log = parts.log->toPlainText();
    QVERIFY2(log.contains("✗ The proxy refused the connection to github.com"), qPrintable(log));
    QVERIFY2(log.contains("The tools folder is as it was"), qPrintable(log));
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    // The fetch had to make this folder for its staging, so its absence means that the failure
    // cleaned up after itself.
    QVERIFY(!QFileInfo::exists(PlatformForms::fetchedToolsFolder()));
}

// A proxy that takes the connection and never answers.
void ToolFetchTest::cancelStopsWindowFetch()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const LoopbackProxy proxy(silent.serverPort());

    TavilonWindow window;
    const WindowParts parts(&window);
    QVERIFY(startWindowFetch(window, true));
    // A pending connection shows that the fetch is really under way, so what is cancelled is a
    // request and not just a start.
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    QCOMPARE(parts.download->text(), QStringLiteral("Cancel"));
    QVERIFY(QFileInfo::exists(PlatformForms::fetchedToolsFolder()));
    // While it runs, no second one starts.
    QVERIFY(!startWindowFetch(window, true));

    QTest::mouseClick(parts.download, Qt::LeftButton);
    // Compared at once, without waiting: the cancel, its line in the log and the removal of the
    // folder must all be done by the time the click returns.
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QVERIFY(logParagraphs(parts.log).contains(
            "--- Fetch cancelled by user; the tools folder is as it was ---"));
    QVERIFY(!QFileInfo::exists(PlatformForms::fetchedToolsFolder()));
}

// A list signed before the one that vouched for the copy in place is an
// old release offered as the latest, however well signed.
void ToolFetchTest::refusesOlderSignedList()
{
    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());
    const QMap<QString, QByteArray> before = folderContents(tools());

    const QString reason = fetch(trust(QStringLiteral("old")));

    QVERIFY2(reason.contains("older than the one that vouched for the yt-dlp in the tools folder"),
             qPrintable(reason));
    QCOMPARE(folderContents(tools()), before);
}

// "latest" leads elsewhere after the first request, and the new release
// has none of the first one's files: all come from the first.
void ToolFetchTest::takesFilesOfOneRelease()
{
    QStringList lines;
    QCOMPARE(fetch(trust(QStringLiteral("moving")), QString(), FetchAssets::forLinux(), &lines),
             QString());
    QVERIFY2(lines.contains("yt-dlp 2099.01.01 is in place."), qPrintable(lines.join(u'\n')));
}

// The listener serves only to notice a connection. That none arrives shows the address is refused
// for its scheme before anything is sent, not after a failed exchange.
void ToolFetchTest::refusesPlainHttpBase()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    FetchTrust plain = trust(QStringLiteral("good"));
    plain.ytdlpReleases = QUrl(QStringLiteral("http://127.0.0.1:%1/good/yt-dlp/latest/download/")
                                       .arg(listener.serverPort()));

    const QString reason = fetch(plain);

    QVERIFY2(reason.contains("is not an HTTPS address: refused"), qPrintable(reason));
    QVERIFY(!listener.hasPendingConnections());
    QVERIFY(!QFileInfo::exists(tools()));
}

// gpgv's status says good, but gpgv itself failed.
void ToolFetchTest::refusesGpgvFailure()
{
    QTemporaryDir bin;
    QFile gpgv(bin.filePath(QStringLiteral("gpgv")));
    QVERIFY(gpgv.open(QIODevice::WriteOnly));
    // Hands all arguments to the real gpgv, so its status output is genuine for a good signature,
    // and then exits with 2. A fetch that read the status alone would accept this.
    gpgv.write("#!/bin/sh\n" + QFile::encodeName(systemGpgv()) + " \"$@\"\nexit 2\n");
    // Closed before it is run: the text has to be on disk, and the system may refuse to execute a
    // file still open for writing.
    gpgv.close();
    gpgv.setPermissions(gpgv.permissions() | QFile::ExeOwner);
    FetchTrust failing = trust(QStringLiteral("good"));
    failing.gpgv = gpgv.fileName();

    const QString reason = fetch(failing);

    QVERIFY2(reason.contains("does not verify against yt-dlp's signing key"), qPrintable(reason));
    QVERIFY(!QFileInfo::exists(tools()));
}

// Both lead to a port where nothing listens.
void ToolFetchTest::httpProxyIsNotForHttps()
{
    const quint16 port = closedLoopbackPort();
    QVERIFY(port != 0);
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(port);
    qputenv("http_proxy", closed);
    qputenv("HTTP_PROXY", closed);
    // The variables hold for the whole process, and later cases start fetches and programs that
    // would inherit them.
    const auto unset = qScopeGuard([] {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    });

    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());
}

// Leftovers named .fetch-* are cleared by the next fetch. This one is a link to a folder outside,
// and clearing it must remove the link without following it to the file there.
void ToolFetchTest::plantedStagingLinkIsOnlyRemoved()
{
    const QString elsewhere = toolsDir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QFile kept(elsewhere + QStringLiteral("/kept"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    QVERIFY(QDir().mkpath(tools()));
    QVERIFY(QFile::link(elsewhere, tools() + QStringLiteral("/.fetch-planted")));

    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());

    QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/kept")));
    // isSymLink() asks about the link itself, where exists() would follow it to its target.
    QVERIFY(!QFileInfo(tools() + QStringLiteral("/.fetch-planted")).isSymLink());
}

// The record's name is already taken by a link to another file. Opening it for writing would
// overwrite that file through the link, so the fetch has to put a new file in the link's place.
void ToolFetchTest::linkedChecksumRecordIsReplaced()
{
    prefill();
    const QString victim = toolsDir->filePath(QStringLiteral("victim"));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("untouched");
    file.close();
    const QString record = tools() + QStringLiteral("/deno-x86_64-unknown-linux-gnu.zip.sha256sum");
    QVERIFY(QFile::link(victim, record));

    QCOMPARE(fetch(trust(QStringLiteral("good"))), QString());

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("untouched"));
    QVERIFY(!QFileInfo(record).isSymLink());
    // A SHA-256 digest takes 64 hex digits, so a larger file holds the digest and something more.
    // The linked file's text has only 9 bytes and could not pass.
    QVERIFY(QFileInfo(record).size() > 64);
}

// deno goes in first; yt-dlp then cannot, since the old one may not be
// moved (an immutable file, which stops root too): deno comes back out.
void ToolFetchTest::failedInstallPutsBackWhatWasThere()
{
    prefill();
    const QMap<QString, QByteArray> before = folderContents(tools());
    const QString ytdlp = tools() + QStringLiteral("/yt-dlp");
    if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), ytdlp }) != 0)
        QSKIP("This file system cannot make a file immutable.");
    // Also needed for cleanup(), which could not delete the temporary folder while a file in it is
    // immutable. It runs on a failed check as well.
    const auto release = qScopeGuard([&ytdlp] {
        QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), ytdlp });
    });

    // Made here and not through fetch(), because folderAsItWas() has to be asked of the object
    // after it has finished.
    ToolFetch fetch(trust(QStringLiteral("good")), tools(), nullptr, FetchAssets::forLinux());
    QSignalSpy finished(&fetch, &ToolFetch::finished);
    fetch.start();
    QVERIFY(finished.wait(60000));

    const QString reason = finished.first().first().toString();
    QVERIFY2(reason.contains("yt-dlp could not be put in place"), qPrintable(reason));
    QVERIFY(fetch.folderAsItWas());
    QCOMPARE(folderContents(tools()), before);
}

// Three levels are missing beneath share. The failed fetch has to take away all those it made, up
// to but not including share, which was there before.
void ToolFetchTest::failureRemovesFoldersItMade()
{
    const QString own = toolsDir->filePath(QStringLiteral("share/Kestrum/Tavilon/tools"));
    QVERIFY(QDir().mkpath(toolsDir->filePath(QStringLiteral("share"))));

    QVERIFY(fetch(trust(QStringLiteral("forged")), own).contains("does not verify"));

    QVERIFY(QFileInfo::exists(toolsDir->filePath(QStringLiteral("share"))));
    QVERIFY(!QFileInfo::exists(toolsDir->filePath(QStringLiteral("share/Kestrum"))));
}

// Ctrl+C in a terminal, while the program waits on a proxy that never
// answers: what it made goes.
void ToolFetchTest::interruptRemovesStaging()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const LoopbackProxy proxy(silent.serverPort());
    const QString own = toolsDir->filePath(QStringLiteral("Kestrum/Tavilon/tools"));

    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavilon-fetch"),
                  { own });
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    // The names begin with a dot, so the listing needs QDir::Hidden. Finding one proves there is
    // staging to remove before the signal is sent.
    QVERIFY(!QDir(own)
                     .entryList({ QStringLiteral(".fetch-*") }, QDir::Dirs | QDir::Hidden)
                     .isEmpty());

    ::kill(pid_t(program.processId()), SIGINT);
    QVERIFY(program.waitForFinished(10000));

    // A process that dies of the signal is reported as CrashExit. NormalExit therefore means that
    // the program caught it, cleaned up and left by itself.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo::exists(toolsDir->filePath(QStringLiteral("Kestrum"))));
}

// Windows' assets, run here by stand-ins under their Windows names.
void ToolFetchTest::fetchesWindowsRelease()
{
    QStringList lines;
    QCOMPARE(fetch(trust(QStringLiteral("good")), QString(), FetchAssets::forWindows(), &lines),
             QString());

    const QMap<QString, QByteArray> files = folderContents(tools());
    QCOMPARE(
            files.keys(),
            QStringList({ "LICENSES", "LICENSES/ffmpeg.txt", "_internal",
                          "_internal/base_library.zip", "deno-x86_64-pc-windows-msvc.zip.sha256sum",
                          "deno.exe", "fetched.txt", "ffmpeg.exe", "ffprobe.exe", "yt-dlp.exe",
                          "yt-dlp.signed-at", "yt-dlp_win.zip.sha256sum" }));
    // Lists the fetched files in a fixed order: deno and its record, then ffmpeg's files, then
    // yt-dlp's, and the list itself last. The folder _internal stands as one entry, without the
    // file inside it, whereas LICENSES/ffmpeg.txt is named by itself.
    QCOMPARE(files.value("fetched.txt"),
             QByteArray("deno.exe\ndeno-x86_64-pc-windows-msvc.zip.sha256sum\nffmpeg.exe\n"
                        "ffprobe.exe\nLICENSES/ffmpeg.txt\n_internal\nyt-dlp_win.zip.sha256sum\n"
                        "yt-dlp.exe\nyt-dlp.signed-at\nfetched.txt\n"));
    QFile release(fixtures + QStringLiteral("/yt-dlp"));
    QVERIFY(release.open(QIODevice::ReadOnly));
    QCOMPARE(files.value("yt-dlp.exe"), release.readAll());
    for (const char *line :
         { "The new deno runs: deno 9.9.9 (stand-in)",
           "The new ffmpeg runs: ffmpeg version stand-in", "yt-dlp 2099.01.01 is in place." })
        QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(lines.join(u'\n')));

    // The second fetch finds all current and downloads nothing.
    lines.clear();
    QCOMPARE(fetch(trust(QStringLiteral("good")), QString(), FetchAssets::forWindows(), &lines),
             QString());
    QVERIFY2(!lines.join(u'\n').contains("Downloading"), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains("ffmpeg is in the tools folder."), qPrintable(lines.join(u'\n')));
    QCOMPARE(folderContents(tools()).value("fetched.txt"), files.value("fetched.txt"));
}

// Unlike the Linux rows, some of these must succeed: deno's checksum file in UTF-8, and an ffmpeg
// release that answers 404 once, which the fetch has to get past. Only the second 404 is reported.
void ToolFetchTest::refusesFaultyWindowsRelease_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("failure"); // empty: it succeeds

    QTest::newRow("forged signature") << "forged"
                                      << "does not verify against";
    QTest::newRow("deno's checksum in UTF-8") << "denoutf8" << QString();
    QTest::newRow("an entry up") << "dotdot"
                                 << "../evil.exe leads out of the folder";
    QTest::newRow("unpacked over the cap") << "bigzip"
                                           << "unpacks to more than Tavilon accepts";
    QTest::newRow("ffmpeg's release, 404 once") << "ffmpeg404once" << QString();
    QTest::newRow("ffmpeg's release, 404 twice")
            << "ffmpeg404"
            << "yt-dlp's ffmpeg release is being made anew right now";
}

// Writes its own older files, since prefill() uses the Linux names. They are never run, so plain
// text without an executable bit will do.
void ToolFetchTest::refusesFaultyWindowsRelease()
{
    QFETCH(QString, release);
    QFETCH(QString, failure);
    QDir().mkpath(tools());
    for (const QString &name : { QStringLiteral("yt-dlp.exe"), QStringLiteral("deno.exe") }) {
        QFile file(tools() + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the previous " + name.toUtf8());
    }
    const QMap<QString, QByteArray> before = folderContents(tools());

    const QString reason = fetch(trust(release), QString(), FetchAssets::forWindows());

    // A successful row replaces the old files, so the comparison with the snapshot below would be
    // wrong for it; finding ffmpeg.exe shows that the new ones went in.
    if (failure.isEmpty()) {
        QCOMPARE(reason, QString());
        QVERIFY(folderContents(tools()).contains("ffmpeg.exe"));
        return;
    }
    QVERIFY2(reason.contains(failure), qPrintable(reason));
    QCOMPARE(folderContents(tools()), before);
    // One level above the tools folder, where folderContents(tools()) does not look. A file that
    // landed inside the tools folder would already have failed the comparison before this.
    QVERIFY(!QFileInfo::exists(toolsDir->filePath(QStringLiteral("evil.exe"))));
}

QTEST_MAIN(ToolFetchTest)
#include "tst_toolfetch.moc"
