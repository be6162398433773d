#include "fetch/fetchplatform.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>

#include <windows.h>

FetchAssets FetchAssets::forThisSystem()
{
    return forWindows();
}

// Shipped beside the fetch program; never one found on PATH.
QString systemGpgv()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gpgv.exe");
}

bool hasSystemProxySettings()
{
    return true;
}

namespace {

std::function<void()> *pendingStop = nullptr;

void stopFromEventLoop()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
        if (pendingStop && *pendingStop)
            std::exchange(*pendingStop, nullptr)();
    });
}

BOOL WINAPI onConsoleEvent(DWORD)
{
    stopFromEventLoop();
    // The process ends when this returns for a close; give the loop a moment.
    Sleep(2000);
    return TRUE;
}

} // namespace

void stopOnInputClosedOrInterrupt(std::function<void()> stop)
{
    pendingStop = new std::function<void()>(std::move(stop));
    // A pipe has no notifier on Windows: a thread waits for its end.
    std::thread([] {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char byte;
        DWORD read = 0;
        while (input && input != INVALID_HANDLE_VALUE && ReadFile(input, &byte, 1, &read, nullptr)
               && read > 0) { }
        stopFromEventLoop();
    }).detach();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
