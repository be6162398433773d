#include "toolguard.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int guardReadEnd = -1;
int guardWriteEnd = -1;

void closeEnd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Runs in the guard: only async-signal-safe calls, on the small stack of
// a child that shares Tavilon's memory until it execs.
[[noreturn]] void guard(int readEnd)
{
    // Hold nothing but the pipe, or the tool's output pipes and Qt's
    // start-up pipe would never report their end to Tavilon.
    ::dup2(readEnd, STDIN_FILENO);
    if (::close_range(1, ~0U, 0) != 0) {
        rlimit limit = {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        for (rlim_t fd = 1; fd < limit.rlim_cur; ++fd)
            ::close(static_cast<int>(fd));
    }
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) { }
    ::kill(0, SIGKILL);
    ::_exit(0);
}

} // namespace

int ToolGuard::prepare()
{
    release();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    guardReadEnd = ends[0];
    guardWriteEnd = ends[1];
    return guardReadEnd;
}

void ToolGuard::startInChild(int readEnd)
{
    // _Fork, not fork: no atfork handlers in a child of a threaded program.
    if (readEnd >= 0 && ::_Fork() == 0)
        guard(readEnd);
}

void ToolGuard::started()
{
    closeEnd(guardReadEnd);
}

void ToolGuard::release()
{
    closeEnd(guardReadEnd);
    closeEnd(guardWriteEnd);
}

#else

int ToolGuard::prepare()
{
    return -1;
}

void ToolGuard::startInChild(int) { }

void ToolGuard::started() { }

void ToolGuard::release() { }

#endif
