#ifndef RUNFOLDER_H
#define RUNFOLDER_H

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

class RunFolderLock;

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
    // Each system's own, in runfolder_*.cpp, as is what it holds of a lock
    // file (RunFolderLock). Letting go of a lock removes its file.
    struct LockRelease
    {
        void operator()(RunFolderLock *lock) const;
    };
    using Lock = std::unique_ptr<RunFolderLock, LockRelease>;
    // Makes the lock file and holds it; none when it exists already.
    static Lock createLock(const QString &path);
    // Holds a lock file that no running Tavilon holds; none while one does.
    static Lock takeAbandonedLock(const QString &path);
    // Removes the folder with all in it, but never what a link there leads
    // to; true once it is gone.
    static bool removeTree(const QString &folder);

    RunFolder(const QString &folder, Lock lock, QObject *parent);
    bool tryRemove();
    void removedAll();

    QString folder;
    Lock lock;
    // Set once the folder waits for its files to be let go.
    QTimer *retry = nullptr;
};

#endif // RUNFOLDER_H
