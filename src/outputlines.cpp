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
    if (afterCarriageReturn && from != end) {
        if (*from == u'\n')
            ++from;
        afterCarriageReturn = false;
    }

    const QChar *last = end;
    while (last != from && !endsLine(last[-1]))
        --last;
    if (last == from) {
        unfinished.append(from, end - from);
        return QString();
    }

    // One pass, one string for all of them, however many lines the read
    // holds: in a busy download that is thousands.
    QString lines;
    lines.reserve(unfinished.size() + (last - from));
    lines.append(unfinished);
    qsizetype lineStart = 0;
    for (;;) {
        const QChar *lineEnd = from;
        while (!endsLine(*lineEnd))
            ++lineEnd;
        lines.append(from, lineEnd - from);
        chopTrailingSpace(lines, lineStart);
        from = lineEnd + 1;
        if (*lineEnd == u'\r' && from != last && *from == u'\n')
            ++from;
        if (from == last)
            break;
        lines.append(u'\n');
        lineStart = lines.size();
    }
    afterCarriageReturn = last[-1] == u'\r';
    unfinished = QString(last, end - last);
    return lines;
}

QString OutputLines::takeRest()
{
    QString line = std::exchange(unfinished, QString());
    afterCarriageReturn = false;
    chopTrailingSpace(line, 0);
    return line.isEmpty() ? QString() : line;
}
