#include "outputlines.h"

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

} // namespace

QString OutputLines::take(const QByteArray &bytes)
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
