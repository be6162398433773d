#include "platform/runningmark.h"

#include <qt_windows.h>

namespace RunningMark {

// The installer looks for a mutex of this name to tell that Tavilon runs.
static const wchar_t mutexName[] = L"Local\\Kestrum.Tavilon.Running";

void set()
{
    // Never closed: the mark lasts exactly as long as the process.
    CreateMutexW(nullptr, FALSE, mutexName);
}

} // namespace RunningMark
