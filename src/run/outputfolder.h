#ifndef OUTPUTFOLDER_H
#define OUTPUTFOLDER_H

#include <QProcessEnvironment>
#include <QString>

// The output folder as the user typed it, and as yt-dlp would read it:
// Tavilon expands it itself, with its own environment, and hands yt-dlp
// the result (see FolderExpansion), which the command line, the run's
// hints and Open Output Folder all name.
class OutputFolder
{
public:
    OutputFolder() = default;
    // windows: that system's rules, which tests take on any system.
    OutputFolder(const QString &typed, const QProcessEnvironment &environment, const QString &home,
                 bool windows);
    // With Tavilon's own environment and home folder, by this system's rules.
    static OutputFolder native(const QString &typed);

    QString typed() const { return typedFolder; }
    // As the tool is given it and names it in its messages.
    QString expanded() const { return expandedFolder; }
    // Where the tool writes: a relative folder lies in the current one,
    // which the tool inherits. Empty when no folder was typed.
    QString absolute() const;
    // That, in the system's own separators, as the log names it.
    QString nativeForm() const;
    // A variable the tool, started with this environment in a run folder
    // of its own, would still read in the expanded folder: it could only
    // take it as one that Tavilon sets for the tool's run. Empty: none.
    QString variableLeft(const QProcessEnvironment &toolEnvironment) const;

private:
    QString typedFolder;
    QString expandedFolder;
    bool windows = false;
};

#endif // OUTPUTFOLDER_H
