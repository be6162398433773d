#include "run/outputlines.h"

#include <utility>

namespace {

bool endsLine(QChar c)
{
    return c == u'\n' || c == u'\r';
}

void chopTrailingSpace(QString &text, qsizetype lineStart)
{
    qsizetype end = text.size();
    while (end > lineStart && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
}

// After a space in the piece's latter half, where there is one, so that
// words stay whole; never between the halves of a surrogate pair.
void appendInPieces(QString &out, QStringView line)
{
    const qsizetype longest = OutputLines::longestPiece;
    while (line.size() > longest) {
        qsizetype cut = line.first(longest).lastIndexOf(u' ') + 1;
        if (cut <= longest / 2)
            cut = line.at(longest - 1).isHighSurrogate() ? longest - 1 : longest;
        out.append(line.first(cut));
        out.append(u'\n');
        line = line.sliced(cut);
    }
    out.append(line);
}

QString cutIntoPieces(const QString &lines)
{
    QString pieces;
    pieces.reserve(lines.size() + lines.size() / OutputLines::longestPiece);
    bool first = true;
    for (const QStringView line : QStringView(lines).tokenize(u'\n')) {
        if (!first)
            pieces.append(u'\n');
        first = false;
        appendInPieces(pieces, line);
    }
    return pieces;
}

} // namespace

QString OutputLines::take(const QByteArray &bytes)
{
    QString lines = takeLines(bytes);
    if (unfinished.size() <= longestUnfinished)
        return lines;
    const QString pieces = takeUnfinishedPieces();
    return lines.isNull() ? pieces : lines + u'\n' + pieces;
}

// All but the last piece, which stays unfinished: the line's end may yet
// come, and with it the trailing white space goes.
QString OutputLines::takeUnfinishedPieces()
{
    QString pieces;
    appendInPieces(pieces, unfinished);
    const qsizetype lastBreak = pieces.lastIndexOf(u'\n');
    unfinished = pieces.sliced(lastBreak + 1);
    pieces.truncate(lastBreak);
    return pieces;
}

QString OutputLines::inPieces(const QString &lines)
{
    for (const QStringView line : QStringView(lines).tokenize(u'\n')) {
        if (line.size() > longestPiece)
            return cutIntoPieces(lines);
    }
    // Almost always none is that long.
    return lines;
}

QString OutputLines::takeLines(const QByteArray &bytes)
{
    const QString text = decoder.decode(bytes);
    const QChar *from = text.constData();
    const QChar *const end = from + text.size();
    const QChar *last = end;
    while (last != from && !endsLine(last[-1]))
        --last;
    if (last == from) {
        keepUnfinished(from, end);
        return QString();
    }

    // One pass, one string for all of them, however many lines the read
    // holds: in a busy download that is thousands. Each finished line is
    // followed by '\n' here; the last one loses it.
    QString lines;
    lines.reserve(unfinished.size() + (last - from));
    lines.append(unfinished);
    qsizetype lineStart = 0;
    while (from != last) {
        const QChar *lineEnd = from;
        while (!endsLine(*lineEnd))
            ++lineEnd;
        if (lineEnd != from) {
            lines.append(from, lineEnd - from);
            atLineStart = false;
            afterCarriageReturn = false;
        }
        if (*lineEnd == u'\n' && afterCarriageReturn) {
            // The "\n" of "\r\n", or of the "\r\r\n" that Windows' text
            // mode makes of a "\r\n" written to it.
            afterCarriageReturn = false;
        } else if (*lineEnd == u'\n' || !atLineStart) {
            // A "\r" at a line's start only moves a terminal's cursor to
            // where it is already: it ends no line of its own.
            chopTrailingSpace(lines, lineStart);
            lines.append(u'\n');
            lineStart = lines.size();
            atLineStart = true;
            afterCarriageReturn = *lineEnd == u'\r';
        }
        from = lineEnd + 1;
    }
    if (lineStart == 0) {
        keepUnfinished(last, end);
        return QString();
    }
    lines.chop(1);
    unfinished.clear();
    keepUnfinished(last, end);
    return lines;
}

void OutputLines::keepUnfinished(const QChar *from, const QChar *end)
{
    if (from == end)
        return;
    unfinished.append(from, end - from);
    atLineStart = false;
    afterCarriageReturn = false;
}

QString OutputLines::takeRest()
{
    QString line = std::exchange(unfinished, QString());
    atLineStart = true;
    afterCarriageReturn = false;
    chopTrailingSpace(line, 0);
    return line.isEmpty() ? QString() : line;
}
