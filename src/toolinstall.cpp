#include "toolinstall.h"

#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

QString cleanFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
#else
    return QDir::cleanPath(folder);
#endif
}

#ifndef Q_OS_WIN
bool liesUnder(const QString &path, const QString &folder)
{
    const QString prefix = cleanFolder(folder);
    if (prefix.isEmpty())
        return false;
    return path.startsWith(prefix.endsWith(u'/') ? prefix : prefix + u'/', pathCase);
}
#endif

#ifdef Q_OS_WIN
// Where pip puts the programs of a Python's packages.
bool inPythonScripts(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    return QFileInfo(folder).fileName().compare(QLatin1String("Scripts"), pathCase) == 0;
}
#endif

} // namespace

ToolInstall toolInstallOf(const QString &program, const QString &toolsFolder,
                          const QString &homeFolder)
{
    const QString path = cleanFolder(program);
    // A bare name was left to the system's search: nothing is known of it.
    if (!QFileInfo(path).isAbsolute())
        return ToolInstall::Other;
    if (cleanFolder(QFileInfo(path).path()).compare(cleanFolder(toolsFolder), pathCase) == 0)
        return ToolInstall::Bundled;
#ifndef Q_OS_WIN
    // /usr/local is where an administrator's own pip puts it, not the package manager.
    if (liesUnder(path, QStringLiteral("/usr")) && !liesUnder(path, QStringLiteral("/usr/local")))
        return ToolInstall::System;
#endif
#ifdef Q_OS_WIN
    // pip puts its programs in a Python's Scripts folder, pipx in the
    // profile's .local\bin. winget, Scoop and the like, under the profile
    // too, have updates of their own that pip knows nothing of.
    if (inPythonScripts(path))
        return ToolInstall::User;
    const QString folder = QFileInfo(path).path();
    if (!homeFolder.isEmpty()
        && folder.compare(cleanFolder(homeFolder) + QStringLiteral("/.local/bin"), pathCase) == 0)
        return ToolInstall::User;
#else
    if (liesUnder(path, homeFolder))
        return ToolInstall::User;
#endif
    return ToolInstall::Other;
}

QString ownUpdateAdvice(ToolInstall install, const QString &program)
{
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
#ifdef Q_OS_WIN
        // Windows has no python3 command; Python comes with the py launcher.
        if (inPythonScripts(cleanFolder(program))) {
            return QStringLiteral("Update it in a Command Prompt with py -m pip install -U "
                                  "yt-dlp (python -m pip, for a Python without the py launcher).");
        }
        return QStringLiteral("Update it in a Command Prompt with pipx upgrade yt-dlp.");
#else
        return QStringLiteral("Update it in a terminal with pipx upgrade yt-dlp (or python3 -m "
                              "pip install -U yt-dlp, if pip installed it).");
#endif
    case ToolInstall::Bundled:
    case ToolInstall::Other:
        break;
    }
    return QString();
}
