#ifndef RUNFOLDER_H
#define RUNFOLDER_H

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

// A temporary folder of the tool's own for each run. A one-file yt-dlp
// unpacks tens of megabytes there on every start and removes them only
// when it ends in order, which a cancelled or killed run never does.
// Each folder has a lock file beside it that its Tavilon holds open for
// the run's length; the system lets go of it however Tavilon ends, so a
// folder whose lock nobody holds belongs to no running Tavilon. Process
// ids decide nothing: they are reused, under Wine often at once.
class RunFolder : public QObject
{
    Q_OBJECT

public:
    // What each system's lock file takes.
    using LockHandle = qintptr;
    static constexpr LockHandle noLock = -1;

    // Where every Tavilon of this user keeps its runs' folders; nothing
    // outside it is ever removed.
    static QString rootPath();
    // Removes what Tavilons that were killed or crashed left there.
    static void removeAbandoned();

    // A new empty folder, held; nullptr when none could be made.
    static RunFolder *create(QObject *parent);
    ~RunFolder() override;

    QString path() const { return folder; }
    // The child's temporary folder is this one.
    QProcessEnvironment environment(QProcessEnvironment environment) const;
    // The same, for a run whose folder is not made yet.
    static QProcessEnvironment environment(QProcessEnvironment environment, const QString &folder);
    // The run's tree has ended: the folder goes, once nothing holds a file
    // in it any more, and then this object.
    void finish();

signals:
    // The folder is gone, and with it the last process that held a file
    // there: on Windows the moment the run's whole tree has ended.
    void removed();

private:
    // Each system's own, in runfolder_*.cpp.
    // Makes the lock file and holds it; noLock when it exists already.
    static LockHandle createLock(const QString &path);
    // Holds a lock file that no running Tavilon holds; noLock while one does.
    static LockHandle takeAbandonedLock(const QString &path);
    // Lets go of the lock; its file goes with it.
    static void releaseLock(LockHandle lock, const QString &path);
    // Removes the folder with all in it, but never what a link there leads
    // to; true once it is gone.
    static bool removeTree(const QString &folder);

    RunFolder(const QString &folder, LockHandle lock, QObject *parent);
    bool tryRemove();
    void removedAll();

    QString folder;
    LockHandle lock;
    // Set once the folder waits for its files to be let go.
    QTimer *retry = nullptr;
};

#endif // RUNFOLDER_H
