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

    static PlatformForms native();
    static PlatformForms windowsForms();
    static PlatformForms unixForms();

    QString outputTemplate(const QString &folder) const;
    QString toolsFolder(const QString &applicationDir) const;
    QString childPath(const QString &applicationDir, const QString &oldPath) const;
    QProcessEnvironment childEnvironment(QProcessEnvironment environment,
                                         const QString &applicationDir) const;
    QString toolProgram(const QString &applicationDir, const QString &childPath) const;
    bool hasFfmpeg(const QString &childPath) const;
};

#endif // PLATFORMFORMS_H
