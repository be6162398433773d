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
// A WM_COPYDATA of this kind carries a later start's URL in UTF-16.
const ULONG_PTR takeUrlData = 0x54415655; // "TAVU"
// What the URL field holds at most.
constexpr DWORD longestUrlBytes = 32767 * sizeof(wchar_t);

QPointer<QWidget> forwardWindow;
std::function<void(const QString &)> forwardUrl;

QString urlOf(LPARAM lParam)
{
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    if (!data || data->dwData != takeUrlData || data->cbData > longestUrlBytes || !data->lpData)
        return QString();
    return QString::fromWCharArray(static_cast<const wchar_t *>(data->lpData),
                                   int(data->cbData / sizeof(wchar_t)));
}

LRESULT CALLBACK answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != comeForward && message != WM_COPYDATA)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_COPYDATA) {
        const QString url = urlOf(lParam);
        if (url.isEmpty())
            return 0;
        if (forwardWindow && forwardUrl)
            forwardUrl(url);
    }
    if (forwardWindow)
        SingleInstance::bringForward(forwardWindow);
    return 1;
}

bool askRunningToComeForward(const QString &url)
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
    if (!url.isEmpty()) {
        COPYDATASTRUCT data = { takeUrlData, DWORD(url.size() * sizeof(wchar_t)),
                                const_cast<ushort *>(url.utf16()) };
        if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG, 10000, &answered))
            return false;
        // One of an older Tavilon takes no URL, but still comes forward.
        if (answered == 1)
            return true;
    }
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

SingleInstance::SingleInstance(const QString &url) : d(new SingleInstancePrivate)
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
        if (askRunningToComeForward(url))
            return;
        waitMs = 20;
    }
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::forwardTo(QWidget *window,
                               const std::function<void(const QString &)> &takeUrl)
{
    if (!first || !d->mutex)
        return;
    forwardWindow = window;
    forwardUrl = takeUrl;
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
        forwardUrl = nullptr;
    }
    if (!d->mutex)
        return;
    if (first)
        ReleaseMutex(d->mutex);
    CloseHandle(d->mutex);
    d->mutex = nullptr;
}
