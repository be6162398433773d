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
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job
        && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits)) {
        CloseHandle(job);
        job = nullptr;
    }
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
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
