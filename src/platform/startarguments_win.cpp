#include "platform/startarguments.h"

#include <qt_windows.h>
#include <shellapi.h>

QStringList programArguments(int, char *[])
{
    QStringList arguments;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return arguments;
}

namespace {

// Redirected to a file or a pipe by whoever started it.
bool writeToHandle(HANDLE handle, const QString &text)
{
    if (!handle || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN)
        return false;
    const QByteArray bytes = text.toUtf8();
    DWORD written = 0;
    return WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
}

// The Command Prompt it was typed into does not wait for a GUI program, so
// the text may come after its next prompt.
bool writeToParentConsole(const QString &text)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (console != INVALID_HANDLE_VALUE) {
        const QString lines = u'\n' + text;
        DWORD count = 0;
        written = WriteConsoleW(console, reinterpret_cast<const wchar_t *>(lines.utf16()),
                                DWORD(lines.size()), &count, nullptr);
        CloseHandle(console);
    }
    FreeConsole();
    return written;
}

} // namespace

void tellUser(const QString &text, bool refusal)
{
    if (writeToHandle(GetStdHandle(refusal ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text)
        || writeToParentConsole(text))
        return;
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.trimmed().utf16()), L"Tavilon",
                MB_OK | (refusal ? MB_ICONERROR : MB_ICONINFORMATION));
}
