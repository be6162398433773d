#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWidget>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The runtime folder is the user's alone, and goes at logout.
QByteArray runtimeFile(const char *name)
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
            + "/Kestrum.Tavilon." + name;
}

bool socketAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// What a later start hands over: its URL, if any, and a line's end.
constexpr qsizetype longestRequest = 4 * 32767 + 1;

// The running Tavilon answers with a byte once its window is forward.
bool askRunningToComeForward(const QByteArray &path, const QDeadlineTimer &deadline,
                             const QByteArray &request)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    char answer = 0;
    pollfd wait = { fd, POLLIN, 0 };
    // One that knows of no URL answers without reading it.
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) >= 0
            && ::poll(&wait, 1, int(deadline.remainingTime())) == 1 && ::read(fd, &answer, 1) == 1;
    ::close(fd);
    return answered;
}

int listenAt(const QByteArray &path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Left by a Tavilon that crashed: the lock says nobody uses it.
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sent at once after the connection: a start that sends nothing, or one of
// an older Tavilon, holds the window up for a second at most.
QString readRequest(int fd)
{
    QByteArray request;
    char buffer[4096];
    pollfd wait = { fd, POLLIN, 0 };
    while (!request.endsWith('\n') && request.size() <= longestRequest
           && ::poll(&wait, 1, 1000) == 1) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    return request.endsWith('\n') ? QString::fromUtf8(request.chopped(1)) : QString();
}

} // namespace

class SingleInstancePrivate
{
public:
    int lock = -1;
    // Where later starts ask.
    int listener = -1;
    QSocketNotifier *notifier = nullptr;
};

SingleInstance::SingleInstance(const QString &url) : d(new SingleInstancePrivate)
{
    const int fd = ::open(runtimeFile("lock").constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Nowhere to meet another Tavilon: this one runs on its own.
        first = true;
        return;
    }
    d->lock = fd;
    const QByteArray socketPath = runtimeFile("socket");
    // The running one may be starting, or closing and about to let go.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            first = true;
            // Before the window exists: a start meanwhile waits for it.
            d->listener = listenAt(socketPath);
            return;
        }
        if (askRunningToComeForward(socketPath, deadline, url.toUtf8() + '\n'))
            return;
        ::usleep(20000);
    }
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::forwardTo(QWidget *window,
                               const std::function<void(const QString &)> &takeUrl)
{
    if (d->listener < 0)
        return;
    d->notifier = new QSocketNotifier(d->listener, QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, window,
                     [fd = d->listener, window, takeUrl] {
        int asking;
        while ((asking = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            const QString url = readRequest(asking);
            if (!url.isEmpty() && takeUrl)
                takeUrl(url);
            bringForward(window);
            // One that gave up waiting must not end this Tavilon with SIGPIPE.
            const char answer = 1;
            (void)!::send(asking, &answer, 1, MSG_NOSIGNAL);
            ::close(asking);
        }
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [this] { release(); });
}

// The socket goes before the lock, so that a start that finds neither
// takes the lock.
void SingleInstance::release()
{
    delete d->notifier;
    d->notifier = nullptr;
    if (d->listener >= 0) {
        ::unlink(runtimeFile("socket").constData());
        ::close(d->listener);
        d->listener = -1;
    }
    if (d->lock >= 0) {
        // The file stays: unlinked, it could be locked by two at once.
        ::close(d->lock);
        d->lock = -1;
    }
}
