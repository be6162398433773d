#include "platform/taskbarprogress.h"

#include <QCoreApplication>
#include <QWidget>

#include <qt_windows.h>
#include <shobjidl.h>

void TaskbarProgress::attach()
{
    // Explorer sends it once the window's button exists, and again after
    // Explorer itself restarted; the button takes no calls before.
    buttonCreatedMessage = RegisterWindowMessageW(L"TaskbarButtonCreated");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void TaskbarProgress::detach()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (taskbar)
        taskbar->Release();
    if (comInitialized)
        CoUninitialize();
}

TaskbarProgress::State TaskbarProgress::shown(State state)
{
    return state;
}

bool TaskbarProgress::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != buttonCreatedMessage || eventType != "windows_generic_MSG"
        || !window->internalWinId() || msg->hwnd != HWND(window->internalWinId()))
        return false;
    if (!taskbar) {
        // Qt's window system has COM already; this only counts the use.
        if (!comInitialized)
            comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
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
    if (sentState != State::Hidden)
        send(sentState, sentPermille);
    return false;
}

void TaskbarProgress::send(State state, int permille)
{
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
