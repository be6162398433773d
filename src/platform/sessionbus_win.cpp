/*
 * Reports no session bus, so there is nothing to keep from starting.
 */
#include "platform/sessionbus.h"

bool SessionBus::runs()
{
    return false;
}

void SessionBus::keepFromStarting() { }
