#include "runfolder.h"

#include <QDir>

#include <qt_windows.h>

namespace {

// Shared with nobody, and gone with its last handle: while a Tavilon holds
// it no one else can open it, and once it ends, however, the file goes.
RunFolder::LockHandle held(const QString &path, DWORD disposition)
{
    const HANDLE file =
            CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                        GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return RunFolder::noLock;
    return reinterpret_cast<RunFolder::LockHandle>(file);
}

} // namespace

RunFolder::LockHandle RunFolder::createLock(const QString &path)
{
    return held(path, CREATE_NEW);
}

RunFolder::LockHandle RunFolder::takeAbandonedLock(const QString &path)
{
    return held(path, OPEN_EXISTING);
}

void RunFolder::releaseLock(LockHandle lock, const QString &)
{
    if (lock != noLock)
        CloseHandle(reinterpret_cast<HANDLE>(lock));
}
