#ifndef TOOLINSTALL_H
#define TOOLINSTALL_H

#include <QDir>
#include <QString>

struct PlatformForms;

// How the yt-dlp that ran was installed, told by where it lies rather than
// by what it says: each kind is updated its own way.
enum class ToolInstall {
    Bundled, // the tools folder beside Tavilon: it replaces itself with -U
    Fetched, // Tavilon's own tools folder, or (Windows) the tools folder
             // beside it where the fetch lists it: Tavilon fetches it anew
    System, // the system's package manager's (Unix, under /usr)
    User, // the user's own, pipx or pip: under the home folder (Windows: in a
          // Python's Scripts folder or pipx's .local\bin)
    Other,
};

// The paths in Qt's form; the forms say which system's rules apply.
ToolInstall toolInstallOf(const PlatformForms &forms, const QString &program,
                          const QString &toolsFolder, const QString &homeFolder = QDir::homePath());

// How to get a current yt-dlp where Tavilon cannot update it: the system's
// and the user's own kinds; empty for the others.
QString ownUpdateAdvice(const PlatformForms &forms, ToolInstall install, const QString &program);

// The log menu's item that has Tavilon fetch its own yt-dlp and deno (and
// on Windows ffmpeg), in place of yt-dlp's own update, for the yt-dlp of
// this kind; hints name it.
QString toolFetchItemText(bool windows, ToolInstall install);
// What that fetch gets: "yt-dlp and deno", and ffmpeg on Windows.
QString fetchedToolsText(bool windows);

// How to get the tool, ending with the tools folder beside Tavilon.
QString toolAdvice(const PlatformForms &forms, const QString &applicationDir);

#endif // TOOLINSTALL_H
