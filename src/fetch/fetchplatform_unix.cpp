/*
 * Answers the fetch's platform questions for Unix, and turns the end of standard input or an
 * interrupting signal into one call of stop from Qt's event loop. The signal handler does no more
 * than write a byte to a socket, and a notifier on the socket's other end carries on from there.
 * The QCoreApplication must exist first, as it owns both notifiers.
 */
#include "fetch/fetchplatform.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

FetchAssets FetchAssets::forThisSystem()
{
    return forLinux();
}

QString systemGpgv()
{
    return QStringLiteral("/usr/bin/gpgv");
}

// Qt's own reading of the environment there would take http_proxy for HTTPS.
bool hasSystemProxySettings()
{
    return false;
}

namespace {

int interruptSocket = -1;

void onInterrupt(int)
{
    const char byte = 1;
    // A handler may make only async-signal-safe calls: write is one, Qt's are not.
    [[maybe_unused]] const ssize_t written = ::write(interruptSocket, &byte, 1);
}

} // namespace

void stopOnInputClosedOrInterrupt(std::function<void()> stop)
{
    auto *app = QCoreApplication::instance();
    // Shared by both notifiers: the first to fire empties it, so the second finds nothing to call.
    auto once = std::make_shared<std::function<void()>>(std::move(stop));
    const auto stopOnce = [once] {
        if (*once)
            std::exchange(*once, nullptr)();
    };
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, app);
    QObject::connect(input, &QSocketNotifier::activated, app, [input, stopOnce] {
        char byte;
        // Zero is the end of input, less is an error; bytes that do arrive are dropped.
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input->setEnabled(false);
            stopOnce();
        }
    });
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return;
    ::fcntl(sockets[1], F_SETFL, ::fcntl(sockets[1], F_GETFL) | O_NONBLOCK);
    // Set before the handlers go in, so that none of them meets the -1.
    interruptSocket = sockets[1];
    auto *interrupt = new QSocketNotifier(sockets[0], QSocketNotifier::Read, app);
    QObject::connect(interrupt, &QSocketNotifier::activated, app, [interrupt, stopOnce] {
        interrupt->setEnabled(false);
        stopOnce();
    });
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}
