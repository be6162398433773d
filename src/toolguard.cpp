#include "toolguard.h"

#include <QProcess>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#elif defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

#if defined(Q_OS_WIN)

namespace {

HANDLE job = nullptr;
PROCESS_INFORMATION *startInformation = nullptr;

} // namespace

void ToolGuard::arm(QProcess *process)
{
    release();
    job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job
        && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits)) {
        CloseHandle(job);
        job = nullptr;
    }
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        if (job)
            arguments->flags |= CREATE_SUSPENDED;
        startInformation = arguments->processInformation;
    });
}

void ToolGuard::started(QProcess *process)
{
    if (job && startInformation && process->state() != QProcess::NotRunning) {
        AssignProcessToJobObject(job, startInformation->hProcess);
        ResumeThread(startInformation->hThread);
    }
    startInformation = nullptr;
    process->setCreateProcessArgumentsModifier({});
}

void ToolGuard::stop(QProcess *)
{
    if (job)
        TerminateJobObject(job, 1);
}

void ToolGuard::release()
{
    if (job)
        CloseHandle(job);
    job = nullptr;
}

#elif defined(Q_OS_UNIX)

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
#endif

} // namespace

void ToolGuard::arm(QProcess *process)
{
    release();
#ifdef Q_OS_LINUX
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        guardReadEnd = ends[0];
        guardWriteEnd = ends[1];
    }
#endif
    process->setChildProcessModifier([parent = ::getpid(), readEnd = guardReadEnd] {
        ::setpgid(0, 0);
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // _Fork, not fork: no atfork handlers in a child of a threaded program.
        if (readEnd >= 0 && ::_Fork() == 0)
            guard(readEnd);
#else
        Q_UNUSED(parent);
        Q_UNUSED(readEnd);
#endif
    });
}

void ToolGuard::started(QProcess *)
{
    closeEnd(guardReadEnd);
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

#endif
