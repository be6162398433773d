#include "platform/taskbarprogress.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// About ten a second: a dock redraws for each, and yt-dlp prints far more.
constexpr int sendGapMs = 100;

} // namespace

// The constructor and the destructor are each system's, with its state.
void TaskbarProgress::followWindow()
{
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, this, &TaskbarProgress::sendWanted);
    window->installEventFilter(this);
}

// A dock would show a run's progress after Tavilon has gone.
void TaskbarProgress::hideForGood()
{
    if (sentState != State::Hidden)
        send(State::Hidden, 0);
}

void TaskbarProgress::show(State state, double fraction)
{
    // A run ends moments after its last lines, as a playlist's last item
    // ends; the progress they brought must show before the entry goes.
    if (shown(state) == State::Hidden && later.isActive() && wantedState != State::Hidden) {
        hideAfterWanted = true;
        return;
    }
    hideAfterWanted = false;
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
    if (std::exchange(hideAfterWanted, false)) {
        wantedState = State::Hidden;
        wantedPermille = 0;
        later.start(sendGapMs);
    }
}

// The error stays until the user has seen the window.
bool TaskbarProgress::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::WindowActivate && wantedState == State::Error)
        show(State::Hidden);
    return QObject::eventFilter(watched, event);
}
