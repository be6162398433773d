#ifndef SESSIONBUS_H
#define SESSIONBUS_H

// Asked for a session bus where none runs, libdbus starts one of its own,
// which outlives Tavilon: Qt's accessibility asks for one at start on X11,
// and the dock's progress would. So, as docks do, Tavilon looks for one
// first: an address it was given, or the user's bus in the runtime folder.
// Each system has its own sessionbus_*.cpp; Windows has no such bus.
namespace SessionBus {

// Whether one runs, as it did when Tavilon started.
bool runs();
// Before the application object: where none runs, the bus's address names
// one that cannot answer, so that nothing in Tavilon or its tool starts one.
void keepFromStarting();

} // namespace SessionBus

#endif // SESSIONBUS_H
