/*
 * Feeds literal inputs to the functions that decide what a fetch accepts, so no network, gpgv
 * process or window is needed. Qt Test runs a slot once for each row its _data slot adds, and the
 * slot reads the row's columns by name. The archive tests go further: writeZip makes a real zip in
 * a temporary folder, unpackZip unpacks it into another, and filesUnder lists what reached the
 * disk. Refusals come back as text, and an empty string means the input was taken. The tests share
 * constants only, so they can run in any order.
 */
#include "testsupport.h"
#include "fetch/fetchrules.h"
#include "fetch/zipunpack.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <zip.h>

// An archive's entry, as a test writes it.
struct Entry
{
    // Written to the archive byte for byte, so a row can hold "..", backslashes or a drive. A
    // trailing slash, as in "_internal/", makes the entry a folder.
    QByteArray name;
    QByteArray data;
    // When set, writeZip marks the entry as a Unix symbolic link, and data is then the link's
    // target rather than a file's content.
    bool link = false;
};
// Lets QList<Entry> serve as a column in refusesArchive_data: Qt makes the list's metatype from
// that of its element.
Q_DECLARE_METATYPE(Entry)

// The fetch's rules on their own: the checksum lists as the releases
// publish them, gpgv's verdict, the tag of a release, the proxies, and
// what an archive may hold.
class FetchRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void checksumFor_data();
    void checksumFor();
    void signedByKey_data();
    void signedByKey();
    void releaseTag_data();
    void releaseTag();
    void zipEntryRefusal_data();
    void zipEntryRefusal();
    void environmentProxy_data();
    void environmentProxy();
    void unpacksArchive();
    void unpacksLongName();
    void refusesArchive_data();
    void refusesArchive();
};

namespace {

// Both hashes have 64 digits, the length of a SHA-256 in hex. hashA is in lower case and hashB in
// upper case, so the rows that expect hashB.toLower() also show that checksumFor returns lower
// case whatever the list uses.
const QByteArray hashA = QByteArray(64, 'a');
const QByteArray hashB = QByteArray("0123456789ABCDEF").repeated(4);

// What `Get-FileHash ... | Format-List > NAME.sha256sum` writes.
QByteArray fileHashListing(const QByteArray &algorithm, const QByteArray &hash,
                           const QByteArray &path)
{
    return "\r\n\r\nAlgorithm : " + algorithm + "\r\nHash      : " + hash
            + "\r\nPath      : " + path + "\r\n\r\n\r\n\r\n";
}

// Little-endian, the low byte of each unit first: "A", U+0041, becomes the bytes 41 00. With
// byteOrderMark the bytes FF FE come before the text.
QByteArray utf16(const QByteArray &text, bool byteOrderMark)
{
    const QString decoded = QString::fromUtf8(text);
    QByteArray bytes = byteOrderMark ? QByteArray("\xff\xfe", 2) : QByteArray();
    for (const QChar c : decoded)
        bytes.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return bytes;
}

const QByteArray denoPath = "D:\\a\\deno\\deno\\target\\release\\deno-x86_64-pc-windows-msvc.zip";
const QString deno = QStringLiteral("deno-x86_64-pc-windows-msvc.zip");

// The last 16 of these 40 digits, 57CF65933B5A7581, are the key id that the GOODSIG lines carry.
// That id alone must not be enough: the row "another key" keeps it and changes only the full
// fingerprint.
const QByteArray fingerprint = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
// In a VALIDSIG line the first fingerprint is that of the key that made the signature, here a
// fixed subkey, and the last is that of its primary key. Only the primary varies with the
// argument, since it is the one signedByKey has to compare.
QByteArray gpgvStatus(const QByteArray &primary)
{
    return "[GNUPG:] NEWSIG\n"
           "[GNUPG:] KEY_CONSIDERED "
            + primary
            + " 0\n"
              "[GNUPG:] SIG_ID abc 2025-01-02 1735776000\n"
              "[GNUPG:] GOODSIG 57CF65933B5A7581 yt-dlp <maintainers@yt-dlp.org>\n"
              "[GNUPG:] VALIDSIG 1111222233334444555566667777888899990000 2025-01-02 1735776000 0 "
              "4 0 1 10 00 "
            + primary + "\n";
}

} // namespace

void FetchRulesTest::checksumFor_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("sum");

    // The longer name stands first on purpose: a search for "yt-dlp" that stopped at the first
    // line beginning so would return hashA, the sum of yt-dlp.exe.
    const QByteArray sums = hashA + "  yt-dlp.exe\n" + hashB + "  yt-dlp\n";
    QTest::newRow("sha256sum, the name exactly") << sums << "yt-dlp" << hashB.toLower();
    QTest::newRow("sha256sum, the longer name") << sums << "yt-dlp.exe" << hashA;
    QTest::newRow("sha256sum, not by a prefix")
            << QByteArray(hashA + "  yt-dlp.exe\n") << "yt-dlp" << QByteArray();
    QTest::newRow("sha256sum, nor by a longer name")
            << QByteArray(hashA + "  yt-dlp\n") << "yt-dlp.exe" << QByteArray();
    // The asterisk is sha256sum's mark for binary mode and takes the place of the second space. It
    // is not part of the name, and neither is the carriage return at the line's end.
    QTest::newRow("sha256sum, binary mark")
            << QByteArray(hashA + " *yt-dlp_win.zip\r\n") << "yt-dlp_win.zip" << hashA;
    // 63 digits and three spaces put the name in the same column as 64 digits and two spaces
    // would, so the hash itself has to be measured, not just the place of the name.
    QTest::newRow("sha256sum, short hash")
            << QByteArray(hashA.left(63) + "   yt-dlp\n") << "yt-dlp" << QByteArray();
    QTest::newRow("sha256sum, not hex")
            << QByteArray(QByteArray(64, 'g') + "  yt-dlp\n") << "yt-dlp" << QByteArray();
    QTest::newRow("FFmpeg-Builds' list")
            << QByteArray(hashA + "  ffmpeg-master-latest-win64-gpl-shared.zip\n" + hashB
                          + "  ffmpeg-master-latest-win64-gpl.zip\n")
            << "ffmpeg-master-latest-win64-gpl.zip" << hashB.toLower();

    const QByteArray listing = fileHashListing("SHA256", hashB, denoPath);
    QTest::newRow("Format-List, UTF-8, CRLF") << listing << deno << hashB.toLower();
    QTest::newRow("Format-List, UTF-8 with a mark")
            << QByteArray("\xef\xbb\xbf" + listing) << deno << hashB.toLower();
    QTest::newRow("Format-List, LF")
            << QByteArray(listing).replace("\r\n", "\n") << deno << hashB.toLower();
    QTest::newRow("Format-List, UTF-16 with a mark")
            << utf16(listing, true) << deno << hashB.toLower();
    // With no mark to go by, the encoding has to be told from the bytes themselves, where every
    // second byte of this ASCII text is zero.
    QTest::newRow("Format-List, UTF-16 without")
            << utf16(listing, false) << deno << hashB.toLower();
    // The hash still has 64 digits here, so only the Algorithm line can rule the record out.
    QTest::newRow("Format-List, another algorithm")
            << fileHashListing("SHA1", hashB, denoPath) << deno << QByteArray();
    // The path contains the wanted name whole, with ".old" after it. A plain search for the name
    // would take this record, so the path's last part has to equal the name.
    QTest::newRow("Format-List, another file")
            << fileHashListing("SHA256", hashB, "D:\\a\\deno-x86_64-pc-windows-msvc.zip.old")
            << deno << QByteArray();
    QTest::newRow("Format-List, only a prefix")
            << fileHashListing("SHA256", hashB, "D:\\a\\deno-x86_64-pc-windows-msvc") << deno
            << QByteArray();
    // Format-List breaks a long value and indents the rest by 12 spaces, the width of "Algorithm :
    // ". Joined without them, "deno-x86_64-pc-wi" and "ndows-msvc.zip" give the wanted name.
    QTest::newRow("Format-List, the path carried on") << QByteArray(
            "\r\nAlgorithm : SHA256\r\nHash      : " + hashB
            + "\r\nPath      : D:\\a\\deno\\deno\\target\\release\\deno-x86_64-pc-wi\r\n"
              "            ndows-msvc.zip\r\n\r\n") << deno
                                                      << hashB.toLower();
    QTest::newRow("Format-List, two records")
            << QByteArray(fileHashListing("SHA256", hashA, "C:\\x\\other.zip")
                          + fileHashListing("SHA256", hashB, denoPath))
            << deno << hashB.toLower();
    // The blank line ends the first record, so the path after it has no hash of its own. Carrying
    // hashA over would vouch for a file with another file's sum.
    QTest::newRow("Format-List, the hash of the record before")
            << QByteArray("\r\nAlgorithm : SHA256\r\nHash      : " + hashA
                          + "\r\n\r\nPath      : " + denoPath + "\r\n")
            << deno << QByteArray();
}

void FetchRulesTest::checksumFor()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, name);
    QFETCH(QByteArray, sum);
    // The leading colons name the function under test. Without them the lookup would find this
    // slot of the same name, which takes no arguments. The other slots named after their function
    // do the same.
    QCOMPARE(::checksumFor(list, name), sum);
}

void FetchRulesTest::signedByKey_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("signedByKey");

    QTest::newRow("good") << 0 << gpgvStatus(fingerprint) << true;
    // The status text is the same as in the row before, so the exit code has to count on its own.
    QTest::newRow("good, but gpgv failed") << 2 << gpgvStatus(fingerprint) << false;
    QTest::newRow("gpgv did not run") << -1 << QByteArray() << false;
    QTest::newRow("another key") << 0 << gpgvStatus(QByteArray(40, 'E')) << false;
    // The reverse of gpgvStatus: the expected fingerprint comes first in VALIDSIG and another one
    // stands as the primary key, which must not be accepted.
    QTest::newRow("the key only as the signing subkey")
            << 0
            << QByteArray("[GNUPG:] GOODSIG 57CF65933B5A7581 x\n[GNUPG:] VALIDSIG " + fingerprint
                          + " 2025-01-02 1735776000 0 4 0 1 10 00 " + QByteArray(40, 'E') + "\n")
            << false;
    QTest::newRow("no VALIDSIG") << 0 << QByteArray("[GNUPG:] GOODSIG 57CF65933B5A7581 x\n")
                                 << false;
    // The good lines are all there and the exit code is 0, yet one BADSIG spoils the verdict.
    QTest::newRow("a bad signature beside the good")
            << 0 << QByteArray(gpgvStatus(fingerprint) + "[GNUPG:] BADSIG 0123 x\n") << false;
    // gpgv writes EXPKEYSIG in place of GOODSIG when the key has expired. VALIDSIG with the right
    // primary key remains, so it does not suffice without GOODSIG.
    QTest::newRow("an expired key")
            << 0 << QByteArray(gpgvStatus(fingerprint).replace("GOODSIG", "EXPKEYSIG")) << false;
    // The text after the key id in a GOODSIG line is the key's user id, which whoever makes a key
    // can choose freely. A fingerprint counts only in its own field of VALIDSIG.
    QTest::newRow("the fingerprint in another line's text")
            << 0 << QByteArray("[GNUPG:] GOODSIG 57CF x " + fingerprint + "\n") << false;
}

void FetchRulesTest::signedByKey()
{
    QFETCH(int, exitCode);
    QFETCH(QByteArray, status);
    QFETCH(bool, signedByKey);
    // The fingerprint is given in groups, with a double space in the middle, as gpg prints it for
    // people. The status lines have it unbroken, so the "good" row passes only if the spaces are
    // ignored.
    QCOMPARE(::signedByKey(exitCode, status, "AC0C BBE6 848D 6A87 3464  AF4E 57CF 6593 3B5A 7581"),
             signedByKey);
}

void FetchRulesTest::releaseTag_data()
{
    QTest::addColumn<QUrl>("redirect");
    QTest::addColumn<QString>("tag");
    QTest::newRow("yt-dlp") << QUrl("https://github.com/yt-dlp/yt-dlp/releases/download/"
                                    "2025.01.02/SHA2-256SUMS")
                            << "2025.01.02";
    QTest::newRow("deno") << QUrl("https://github.com/denoland/deno/releases/download/v2.1.4/"
                                  "deno-x86_64-pc-windows-msvc.zip.sha256sum")
                          << "v2.1.4";
    // Here "latest" stands where a tag would lead on to the file, and it must not be taken for
    // one: the result is empty.
    QTest::newRow("still latest") << QUrl(
            "https://github.com/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS")
                                  << QString();
    QTest::newRow("the objects host")
            << QUrl("https://objects.githubusercontent.com/github-production-release-asset/1/2")
            << QString();
}

void FetchRulesTest::releaseTag()
{
    QFETCH(QUrl, redirect);
    QFETCH(QString, tag);
    QCOMPARE(::releaseTag(redirect), tag);
    // The way back: the tag read from a redirect, put into the "latest" address, has to give that
    // release's own folder. "v2.1.4" turns releases/latest/download/ into
    // releases/download/v2.1.4/.
    if (!tag.isEmpty())
        QCOMPARE(taggedRelease(QUrl("https://github.com/yt-dlp/yt-dlp/releases/latest/download/"),
                               tag),
                 QUrl("https://github.com/yt-dlp/yt-dlp/releases/download/" + tag + "/"));
}

void FetchRulesTest::zipEntryRefusal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("refusal"); // a part of it, empty when taken

    QTest::newRow("a program") << "deno.exe" << false << QString();
    QTest::newRow("in a folder") << "_internal/python312.dll" << false << QString();
    QTest::newRow("a folder") << "ffmpeg-master-latest-win64-gpl/bin/" << false << QString();
    // Two dots lead up only when they are a whole part of the path; within a longer name they are
    // ordinary characters.
    QTest::newRow("dots in a name") << "a..b/..c" << false << QString();
    QTest::newRow("up") << "../deno" << false << "leads out";
    // The first ".." only undoes "bin"; the second goes above the folder. The whole path has to be
    // followed, not just its first part.
    QTest::newRow("up, deeper") << "bin/../../deno" << false << "leads out";
    QTest::newRow("up, backslashes") << "bin\\..\\..\\deno" << false << "leads out";
    QTest::newRow("absolute") << "/usr/bin/deno" << false << "absolute";
    QTest::newRow("absolute, backslash") << "\\Windows\\deno.exe" << false << "absolute";
    QTest::newRow("a drive") << "C:/Windows/deno.exe" << false << "absolute";
    // Without a slash after the colon Windows reads this as relative to the current folder of
    // drive C, which is still not the folder being unpacked into.
    QTest::newRow("a drive's folder") << "c:deno.exe" << false << "absolute";
    // On NTFS a colon after a file name opens another stream of that file, so the data would not
    // show up as a file of its own.
    QTest::newRow("a stream") << "deno.exe:hidden" << false << "not a plain name";
    QTest::newRow("a link") << "deno" << true << "is a link";
}

void FetchRulesTest::zipEntryRefusal()
{
    QFETCH(QString, name);
    QFETCH(bool, link);
    QFETCH(QString, refusal);
    const QString refused = ::zipEntryRefusal(name, link);
    if (refusal.isEmpty())
        QCOMPARE(refused, QString());
    else
        QVERIFY2(refused.contains(refusal), qPrintable(refused));
}

void FetchRulesTest::environmentProxy_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("type"); // -1: the environment says nothing
    QTest::addColumn<QString>("proxy");

    // Differs from QNetworkProxy::NoProxy: with none the function returns no value at all, while
    // NoProxy is a definite answer to connect directly. The types of QNetworkProxy are not
    // negative, so -1 is free for this.
    const int none = -1;
    QTest::newRow("nothing set") << QStringList() << "github.com" << none << QString();
    QTest::newRow("http_proxy is not for HTTPS")
            << QStringList { "http_proxy=http://10.0.0.1:3128" } << "github.com" << none
            << QString();
    QTest::newRow("nor HTTP_PROXY") << QStringList { "HTTP_PROXY=http://10.0.0.1:3128" }
                                    << "github.com" << none << QString();
    QTest::newRow("https_proxy") << QStringList { "https_proxy=http://10.0.0.2:8000",
                                                  "http_proxy=http://10.0.0.1:1" }
                                 << "github.com" << int(QNetworkProxy::HttpProxy)
                                 << "10.0.0.2:8000";
    QTest::newRow("HTTPS_PROXY, no scheme")
            << QStringList { "HTTPS_PROXY=proxy.example:3128" } << "github.com"
            << int(QNetworkProxy::HttpProxy) << "proxy.example:3128";
    QTest::newRow("socks") << QStringList { "https_proxy=socks5://10.0.0.3:1081" } << "github.com"
                           << int(QNetworkProxy::Socks5Proxy) << "10.0.0.3:1081";
    QTest::newRow("no_proxy names the host")
            << QStringList { "https_proxy=http://10.0.0.2:8000", "no_proxy=localhost,github.com" }
            << "github.com" << int(QNetworkProxy::NoProxy) << QString();
    QTest::newRow("no_proxy names a domain")
            << QStringList { "https_proxy=http://10.0.0.2:8000", "NO_PROXY=.githubusercontent.com" }
            << "objects.githubusercontent.com" << int(QNetworkProxy::NoProxy) << QString();
    // "github.com" does end in the letters "hub.com", but a domain matches only at a dot, so the
    // proxy still applies.
    QTest::newRow("no_proxy is not a suffix of letters")
            << QStringList { "https_proxy=http://10.0.0.2:8000", "no_proxy=hub.com" }
            << "github.com" << int(QNetworkProxy::HttpProxy) << "10.0.0.2:8000";
    QTest::newRow("no_proxy, all")
            << QStringList { "https_proxy=http://10.0.0.2:8000", "NO_PROXY=*" } << "github.com"
            << int(QNetworkProxy::NoProxy) << QString();
}

void FetchRulesTest::environmentProxy()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, host);
    QFETCH(int, type);
    QFETCH(QString, proxy);
    QProcessEnvironment env;
    // Splits at the first equals sign only, so a value may hold further ones.
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    const auto chosen = ::environmentProxy(QUrl("https://" + host + "/x"), env);
    // Checked before the early return, so a missing answer passes only in the rows that expect
    // none.
    QCOMPARE(chosen.has_value(), type >= 0);
    if (!chosen)
        return;
    QCOMPARE(int(chosen->type()), type);
    // The NoProxy rows leave this empty, as a direct connection has no host or port to compare.
    if (!proxy.isEmpty())
        QCOMPARE(chosen->hostName() + u':' + QString::number(chosen->port()), proxy);
}

namespace {

// Written with minizip itself, a link as Info-ZIP writes one on Unix.
bool writeZip(const QString &path, const QList<Entry> &entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    for (const Entry &entry : entries) {
        zip_fileinfo info = {};
        // The upper 16 bits of the external attributes hold the Unix mode: 0120000 is the type of
        // a symbolic link, 0777 its permissions. The cast comes first because the shifted value,
        // 0xA1FF0000, does not fit a signed 32-bit int.
        if (entry.link)
            info.external_fa = uLong(0120777) << 16;
        // The high byte tells the system that made the entry, 3 for Unix, and the low byte the zip
        // version, 30 for 3.0. The mode above has a meaning only together with that 3.
        const uLong madeBy = entry.link ? (3 << 8) | 30 : 0;
        if (zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0,
                                    nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0)
                    != ZIP_OK
            || zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size()))
                    != ZIP_OK
            || zipCloseFileInZip(zip) != ZIP_OK)
            return false;
    }
    // Closing writes the central directory, without which the file cannot be read as an archive,
    // so its result counts as much as that of the writes.
    return zipClose(zip, nullptr) == ZIP_OK;
}

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // Hidden and System keep stray entries from being missed, among them links whose target does
    // not exist. Folders are listed as well as files.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

} // namespace

void FetchRulesTest::unpacksArchive()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("yt-dlp_win.zip");
    // The last entry has backslashes and a folder, lib, with no entry of its own, yet must land in
    // _internal/lib/base.zip. The data adds up to 100011 bytes, below the cap of 200000 passed to
    // unpackZip.
    QVERIFY(writeZip(archive,
                     { { "yt-dlp.exe", "program" },
                       { "_internal/", "" },
                       { "_internal/python312.dll", QByteArray(100000, 'p') },
                       { "_internal\\lib\\base.zip", "base" } }));
    const QString folder = dir.filePath("unpacked");
    QVERIFY(QDir().mkpath(folder));

    QCOMPARE(unpackZip(archive, folder, 200000), QString());
    QCOMPARE(filesUnder(folder),
             QStringList({ "_internal", "_internal/lib", "_internal/lib/base.zip",
                           "_internal/python312.dll", "yt-dlp.exe" }));
    QFile program(folder + "/yt-dlp.exe");
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.readAll(), QByteArray("program"));
}

// Longer than a fixed buffer for names would hold; zip allows 64 KiB.
void FetchRulesTest::unpacksLongName()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("deno.zip");
    // 250 times five characters and four more make a name of 1254. Each part is only four letters
    // long, so it is the whole path that is long, not a single file name.
    const QByteArray name = QByteArray("deep/").repeated(250) + "deno";
    QVERIFY(writeZip(archive, { { name, "program" } }));
    const QString folder = dir.filePath("unpacked");
    QVERIFY(QDir().mkpath(folder));

    QCOMPARE(unpackZip(archive, folder, 1000), QString());
    QFile program(folder + u'/' + QString::fromLatin1(name));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.readAll(), QByteArray("program"));
}

void FetchRulesTest::refusesArchive_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("an entry up") << QList<Entry> { { "deno.exe", "x" }, { "../evil.exe", "evil" } }
                                 << "leads out";
    QTest::newRow("absolute") << QList<Entry> { { "/tmp/evil", "evil" } } << "absolute";
    QTest::newRow("a drive") << QList<Entry> { { "C:\\evil.exe", "evil" } } << "absolute";
    QTest::newRow("a link") << QList<Entry> { { "deno", "/usr/bin/sh", true } } << "is a link";
    QTest::newRow("one entry over the cap")
            << QList<Entry> { { "deno", QByteArray(1200, 'd') } } << "more than Tavilon accepts";
    // Each entry alone, at 600 bytes, stays below the cap of 1000 that refusesArchive passes; only
    // the sum of 1200 exceeds it. The cap therefore has to be counted across the whole archive.
    QTest::newRow("all over the cap")
            << QList<Entry> { { "a", QByteArray(600, 'a') }, { "b", QByteArray(600, 'b') } }
            << "more than Tavilon accepts";
    QTest::newRow("not a zip") << QList<Entry>() << "not a zip archive";
}

void FetchRulesTest::refusesArchive()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString archive = dir.filePath("tools.zip");
    // An empty list stands for the row "not a zip": the file starts with the letters PK, as a zip
    // does, but has no archive behind them.
    if (entries.isEmpty()) {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK not really");
    } else {
        QVERIFY(writeZip(archive, entries));
    }
    const QString folder = dir.filePath("a/unpacked");
    QVERIFY(QDir().mkpath(folder));

    const QString refused = unpackZip(archive, folder, 1000);
    QVERIFY2(refused.contains(refusal), qPrintable(refused));
    // Nothing beside the folder, and no link in it.
    QCOMPARE(filesUnder(dir.path()).filter(QRegularExpression("^(?!a/|a$|tools.zip$)")),
             QStringList());
    for (const QString &file : filesUnder(folder))
        QVERIFY2(!QFileInfo(folder + u'/' + file).isSymLink(), qPrintable(file));
}

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(FetchRulesTest)
#include "tst_fetchrules.moc"
