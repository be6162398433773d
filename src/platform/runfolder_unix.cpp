#include "platform/runfolder.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The descriptor that holds the lock, and the file's name.
class RunFolderLock
{
public:
    RunFolderLock(int fd, const QByteArray &name) : fd(fd), name(name) { }
    ~RunFolderLock()
    {
        ::unlink(name.constData());
        ::close(fd);
    }

    const int fd;
    const QByteArray name;
};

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

RunFolderLock *held(const QString &path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (holdsNamedFile(fd, name))
        return new RunFolderLock(fd, name);
    ::close(fd);
    return nullptr;
}

} // namespace

void RunFolder::LockRelease::operator()(RunFolderLock *lock) const
{
    delete lock;
}

RunFolder::Lock RunFolder::createLock(const QString &path)
{
    return Lock(held(path, O_CREAT | O_EXCL));
}

RunFolder::Lock RunFolder::takeAbandonedLock(const QString &path)
{
    return Lock(held(path, 0));
}

// Qt removes a symbolic link itself, never what it leads to.
bool RunFolder::removeTree(const QString &folder)
{
    QDir dir(folder);
    return !dir.exists() || dir.removeRecursively();
}
