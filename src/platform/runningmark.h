#ifndef RUNNINGMARK_H
#define RUNNINGMARK_H

// Tells the installer and the uninstaller that Tavilon is running, so that
// they neither replace nor remove files in use: on Windows a named mutex
// that the system closes when the process ends, however it ends. Elsewhere
// packages are the system's business and this does nothing.
namespace RunningMark {

void set();

} // namespace RunningMark

#endif // RUNNINGMARK_H
