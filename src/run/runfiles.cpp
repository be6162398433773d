#include "run/runfiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// The text between a prefix and a suffix, or a null string.
QString between(QStringView line, QStringView prefix, QStringView suffix)
{
    if (line.size() < prefix.size() + suffix.size() || !line.startsWith(prefix)
        || !line.endsWith(suffix))
        return QString();
    return line.mid(prefix.size(), line.size() - prefix.size() - suffix.size()).toString();
}

// Where yt-dlp's post-processors write before they replace a file: ".temp"
// before the extension, as its prepend_extension() does.
QString temporaryName(const QString &file)
{
    const qsizetype folderEnd = std::max(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot <= folderEnd)
        return file + QStringLiteral(".temp");
    return file.left(dot) + QStringLiteral(".temp") + file.mid(dot);
}

bool removeOnceLetGo(const QString &file)
{
#ifdef Q_OS_WIN
    // A file stays in use until its process has gone, a moment after the
    // tree was ended.
    const QDeadlineTimer deadline(3000);
    while (!QFile::remove(file)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
#else
    return QFile::remove(file);
#endif
}

} // namespace

void RunFiles::note(const QString &lines)
{
    for (const QStringView line : QStringView(lines).tokenize(u'\n'))
        noteLine(line);
}

void RunFiles::noteLine(QStringView line)
{
    // A post-processor prints before it starts, and nothing while ffmpeg
    // works: any further line means it is done.
    if (current.writing == Writing::Conversion || current.writing == Writing::TemporaryFile)
        current.writing = Writing::Nothing;

    if (!line.startsWith(u'[')) {
        // The parts a merge deletes are yt-dlp's own, even those of an earlier run.
        const QString deleted = between(line, u"Deleting original file ", u" (pass -k to keep)");
        if (!deleted.isEmpty() && !merged && found.contains(deleted)
            && !downloaded.contains(deleted) && !keptBefore.contains(deleted))
            deletedFound << deleted;
        return;
    }

    if (line.startsWith(u"[download] ")) {
        const QStringView what = line.mid(11);
        if (what.startsWith(u"Destination: ")) {
            const QString file = what.mid(13).toString();
            downloaded << file;
            begin(Writing::Download, file + QStringLiteral(".part"));
            lastFile = file;
        } else if (what == u"100%" || what.startsWith(u"100% ") || what == u"Download completed") {
            current.writing = Writing::Nothing;
        } else if (what.endsWith(u" has already been downloaded")) {
            found << what.chopped(28).toString();
            begin(Writing::Nothing, QString());
            lastFile = found.last();
        }
        return;
    }

    const QString mergeInto = between(line, u"[Merger] Merging formats into \"", u"\"");
    if (!mergeInto.isEmpty()) {
        begin(Writing::TemporaryFile, temporaryName(mergeInto));
        merged = true;
        lastFile = mergeInto;
        return;
    }
    // [FixupM4a] Correcting container of "...", and the like.
    if (line.startsWith(u"[Fixup") && line.endsWith(u'"')) {
        const qsizetype of = line.indexOf(u" of \"");
        if (of > 0) {
            begin(Writing::TemporaryFile, temporaryName(line.mid(of + 5).chopped(1).toString()));
            return;
        }
    }
    // [ExtractAudio] Destination: ..., [VideoConvertor] Converting ...; Destination: ...
    const qsizetype destination = line.indexOf(u"Destination: ");
    if (destination > 0) {
        const QString file = line.mid(destination + 13).toString();
        begin(Writing::Conversion, file);
        current.source = lastFile;
        // Seen before ffmpeg could have made it, as yt-dlp names it first.
        current.madeNow = !QFileInfo::exists(file);
        lastFile = file;
    }
}

// Starting anew while a download is still unfinished means yt-dlp gave up
// on it, as it does for one item of a playlist; but it names a download
// anew each time it retries it.
void RunFiles::begin(Writing writing, const QString &file)
{
    if (current.writing == Writing::Download && current.file != file)
        left << current;
    left.removeIf([&file](const Unfinished &unfinished) { return unfinished.file == file; });
    current = { writing, file, QString(), false };
    merged = false;
}

// Nothing but the file that this run's conversion began: one that was
// there before may be the user's, and a .part file resumes.
void RunFiles::removeCutShortConversion()
{
    if (current.writing != Writing::Conversion || !current.madeNow)
        return;
    if (!QFileInfo::exists(current.file))
        current.writing = Writing::Nothing;
    else if (removeOnceLetGo(current.file))
        current.writing = Writing::RemovedConversion;
}

QStringList RunFiles::notes(bool stopped, const HintContext &context)
{
    QStringList lines;
    for (const QString &file : deletedFound) {
        lines << QStringLiteral("Note: yt-dlp deleted %1 after making this download's file from "
                                "it. It did not download that file now: the file was in the "
                                "folder before this run, and yt-dlp took it for this download. "
                                "To keep such files, add the line -k to yt-dlp's configuration "
                                "file, which Tavilon's downloads read: %2.")
                         .arg(file, toolConfigFileAdvice(context));
    }
    if (!stopped)
        return lines;
    removeCutShortConversion();
    const bool cutShort =
            current.writing == Writing::Conversion || current.writing == Writing::RemovedConversion;
    if (cutShort && (downloaded.contains(current.source) || keptBefore.contains(current.source)))
        keptNow = current.source;
    for (const Unfinished &unfinished : left)
        lines << note(unfinished);
    if (current.writing != Writing::Nothing)
        lines << note(current);
    return lines;
}

QStringList RunFiles::sourcesKept() const
{
    // One this run found, or downloaded anew, is the outcome of this run.
    QStringList files = keptBefore;
    files.removeIf([this](const QString &file) {
        return found.contains(file) || downloaded.contains(file);
    });
    if (!keptNow.isEmpty())
        files << keptNow;
    return files;
}

QString RunFiles::note(const Unfinished &unfinished)
{
    switch (unfinished.writing) {
    case Writing::Download:
        return QStringLiteral("Left unfinished: %1. Download the same URL into the same folder "
                              "again, and yt-dlp resumes it where the site allows.")
                .arg(unfinished.file);
    case Writing::Conversion:
        return QStringLiteral("Left incomplete: %1, as converting stopped midway. Delete it "
                              "before you download again, or yt-dlp takes it for finished.")
                .arg(unfinished.file);
    case Writing::TemporaryFile:
        return QStringLiteral("Left incomplete: %1, as yt-dlp stopped while writing it. It is of "
                              "no use; delete it.")
                .arg(unfinished.file);
    case Writing::RemovedConversion: {
        const QString removed =
                QStringLiteral("Removed %1: converting stopped midway, and a new Download would "
                               "have taken it for finished.")
                        .arg(unfinished.file);
        if (unfinished.source.isEmpty() || !QFileInfo::exists(unfinished.source))
            return removed;
        return removed
                + QStringLiteral(" It converts again from %1, which yt-dlp kept.")
                          .arg(unfinished.source);
    }
    case Writing::Nothing:
        break;
    }
    return QString();
}
