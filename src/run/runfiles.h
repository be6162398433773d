#ifndef RUNFILES_H
#define RUNFILES_H

#include "run/failurehints.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The files of a run, as yt-dlp's own lines name them: what it was writing
// when the run stopped, and what it deleted that this run had not
// downloaded. Tavilon removes one file alone: the output of a conversion
// that this run began and that stopped midway, which a new download would
// take for finished.
class RunFiles
{
public:
    // Finished lines of yt-dlp's standard output, where it names its files,
    // joined by '\n'.
    void note(const QString &lines);

    // Lines for the log after a run's outcome. A run that stopped, cancelled
    // or failed, also names the files it left unfinished, once the
    // conversion it cut short is removed.
    QStringList notes(bool stopped, const HintContext &context);

    // The sources that yt-dlp kept for a conversion that a stopped run of
    // Tavilon's cut short, this run's and those of earlier runs that this
    // one left alone: a later Download that finds and deletes one deletes
    // no file of the user's.
    QStringList sourcesKept() const;
    void setSourcesKeptBefore(const QStringList &files) { keptBefore = files; }

private:
    enum class Writing {
        Nothing,
        Download, // into a .part file that a new download resumes
        Conversion, // straight into the final name
        TemporaryFile, // into a .temp file that replaces the final one at its end
        RemovedConversion, // a conversion's output, cut short and removed
    };
    struct Unfinished
    {
        Writing writing;
        QString file;
        // Of a conversion: the file it reads, and whether its output was
        // not there yet as it began.
        QString source;
        bool madeNow = false;
    };

    void noteLine(QStringView line);
    void begin(Writing writing, const QString &file);
    void removeCutShortConversion();
    static QString note(const Unfinished &unfinished);

    Unfinished current { Writing::Nothing, QString(), QString(), false };
    QString lastFile; // the last file yt-dlp named as its own
    QList<Unfinished> left;
    QStringList downloaded;
    QStringList found;
    bool merged = false; // the last file begun was a merge
    QStringList deletedFound;
    QStringList keptBefore;
    QString keptNow;
};

#endif // RUNFILES_H
