#include "platform/terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A handler is given the signal's number and nothing else, so the one
// thing it needs, the socket it writes to, must be reachable without an
// object. That descriptor is all that lives outside the object below.
std::atomic<int> handlerSocket { -1 };
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

const int terminationSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Only what is safe in a signal handler: the event loop does the rest.
// The interrupted code may be about to read errno, which a full socket's
// write would change.
void notifyEventLoop(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written =
            ::write(handlerSocket.load(std::memory_order_relaxed), &byte, 1);
    errno = savedErrno;
}

// The pair of sockets and the handlers, for as long as the window lives;
// then the signals are taken as before.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(QWidget *window) : QObject(window)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return;
        // A handler must never block, however many signals come in.
        ::fcntl(sockets[1], F_SETFL, ::fcntl(sockets[1], F_GETFL) | O_NONBLOCK);

        notifier = new QSocketNotifier(sockets[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, window, [this, window] {
            char bytes[16];
            [[maybe_unused]] const ssize_t read = ::read(sockets[0], bytes, sizeof bytes);
            window->close();
            // A modal dialog may be open; its own event loop must end too.
            QCoreApplication::quit();
        });

        handlerSocket.store(sockets[1]);
        struct sigaction action = {};
        action.sa_handler = notifyEventLoop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < signalCount; ++i)
            ::sigaction(terminationSignals[i], &action, &before[i]);
        handling = true;
    }

    ~TerminationSignals() override
    {
        if (handling) {
            for (int i = 0; i < signalCount; ++i)
                ::sigaction(terminationSignals[i], &before[i], nullptr);
            int own = sockets[1];
            handlerSocket.compare_exchange_strong(own, -1);
        }
        // A notifier goes before its socket closes; as a child it would go after.
        delete notifier;
        for (const int socket : sockets) {
            if (socket >= 0)
                ::close(socket);
        }
    }

private:
    static constexpr int signalCount = int(std::size(terminationSignals));
    int sockets[2] = { -1, -1 };
    QSocketNotifier *notifier = nullptr;
    struct sigaction before[signalCount] = {};
    bool handling = false;
};

} // namespace

void closeOnTerminationSignals(QWidget *window)
{
    new TerminationSignals(window);
}
