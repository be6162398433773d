#ifndef TASKBARPROGRESS_H
#define TASKBARPROGRESS_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

class TaskbarProgressPrivate;

// A run's progress where the user looks while working elsewhere: the
// window's taskbar button on Windows, its launcher entry in the dock on
// Linux (com.canonical.Unity.LauncherEntry on the session bus). Nothing in
// the window shows it. What each system keeps for it (the taskbar's COM
// object, whether there is a bus) lives in a TaskbarProgressPrivate of its
// own taskbarprogress_*.cpp.
class TaskbarProgress : public QObject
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
    // nothing. A run's last progress still reaches it before the hiding.
    void show(State state, double fraction = 0);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow();
    void sendWanted();
    void hideForGood();
    // Each system's, as the constructor and the destructor are: what it can
    // show of a state, and the showing.
    static State shown(State state);
    void send(State state, int permille);

    QWidget *window;
    State wantedState = State::Hidden;
    int wantedPermille = 0;
    State sentState = State::Hidden;
    int sentPermille = 0;
    QElapsedTimer sinceSent;
    QTimer later;
    std::unique_ptr<TaskbarProgressPrivate> d;
    // The entry hides once the change waiting for its turn has been sent.
    bool hideAfterWanted = false;
};

#endif // TASKBARPROGRESS_H
