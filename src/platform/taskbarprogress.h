#ifndef TASKBARPROGRESS_H
#define TASKBARPROGRESS_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
struct ITaskbarList3;
#endif

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// A run's progress where the user looks while working elsewhere: the
// window's taskbar button on Windows, its launcher entry in the dock on
// Linux (com.canonical.Unity.LauncherEntry on the session bus). Nothing in
// the window shows it.
class TaskbarProgress : public QObject
#ifdef Q_OS_WIN
    ,
                        public QAbstractNativeEventFilter
#endif
{
public:
    enum class State {
        Hidden,
        Normal,
        Indeterminate, // a dock without it holds the value
        Error, // until the window is activated; hidden where there is no such state
    };

    explicit TaskbarProgress(QWidget *window);
    ~TaskbarProgress() override;

    // At most ten changes a second reach the system, and none that changes
    // nothing.
    void show(State state, double fraction = 0);

#ifdef Q_OS_WIN
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
#endif

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sendWanted();
    // Per platform.
    void attach();
    void detach();
    // What the system can show of a state.
    static State shown(State state);
    void send(State state, int permille);

    QWidget *window;
    State wantedState = State::Hidden;
    int wantedPermille = 0;
    State sentState = State::Hidden;
    int sentPermille = 0;
    QElapsedTimer sinceSent;
    QTimer later;
#ifdef Q_OS_WIN
    ITaskbarList3 *taskbar = nullptr;
    unsigned buttonCreatedMessage = 0;
    bool comInitialized = false;
#endif
};

#endif // TASKBARPROGRESS_H
