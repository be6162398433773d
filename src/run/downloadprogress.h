#ifndef DOWNLOADPROGRESS_H
#define DOWNLOADPROGRESS_H

#include <QString>
#include <QStringList>
#include <QStringView>

// How far a download has come, as yt-dlp's own --newline lines tell it:
// across the items of a playlist, and across the video and the audio that
// one item downloads one after the other before merging them.
class DownloadProgress
{
public:
    // Finished lines of yt-dlp's standard output, joined by '\n'.
    void note(const QString &lines);

    // Of the whole run, from 0 to 1; it never goes back.
    double fraction() const { return done; }
    // Nothing tells how far: the size is unknown, or yt-dlp converts or
    // merges what it downloaded. The fraction then holds.
    bool isIndeterminate() const { return indeterminate; }

private:
    void noteLine(QStringView line);
    void noteDownloadLine(QStringView what);
    void noteFormats(QStringView formats);
    void notePercent(QStringView what);
    void noteFound(QStringView file);
    void reach(double itemFraction);

    int item = 0;
    int items = 1;
    // The file of the item being downloaded, among the formats yt-dlp merges.
    int part = -1;
    QStringList partFormats;
    double itemDone = 0;
    double done = 0;
    bool indeterminate = true;
};

#endif // DOWNLOADPROGRESS_H
