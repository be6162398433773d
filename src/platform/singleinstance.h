#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QString>

#include <functional>

#include <memory>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

class SingleInstancePrivate;

// One Tavilon at a time for each user: two would share one settings store,
// and two downloads of one title into one folder break each other's files.
// The first start holds a lock that the system lets go of however it ends,
// so one that crashed keeps no later start from running; a later start asks
// the running one to bring its window forward, handing it the URL it was
// started with, if any, and ends.
// - Unix: a lock file in the user's runtime folder, and a socket beside it.
// - Windows: a mutex of the user's session, and a message-only window that
//   later starts find by its class.
// Each system has its own singleinstance_*.cpp, and what it holds lives in
// a SingleInstancePrivate there.
class SingleInstance
{
public:
    // Before the application object: this is the first start, or the
    // running Tavilon has been asked to come forward, and given the URL.
    explicit SingleInstance(const QString &url = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when another Tavilon runs: this one ends.
    bool isFirst() const { return first; }
    // Later starts bring this window forward, and hand their URL to
    // takeUrl first, until the application quits; a Tavilon that is closing
    // lets the next one run.
    void forwardTo(QWidget *window, const std::function<void(const QString &)> &takeUrl = {});

    // The window, or a dialog open over it, comes to the front.
    static void bringForward(QWidget *window);

private:
    void release();

    bool first = false;
    std::unique_ptr<SingleInstancePrivate> d;
};

#endif // SINGLEINSTANCE_H
