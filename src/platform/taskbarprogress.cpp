#include "platform/taskbarprogress.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

// About ten a second: a dock redraws for each, and yt-dlp prints far more.
constexpr int sendGapMs = 100;

} // namespace

TaskbarProgress::TaskbarProgress(QWidget *window) : QObject(window), window(window)
{
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, this, &TaskbarProgress::sendWanted);
    window->installEventFilter(this);
    attach();
}

TaskbarProgress::~TaskbarProgress()
{
    // A dock would show a run's progress after Tavilon has gone.
    if (sentState != State::Hidden)
        send(State::Hidden, 0);
    detach();
}

void TaskbarProgress::show(State state, double fraction)
{
    wantedState = shown(state);
    // What a dock can show; a finer change would be no change there.
    wantedPermille =
            wantedState == State::Hidden ? 0 : qRound(std::clamp(fraction, 0.0, 1.0) * 1000);
    if (wantedState == sentState && wantedPermille == sentPermille) {
        later.stop();
        return;
    }
    if (later.isActive())
        return;
    const qint64 wait = sinceSent.isValid() ? sendGapMs - sinceSent.elapsed() : 0;
    if (wait > 0)
        later.start(int(wait));
    else
        sendWanted();
}

void TaskbarProgress::sendWanted()
{
    sentState = wantedState;
    sentPermille = wantedPermille;
    sinceSent.start();
    send(sentState, sentPermille);
}

// The error stays until the user has seen the window.
bool TaskbarProgress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::WindowActivate && wantedState == State::Error)
        show(State::Hidden);
    return QObject::eventFilter(watched, event);
}
