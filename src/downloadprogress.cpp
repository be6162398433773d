/*
 * Turns yt-dlp's output into a fraction done for the whole run. Lines are sorted by their tag, and
 * those that matter set which item of a playlist is running, which formats it is made of and which
 * of these parts is coming down. From these each percentage becomes a share of the item, and
 * reach() turns that into a share of the run that never falls. The order of the lines counts,
 * since a percentage is read against the item, formats and destination announced before it.
 */
#include "downloadprogress.h"

#include <algorithm>

namespace {

// yt-dlp's post-processors, which print their name as a line's tag and
// then nothing while ffmpeg works.
bool isPostProcessor(QStringView tag)
{
    static const char16_t *const names[] = {
        u"ExtractAudio",
        u"Merger",
        u"VideoConvertor",
        u"VideoRemuxer",
        u"EmbedSubtitle",
        u"EmbedThumbnail",
        u"Metadata",
        u"ModifyChapters",
        u"SplitChapters",
        u"SponsorBlock",
        u"ThumbnailsConvertor",
        u"SubtitlesConvertor",
        u"Exec",
        u"XAttrMetadata",
        u"MoveFiles",
    };
    // Matched by its beginning, so a tag such as FixupM4a counts too; the names above must match
    // whole.
    if (tag.startsWith(u"Fixup"))
        return true;
    return std::any_of(std::begin(names), std::end(names),
                       [tag](const char16_t *name) { return tag == QStringView(name); });
}

} // namespace

// Nothing is kept of an unfinished line, so the caller has to pass whole ones: a line split over
// two calls is read as two.
void DownloadProgress::note(const QString &lines)
{
    for (const QStringView line : QStringView(lines).tokenize(u'\n'))
        noteLine(line);
}

void DownloadProgress::noteLine(QStringView line)
{
    if (!line.startsWith(u'['))
        return;
    if (line.startsWith(u"[download] ")) {
        noteDownloadLine(line.mid(11));
        return;
    }
    // [info] ID: Downloading 1 format(s): 137+140
    if (line.startsWith(u"[info] ")) {
        const qsizetype formats = line.indexOf(u": Downloading ");
        const qsizetype list = line.indexOf(u" format(s): ");
        // The 12 is the length of " format(s): ", so the example leaves "137+140". Other [info]
        // lines change nothing.
        if (formats > 0 && list > formats)
            noteFormats(line.mid(list + 12));
        return;
    }
    const qsizetype tagEnd = line.indexOf(u']');
    // For "[Merger] ..." the bracket is at 7 and the tag is the 6 characters before it; an empty
    // "[]" is passed over.
    if (tagEnd > 1 && isPostProcessor(line.mid(1, tagEnd - 1))) {
        // The item's downloads count as complete, while the work that follows has no percentage to
        // show.
        reach(1);
        indeterminate = true;
    }
}

void DownloadProgress::noteDownloadLine(QStringView what)
{
    // yt-dlp said "video" before it said "item".
    if (what.startsWith(u"Downloading item ") || what.startsWith(u"Downloading video ")) {
        const QList<QStringView> words = what.split(u' ');
        bool placeOk = false, countOk = false;
        const int place = words.value(2).toInt(&placeOk);
        const int count = words.value(4).toInt(&countOk);
        // "Downloading item 2 of 5" is five words, with the place at index 2 and the count at 4;
        // it gives item 1 of 5, counted from 0.
        if (words.size() == 5 && placeOk && countOk && place >= 1 && place <= count) {
            item = place - 1;
            items = count;
            // Has to come before reach(0), which never goes below itemDone: a 1 left from the item
            // before would count the new item as done at once.
            itemDone = 0;
            part = -1;
            partFormats.clear();
            reach(0);
            indeterminate = false;
        }
        return;
    }
    if (what.startsWith(u"Destination: ")) {
        // Moves to the next part but never past the last: with two formats -1 becomes 0, then 1,
        // and stays there. With no formats known it is 0.
        part = std::min<int>(part + 1, std::max<int>(int(partFormats.size()) - 1, 0));
        return;
    }
    const qsizetype found = what.indexOf(u" has already been downloaded");
    if (found > 0) {
        noteFound(what.left(found));
        return;
    }
    notePercent(what.trimmed());
}

void DownloadProgress::noteFormats(QStringView formats)
{
    partFormats.clear();
    for (const QStringView format : formats.tokenize(u'+', Qt::SkipEmptyParts))
        partFormats << format.trimmed().toString();
    // No part has begun; the first destination makes it 0.
    part = -1;
}

// "  42.3% of ~ 10.00MiB at 1.00MiB/s ETA 00:05 (frag 3/25)", or without
// a known size "  1.00KiB at 1.00MiB/s (00:00:01)".
void DownloadProgress::notePercent(QStringView what)
{
    // Download lines that don't start with a number carry no percentage and leave the state alone.
    if (what.isEmpty() || !what.front().isDigit())
        return;
    const qsizetype sign = what.indexOf(u'%');
    bool ok = false;
    double fraction = sign > 0 ? what.left(sign).toDouble(&ok) / 100 : 0;
    if (!ok) {
        indeterminate = true;
        return;
    }
    // A fragment's share of the estimated size is often far off: the
    // fragments counted bound it.
    const qsizetype frag = what.lastIndexOf(u"(frag ");
    if (frag > 0 && what.endsWith(u')')) {
        // "3/25" holds the fraction between 3/25 and 4/25, so a claimed 42.3% counts as 16%.
        const QStringView counts = what.mid(frag + 6).chopped(1);
        const qsizetype slash = counts.indexOf(u'/');
        bool doneOk = false, totalOk = false;
        const int fragments = counts.left(std::max<qsizetype>(slash, 0)).toInt(&doneOk);
        const int total = counts.mid(slash + 1).toInt(&totalOk);
        if (slash > 0 && doneOk && totalOk && total > 0)
            fraction =
                    std::clamp(fraction, double(fragments) / total, double(fragments + 1) / total);
    }
    const int parts = std::max<int>(int(partFormats.size()), 1);
    // Each part has an equal share, whatever its size: half of the second of two gives (1 + 0.5) /
    // 2 = 0.75. A percentage before any destination counts for the first part.
    reach((std::max(part, 0) + std::clamp(fraction, 0.0, 1.0)) / parts);
    indeterminate = false;
}

// The merged file is there already, or one of the formats it is made of,
// named by its format's ID: NAME.fID.EXT.
void DownloadProgress::noteFound(QStringView file)
{
    indeterminate = false;
    const int parts = int(partFormats.size());
    // Format 137 is found in "clip.f137.mp4" as ".f137."; the closing dot keeps 13 from matching
    // there. With a single format the file is the whole item.
    const bool isPart = parts > 1
            && std::any_of(partFormats.cbegin(), partFormats.cend(), [file](const QString &format) {
                            return file.contains(QStringLiteral(".f") + format + u'.');
                        });
    if (!isPart) {
        reach(1);
        return;
    }
    part = std::min(part + 1, parts - 1);
    reach(double(part + 1) / parts);
}

// Both values only rise, so a percentage that starts again does not pull the bar back. With item 1
// of 5 at 0.75, done becomes 1.75 / 5 = 0.35.
void DownloadProgress::reach(double itemFraction)
{
    itemDone = std::clamp(itemFraction, itemDone, 1.0);
    done = std::max(done, (item + itemDone) / items);
}
