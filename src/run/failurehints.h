#ifndef FAILUREHINTS_H
#define FAILUREHINTS_H

#include "run/outputfolder.h"
#include "run/toolinstall.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <vector>

// The failures users meet most, each told by yt-dlp's own wording. yt-dlp
// names the cure as a command-line option; the hint says how to apply it
// from Tavilon, on this system, to the yt-dlp that ran.
enum class FailureKind {
    BrowserCookies,
    SignIn,
    RateLimit,
    YouTubeTokens,
    JavaScriptRuntime,
    OutdatedTool,
    Format,
    UnmergedFormats,
    Ffmpeg,
    DiskFull,
    WriteDenied,
    ReadOnlyDisk,
    FileInTheWay,
    FolderGone,
    DeadLink,
    UnsupportedUrl,
    NotAUrl,
    Network,
};

// What a hint needs to name the right files and commands.
struct HintContext
{
    bool windows;
    QString toolsFolder; // native separators
    QString program; // the yt-dlp that ran, native separators
    ToolInstall install;
    // The options file yt-dlp reads, or the one it would read once created,
    // as the user would type it. Empty: this system's usual one.
    QString configFile = QString();
    bool configFileExists = false;
    // The log's menu offers to fetch Tavilon's own yt-dlp and deno (and on
    // Windows ffmpeg) in place of this one.
    bool fetchOffered = false;
    // The run was to give an audio file (MP3 or M4A).
    bool audioChosen = false;

    // This system's, for the program the run started.
    static HintContext native(const QString &program);
};

// The advice the note before a run and the hint after it share.
QString ffmpegAdvice(const HintContext &context);
// How to get a current yt-dlp in place of this one: the log menu's item
// where it has one.
QString currentToolAdvice(const HintContext &context);
// Where options for the yt-dlp that ran go, and whether to create the file.
QString toolConfigFileAdvice(const HintContext &context);

// Watches a run's output for the signatures, given in whole lines, so
// wording split across two reads is still found.
class FailureSignatures
{
public:
    // A write refusal counts only where it names the output folder; none
    // does without one.
    explicit FailureSignatures(const OutputFolder &outputFolder = OutputFolder());

    // Finished lines of either channel, joined by '\n'.
    void note(const QString &lines);

    // The kinds seen, each once, in the table's order; after a success only
    // those that are mere warnings there.
    QList<FailureKind> seen(bool succeeded) const;
    QStringList hints(bool succeeded, const HintContext &context) const;

    static QString hint(FailureKind kind, const HintContext &context);

private:
    struct Pattern
    {
        int row;
        QStringMatcher matcher;
        bool companion; // the wording the row needs seen besides its own
    };

    bool namesOutputFolder(QStringView line) const;

    std::vector<Pattern> patterns;
    std::vector<bool> rowSeen;
    std::vector<bool> companionSeen;
    QString outputFolder; // folded, '/' separators
};

#endif // FAILUREHINTS_H
