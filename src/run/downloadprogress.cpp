#include "run/downloadprogress.h"

#include <algorithm>
#include <utility>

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
    if (tag.startsWith(u"Fixup"))
        return true;
    return std::any_of(std::begin(names), std::end(names),
                       [tag](const char16_t *name) { return tag == QStringView(name); });
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The figure at `at`, digits and perhaps a point, as yt-dlp writes them;
// where it ends, which is `at` when there is none. Read by hand: there is
// one in each of thousands of lines a second.
qsizetype readNumber(QStringView text, qsizetype at, double &value)
{
    value = 0;
    qsizetype end = at;
    while (end < text.size() && isDigit(text[end]))
        value = value * 10 + (text[end++].unicode() - u'0');
    if (end == at || end + 1 >= text.size() || text[end] != u'.' || !isDigit(text[end + 1]))
        return end;
    double scale = 1;
    for (++end; end < text.size() && isDigit(text[end]); ++end)
        value += (text[end].unicode() - u'0') * (scale /= 10);
    return end;
}

// What follows "[download]" in a line of progress: "42.3% of ...", or
// without a known size "1.00KiB at ..."; empty for any other line.
QStringView progressOf(QStringView line)
{
    if (!line.startsWith(u"[download] "))
        return {};
    qsizetype at = 11;
    while (at < line.size() && line[at] == u' ')
        ++at;
    double value;
    const qsizetype end = readNumber(line, at, value);
    if (end == at || end == line.size() || !(line[end] == u'%' || line[end].isLetter()))
        return {};
    return line.mid(at);
}

} // namespace

// Of a run of progress lines only the last counts: the fraction never goes
// back, and the last tells whether the size is known.
void DownloadProgress::note(const QString &lines)
{
    QStringView progress;
    for (const QStringView line : QStringView(lines).tokenize(u'\n')) {
        const QStringView figures = progressOf(line);
        if (!figures.isEmpty()) {
            progress = figures;
            continue;
        }
        if (!progress.isEmpty())
            notePercent(std::exchange(progress, QStringView()));
        noteLine(line);
    }
    if (!progress.isEmpty())
        notePercent(progress);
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
        if (formats > 0 && list > formats)
            noteFormats(line.mid(list + 12));
        return;
    }
    const qsizetype tagEnd = line.indexOf(u']');
    if (tagEnd > 1 && isPostProcessor(line.mid(1, tagEnd - 1))) {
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
        if (words.size() == 5 && placeOk && countOk && place >= 1 && place <= count) {
            item = place - 1;
            items = count;
            itemDone = 0;
            part = -1;
            partFormats.clear();
            reach(0);
            indeterminate = false;
        }
        return;
    }
    if (what.startsWith(u"Destination: ")) {
        part = std::min<int>(part + 1, std::max<int>(int(partFormats.size()) - 1, 0));
        return;
    }
    const qsizetype found = what.indexOf(u" has already been downloaded");
    if (found > 0)
        noteFound(what.left(found));
}

void DownloadProgress::noteFormats(QStringView formats)
{
    partFormats.clear();
    for (const QStringView format : formats.tokenize(u'+', Qt::SkipEmptyParts))
        partFormats << format.trimmed().toString();
    part = -1;
}

// "42.3% of ~ 10.00MiB at 1.00MiB/s ETA 00:05 (frag 3/25)", or without a
// known size "1.00KiB at 1.00MiB/s (00:00:01)".
void DownloadProgress::notePercent(QStringView what)
{
    double percent;
    const qsizetype end = readNumber(what, 0, percent);
    if (what[end] != u'%') {
        indeterminate = true;
        return;
    }
    double fraction = percent / 100;
    // A fragment's share of the estimated size is often far off: the
    // fragments counted bound it.
    const qsizetype frag = what.lastIndexOf(u"(frag ");
    if (frag > 0 && what.endsWith(u')')) {
        double fragments, total;
        const qsizetype slash = readNumber(what, frag + 6, fragments);
        if (slash < what.size() && what[slash] == u'/'
            && readNumber(what, slash + 1, total) == what.size() - 1 && total > 0)
            fraction = std::clamp(fraction, fragments / total, (fragments + 1) / total);
    }
    const int parts = std::max<int>(int(partFormats.size()), 1);
    reach((std::max(part, 0) + std::clamp(fraction, 0.0, 1.0)) / parts);
    indeterminate = false;
}

// The merged file is there already, or one of the formats it is made of,
// named by its format's ID: NAME.fID.EXT.
void DownloadProgress::noteFound(QStringView file)
{
    indeterminate = false;
    const int parts = int(partFormats.size());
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

void DownloadProgress::reach(double itemFraction)
{
    itemDone = std::clamp(itemFraction, itemDone, 1.0);
    done = std::max(done, (item + itemDone) / items);
}
