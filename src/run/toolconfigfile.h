#ifndef TOOLCONFIGFILE_H
#define TOOLCONFIGFILE_H

#include <QString>

// The options file of this user's that yt-dlp reads: the first of its user
// files that exists, as it reads that one and no other. Without one, the
// file it would read once created.
QString userConfigFile();

// A file as the user would type it: native separators, and ~ for the home
// folder on Unix, as the README writes it.
QString shownPath(const QString &file);

#endif // TOOLCONFIGFILE_H
