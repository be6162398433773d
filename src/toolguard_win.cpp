#include "toolguard.h"

#include <QProcess>

#include <qt_windows.h>

namespace {

HANDLE job = nullptr;
PROCESS_INFORMATION *startInformation = nullptr;

} // namespace

void ToolGuard::arm(QProcess *process)
{
    release();
    job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // A crashing ffmpeg or yt-dlp ends at once, not behind the system's error
    // dialog with the run stuck at "Downloading...".
    limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job
        && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits)) {
        CloseHandle(job);
        job = nullptr;
    }
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        // QProcess leaves this out when Tavilon has a console, and the tool
        // would then share it, its Ctrl+C too; a console of the tool's own
        // is never shown.
        arguments->flags |= CREATE_NO_WINDOW;
        if (job)
            arguments->flags |= CREATE_SUSPENDED;
        startInformation = arguments->processInformation;
    });
}

bool ToolGuard::started(QProcess *process)
{
    const bool running = process->state() != QProcess::NotRunning;
    const bool guarded = job && startInformation && running
            && AssignProcessToJobObject(job, startInformation->hProcess);
    if (job && startInformation && running)
        ResumeThread(startInformation->hThread);
    startInformation = nullptr;
    process->setCreateProcessArgumentsModifier({});
    return guarded || !running;
}

void ToolGuard::stop(QProcess *)
{
    if (job)
        TerminateJobObject(job, 1);
}

void ToolGuard::release()
{
    if (job)
        CloseHandle(job);
    job = nullptr;
}
