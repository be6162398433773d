#ifndef PLATFORMFORMS_H
#define PLATFORMFORMS_H

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How a platform spells folders, search paths and the tool's file name.
// The window always uses native(); tests drive windowsForms() and
// unixForms() on any system to check both.
struct PlatformForms
{
    bool windows;
    QChar directorySeparator;
    QChar pathListSeparator;
    QString toolFileName;
    // Where Tavilon keeps the tools it fetched itself, searched right after
    // the tools folder beside it; empty where it fetches none.
    QString ownToolsFolder = QString();
    // What the fetch lists as put there by it, where it keeps a list: the
    // tools folder beside Tavilon (Windows), which setup and the user fill
    // too.
    QStringList fetchedFiles = QStringList();

    static PlatformForms native();
    static PlatformForms windowsForms();
    static PlatformForms unixForms();
    // The folder of the tools Tavilon fetches: the user's own on Linux, the
    // tools folder beside Tavilon on Windows.
    static QString fetchedToolsFolder();
    // One of Tavilon's own programs (tavilon-guard, tavilon-fetch): beside
    // it as a build has them, else where the package puts them, whether or
    // not it is there. On Windows, always beside it.
    static QString helperProgram(const QString &name);

    QString outputTemplate(const QString &folder) const;
    QString nativeFolder(const QString &folder) const;
    QString toolsFolder(const QString &applicationDir) const;
    QString childPath(const QString &applicationDir, const QString &oldPath) const;
    QProcessEnvironment childEnvironment(QProcessEnvironment environment,
                                         const QString &applicationDir) const;
    // The tool's absolute path as the child's PATH finds it; empty if none.
    QString toolProgram(const QString &childPath) const;
    bool hasFfmpeg(const QString &childPath) const;
    // Where the licences of Tavilon and what it bundles are.
    QString licencesPlace(const QString &applicationDir) const;
};

// The tool a run would start now, and the environment it would get.
struct ToolLookup
{
    QProcessEnvironment environment;
    QString program; // empty when none was found

    static ToolLookup native();
};

#endif // PLATFORMFORMS_H
