// Tavilon's window in a process of its own, for tests that end it from
// outside or start it anew. Settings live where Qt's test mode puts them,
// under the HOME it is given.
//   windowhost state      print what the window shows, then quit
//   windowhost download   start a download with the stored choices, print
//                         "started", and run until the window is closed
//   windowhost start-off-gui-thread
//                         prepare a start from a thread of its own, which
//                         must end the program
//   windowhost run        start a download with the stored choices; once it
//                         has ended, print the log and quit
//   windowhost instance   hold the one Tavilon's place with the window,
//                         print "first", and run until ended; or, when
//                         another holds it, print "forwarded" and quit
//   windowhost run-short-of-processes
//                         the same, with room for one more process only
//                         (Linux; not for root, whom the limit does not bind)
//   windowhost run-slow-to-guard
//                         the same, with the tool's child forked, not
//                         vforked, and slow to reach its guard (Linux)

#include "platform/singleinstance.h"
#include "tavilonwindow.h"
#include "platform/terminationsignals.h"
#include "testsupport.h"
#include "platform/toolguard.h"

#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <thread>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

static void printState(TavilonWindow &window)
{
    const WindowParts parts(&window);
    const QStringList lines = {
        QStringLiteral("url=") + parts.url->text(),
        QStringLiteral("folder=") + parts.folder->text(),
        QStringLiteral("format=%1").arg(parts.format->currentIndex()),
        QStringLiteral("quality=%1").arg(parts.quality->currentIndex()),
        QStringLiteral("playlist=%1").arg(parts.playlist->isChecked()),
        QStringLiteral("size=%1x%2").arg(window.width()).arg(window.height()),
    };
    std::fputs(qPrintable(lines.join(u'\n') + u'\n'), stdout);
}

// Every task of this user counts against the limit, threads too.
static void allowOneMoreProcess()
{
#ifdef Q_OS_LINUX
    const uint user = ::getuid();
    rlim_t tasks = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        const QString folder = QStringLiteral("/proc/") + pid;
        if (pid.toInt() > 0 && QFileInfo(folder).ownerId() == user)
            tasks += QDir(folder + QStringLiteral("/task"))
                             .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                             .size();
    }
    const rlimit limit = { tasks + 1, tasks + 1 };
    ::setrlimit(RLIMIT_NPROC, &limit);
#endif
}

// As on a kernel without pidfds, where Qt forks every child and returns
// from the start at once: the Qts that would vfork a child, and wait for
// its exec, find none. Before any process of this host starts, since Qt
// looks only once.
static void forkChildren()
{
#if defined(Q_OS_LINUX) && (defined(__x86_64__) || defined(__aarch64__))
#ifdef __x86_64__
    const __u32 arch = AUDIT_ARCH_X86_64;
#else
    const __u32 arch = AUDIT_ARCH_AARCH64;
#endif
    const __u32 pidfdIdType = 3; // P_PIDFD
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_waitid, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, pidfdIdType, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = { sizeof code / sizeof code[0], code };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        qFatal("windowhost: the seccomp filter was refused");
#endif
}

// As on a busy system. The window sets the guard's modifier just before
// the start.
static void slowToGuard(QProcess *process)
{
#ifdef Q_OS_LINUX
    QObject::connect(
            process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
                if (state != QProcess::Starting)
                    return;
                process->setChildProcessModifier([guarded = process->childProcessModifier()] {
                    ::usleep(300000);
                    guarded();
                });
            });
#else
    Q_UNUSED(process);
#endif
}

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    if (mode == QLatin1String("start-off-gui-thread")) {
        QProcess process;
        ToolGuard guard;
        std::thread([&process, &guard] { guard.arm(&process); }).join();
        return 0;
    }
    if (mode == QLatin1String("instance")) {
        SingleInstance instance;
        if (!instance.isFirst()) {
            std::puts("forwarded");
            return 0;
        }
        TavilonWindow window;
        instance.forwardTo(&window);
        window.show();
        std::puts("first");
        std::fflush(stdout);
        return app.exec();
    }
    const bool slowChild = mode == QLatin1String("run-slow-to-guard");
    if (slowChild)
        forkChildren();
    TavilonWindow window;
    closeOnTerminationSignals(&window);
    if (slowChild)
        slowToGuard(window.findChild<QProcess *>());

    if (mode == QLatin1String("state")) {
        printState(window);
        return 0;
    }

    if (mode.startsWith(QLatin1String("run"))) {
        const auto printLog = [&window] {
            std::fputs(qPrintable(WindowParts(&window).log->toPlainText() + u'\n'), stdout);
            QCoreApplication::quit();
        };
        // Queued: the window handles the end of the run first.
        auto *process = window.findChild<QProcess *>();
        QObject::connect(process, &QProcess::finished, &window, printLog, Qt::QueuedConnection);
        QObject::connect(process, &QProcess::errorOccurred, &window, printLog,
                         Qt::QueuedConnection);
    }

    // Painting would want threads of Qt's own, which the limit leaves none.
    const bool shortOfProcesses = mode == QLatin1String("run-short-of-processes");
    if (!shortOfProcesses)
        window.show();
    QTimer::singleShot(0, &window, [&window, shortOfProcesses] {
        if (shortOfProcesses)
            allowOneMoreProcess();
        WindowParts(&window).download->click();
        std::puts("started");
        std::fflush(stdout);
    });
    return app.exec();
}
