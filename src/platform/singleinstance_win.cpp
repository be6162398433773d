#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>

#include <qt_windows.h>

namespace {

// Of the user's session: the settings in the registry are the user's.
const wchar_t mutexName[] = L"Local\\Kestrum.Tavilon.Instance";
const wchar_t windowClass[] = L"Kestrum.Tavilon.Instance";
const UINT comeForward = WM_APP + 1;

QPointer<QWidget> forwardWindow;

LRESULT CALLBACK answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != comeForward)
        return DefWindowProcW(window, message, wParam, lParam);
    if (forwardWindow)
        SingleInstance::bringForward(forwardWindow);
    return 1;
}

bool askRunningToComeForward()
{
    const HWND running = FindWindowExW(HWND_MESSAGE, nullptr, windowClass, nullptr);
    if (!running)
        return false;
    // Windows lets the program the user just started take the foreground,
    // not the one that runs already: this start hands that right on.
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    AllowSetForegroundWindow(process);
    DWORD_PTR answered = 0;
    return SendMessageTimeoutW(running, comeForward, 0, 0, SMTO_ABORTIFHUNG, 10000, &answered)
            && answered == 1;
}

} // namespace

class SingleInstancePrivate
{
public:
    HANDLE mutex = nullptr;
    // What later starts find.
    HWND messageWindow = nullptr;
};

SingleInstance::SingleInstance() : d(new SingleInstancePrivate)
{
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName);
    if (!mutex) {
        // Nowhere to meet another Tavilon: this one runs on its own.
        first = true;
        return;
    }
    d->mutex = mutex;
    // The running one may be starting, or closing and about to let go. A
    // mutex whose holder ended without letting go is abandoned, and taken.
    const QDeadlineTimer deadline(10000);
    DWORD waitMs = 0;
    while (!deadline.hasExpired()) {
        const DWORD waited = WaitForSingleObject(mutex, waitMs);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            first = true;
            return;
        }
        if (askRunningToComeForward())
            return;
        waitMs = 20;
    }
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::forwardTo(QWidget *window)
{
    if (!first || !d->mutex)
        return;
    forwardWindow = window;
    WNDCLASSEXW windowClassInfo = {};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.lpfnWndProc = answer;
    windowClassInfo.hInstance = GetModuleHandleW(nullptr);
    windowClassInfo.lpszClassName = windowClass;
    RegisterClassExW(&windowClassInfo);
    // Qt's event loop dispatches its messages, as it does its own windows'.
    d->messageWindow = CreateWindowExW(0, windowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, windowClassInfo.hInstance, nullptr);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [this] { release(); });
}

// The window goes before the mutex, so that a start that finds no window
// takes the mutex.
void SingleInstance::release()
{
    if (d->messageWindow) {
        DestroyWindow(d->messageWindow);
        d->messageWindow = nullptr;
        forwardWindow = nullptr;
    }
    if (!d->mutex)
        return;
    if (first)
        ReleaseMutex(d->mutex);
    CloseHandle(d->mutex);
    d->mutex = nullptr;
}
