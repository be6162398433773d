#ifndef OUTPUTLINES_H
#define OUTPUTLINES_H

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

// One of the tool's output channels, as a terminal shows it: a read may end
// inside a character or a line, and what it leaves unfinished waits for the
// next read or the run's end. "\n", "\r\n" and a lone "\r" (the progress
// lines of yt-dlp and ffmpeg) each end a line, except a "\r" at a line's
// start, which ends none, as a terminal shows it; a line keeps its
// indentation and loses its trailing white space.
class OutputLines
{
public:
    // An unfinished line longer than this is given out as it grows, all but
    // its last piece, so that output that never ends its line still shows.
    static constexpr qsizetype longestUnfinished = 16384;
    // The longest paragraph the log is given: QTextEdit lays out a line with
    // nowhere to wrap in a time that grows with the square of its length.
    static constexpr qsizetype longestPiece = 512;

    // The lines these bytes finish, joined by '\n', then the pieces of an
    // unfinished line grown too long; null when there are none.
    QString take(const QByteArray &bytes);
    // The unfinished line, at the run's end; null when there is none to show.
    QString takeRest();

    // The same lines, each longer than longestPiece cut into pieces of it.
    static QString inPieces(const QString &lines);

private:
    QString takeLines(const QByteArray &bytes);
    QString takeUnfinishedPieces();
    void keepUnfinished(const QChar *from, const QChar *end);

    QStringDecoder decoder { QStringDecoder::Utf8 };
    QString unfinished;
    // Nothing came since the last line ended, or since the start.
    bool atLineStart = true;
    // The last line ended in "\r", whose "\n" may still come.
    bool afterCarriageReturn = false;
};

#endif // OUTPUTLINES_H
