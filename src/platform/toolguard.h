#ifndef TOOLGUARD_H
#define TOOLGUARD_H

#include <QtGlobal>

#include <memory>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

class ToolGuardPrivate;

// The tool starts converters of its own (ffmpeg). Cancel, closing the window
// and Tavilon's own death must stop all of them, not the tool alone:
// - Unix: the tool leads a session, and so a process group, of its own,
//   which Cancel kills. On Linux the tool also dies with Tavilon, and a
//   small program, tavilon-guard, runs in the group and waits on a pipe
//   that only Tavilon holds open: once it closes, however Tavilon ended,
//   the guard kills the group.
// - Windows: the tool runs in a job object that ends everything in it when
//   its last handle, Tavilon's, closes; it is started suspended and resumed
//   only once it is in the job, so nothing it starts escapes.
// One run at a time, started from the GUI thread. What each system keeps
// for it (the pipe's ends, the job) lives in a ToolGuardPrivate of its own
// toolguard_*.cpp.
class ToolGuard
{
public:
    ToolGuard();
    ~ToolGuard();
    ToolGuard(const ToolGuard &) = delete;
    ToolGuard &operator=(const ToolGuard &) = delete;

    // Before the start.
    void arm(QProcess *process);
    // Right after the start; on Linux it waits for the tool's child to get
    // as far as its exec. False when the tool runs, but Tavilon's own end
    // would not end what it started.
    bool started(QProcess *process);
    // Ends the tool and everything it started, now.
    void stop(QProcess *process);
    // The run is over: whatever it left behind ends too.
    void release();

private:
    std::unique_ptr<ToolGuardPrivate> d;
};

#endif // TOOLGUARD_H
