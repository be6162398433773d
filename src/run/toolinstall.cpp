#include "run/toolinstall.h"
#include "platform/platformforms.h"

#include <QFileInfo>

namespace {

// Windows file names ignore case and take either separator; on Unix a
// backslash is just a character of a name.
struct PathRules
{
    bool windows;

    Qt::CaseSensitivity pathCase() const
    {
        return windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    }

    // By hand: QDir::fromNativeSeparators knows only the system it runs on.
    QString clean(QString path) const
    {
        if (windows)
            path.replace(u'\\', u'/');
        return QDir::cleanPath(path);
    }

    // Told by the text alone, so that either system's paths can be judged
    // on the other: C:/ or //server on Windows, / on Unix.
    bool isAbsolute(const QString &path) const
    {
        if (!windows)
            return path.startsWith(u'/');
        return path.startsWith(QLatin1String("//"))
                || (path.size() > 2 && path.at(0).isLetter() && path.at(1) == u':'
                    && path.at(2) == u'/');
    }

    bool liesUnder(const QString &path, const QString &folder) const
    {
        const QString prefix = clean(folder);
        if (prefix.isEmpty())
            return false;
        return path.startsWith(prefix.endsWith(u'/') ? prefix : prefix + u'/', pathCase());
    }

    bool sameFolder(const QString &a, const QString &b) const
    {
        return clean(a).compare(clean(b), pathCase()) == 0;
    }

    // Where pip puts the programs of a Python's packages.
    bool inPythonScripts(const QString &path) const
    {
        const QString folder = QFileInfo(path).path();
        return QFileInfo(folder).fileName().compare(QLatin1String("Scripts"), pathCase()) == 0;
    }
};

ToolInstall windowsInstallOf(const PathRules &rules, const QString &path, const QString &home)
{
    // pip puts its programs in a Python's Scripts folder, pipx in the
    // profile's .local\bin. winget, Scoop and the like, under the profile
    // too, have updates of their own that pip knows nothing of.
    if (rules.inPythonScripts(path))
        return ToolInstall::User;
    if (!home.isEmpty()
        && rules.sameFolder(QFileInfo(path).path(), home + QStringLiteral("/.local/bin")))
        return ToolInstall::User;
    return ToolInstall::Other;
}

ToolInstall unixInstallOf(const PathRules &rules, const QString &path, const QString &home)
{
    // /usr/local is where an administrator's own pip puts it, not the package manager.
    if (rules.liesUnder(path, QStringLiteral("/usr"))
        && !rules.liesUnder(path, QStringLiteral("/usr/local")))
        return ToolInstall::System;
    if (rules.liesUnder(path, home))
        return ToolInstall::User;
    return ToolInstall::Other;
}

} // namespace

ToolInstall toolInstallOf(const PlatformForms &forms, const QString &program,
                          const QString &toolsFolder, const QString &homeFolder)
{
    const PathRules rules { forms.windows };
    const QString path = rules.clean(program);
    // A bare name was left to the system's search: nothing is known of it.
    if (!rules.isAbsolute(path))
        return ToolInstall::Other;
    const QString folder = QFileInfo(path).path();
    const bool inOwnFolder =
            !forms.ownToolsFolder.isEmpty() && rules.sameFolder(folder, forms.ownToolsFolder);
    // Where the fetch puts its tools beside Tavilon (Windows), only its list
    // tells its own from a copy that setup or the user put there.
    if (rules.sameFolder(folder, toolsFolder)) {
        const bool fetched = inOwnFolder
                && forms.fetchedFiles.contains(QFileInfo(path).fileName(), rules.pathCase());
        return fetched ? ToolInstall::Fetched : ToolInstall::Bundled;
    }
    // It lies under the home folder, but no pip put it there.
    if (inOwnFolder)
        return ToolInstall::Fetched;
    return forms.windows ? windowsInstallOf(rules, path, homeFolder)
                         : unixInstallOf(rules, path, homeFolder);
}

QString ownUpdateAdvice(const PlatformForms &forms, ToolInstall install, const QString &program)
{
    const PathRules rules { forms.windows };
    switch (install) {
    case ToolInstall::System:
        return QStringLiteral(
                       "The system's %1 is updated with the system, slowly. Install a current "
                       "one for your user: sudo apt install pipx, then pipx install "
                       "\"yt-dlp[default]\" and pipx ensurepath, and log in again (Tavilon's "
                       "README tells more, in \"A current yt-dlp on Linux\"; the Debian "
                       "package puts it in /usr/share/doc/tavilon/README.md.gz).")
                .arg(program);
    case ToolInstall::User:
        // Windows has no python3 command; Python comes with the py launcher.
        if (forms.windows && rules.inPythonScripts(rules.clean(program))) {
            return QStringLiteral("Update it in a Command Prompt with py -m pip install -U "
                                  "yt-dlp (python -m pip, for a Python without the py launcher).");
        }
        if (forms.windows)
            return QStringLiteral("Update it in a Command Prompt with pipx upgrade yt-dlp.");
        return QStringLiteral("Update it in a terminal with pipx upgrade yt-dlp (or python3 -m "
                              "pip install -U yt-dlp, if pip installed it).");
    case ToolInstall::Bundled:
    case ToolInstall::Fetched:
    case ToolInstall::Other:
        break;
    }
    return QString();
}

QString fetchedToolsText(bool windows)
{
    // Linux has its own ffmpeg, the system's.
    return windows ? QStringLiteral("yt-dlp, deno and ffmpeg") : QStringLiteral("yt-dlp and deno");
}

QString toolFetchItemText(bool windows, ToolInstall install)
{
    return (install == ToolInstall::Fetched ? QStringLiteral("Update ")
                                            : QStringLiteral("Get Current "))
            + fetchedToolsText(windows);
}

QString toolAdvice(const PlatformForms &forms, const QString &applicationDir)
{
    const QString folder = forms.toolsFolder(applicationDir);
    if (forms.windows && !forms.ownToolsFolder.isEmpty()) {
        return QStringLiteral("Right-click the log and choose %1: Tavilon downloads them from "
                              "their releases on GitHub, checks them, and puts them into the "
                              "tools folder beside Tavilon: %2")
                .arg(toolFetchItemText(forms.windows, ToolInstall::Other), folder);
    }
    if (forms.windows) {
        return QStringLiteral("Download yt-dlp.exe from https://github.com/yt-dlp/yt-dlp/releases "
                              "and put it in the tools folder beside Tavilon: %1")
                .arg(folder);
    }
    // Tavilon's own fetch comes first where it has one.
    if (!forms.ownToolsFolder.isEmpty()) {
        return QStringLiteral(
                       "Right-click the log and choose %1 to have Tavilon fetch them for your "
                       "user, or install yt-dlp (on Debian or Ubuntu: sudo apt install yt-dlp), "
                       "or put yt-dlp in the tools folder beside Tavilon: %2")
                .arg(toolFetchItemText(forms.windows, ToolInstall::Other), folder);
    }
    return QStringLiteral(
                   "Install yt-dlp (on Debian or Ubuntu: sudo apt install yt-dlp, or "
                   "pipx install \"yt-dlp[default]\" for a newer one), or put yt-dlp in the tools "
                   "folder beside Tavilon: %1")
            .arg(folder);
}
