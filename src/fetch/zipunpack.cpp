/*
 * Unpacks a zip archive through minizip, which reads the file by way of a table of callbacks over
 * QFile. unpackZip opens the archive, walks its entries in order, and checks each one's name, type
 * and declared size before anything is made on disk for it. Folders are made directly, while file
 * contents go through unpackEntry in chunks. Both functions work on one running byte budget, so
 * the cap holds for the whole archive rather than for each file. The first failure ends the walk
 * and leaves earlier entries in place.
 */
#include "fetch/zipunpack.h"
#include "fetch/cappeddownload.h"
#include "fetch/fetchrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <unzip.h>

namespace {

// The archive is read through QFile, so that a name in any script opens
// alike on every system.
voidpf openFile(voidpf, const void *name, int)
{
    // Owned here until the open succeeds, then handed to minizip as a bare pointer that closeFile
    // deletes.
    auto file = std::make_unique<QFile>(QString::fromUtf8(static_cast<const char *>(name)));
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file.release();
}

// A failed read gives 0 bytes, as the end of the file does; fileError is what tells the two apart.
uLong readFile(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 read = static_cast<QFile *>(stream)->read(static_cast<char *>(buffer), size);
    return read < 0 ? 0 : uLong(read);
}

// The table needs a write function, but the archive is only opened for reading, so this one
// reports nothing written.
uLong writeFile(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T tellFile(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QFile *>(stream)->pos());
}

long seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *file = static_cast<QFile *>(stream);
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        to += file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        to += file->size();
    return file->seek(to) ? 0 : -1;
}

int closeFile(voidpf, voidpf stream)
{
    delete static_cast<QFile *>(stream);
    return 0;
}

int fileError(voidpf, voidpf stream)
{
    return static_cast<QFile *>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

constexpr int unixMadeBy = 3;
constexpr uLong unixTypeMask = 0170000;
constexpr uLong unixLink = 0120000;

// The high byte of the version names the system that made the entry. Only for Unix do the upper 16
// bits of the external attributes hold a file mode: 0120777 masked with 0170000 gives 0120000, a
// link.
bool isLink(const unz_file_info64 &info)
{
    return (info.version >> 8) == unixMadeBy
            && ((info.external_fa >> 16) & unixTypeMask) == unixLink;
}

class Archive
{
public:
    explicit Archive(const QString &path)
    {
        zlib_filefunc64_def functions = { openFile, readFile,  writeFile, tellFile,
                                          seekFile, closeFile, fileError, nullptr };
        // UTF-8 here must match the decoding in openFile.
        handle = unzOpen2_64(path.toUtf8().constData(), &functions);
    }
    ~Archive()
    {
        if (handle)
            unzClose(handle);
    }
    // A copy would close the same handle twice.
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    unzFile handle = nullptr;
};

// The current entry into the file, counting against what is left of the cap.
QString unpackEntry(unzFile zip, const QString &name, const QString &path, qint64 *left)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return QStringLiteral("%1 cannot be read").arg(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        unzCloseCurrentFile(zip);
        return QStringLiteral("%1 cannot be written: %2").arg(name, out.errorString());
    }
    char buffer[64 * 1024];
    int read = 0;
    QString failure;
    while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
        *left -= read;
        // Counted before the write, so the chunk that crosses the cap never reaches the disk. This
        // holds even where the archive declares a smaller size than it unpacks to.
        if (*left < 0) {
            failure = QStringLiteral("it unpacks to more than Tavilon accepts");
            // unpackZip recognises this message by its last word and adds the cap to it; change
            // both together.
            break;
        }
        if (out.write(buffer, read) != read) {
            failure = QStringLiteral("%1 cannot be written: %2").arg(name, out.errorString());
            break;
        }
    }
    if (failure.isEmpty() && read < 0)
        failure = QStringLiteral("%1 is damaged").arg(name);
    // Also where the entry's CRC does not match what came out.
    if (unzCloseCurrentFile(zip) != UNZ_OK && failure.isEmpty())
        failure = QStringLiteral("%1 is damaged").arg(name);
    return failure;
}

} // namespace

QString unpackZip(const QString &archive, const QString &folder, qint64 cap)
{
    Archive zip(archive);
    if (!zip.handle)
        return QStringLiteral("it is not a zip archive");
    // Lowered by the bytes that really come out: with a cap of 100, a first file of 60 leaves 40,
    // and a second one declaring 50 is refused.
    qint64 left = cap;
    for (int status = unzGoToFirstFile(zip.handle); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(zip.handle)) {
        if (status != UNZ_OK)
            return QStringLiteral("its list of files is damaged");
        // Asked twice: minizip cuts a name at the buffer's end, and a zip
        // entry's name may be up to 64 KiB long.
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0)
            != UNZ_OK)
            return QStringLiteral("its list of files is damaged");
        QByteArray rawName(qsizetype(info.size_filename), Qt::Uninitialized);
        if (unzGetCurrentFileInfo64(zip.handle, &info, rawName.data(), uLong(rawName.size()),
                                    nullptr, 0, nullptr, 0)
            != UNZ_OK)
            return QStringLiteral("its list of files is damaged");
        const QString name = QString::fromUtf8(rawName);
        const QString refusal = zipEntryRefusal(name, isLink(info));
        if (!refusal.isEmpty())
            return refusal;
        // Told before a byte is written, where the archive says so itself.
        if (qint64(info.uncompressed_size) > left)
            return QStringLiteral("it unpacks to more than Tavilon accepts (%1)")
                    .arg(megabytes(cap));
        // Backslashes count as separators on every system, so a\b.txt lands as b.txt in folder a.
        const QString path = QDir(folder).filePath(QString(name).replace(u'\\', u'/'));
        if (name.endsWith(u'/') || name.endsWith(u'\\')) {
            if (!QDir().mkpath(path))
                return QStringLiteral("%1 cannot be made").arg(name);
            continue;
        }
        // An archive need not list a folder before the files in it.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return QStringLiteral("the folder of %1 cannot be made").arg(name);
        const QString failure = unpackEntry(zip.handle, name, path, &left);
        if (!failure.isEmpty())
            return failure.endsWith(QLatin1String("accepts"))
                    ? failure + QStringLiteral(" (%1)").arg(megabytes(cap))
                    : failure;
    }
    return QString();
}
