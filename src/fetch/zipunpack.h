#ifndef ZIPUNPACK_H
#define ZIPUNPACK_H

#include <QString>

// Unpacks a zip archive into a folder that exists, with minizip: only
// plain relative paths inside it (zipEntryRefusal), no links, and no more
// than cap bytes in all. Empty on success, else what stopped it, which may
// leave part of the archive in the folder.
QString unpackZip(const QString &archive, const QString &folder, qint64 cap);

#endif // ZIPUNPACK_H
