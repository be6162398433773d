/*
 * Finds out once whether a session bus is there and, if not, sets an address that cannot answer.
 */
#include "platform/sessionbus.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool lookForOne()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus = {};
    return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &bus) == 0
            && S_ISSOCK(bus.st_mode) && bus.st_uid == ::getuid();
}

} // namespace

bool SessionBus::runs()
{
    // Kept from the first call: a fresh look after keepFromStarting() would take the address it
    // set for a bus.
    static const bool found = lookForOne();
    return found;
}

void SessionBus::keepFromStarting()
{
    // No socket can ever be there.
    if (!runs())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}
