#include "toolguard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace {

int guardReadEnd = -1;
int guardWriteEnd = -1;

void closeEnd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

#ifdef Q_OS_LINUX
// Above the standard streams: in the child Qt puts the tool's streams on
// 0 to 2, over whatever sat there, and Tavilon may have been started with
// those closed.
bool openGuardPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    for (int &end : ends) {
        if (end <= STDERR_FILENO) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(end);
            end = moved;
        }
    }
    guardReadEnd = ends[0];
    guardWriteEnd = ends[1];
    if (guardReadEnd >= 0 && guardWriteEnd >= 0)
        return true;
    closeEnd(guardReadEnd);
    closeEnd(guardWriteEnd);
    return false;
}

// Runs in the guard: only async-signal-safe calls, on the small stack of
// a child that shares Tavilon's memory until it execs.
[[noreturn]] void guard(int readEnd)
{
    // A name of its own in ps and top, and the termination signals taken
    // as any program takes them: Tavilon's handlers, inherited, would only
    // write to a socket that the guard no longer holds.
    ::prctl(PR_SET_NAME, "tavilon-guard", 0, 0, 0);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signal : { SIGHUP, SIGINT, SIGTERM })
        ::sigaction(signal, &byDefault, nullptr);

    // Hold nothing but the pipe, or the tool's output pipes and Qt's
    // start-up pipe would never report their end to Tavilon.
    ::dup2(readEnd, STDIN_FILENO);
    if (::close_range(1, ~0U, 0) != 0) {
        rlimit limit = {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        for (rlim_t fd = 1; fd < limit.rlim_cur; ++fd)
            ::close(static_cast<int>(fd));
    }
    // Only the end of the pipe means that Tavilon is gone; a guard that
    // cannot watch it leaves the group alone.
    for (;;) {
        char byte;
        const ssize_t size = ::read(STDIN_FILENO, &byte, 1);
        if (size == 0) {
            ::kill(0, SIGKILL);
            break;
        }
        if (size < 0 && errno != EINTR)
            break;
    }
    ::_exit(0);
}
#endif

} // namespace

void ToolGuard::arm(QProcess *process)
{
    // The tool dies with the thread that starts it (PR_SET_PDEATHSIG), and
    // only the GUI thread lasts as long as Tavilon.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        qFatal("ToolGuard: the tool must be started from the GUI thread");

    release();
#ifdef Q_OS_LINUX
    openGuardPipe();
#endif
    process->setChildProcessModifier(
            [parent = ::getpid(), readEnd = guardReadEnd, writeEnd = guardWriteEnd] {
                // A session of its own: still the leader of the group that Cancel
                // kills, and with no terminal that could stop it for asking there.
                ::setsid();
#ifdef Q_OS_LINUX
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(127);
                if (readEnd >= 0) {
                    // _Fork, not fork: no atfork handlers in a child of a threaded program.
                    const pid_t guardPid = ::_Fork();
                    if (guardPid == 0)
                        guard(readEnd);
                    // Tavilon reads this before it closes its read end.
                    if (guardPid < 0) {
                        const char noGuard = 0;
                        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &noGuard, 1);
                    }
                }
#else
                Q_UNUSED(parent);
                Q_UNUSED(readEnd);
                Q_UNUSED(writeEnd);
#endif
            });
}

bool ToolGuard::started(QProcess *process)
{
    bool guarded = true;
#ifdef Q_OS_LINUX
    if (process->state() != QProcess::NotRunning) {
        // Nobody writes to a guard that exists; a byte says the tool had none.
        pollfd report = { guardReadEnd, POLLIN, 0 };
        guarded = guardReadEnd >= 0 && ::poll(&report, 1, 0) == 0;
    }
#else
    Q_UNUSED(process);
#endif
    closeEnd(guardReadEnd);
    return guarded;
}

void ToolGuard::stop(QProcess *process)
{
    // Until Qt has reaped the tool, its id names its group and no other.
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

void ToolGuard::release()
{
    closeEnd(guardReadEnd);
    closeEnd(guardWriteEnd);
}
