#include "platform/toolguard.h"
#include "platform/platformforms.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/prctl.h>
#endif

class ToolGuardPrivate
{
public:
    ~ToolGuardPrivate() { closeEnds(); }

    void closeEnds();

    int readEnd = -1;
    int writeEnd = -1;
    // Open in the tool's child until its exec, or its end before one: by
    // then it has started the guard, or failed to.
    int execReadEnd = -1;
    int execWriteEnd = -1;
#ifdef Q_OS_LINUX
    bool openPipes();
    bool findHelper();
    bool reportsNoGuard();

    QByteArray helper;
    // The guard's first steps, up to its exec, run on this: in the tool's
    // child they would take from the few bytes of stack Qt gives it.
    alignas(16) char guardStack[16 * 1024];
#endif
};

namespace {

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
bool openPipe(int &readEnd, int &writeEnd)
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
    readEnd = ends[0];
    writeEnd = ends[1];
    if (readEnd >= 0 && writeEnd >= 0)
        return true;
    closeEnd(readEnd);
    closeEnd(writeEnd);
    return false;
}
#endif

} // namespace

void ToolGuardPrivate::closeEnds()
{
    closeEnd(readEnd);
    closeEnd(writeEnd);
    closeEnd(execReadEnd);
    closeEnd(execWriteEnd);
}

#ifdef Q_OS_LINUX
bool ToolGuardPrivate::openPipes()
{
    if (openPipe(readEnd, writeEnd) && openPipe(execReadEnd, execWriteEnd))
        return true;
    closeEnds();
    return false;
}

bool ToolGuardPrivate::findHelper()
{
    if (!helper.isEmpty())
        return true;
    const QFileInfo path(PlatformForms::helperProgram(QStringLiteral("tavilon-guard")));
    if (path.isExecutable()) {
        helper = QFile::encodeName(path.absoluteFilePath());
        return true;
    }
    qWarning("ToolGuard: tavilon-guard is not installed beside Tavilon");
    return false;
}

namespace {

// Runs in a child of the tool's child that shares Tavilon's memory until it
// execs, on the guard's own stack: only async-signal-safe calls, and
// nothing written but that stack and errno. The guard watches the pipe as
// its standard input. AddressSanitizer leaves it alone: it never returns,
// and would leave the marks it sets around locals on a stack that is no
// thread's.
__attribute__((no_sanitize_address)) int startGuard(void *guard)
{
    const auto *d = static_cast<const ToolGuardPrivate *>(guard);
    char name[] = "tavilon-guard";
    char *const arguments[] = { name, nullptr };
    char *const environment[] = { nullptr };
    ::dup2(d->readEnd, STDIN_FILENO);
    ::execve(d->helper.constData(), arguments, environment);
    // Tavilon reads this before it closes its read end.
    const char noGuard = 0;
    [[maybe_unused]] const ssize_t written = ::write(d->writeEnd, &noGuard, 1);
    ::_exit(127);
}

} // namespace
#endif

ToolGuard::ToolGuard() : d(new ToolGuardPrivate) { }

ToolGuard::~ToolGuard() = default;

void ToolGuard::arm(QProcess *process)
{
    // The tool dies with the thread that starts it (PR_SET_PDEATHSIG), and
    // only the GUI thread lasts as long as Tavilon.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        qFatal("ToolGuard: the tool must be started from the GUI thread");

    release();
#ifdef Q_OS_LINUX
    if (d->findHelper())
        d->openPipes();
#endif
    process->setChildProcessModifier([parent = ::getpid(), d = d.get()] {
        // A session of its own: still the leader of the group that Cancel
        // kills, and with no terminal that could stop it for asking there.
        ::setsid();
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (d->readEnd >= 0) {
            // As vfork does, the guard shares this memory until its exec,
            // where a fork would copy the whole of Tavilon's.
            if (::clone(startGuard, d->guardStack + sizeof d->guardStack,
                        CLONE_VM | CLONE_VFORK | SIGCHLD, d)
                < 0) {
                const char noGuard = 0;
                [[maybe_unused]] const ssize_t written = ::write(d->writeEnd, &noGuard, 1);
            }
        }
#else
        Q_UNUSED(parent);
        Q_UNUSED(d);
#endif
    });
}

#ifdef Q_OS_LINUX
// Qt may return from the start while the child is still on its way to the
// guard: newer Qts fork, rather than vfork, a child that has a modifier,
// and any Qt does on a kernel without pidfds. The guard's start is decided
// once the child has gone past it, at its exec or at its end before one.
// Nobody writes to a guard that exists; a byte says the tool had none.
bool ToolGuardPrivate::reportsNoGuard()
{
    closeEnd(execWriteEnd);
    pollfd exec = { execReadEnd, POLLIN, 0 };
    while (::poll(&exec, 1, -1) < 0 && errno == EINTR) { }
    pollfd report = { readEnd, POLLIN, 0 };
    return ::poll(&report, 1, 0) != 0;
}
#endif

bool ToolGuard::started(QProcess *process)
{
    bool guarded = true;
#ifdef Q_OS_LINUX
    if (process->state() != QProcess::NotRunning)
        guarded = d->readEnd >= 0 && !d->reportsNoGuard();
#else
    Q_UNUSED(process);
#endif
    closeEnd(d->readEnd);
    closeEnd(d->execReadEnd);
    closeEnd(d->execWriteEnd);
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
    d->closeEnds();
}
