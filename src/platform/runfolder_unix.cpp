#include "platform/runfolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Held, and still the file of that name: not one that another Tavilon's
// clean-up took and unlinked in between.
bool holdsNamedFile(int fd, const QByteArray &name)
{
    struct stat opened = {};
    struct stat named = {};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
            && ::lstat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino;
}

RunFolder::LockHandle held(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return RunFolder::noLock;
    if (holdsNamedFile(fd, name))
        return fd;
    ::close(fd);
    return RunFolder::noLock;
}

} // namespace

RunFolder::LockHandle RunFolder::createLock(const QString &path)
{
    return held(path, O_CREAT | O_EXCL);
}

RunFolder::LockHandle RunFolder::takeAbandonedLock(const QString &path)
{
    return held(path, 0);
}

void RunFolder::releaseLock(LockHandle lock, const QString &path)
{
    if (lock == noLock)
        return;
    ::unlink(QFile::encodeName(path).constData());
    ::close(static_cast<int>(lock));
}

// Qt removes a symbolic link itself, never what it leads to.
bool RunFolder::removeTree(const QString &folder)
{
    QDir dir(folder);
    return !dir.exists() || dir.removeRecursively();
}
