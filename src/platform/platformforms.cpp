#include "platform/platformforms.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#if defined(Q_OS_WIN) && defined(TAVILON_TOOL_FETCH)
namespace {

// The fetch's list of what it put into the folder, a name a line.
QStringList fetchedFilesIn(const QString &folder)
{
    QFile list(folder + QStringLiteral("/fetched.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace
#endif

PlatformForms PlatformForms::native()
{
#ifdef Q_OS_WIN
    PlatformForms forms = windowsForms();
#ifdef TAVILON_TOOL_FETCH
    forms.ownToolsFolder = fetchedToolsFolder();
    forms.fetchedFiles = fetchedFilesIn(forms.ownToolsFolder);
#endif
    return forms;
#else
    PlatformForms forms = unixForms();
#ifdef TAVILON_TOOL_FETCH
    forms.ownToolsFolder = fetchedToolsFolder();
#endif
    return forms;
#endif
}

QString PlatformForms::fetchedToolsFolder()
{
#ifdef Q_OS_WIN
    // Where the lookup and the tool's PATH look first, and where setup
    // keeps what the fetch lists; a portable zip's stays in its own folder.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tools");
#else
    // As the run folders: the application's names are Tavilon's own, not
    // set on the application object.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Kestrum/Tavilon/tools");
#endif
}

QString PlatformForms::helperProgram(const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    return folder + u'/' + name + QStringLiteral(".exe");
#else
    const QString beside = folder + u'/' + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(folder + QStringLiteral("/" TAVILON_HELPERS_FROM_PROGRAM "/") + name);
#endif
}

PlatformForms PlatformForms::windowsForms()
{
    return { true, u'\\', u';', QStringLiteral("yt-dlp.exe") };
}

PlatformForms PlatformForms::unixForms()
{
    return { false, u'/', u':', QStringLiteral("yt-dlp") };
}

QString PlatformForms::outputTemplate(const QString &folder) const
{
    // The tool reads the whole value as a template: a folder named
    // "a%(id)s" would otherwise become a new folder per video.
    return nativeFolder(folder).replace(u'%', QStringLiteral("%%")) + directorySeparator
            + QStringLiteral("%(title)s.%(ext)s");
}

// In the system's own form: on Windows Qt spells the application's folder
// with '/', and PATH, the log and the hints would mix both.
QString PlatformForms::toolsFolder(const QString &applicationDir) const
{
    return nativeFolder(applicationDir) + directorySeparator + QStringLiteral("tools");
}

QString PlatformForms::nativeFolder(const QString &folder) const
{
    QString native = folder;
    if (directorySeparator != u'/')
        native.replace(u'/', directorySeparator);
    return native;
}

QString PlatformForms::childPath(const QString &applicationDir, const QString &oldPath) const
{
    if (windows)
        return toolsFolder(applicationDir) + pathListSeparator + nativeFolder(applicationDir)
                + pathListSeparator + oldPath;

    // An empty entry would mean the current folder to the child.
    const QStringList oldEntries = oldPath.split(pathListSeparator, Qt::SkipEmptyParts);
    QStringList entries = { toolsFolder(applicationDir) };
    // yt-dlp finds the deno fetched with it here.
    if (!ownToolsFolder.isEmpty())
        entries << ownToolsFolder;
    // Installed in /usr/bin, our folder must not put the system's yt-dlp
    // ahead of a newer one the user placed earlier on PATH.
    const QString cleanApplicationDir = QDir::cleanPath(applicationDir);
    const bool onPath =
            std::any_of(oldEntries.begin(), oldEntries.end(), [&](const QString &entry) {
                return QDir::cleanPath(entry) == cleanApplicationDir;
            });
    if (!onPath)
        entries << applicationDir;
    entries += oldEntries;
    return entries.join(pathListSeparator);
}

QProcessEnvironment PlatformForms::childEnvironment(QProcessEnvironment environment,
                                                    const QString &applicationDir) const
{
    QString oldPath = environment.value(QStringLiteral("PATH"));
    if (windows) {
        // Windows does not care how PATH is capitalised; neither may we.
        const QStringList names = environment.keys();
        for (const QString &name : names) {
            if (name.compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0) {
                oldPath = environment.value(name);
                environment.remove(name);
            }
        }
    }
    environment.insert(QStringLiteral("PATH"), childPath(applicationDir, oldPath));
    // The tool's text is decoded as UTF-8, whatever the user's locale says.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return environment;
}

QString PlatformForms::toolProgram(const QString &childPath) const
{
    // Started by a bare name, the tool would be looked up on the parent's
    // PATH (Unix), or in Tavilon's own and the current folder before any
    // PATH (Windows): a yt-dlp.exe lying in a Downloads folder would run.
    // Only the .exe, never a batch file, whose command line cmd.exe would
    // read anew.
    return QStandardPaths::findExecutable(toolFileName,
                                          childPath.split(pathListSeparator, Qt::SkipEmptyParts));
}

QString PlatformForms::licencesPlace(const QString &applicationDir) const
{
    if (windows)
        return nativeFolder(applicationDir + QStringLiteral("/LICENSES"));
    // As the package installs it, beside the program's bin folder.
    return QDir::cleanPath(applicationDir + QStringLiteral("/../share/doc/tavilon/copyright"));
}

bool PlatformForms::hasFfmpeg(const QString &childPath) const
{
    const QStringList entries = childPath.split(pathListSeparator, Qt::SkipEmptyParts);
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg"), entries).isEmpty();
}

ToolLookup ToolLookup::native()
{
    const PlatformForms forms = PlatformForms::native();
    ToolLookup lookup;
    lookup.environment = forms.childEnvironment(QProcessEnvironment::systemEnvironment(),
                                                QCoreApplication::applicationDirPath());
    lookup.program = forms.toolProgram(lookup.environment.value(QStringLiteral("PATH")));
    return lookup;
}
