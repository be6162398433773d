#ifndef TOOLRUN_H
#define TOOLRUN_H

#include "run/downloadprogress.h"
#include "run/failurehints.h"
#include "run/outputlines.h"
#include "run/runfiles.h"

class RunFolder;

// All that one run keeps, whatever its kind: a download, an update, a
// fetch. A run begins when the user starts it and is replaced whole by the
// next; until then it outlives its own end, since a cancelled tool still
// writes its last lines, and holds files in its folder, while it dies.
struct ToolRun
{
    ToolRun() = default;
    // A download's hints look for its output folder in the tool's messages.
    explicit ToolRun(const OutputFolder &outputFolder) : failureSignatures(outputFolder) { }

    // Whole lines from each of the tool's channels.
    OutputLines stdoutLines;
    OutputLines stderrLines;
    // What a program that tells its failure on its error output said there,
    // in place of lines for the log.
    QString failure;
    // Known failures in the tool's output, for the hints after the outcome.
    FailureSignatures failureSignatures;
    // What yt-dlp was writing, for the log of a run that stopped midway.
    RunFiles runFiles;
    // How far a download has come, for the taskbar button or the dock.
    DownloadProgress progress;
    // The tool's temporary folder, until the tool and all it started have ended.
    RunFolder *folder = nullptr;
    // A download that was to give an audio file, for the hints.
    bool audio = false;
    // What the window shows as the run begins, its status and the log's
    // first lines, until it is shown.
    QString status;
    QStringList opening;
};

#endif // TOOLRUN_H
