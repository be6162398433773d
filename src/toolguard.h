#ifndef TOOLGUARD_H
#define TOOLGUARD_H

// The tool runs in a process group of its own, so that Cancel also stops
// the converters it starts; but then nothing stops that group when Tavilon
// itself is killed. A guard process in the group does: it waits on a pipe
// that only Tavilon holds open and ends the group once the pipe closes,
// however Tavilon ended. Linux only; elsewhere these do nothing.
namespace ToolGuard {

// In Tavilon, before the start: the pipe end the guard is to read, or -1.
int prepare();
// In the child before exec, after it has a group of its own.
void startInChild(int readEnd);
// In Tavilon, right after the start.
void started();
// In Tavilon, once the run is over: the guard ends what is left and itself.
void release();

} // namespace ToolGuard

#endif // TOOLGUARD_H
