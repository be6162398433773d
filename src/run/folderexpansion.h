#ifndef FOLDEREXPANSION_H
#define FOLDEREXPANSION_H

#include "platform/userhome.h"

#include <QProcessEnvironment>
#include <QString>

// yt-dlp reads its -o as Python's expanduser and expandvars do: a leading ~
// is the home folder, ~name that user's, and $NAME and ${NAME} are variables of its own
// environment, where Tavilon gives it a temporary folder for each run.
// So Tavilon reads the folder itself, with its own environment, and hands
// yt-dlp the result: the folder the user means, which Open Output Folder
// and the hints name too. On Windows %NAME% is a variable as well, as the
// system's own paths write it.
namespace FolderExpansion {

// A user's home folder by name, null for one not known.
using UserHome = QString (*)(const QString &user);

// windows: that system's rules, which tests take on any system. A ~name
// that Python would leave as written stays so, and yt-dlp leaves it too.
QString expanded(const QString &folder, const QProcessEnvironment &environment, const QString &home,
                 bool windows, UserHome userHome = &::userHome);

// The first variable that yt-dlp, with the environment given, would still
// read in a folder already expanded ("$TMPDIR" while Tavilon has none);
// empty when there is none. Its % signs reach yt-dlp escaped, as literal.
QString variableLeft(const QString &expandedFolder, const QProcessEnvironment &environment,
                     bool windows);

} // namespace FolderExpansion

#endif // FOLDEREXPANSION_H
