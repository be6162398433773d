/*
 * Brings yt-dlp, deno and ffmpeg into the tools folder through a fixed list of steps, each
 * starting the next once it has succeeded. Files are downloaded, checked, unpacked and tried in a
 * staging folder, and the last step puts them in place by renames that are undone when one fails.
 * yt-dlp's checksum list has to be signed by the pinned key; deno and ffmpeg are held to the
 * checksums their releases publish. Failures go through fail, which clears up first and reports
 * once. A lock file keeps a second fetch out of the folder meanwhile.
 */
#include "fetch/toolfetch.h"
#include "fetch/cappeddownload.h"
#include "fetch/fetchrules.h"
#include "fetch/zipunpack.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimeZone>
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
constexpr qint64 ytdlpUnpackedCap = 256 * megabyte;
constexpr qint64 denoChecksumCap = 4 * kilobyte;
constexpr qint64 denoCap = 256 * megabyte;
constexpr qint64 denoUnpackedCap = 512 * megabyte;
constexpr qint64 ffmpegCap = 512 * megabyte;
constexpr qint64 ffmpegUnpackedCap = 1024 * megabyte;
// A tool that hangs on --version is as good as one that fails it.
constexpr int versionTimeout = 120000;

const QString ytdlpChecksums = QStringLiteral("SHA2-256SUMS");
const QString ffmpegChecksums = QStringLiteral("checksums.sha256");
// When the signed list that vouched for the yt-dlp in place was signed.
const QString ytdlpSignedAt = QStringLiteral("yt-dlp.signed-at");

// https_proxy and no_proxy as yt-dlp takes them, then the system's own
// settings where it has any, for this fetch alone.
class FetchProxies : public QNetworkProxyFactory
{
public:
    // Any answer from the environment, NoProxy included, settles the matter; the system's settings
    // are asked only when it has none.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (const auto proxy =
                    environmentProxy(query.url(), QProcessEnvironment::systemEnvironment()))
            return { *proxy };
        if (hasSystemProxySettings())
            return systemProxyForQuery(query);
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    }
};

std::filesystem::path nativePath(const QString &path)
{
    return QFileInfo(path).filesystemFilePath();
}

// In one step: a running yt-dlp keeps its own file.
bool moveEntry(const QString &from, const QString &to)
{
    // With an error code the failure comes back as a result instead of an exception. A rename
    // cannot cross disks, so both paths have to be on the same one.
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    return !error;
}

bool entryExists(const QString &path)
{
    std::error_code error;
    // The status is that of the link itself, so a link that leads nowhere still counts as an entry
    // and is moved aside like the rest.
    return std::filesystem::exists(std::filesystem::symlink_status(nativePath(path), error));
}

// A link is removed itself, never what it points to.
void removeEntry(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(nativePath(path), error);
}

QString sumLine(const QByteArray &sum, const QString &name)
{
    // The form checksumFor reads back: what is written here is compared with the release's
    // checksum by the next fetch.
    return QString::fromLatin1(sum) + QStringLiteral("  ") + name + u'\n';
}

bool isZip(const QString &asset)
{
    return asset.endsWith(QLatin1String(".zip"));
}

QDateTime releaseDate(const QString &tag)
{
    // Only the first three parts of the tag count, so a fourth, such as a build number, does no
    // harm. A tag of another form gives an invalid time, which fetchDeno checks for.
    QDate date = QDate::fromString(tag.section(u'.', 0, 2), QStringLiteral("yyyy.MM.dd"));
    // As a zone: Qt 6.8 deprecates the enum form, Qt::UTC.
    return date.isValid() ? date.startOfDay(QTimeZone::utc()) : QDateTime();
}

// VALIDSIG's third field: the signature's time, in seconds.
qint64 signatureTime(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Counted with the [GNUPG:] prefix at 0 and the keyword at 1, the fingerprint is at 2, the
        // day at 3 and the time at 4.
        if (fields.size() > 4 && fields.at(1) == "VALIDSIG")
            return fields.at(4).toLongLong();
    }
    return 0;
}

} // namespace

FetchTrust FetchTrust::pinned()
{
    FetchTrust trust;
    trust.keyring = QStringLiteral(":/keys/yt-dlp-signing-key.gpg");
    trust.fingerprint = QStringLiteral("AC0C BBE6 848D 6A87 3464 AF4E 57CF 6593 3B5A 7581");
    trust.gpgv = systemGpgv();
    trust.authorities = QSslConfiguration::systemCaCertificates();
    // The closing slash is needed: resolved() replaces whatever follows the last slash, and
    // taggedRelease climbs two levels from here.
    trust.ytdlpReleases =
            QUrl(QStringLiteral("https://github.com/yt-dlp/yt-dlp/releases/latest/download/"));
    trust.denoReleases =
            QUrl(QStringLiteral("https://github.com/denoland/deno/releases/latest/download/"));
    // A release that is tagged "latest" and made anew every day.
    trust.ffmpegReleases = QUrl(
            QStringLiteral("https://github.com/yt-dlp/FFmpeg-Builds/releases/download/latest/"));
    return trust;
}

ToolFetch::ToolFetch(const FetchTrust &trust, const QString &toolsFolder, QObject *parent,
                     const FetchAssets &assets)
    : QObject(parent),
      trust(trust),
      assets(assets),
      toolsFolder(QDir::cleanPath(toolsFolder)),
      network(new QNetworkAccessManager(this))
{
    // The manager takes ownership of the factory.
    network->setProxyFactory(new FetchProxies);
    // The order carries meaning: fetchDeno and fetchFfmpegChecksums pass over their tool with step
    // += 3, which needs exactly three more steps for each of them, and get finds the ffmpeg steps
    // by their place here.
    steps = { &ToolFetch::prepareFolder,  &ToolFetch::fetchChecksums,
              &ToolFetch::fetchSignature, &ToolFetch::verifySignature,
              &ToolFetch::fetchYtdlp,     &ToolFetch::unpackYtdlp,
              &ToolFetch::tryYtdlp,       &ToolFetch::fetchDeno,
              &ToolFetch::checkDeno,      &ToolFetch::unpackDeno,
              &ToolFetch::tryDeno,        &ToolFetch::fetchFfmpegChecksums,
              &ToolFetch::fetchFfmpeg,    &ToolFetch::unpackFfmpeg,
              &ToolFetch::tryFfmpeg,      &ToolFetch::install };
}

ToolFetch::~ToolFetch()
{
    // A fetch still under way is stopped without a finished signal. After a success the staging
    // folder, the lock and the list of created folders are gone already, so the new tools stay.
    abandon();
}

void ToolFetch::start()
{
    step = 0;
    next();
}

void ToolFetch::next()
{
    // step moves on before the method is called, so a running step sees the index of the one after
    // it. A step that has ended the fetch can make no other start, because done stays set.
    if (done || step >= steps.size())
        return;
    (this->*steps.at(step++))();
}

// Stops what is under way and leaves the tools folder as it was.
void ToolFetch::abandon()
{
    // Set before anything is stopped, so that next, fail and a late report from a process do
    // nothing more.
    done = true;
    if (download) {
        // Perhaps from within its own signal.
        download->stop();
        download->deleteLater();
        download = nullptr;
    }
    // The copy being tried runs from the staging folder, which goes next.
    if (process) {
        // Disconnected before the kill, which would otherwise be reported as a tool that failed.
        process->disconnect(this);
        process->kill();
        // Waits five seconds at most, since a program that still runs may keep its file from being
        // deleted.
        process->waitForFinished(5000);
    }
    // The order matters: the staging folder and the lock file both lie in the tools folder, and a
    // folder can be removed only once it is empty.
    staging.reset();
    lock.reset();
    removeCreatedFolders();
}

// prepareFolder lists the deepest folder first, so each parent comes up after its child has gone.
void ToolFetch::removeCreatedFolders()
{
    // Only while empty: what someone else put there stays.
    for (const QString &folder : std::as_const(createdFolders))
        QDir().rmdir(folder);
    createdFolders.clear();
}

void ToolFetch::prepareFolder()
{
    // Noted before mkpath makes them: for /a/b/c where only /a exists, the list is /a/b/c, then
    // /a/b. Folders that were there before are never listed, and so never removed.
    for (QString folder = toolsFolder; !QFileInfo::exists(folder) && !QDir(folder).isRoot();
         folder = QFileInfo(folder).path())
        createdFolders << folder;
    if (!QDir().mkpath(toolsFolder)) {
        fail(cannotWrite());
        return;
    }
    lock = std::make_unique<QLockFile>(inPlace(QStringLiteral(".fetch.lock")));
    // Stale only when the Tavilon that took it has gone, however long a
    // slow fetch takes.
    lock->setStaleLockTime(0);
    // Does not wait: a lock held by another fetch is reported at once.
    if (!lock->tryLock(0)) {
        // LockFailedError means that someone else holds the lock; the other errors mean that the
        // lock file could not be made. It is read before reset destroys the object that knows it.
        const bool held = lock->error() == QLockFile::LockFailedError;
        lock.reset();
        fail(held ? QStringLiteral("Another Tavilon is getting yt-dlp into the same tools folder "
                                   "right now: try again once it has finished.")
                  : cannotWrite());
        return;
    }
    // Whoever left these was killed midway: the lock says none fetches now.
    const QStringList abandoned =
            QDir(toolsFolder)
                    .entryList({ QStringLiteral(".fetch-*") },
                               QDir::AllEntries | QDir::Hidden | QDir::System);
    // The lock just taken is .fetch.lock, which the pattern .fetch-* does not match, so it
    // survives this.
    for (const QString &name : abandoned)
        removeEntry(inPlace(name));
    // Inside the tools folder, so that putting a file in place is a rename
    // on the same disk.
    staging = std::make_unique<QTemporaryDir>(inPlace(QStringLiteral(".fetch-XXXXXX")));
    // gpgv reads a file; the program's own keyring is a resource.
    if (!staging->isValid() || !QFile::copy(trust.keyring, staged(QStringLiteral("keyring.gpg")))) {
        fail(cannotWrite());
        return;
    }
    next();
}

void ToolFetch::fetchChecksums()
{
    emit progress(
            QStringLiteral("Asking %1 for the current yt-dlp...").arg(trust.ytdlpReleases.host()));
    get(trust.ytdlpReleases.resolved(QUrl(ytdlpChecksums)), ytdlpChecksums, checksumsCap, QString(),
        [this](CappedDownload *list) {
            // The tag ties the signature and the program to the release this list came from; when
            // it is empty, taggedRelease falls back to "latest". The list is also written out, as
            // gpgv reads files.
            ytdlpTag = list->tag();
            if (writeStaged(ytdlpChecksums, list->body()))
                next();
        });
}

// From the release the list came from, wherever "latest" leads by now: a
// release published midway must not mix its files with the one before.
void ToolFetch::fetchSignature()
{
    const QString signature = ytdlpChecksums + QStringLiteral(".sig");
    get(taggedRelease(trust.ytdlpReleases, ytdlpTag).resolved(QUrl(signature)), signature,
        signatureCap, staged(signature), [this](CappedDownload *) { next(); });
}

void ToolFetch::verifySignature()
{
    if (!QFileInfo(trust.gpgv).isExecutable()) {
        fail(QStringLiteral("gpgv, which checks yt-dlp's signature, was not found at %1: %2.")
                     .arg(QDir::toNativeSeparators(trust.gpgv), assets.gpgvMissing));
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
    // The status lines go to descriptor 1, the standard output, which is what runProcess hands
    // over. gpgv's messages for people go to the error output and are not looked at.
    runProcess(trust.gpgv, arguments, [this](int exitCode, const QByteArray &status) {
        if (!signedByKey(exitCode, status, trust.fingerprint)) {
            fail(QStringLiteral("The signature of yt-dlp's checksum list does not verify against "
                                "yt-dlp's signing key, fingerprint %1: the release is damaged "
                                "or forged, and was refused.")
                         .arg(trust.fingerprint));
            return;
        }
        QFile previous(inPlace(ytdlpSignedAt));
        // signedByKey has already found a VALIDSIG line, so there is a time to read.
        const qint64 signedAt = signatureTime(status);
        // Only a strictly older list is refused, so the same release passes again. On a first
        // fetch there is no file and nothing to compare, and a file without a number reads as 0,
        // which refuses nothing.
        if (previous.open(QIODevice::ReadOnly)
            && signedAt < previous.readAll().trimmed().toLongLong()) {
            fail(QStringLiteral("yt-dlp's signed checksum list is older than the one that vouched "
                                "for the yt-dlp in the tools folder: an older release was "
                                "offered as the latest, and was refused."));
            return;
        }
        emit progress(QStringLiteral("The checksum list is signed by yt-dlp's key (%1).")
                              .arg(trust.fingerprint));
        // Read from the file gpgv was given, and only now that its signature holds: everything
        // later said of yt-dlp rests on this one sum.
        QFile sums(staged(ytdlpChecksums));
        sums.open(QIODevice::ReadOnly);
        ytdlpSum = checksumFor(sums.readAll(), assets.ytdlp);
        if (ytdlpSum.isEmpty()) {
            fail(QStringLiteral("yt-dlp's checksum list names no %1.").arg(assets.ytdlp));
            return;
        }
        // Only staged for now. It goes into the tools folder with the rest, so a fetch that fails
        // later does not raise the bar for the next one.
        if (writeStaged(ytdlpSignedAt, QByteArray::number(signedAt) + '\n'))
            next();
    });
}

void ToolFetch::fetchYtdlp()
{
    const QString release = ytdlpTag.isEmpty() ? QString() : u' ' + ytdlpTag;
    // A program of one file is its own record; a zip's is the sum beside it.
    QFile record(inPlace(assets.ytdlp + QStringLiteral(".sha256sum")));
    // The zip's sum cannot be worked out again from its unpacked files, so the record stands in
    // for it, and counts only while the program is there too. A single file is hashed itself.
    const bool current = isZip(assets.ytdlp)
            ? QFileInfo::exists(inPlace(assets.ytdlpProgram)) && record.open(QIODevice::ReadOnly)
                    && checksumFor(record.readAll(), assets.ytdlp) == ytdlpSum
            : matchesFile(inPlace(assets.ytdlp), ytdlpSum);
    // newYtdlp stays false here, so the next two steps pass straight through and install leaves
    // yt-dlp alone.
    if (current) {
        emit progress(QStringLiteral("yt-dlp%1 is already in the tools folder.").arg(release));
        next();
        return;
    }
    get(taggedRelease(trust.ytdlpReleases, ytdlpTag).resolved(QUrl(assets.ytdlp)),
        QStringLiteral("yt-dlp") + release, ytdlpCap, staged(assets.ytdlp),
        [this](CappedDownload *) {
            // Checked before the file is unpacked, made executable or run.
            if (!matchesFile(staged(assets.ytdlp), ytdlpSum)) {
                fail(QStringLiteral("The downloaded yt-dlp does not match its checksum in the "
                                    "signed list: it was damaged or altered on the way, and was "
                                    "refused."));
                return;
            }
            newYtdlp = true;
            next();
        });
}

void ToolFetch::unpackYtdlp()
{
    // unpack is reached only for a new zip. When it returns false it has already reported why, and
    // not calling next is all that remains to do.
    if (!newYtdlp || !isZip(assets.ytdlp)
        || unpack(assets.ytdlp, QStringLiteral("yt-dlp-unpacked"), assets.ytdlpProgram,
                  ytdlpUnpackedCap))
        next();
}

void ToolFetch::tryYtdlp()
{
    if (!newYtdlp) {
        next();
        return;
    }
    const QString program = isZip(assets.ytdlp)
            ? staged(QStringLiteral("yt-dlp-unpacked/") + assets.ytdlpProgram)
            : staged(assets.ytdlp);
    // The user's configuration has nothing to say about a version.
    tryTool(program, QStringLiteral("yt-dlp"),
            { QStringLiteral("--ignore-config"), QStringLiteral("--version") });
}

// deno when it is missing, or older than the yt-dlp release that will run.
void ToolFetch::fetchDeno()
{
    const QFileInfo deno(inPlace(assets.denoProgram));
    const QDateTime released = releaseDate(ytdlpTag);
    // Without a date in the tag this shortcut is closed, and the checksum below decides instead.
    if (deno.exists() && released.isValid() && deno.lastModified() >= released) {
        emit progress(QStringLiteral("deno in the tools folder came after this yt-dlp's release."));
        // While this step (index 7) runs, step is already 8; adding 3 gives 11,
        // fetchFfmpegChecksums.
        step += 3;
        next();
        return;
    }
    const QString name = assets.deno + QStringLiteral(".sha256sum");
    emit progress(
            QStringLiteral("Asking %1 for the current deno...").arg(trust.denoReleases.host()));
    get(trust.denoReleases.resolved(QUrl(name)), name, denoChecksumCap, QString(),
        [this, deno](CappedDownload *list) {
            denoSum = checksumFor(list->body(), assets.deno);
            if (denoSum.isEmpty()) {
                fail(QStringLiteral("deno's release has no checksum for %1.").arg(assets.deno));
                return;
            }
            QFile installed(inPlace(assets.deno + QStringLiteral(".sha256sum")));
            // The published sum is that of the zip, not of the program in it, so it is compared
            // with the record install left, and only while the program is there.
            if (deno.exists() && installed.open(QIODevice::ReadOnly)
                && checksumFor(installed.readAll(), assets.deno) == denoSum) {
                emit progress(QStringLiteral("deno is already current in the tools folder."));
                step += 3;
                next();
                return;
            }
            // Taken from the release the checksum came from.
            const QString tag = list->tag();
            // This second download starts inside the first one's callback, so both belong to this
            // step, and next then leads to checkDeno.
            QUrl release = taggedRelease(trust.denoReleases, tag);
            get(release.resolved(QUrl(assets.deno)),
                QStringLiteral("deno") + (tag.isEmpty() ? QString() : u' ' + tag), denoCap,
                staged(assets.deno), [this](CappedDownload *) { next(); });
        });
}

void ToolFetch::checkDeno()
{
    if (!matchesFile(staged(assets.deno), denoSum)) {
        fail(QStringLiteral("The downloaded deno does not match the checksum its release "
                            "publishes: it was damaged or altered on the way, and was refused."));
        return;
    }
    // Set only once the sum has matched. install goes by this flag, so a deno passed over in
    // fetchDeno is not touched.
    newDeno = true;
    next();
}

void ToolFetch::unpackDeno()
{
    if (unpack(assets.deno, QStringLiteral("deno-unpacked"), assets.denoProgram, denoUnpackedCap))
        next();
}

void ToolFetch::tryDeno()
{
    tryTool(staged(QStringLiteral("deno-unpacked/") + assets.denoProgram), QStringLiteral("deno"),
            { QStringLiteral("--version") });
}

// ffmpeg where the system has none, once: its builds have no versions to
// compare, and a new one a day.
void ToolFetch::fetchFfmpegChecksums()
{
    // Starts as false for an empty list, where the loop would find nothing missing. One missing
    // program is enough to fetch the whole build again.
    bool present = !assets.ffmpegPrograms.isEmpty();
    for (const QString &program : assets.ffmpegPrograms)
        present = present && QFileInfo::exists(inPlace(program));
    if (assets.ffmpeg.isEmpty() || present) {
        if (present)
            emit progress(QStringLiteral("ffmpeg is in the tools folder."));
        // From 12 to 15, which is install.
        step += 3;
        next();
        return;
    }
    emit progress(
            QStringLiteral("Asking %1 for yt-dlp's ffmpeg...").arg(trust.ffmpegReleases.host()));
    get(trust.ffmpegReleases.resolved(QUrl(ffmpegChecksums)), ffmpegChecksums, checksumsCap,
        QString(), [this](CappedDownload *list) {
            // Kept for fetchFfmpeg, which looks the sum up once the zip is there. A retry passes
            // through here again and replaces it, so the sums stay in step with a release made
            // anew.
            ffmpegSums = list->body();
            if (checksumFor(ffmpegSums, assets.ffmpeg).isEmpty()) {
                fail(QStringLiteral("The checksum list of yt-dlp's ffmpeg builds names no %1.")
                             .arg(assets.ffmpeg));
                return;
            }
            next();
        });
}

void ToolFetch::fetchFfmpeg()
{
    get(trust.ffmpegReleases.resolved(QUrl(assets.ffmpeg)), QStringLiteral("ffmpeg"), ffmpegCap,
        staged(assets.ffmpeg), [this](CappedDownload *) {
            if (!matchesFile(staged(assets.ffmpeg), checksumFor(ffmpegSums, assets.ffmpeg))) {
                fail(QStringLiteral("The downloaded ffmpeg does not match the checksum its "
                                    "release publishes: it was damaged or altered on the way, "
                                    "and was refused."));
                return;
            }
            newFfmpeg = true;
            next();
        });
}

void ToolFetch::unpackFfmpeg()
{
    // No program is named, as the folder inside the zip is not known beforehand; tryFfmpeg looks
    // for it.
    if (unpack(assets.ffmpeg, QStringLiteral("ffmpeg-unpacked"), QString(), ffmpegUnpackedCap))
        next();
}

// The builds' zip holds one folder named for the build, bin\ in it.
void ToolFetch::tryFfmpeg()
{
    const QDir unpacked(staged(QStringLiteral("ffmpeg-unpacked")));
    // The unpacked folder itself comes first, for a zip that has bin at its root.
    QStringList roots = { unpacked.path() };
    for (const QString &folder : unpacked.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        roots << unpacked.filePath(folder);
    for (const QString &root : std::as_const(roots)) {
        // All the programs must lie in the same bin folder; a set scattered over two of them does
        // not count.
        bool whole = true;
        for (const QString &program : assets.ffmpegPrograms)
            whole = whole && QFileInfo(root + QStringLiteral("/bin/") + program).isFile();
        if (!whole)
            continue;
        // install takes the programs and the licence from here.
        ffmpegRoot = root;
        // Only the first program is run; of the others it is enough that they are there as files.
        tryTool(root + QStringLiteral("/bin/") + assets.ffmpegPrograms.value(0),
                QStringLiteral("ffmpeg"), { QStringLiteral("-version") });
        return;
    }
    fail(QStringLiteral("ffmpeg's archive holds no bin folder with %1: refused.")
                 .arg(assets.ffmpegPrograms.join(QStringLiteral(" and "))));
}

// All is verified and runs; each goes into place in one rename, deno and
// ffmpeg first, so that the new yt-dlp never runs without them.
void ToolFetch::install()
{
    // moves is what placeAll carries out, in this order; placed is what the record lists and the
    // messages are drawn from. They part ways for the licence, which may move as a folder but is
    // listed as a file, and for the record itself.
    QList<QPair<QString, QString>> moves;
    QStringList placed;
    const auto place = [&](const QString &from, const QString &name) {
        moves.append({ from, name });
        placed << name;
    };
    if (newDeno) {
        place(staged(QStringLiteral("deno-unpacked/") + assets.denoProgram), assets.denoProgram);
        // Only what tells the next fetch whether deno is current; written
        // here and moved, so that a link in its place is replaced, never followed.
        const QString record = assets.deno + QStringLiteral(".sha256sum");
        // writeStaged has reported the failure. Nothing has moved before placeAll runs, so
        // returning is enough to leave the installed tools alone.
        if (!writeStaged(record, sumLine(denoSum, assets.deno).toUtf8()))
            return;
        place(staged(record), record);
    }
    if (newFfmpeg) {
        for (const QString &program : assets.ffmpegPrograms)
            place(ffmpegRoot + QStringLiteral("/bin/") + program, program);
        const QString licence = ffmpegRoot + QStringLiteral("/LICENSE.txt");
        if (QFileInfo::exists(licence)) {
            // A folder of its own where there is none yet, so that a failure leaves none.
            const QString licences = staged(QStringLiteral("LICENSES"));
            const bool newFolder = !QFileInfo::exists(inPlace(QStringLiteral("LICENSES")));
            if (newFolder
                && (!QDir().mkpath(licences)
                    || !moveEntry(licence, licences + QStringLiteral("/ffmpeg.txt")))) {
                fail(cannotWrite());
                return;
            }
            // A rename needs its target's parent to exist, so a missing LICENSES goes in as a
            // whole folder; an existing one keeps its other files and receives just this one.
            if (newFolder)
                moves.append({ licences, QStringLiteral("LICENSES") });
            else
                moves.append({ licence, QStringLiteral("LICENSES/ffmpeg.txt") });
            placed << QStringLiteral("LICENSES/ffmpeg.txt");
        }
    }
    if (newYtdlp) {
        if (isZip(assets.ytdlp)) {
            const QString unpacked = staged(QStringLiteral("yt-dlp-unpacked/"));
            for (const QString &companion : assets.ytdlpCompanions)
                place(unpacked + companion, companion);
            const QString record = assets.ytdlp + QStringLiteral(".sha256sum");
            if (!writeStaged(record, sumLine(ytdlpSum, assets.ytdlp).toUtf8()))
                return;
            place(staged(record), record);
            // The program goes after its companions and its record, so that it is never new beside
            // old companions.
            place(unpacked + assets.ytdlpProgram, assets.ytdlpProgram);
        } else {
            place(staged(assets.ytdlp), assets.ytdlpProgram);
        }
    }
    // The newest signed list seen: no later fetch takes an older one.
    place(staged(ytdlpSignedAt), ytdlpSignedAt);
    if (!assets.record.isEmpty() && !placed.isEmpty()) {
        QFile before(inPlace(assets.record));
        QStringList listed;
        // Names from earlier fetches stay listed: when deno came last time and only yt-dlp is new,
        // the record still names both.
        if (before.open(QIODevice::ReadOnly))
            listed = QString::fromUtf8(before.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Compared in the form they are written in, or "LICENSES/ffmpeg.txt" would be added again
        // on Windows by each fetch that places it.
        for (const QString &name : std::as_const(placed)) {
            if (!listed.contains(QDir::toNativeSeparators(name)))
                listed << QDir::toNativeSeparators(name);
        }
        if (!listed.contains(assets.record))
            listed << assets.record;
        if (!writeStaged(assets.record, (listed.join(u'\n') + u'\n').toUtf8()))
            return;
        // Moved last, when everything it lists is already in place.
        moves.append({ staged(assets.record), assets.record });
    }
    if (!placeAll(moves))
        return;
    for (const QString &name : std::as_const(placed)) {
        if (name == assets.denoProgram)
            emit progress(QStringLiteral("deno is in place."));
        else if (name == assets.ffmpegPrograms.value(0))
            emit progress(QStringLiteral("ffmpeg is in place."));
        else if (name == assets.ytdlpProgram)
            emit progress(QStringLiteral("yt-dlp%1 is in place.")
                                  .arg(ytdlpTag.isEmpty() ? QString() : u' ' + ytdlpTag));
    }
    // done bars any later failure, and the emptied list keeps abandon from trying to remove the
    // folders. The replaced copies go with the staging folder. finished comes last, as whoever
    // hears it may end the program.
    done = true;
    createdFolders.clear();
    staging.reset();
    lock.reset();
    emit finished(QString());
}

// Each old entry aside into the staging folder, the new one in; where one
// fails, all that went before is undone, so that the folder is as it was.
bool ToolFetch::placeAll(const QList<QPair<QString, QString>> &moves)
{
    // What it takes to undo one move.
    struct Placed
    {
        QString target;
        QString aside; // where the entry before went, if there was one
        bool moved = false;
    };
    const QString previous = staged(QStringLiteral("previous"));
    QDir().mkpath(previous);
    QList<Placed> placed;
    QString failed;
    for (qsizetype i = 0; i < moves.size() && failed.isEmpty(); ++i) {
        Placed entry { inPlace(moves.at(i).second), QString(), false };
        if (entryExists(entry.target)) {
            // Named by number, so that "LICENSES/ffmpeg.txt" needs no folder here and no two
            // entries can clash.
            entry.aside = previous + u'/' + QString::number(i);
            // The old entry has not moved, so there is nothing of this one to undo, and it is left
            // out of placed.
            if (!moveEntry(entry.target, entry.aside)) {
                failed = moves.at(i).second;
                break;
            }
        }
        entry.moved = moveEntry(moves.at(i).first, entry.target);
        if (!entry.moved)
            failed = moves.at(i).second;
        // Added even when the new file did not go in, because the old one may be aside by now and
        // has to come back.
        placed.append(entry);
    }
    if (failed.isEmpty())
        return true;
    bool restored = true;
    // Backwards, retracing the moves. If the third of three fails, its old entry goes back first;
    // then the second and the first new ones are removed and their old ones returned.
    for (qsizetype i = placed.size() - 1; i >= 0; --i) {
        const Placed &entry = placed.at(i);
        if (entry.moved)
            removeEntry(entry.target);
        // The move stands before the &&, so each old entry is tried even after another could not
        // be put back.
        if (!entry.aside.isEmpty())
            restored = moveEntry(entry.aside, entry.target) && restored;
    }
    // Settled before fail, which emits finished: whoever hears that may ask at once how the folder
    // was left.
    asItWas = restored;
    const QString why = QStringLiteral("%1 could not be put in place").arg(failed);
    fail(restored ? cannotWrite(why)
                  : cannotWrite(why
                                + QStringLiteral(", nor could the copies before it be put back, "
                                                 "so the folder now holds part of the new tools")));
    return false;
}

bool ToolFetch::unpack(const QString &archive, const QString &into, const QString &program,
                       qint64 cap)
{
    const QString folder = staged(into);
    const QString failure =
            QDir().mkpath(folder) ? unpackZip(staged(archive), folder, cap) : cannotWrite();
    if (!failure.isEmpty()) {
        fail(QStringLiteral("%1 was refused: %2.").arg(archive, failure));
        return false;
    }
    // An empty program means that the caller will look through the folder itself.
    if (!program.isEmpty() && !QFileInfo(folder + u'/' + program).isFile()) {
        fail(QStringLiteral("%1 holds no %2 at its root: refused.").arg(archive, program));
        return false;
    }
    return true;
}

void ToolFetch::get(const QUrl &url, const QString &name, qint64 cap, const QString &toFile,
                    std::function<void(CappedDownload *)> done)
{
    // Deleted later, since get is also called from the finished signal of the very download it
    // replaces, as in fetchDeno.
    if (download)
        download->deleteLater();
    auto *file = toFile.isEmpty() ? nullptr : new QFile(toFile);
    download = new CappedDownload(
            network, { url, name, cap, trust.authorities, trust.transferTimeout }, file, this);
    // The file now lives exactly as long as its download.
    if (file)
        file->setParent(download);
    connect(download, &CappedDownload::progress, this, &ToolFetch::progress);
    // done may call get again and put another download in the member, so the callback holds on to
    // its own.
    CappedDownload *current = download;
    // The done moved in here is the parameter, which hides the member of the same name.
    connect(download, &CappedDownload::finished, this,
            [this, current, done = std::move(done)](const QString &failure) {
                if (failure.isEmpty()) {
                    done(current);
                    return;
                }
                // yt-dlp's ffmpeg release is deleted and made anew every day.
                if (current->httpStatus() == 404
                    && step > steps.indexOf(&ToolFetch::fetchFfmpegChecksums) && !retriedFfmpeg
                    && !assets.ffmpeg.isEmpty()
                    && step <= steps.indexOf(&ToolFetch::fetchFfmpeg) + 1) {
                    // Reached only from the two ffmpeg downloads, while step is 12 or 13, and only
                    // once in a fetch.
                    retriedFfmpeg = true;
                    emit progress(QStringLiteral("yt-dlp's ffmpeg release answered 404 (it is "
                                                 "made anew each day): trying once more..."));
                    // Back to the list and not just the zip, since a release made anew has new
                    // sums.
                    step = steps.indexOf(&ToolFetch::fetchFfmpegChecksums);
                    // Queued, so that the failed download's signal is over before get replaces it.
                    QTimer::singleShot(0, this, &ToolFetch::next);
                    return;
                }
                if (current->httpStatus() == 404 && retriedFfmpeg)
                    fail(QStringLiteral("yt-dlp's ffmpeg release is being made anew right now "
                                        "(it answered 404 twice): try again in a few minutes."));
                else
                    fail(failure);
            });
    // Started after the connections are made, so that no signal is missed.
    download->start();
}

// A copy that does not run, on this system, is never put in place.
void ToolFetch::tryTool(const QString &program, const QString &name, QStringList arguments)
{
    // A file just written has no right to run on Unix. The rights are added to those it has, and
    // go with it when it is renamed into place.
    QFile::setPermissions(program,
                          QFile::permissions(program) | QFile::ExeOwner | QFile::ExeGroup
                                  | QFile::ExeOther | QFile::ReadOwner | QFile::ReadGroup
                                  | QFile::ReadOther);
    runProcess(program, arguments, [this, name](int exitCode, const QByteArray &output) {
        // Just the first line: "ffmpeg version 7" and none of the build details after it.
        const QString version = QString::fromUtf8(output).section(u'\n', 0, 0).trimmed();
        // Besides the tool's own failures this covers a crash, a start that failed and a timeout,
        // all reported as -1.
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

void ToolFetch::runProcess(const QString &program, const QStringList &arguments,
                           std::function<void(int, const QByteArray &)> done)
{
    if (process)
        process->deleteLater();
    process = new QProcess(this);
    // The tool must not read this program's own standard input, whose closing is the signal to
    // stop.
    process->setStandardInputFile(QProcess::nullDevice());
    const auto report = [this, done = std::move(done)](int exitCode) {
        if (this->done)
            return;
        // Taken before done is called, which may lead to another process in the same member.
        const QByteArray output = process->readAllStandardOutput();
        // Leaves one report to a run, as two signals lead here.
        process->disconnect(this);
        done(exitCode, output);
    };
    connect(process, &QProcess::finished, this,
            [report](int exitCode, QProcess::ExitStatus status) {
                // The exit code of a crashed or killed process means nothing, so it becomes -1 and
                // cannot pass for success.
                report(status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(process, &QProcess::errorOccurred, this, [report](QProcess::ProcessError error) {
        // The one error that no finished signal follows. A crash brings both signals and is left
        // to the other connection.
        if (error == QProcess::FailedToStart)
            report(-1);
    });
    // Two minutes, for gpgv as well. The timer is bound to this process, so it goes when the
    // process is deleted and cannot hit a later one.
    QTimer::singleShot(versionTimeout, process, &QProcess::kill);
    process->start(program, arguments);
}

bool ToolFetch::writeStaged(const QString &name, const QByteArray &bytes)
{
    QFile file(staged(name));
    // A full disk may show only at the flush, since write can stop at the buffer. The failure is
    // reported here, so callers just return.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        fail(cannotWrite(file.errorString()));
        return false;
    }
    return true;
}

void ToolFetch::fail(const QString &reason)
{
    // The first reason counts; one that comes after the end is dropped.
    if (done)
        return;
    // Clears up before the signal, so that the lock and the staging folder have gone when the
    // listener hears of it.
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
    // Usable only from prepareFolder until the fetch ends: outside that time staging is null.
    return staging->filePath(name);
}

QString ToolFetch::inPlace(const QString &name) const
{
    return toolsFolder + u'/' + name;
}

bool ToolFetch::matchesFile(const QString &path, const QByteArray &sha256)
{
    QFile file(path);
    // With no sum to compare nothing matches, and neither does a file that is missing or cannot be
    // read.
    if (sha256.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is read piece by piece, not loaded whole. toHex writes lower case, which is why
    // checksumFor returns its sums that way.
    return hash.addData(&file) && hash.result().toHex() == sha256;
}
