#include "toolguard.h"

#include <QProcess>

#include <qt_windows.h>

class ToolGuardPrivate
{
public:
    HANDLE job = nullptr;
    PROCESS_INFORMATION *startInformation = nullptr;
};

ToolGuard::ToolGuard() : d(new ToolGuardPrivate) { }

ToolGuard::~ToolGuard()
{
    release();
}

void ToolGuard::arm(QProcess *process)
{
    release();
    d->job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // A crashing ffmpeg or yt-dlp ends at once, not behind the system's error
    // dialog with the run stuck at "Downloading...".
    limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (d->job
        && !SetInformationJobObject(d->job, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits)) {
        CloseHandle(d->job);
        d->job = nullptr;
    }
    process->setCreateProcessArgumentsModifier(
            [d = d.get()](QProcess::CreateProcessArguments *arguments) {
                // QProcess leaves this out when Tavilon has a console, and the tool
                // would then share it, its Ctrl+C too; a console of the tool's own
                // is never shown.
                arguments->flags |= CREATE_NO_WINDOW;
                if (d->job)
                    arguments->flags |= CREATE_SUSPENDED;
                d->startInformation = arguments->processInformation;
            });
}

bool ToolGuard::started(QProcess *process)
{
    const bool running = process->state() != QProcess::NotRunning;
    const bool guarded = d->job && d->startInformation && running
            && AssignProcessToJobObject(d->job, d->startInformation->hProcess);
    if (d->job && d->startInformation && running)
        ResumeThread(d->startInformation->hThread);
    d->startInformation = nullptr;
    process->setCreateProcessArgumentsModifier({});
    return guarded || !running;
}

void ToolGuard::stop(QProcess *)
{
    if (d->job)
        TerminateJobObject(d->job, 1);
}

void ToolGuard::release()
{
    if (d->job)
        CloseHandle(d->job);
    d->job = nullptr;
}
