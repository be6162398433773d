// tavilon-guard: Tavilon starts it in the process group of each tool it
// runs, with the read end of a pipe on its standard input whose only write
// end Tavilon holds. The pipe's end means Tavilon is gone, however it
// ended: the guard then kills the group, and with it whatever the tool
// started.

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <sys/resource.h>
#include <unistd.h>

int main()
{
    // Taken as any program takes them: Tavilon's handlers went with the
    // exec, but what it ignores or blocks would stay.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signal : { SIGHUP, SIGINT, SIGTERM })
        ::sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Hold nothing but the pipe, or the tool's output pipes would never
    // report their end to Tavilon.
    if (::close_range(STDOUT_FILENO, ~0U, 0) != 0) {
        rlimit limit = {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        for (rlim_t fd = STDOUT_FILENO; fd < limit.rlim_cur; ++fd)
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
    return 0;
}
