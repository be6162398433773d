/*
 * Expands the typed folder once, at construction, and derives the absolute and native forms from
 * that stored text on each call, so a relative folder follows later changes of the current
 * directory.
 */
#include "run/outputfolder.h"
#include "platform/platformforms.h"
#include "platform/runfolder.h"
#include "run/folderexpansion.h"

#include <QDir>
#include <QFileInfo>

// The expansion reads the windows parameter, which hides the member here, so member order does not
// matter.
OutputFolder::OutputFolder(const QString &typed, const QProcessEnvironment &environment,
                           const QString &home, bool windows)
    : typedFolder(typed),
      expandedFolder(FolderExpansion::expanded(typed, environment, home, windows)),
      windows(windows)
{ }

OutputFolder OutputFolder::native(const QString &typed)
{
    return OutputFolder(typed, QProcessEnvironment::systemEnvironment(), QDir::homePath(),
                        PlatformForms::native().windows);
}

QString OutputFolder::absolute() const
{
    return expandedFolder.isEmpty() ? QString() : QFileInfo(expandedFolder).absoluteFilePath();
}

QString OutputFolder::nativeForm() const
{
    QString folder = absolute();
    // Absolute paths come with '/', so "C:/Videos" becomes "C:\Videos"; an empty folder stays
    // empty.
    if (windows)
        folder.replace(u'/', u'\\');
    return folder;
}

QString OutputFolder::variableLeft(const QProcessEnvironment &toolEnvironment) const
{
    const QProcessEnvironment environment =
            RunFolder::environment(toolEnvironment, RunFolder::rootPath());
    return FolderExpansion::variableLeft(expandedFolder, environment, windows);
}
