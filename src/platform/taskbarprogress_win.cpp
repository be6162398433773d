/*
 * Shows a run's progress on the window's taskbar button through ITaskbarList3. The private object
 * listens to native messages for the one that announces the button, and only then creates the COM
 * object. Each update passes from TaskbarProgress::send to the private send, which records it
 * first; the message filter sends that record again whenever a new button appears.
 */
#include "platform/taskbarprogress.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <qt_windows.h>
#include <shobjidl.h>

class TaskbarProgressPrivate : public QAbstractNativeEventFilter
{
public:
    explicit TaskbarProgressPrivate(QWidget *window);
    ~TaskbarProgressPrivate() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void send(TaskbarProgress::State state, int permille);

    QWidget *window;
    ITaskbarList3 *taskbar = nullptr;
    UINT buttonCreatedMessage = 0;
    bool comInitialized = false;
    // What the button shows, for a new one.
    TaskbarProgress::State sentState = TaskbarProgress::State::Hidden;
    int sentPermille = 0;
};

// Explorer sends it once the window's button exists, and again after
// Explorer itself restarted; the button takes no calls before.
TaskbarProgressPrivate::TaskbarProgressPrivate(QWidget *window)
    : window(window), buttonCreatedMessage(RegisterWindowMessageW(L"TaskbarButtonCreated"))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TaskbarProgressPrivate::~TaskbarProgressPrivate()
{
    // The application object may be gone by now, and its list of filters with it.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // The interface is released before COM is let go, as it must not be called afterwards.
    if (taskbar)
        taskbar->Release();
    if (comInitialized)
        CoUninitialize();
}

bool TaskbarProgressPrivate::nativeEventFilter(const QByteArray &eventType, void *message,
                                               qintptr *)
{
    const MSG *msg = static_cast<const MSG *>(message);
    // Every top-level window gets this message for its own button, so the handle must match too.
    // internalWinId only reads the handle, where winId would create one.
    if (msg->message != buttonCreatedMessage || eventType != "windows_generic_MSG"
        || !window->internalWinId() || msg->hwnd != HWND(window->internalWinId()))
        return false;
    if (!taskbar) {
        // Qt's window system has COM already; this only counts the use.
        if (!comInitialized)
            comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        // Kept in a local until HrInit succeeds: taskbar is either null or ready for use. After a
        // failure it stays null, and the next such message tries again.
        ITaskbarList3 *list = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void **>(&list)))) {
            if (SUCCEEDED(list->HrInit()))
                taskbar = list;
            else
                list->Release();
        }
    }
    // A new button shows nothing: a run may be halfway.
    if (sentState != TaskbarProgress::State::Hidden)
        send(sentState, sentPermille);
    return false;
}

void TaskbarProgressPrivate::send(TaskbarProgress::State state, int permille)
{
    using State = TaskbarProgress::State;
    // Recorded even without a taskbar object: a run at 420 permille before the button exists shows
    // as 42% once the message comes.
    sentState = state;
    sentPermille = permille;
    if (!taskbar)
        return;
    const HWND button = HWND(window->internalWinId());
    switch (state) {
    case State::Hidden:
        taskbar->SetProgressState(button, TBPF_NOPROGRESS);
        break;
    case State::Indeterminate:
        taskbar->SetProgressState(button, TBPF_INDETERMINATE);
        break;
    case State::Normal:
        taskbar->SetProgressValue(button, ULONGLONG(permille), 1000);
        taskbar->SetProgressState(button, TBPF_NORMAL);
        break;
    case State::Error:
        // A value set afterwards would turn the bar back to normal.
        taskbar->SetProgressValue(button, ULONGLONG(permille), 1000);
        taskbar->SetProgressState(button, TBPF_ERROR);
        break;
    }
}

TaskbarProgress::TaskbarProgress(QWidget *window)
    : QObject(window), window(window), d(new TaskbarProgressPrivate(window))
{
    followWindow();
}

TaskbarProgress::~TaskbarProgress()
{
    // Still reaches the button, because d is destroyed only after this body.
    hideForGood();
}

TaskbarProgress::State TaskbarProgress::shown(State state)
{
    // The button has a look for each state, so nothing is mapped to another and Error stays
    // visible until the window is activated.
    return state;
}

void TaskbarProgress::send(State state, int permille)
{
    d->send(state, permille);
}
