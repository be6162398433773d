#include "platform/taskbarprogress.h"
#include "platform/sessionbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

// KDE Plasma's task manager and GNOME's docks match the entry to the
// running program by its desktop file, which the package installs under
// the application's ID.
static const char appUri[] = "application://com.kestrum.Tavilon.desktop";

class TaskbarProgressPrivate
{
public:
    // Without a session bus there is no dock to tell.
    const bool hasBus = SessionBus::runs();
};

// Qt's D-Bus runs in a thread of its own, started with the first
// connection; a system out of processes would not start it then, and the
// first update would wait for it for ever. So the connection comes at
// once, as soon as the window is up, before any run.
TaskbarProgress::TaskbarProgress(QWidget *window)
    : QObject(window), window(window), d(new TaskbarProgressPrivate)
{
    followWindow();
    if (d->hasBus)
        QTimer::singleShot(0, this, [] { QDBusConnection::sessionBus(); });
}

TaskbarProgress::~TaskbarProgress()
{
    hideForGood();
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

void TaskbarProgress::send(State state, int permille)
{
    if (!d->hasBus)
        return;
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
