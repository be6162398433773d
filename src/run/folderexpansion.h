#ifndef FOLDEREXPANSION_H
#define FOLDEREXPANSION_H

#include <QProcessEnvironment>
#include <QString>

// yt-dlp reads its -o as Python's expanduser and expandvars do: a leading ~
// is the home folder, and $NAME and ${NAME} are variables of its own
// environment, where Tavilon gives it a temporary folder for each run.
// So Tavilon reads the folder itself, with its own environment, and hands
// yt-dlp the result: the folder the user means, which Open Output Folder
// and the hints name too. On Windows %NAME% is a variable as well, as the
// system's own paths write it.
namespace FolderExpansion {

// windows: that system's rules, which tests take on any system.
QString expanded(const QString &folder, const QProcessEnvironment &environment, const QString &home,
                 bool windows);

// The first variable that yt-dlp, with the environment given, would still
// read in a folder already expanded ("$TMPDIR" while Tavilon has none);
// empty when there is none. Its % signs reach yt-dlp escaped, as literal.
QString variableLeft(const QString &expandedFolder, const QProcessEnvironment &environment,
                     bool windows);

} // namespace FolderExpansion

#endif // FOLDEREXPANSION_H
