#include "platform/runfolder.h"

#include <QDir>

#include <qt_windows.h>

#include <string>

// The file's one handle.
class RunFolderLock
{
public:
    explicit RunFolderLock(HANDLE file) : file(file) { }
    ~RunFolderLock() { CloseHandle(file); }

    const HANDLE file;
};

namespace {

// Shared with nobody, and gone with its last handle: while a Tavilon holds
// it no one else can open it, and once it ends, however, the file goes.
RunFolderLock *held(const QString &path, DWORD disposition)
{
    const HANDLE file =
            CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                        GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return new RunFolderLock(file);
}

// Qt 6.4's removeRecursively descends into a junction, and into what Wine
// shows for a Unix link, and empties the folder it leads to: a reparse
// point of any kind is removed itself, never entered.
bool removeEntry(const std::wstring &path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str());
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW entry;
        const HANDLE found = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry,
                                              FindExSearchNameMatch, nullptr, 0);
        if (found != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..")
                    removeEntry(path + L'\\' + name, entry.dwFileAttributes);
            } while (FindNextFileW(found, &entry));
            FindClose(found);
        }
    }
    return RemoveDirectoryW(path.c_str());
}

} // namespace

bool RunFolder::removeTree(const QString &folder)
{
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return removeEntry(path, attributes);
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void RunFolder::LockRelease::operator()(RunFolderLock *lock) const
{
    delete lock;
}

RunFolder::Lock RunFolder::createLock(const QString &path)
{
    return Lock(held(path, CREATE_NEW));
}

RunFolder::Lock RunFolder::takeAbandonedLock(const QString &path)
{
    return Lock(held(path, OPEN_EXISTING));
}
