#ifndef RUNFILES_H
#define RUNFILES_H

#include "failurehints.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The files of a run, as yt-dlp's own lines name them: what it was writing
// when the run stopped, and what it deleted that this run had not
// downloaded. Tavilon only tells; it deletes nothing itself.
class RunFiles
{
public:
    // Finished lines of yt-dlp's standard output, where it names its files,
    // joined by '\n'.
    void note(const QString &lines);

    // Lines for the log after a run's outcome. A run that stopped, cancelled
    // or failed, also names the files it left unfinished.
    QStringList notes(bool stopped, const HintContext &context) const;

private:
    enum class Writing {
        Nothing,
        Download, // into a .part file that a new download resumes
        Conversion, // straight into the final name
        TemporaryFile, // into a .temp file that replaces the final one at its end
    };
    struct Unfinished
    {
        Writing writing;
        QString file;
    };

    void noteLine(QStringView line);
    void begin(Writing writing, const QString &file);
    static QString note(const Unfinished &unfinished);

    Unfinished current { Writing::Nothing, QString() };
    QList<Unfinished> left;
    QStringList downloaded;
    QStringList found;
    bool merged = false; // the last file begun was a merge
    QStringList deletedFound;
};

#endif // RUNFILES_H
