#include "platform/taskbarprogress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

// KDE Plasma's task manager and GNOME's docks match the entry to the
// running program by its desktop file, which the package installs under
// the application's ID.
static const char appUri[] = "application://com.kestrum.Tavilon.desktop";

// Qt's D-Bus runs in a thread of its own, started with the first
// connection; a system out of processes would not start it then, and the
// first update would wait for it for ever. So the connection comes at
// once, as soon as the window is up, before any run.
void TaskbarProgress::attach()
{
    QTimer::singleShot(0, this, [] { QDBusConnection::sessionBus(); });
}

// The entry has a value or none; an indeterminate run holds its value.
TaskbarProgress::State TaskbarProgress::shown(State state)
{
    switch (state) {
    case State::Indeterminate:
        return State::Normal;
    case State::Error:
        return State::Hidden;
    default:
        return state;
    }
}

void TaskbarProgress::detach() { }

// Without a session bus there is no dock to tell.
void TaskbarProgress::send(State state, int permille)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
            QStringLiteral("/com/kestrum/Tavilon"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const bool visible = state != State::Hidden;
    update << QString::fromLatin1(appUri)
           << QVariantMap { { QStringLiteral("progress"), permille / 1000.0 },
                            { QStringLiteral("progress-visible"), visible } };
    bus.send(update);
}
