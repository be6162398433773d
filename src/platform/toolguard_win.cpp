#include "platform/toolguard.h"

#include <QProcess>

#include <qt_windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <utility>
#include <vector>

class ToolGuardPrivate
{
public:
    HANDLE job = nullptr;
    PROCESS_INFORMATION *startInformation = nullptr;
    // The job could not take the tool: Cancel and closing the window find
    // its tree by who started whom.
    bool outsideJob = false;
};

namespace {

quint64 creationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::vector<std::pair<DWORD, DWORD>> parentage() // process, parent
{
    std::vector<std::pair<DWORD, DWORD>> pairs;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return pairs;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        pairs.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    CloseHandle(snapshot);
    return pairs;
}

struct Member
{
    DWORD id;
    HANDLE handle;
    quint64 created;
};

// Ended once found, each while it is held open, so that its id stays its
// own while its children are looked for. A process counts only if it
// began after the one named as its parent: an id reused since leads
// nowhere. The tool's own id cannot be reused while QProcess holds it.
bool endMember(std::vector<Member> &tree, DWORD id, quint64 parentCreated)
{
    const HANDLE process =
            OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return false;
    const quint64 created = creationTime(process);
    if (created < parentCreated) {
        CloseHandle(process);
        return false;
    }
    TerminateProcess(process, 1);
    tree.push_back({ id, process, created });
    return true;
}

// Each process the tool started, and each those started, from the top
// down; looked for twice, for one started while the first look ran.
void terminateTree(DWORD tool)
{
    std::vector<Member> tree;
    if (!endMember(tree, tool, 0))
        return;
    for (int look = 0; look < 2; ++look) {
        const auto pairs = parentage();
        for (size_t parent = 0; parent < tree.size(); ++parent) {
            for (const auto &[id, parentId] : pairs) {
                const bool known = std::any_of(tree.begin(), tree.end(),
                                               [id = id](const Member &m) { return m.id == id; });
                if (parentId == tree[parent].id && !known)
                    endMember(tree, id, tree[parent].created);
            }
        }
    }
    for (const Member &member : tree)
        CloseHandle(member.handle);
}

} // namespace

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
    d->outsideJob = running && !guarded;
    d->startInformation = nullptr;
    process->setCreateProcessArgumentsModifier({});
    return guarded || !running;
}

void ToolGuard::stop(QProcess *process)
{
    if (d->outsideJob)
        terminateTree(DWORD(process->processId()));
    else if (d->job)
        TerminateJobObject(d->job, 1);
}

void ToolGuard::release()
{
    if (d->job)
        CloseHandle(d->job);
    d->job = nullptr;
    d->outsideJob = false;
}
