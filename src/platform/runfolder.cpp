#include "platform/runfolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

const QLatin1String lockSuffix(".lock");

// Only names of this form are ever removed, and only inside the root.
bool isRunName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^run-[0-9a-f]{16}$"));
    return pattern.match(name).hasMatch();
}

QString newRunName()
{
    return QStringLiteral("run-%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                        QLatin1Char('0'));
}

bool makeFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    return QDir().mkdir(folder);
#else
    return QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
}

bool isLink(const QFileInfo &entry)
{
    return entry.isSymLink() || entry.isJunction();
}

} // namespace

QString RunFolder::rootPath()
{
#ifdef Q_OS_WIN
    // The user's own %TEMP%, where the tool would have unpacked itself.
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation)
            + QStringLiteral("/Tavilon");
#else
    // Not /tmp: other users share it, and hardened systems mount it noexec,
    // which would keep a one-file yt-dlp from loading what it unpacks.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/Kestrum/Tavilon/runs");
#endif
}

void RunFolder::removeAbandoned()
{
    const QString root = rootPath();
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                           | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (isLink(entry))
            continue;
        const QString path = entry.filePath();
        if (entry.isDir() && isRunName(entry.fileName())) {
            // A lock is made before its folder and goes after it, so a
            // folder without one is nobody's.
            const QString lockPath = path + lockSuffix;
            if (!QFileInfo::exists(lockPath)) {
                removeTree(path);
                continue;
            }
            const Lock held = takeAbandonedLock(lockPath);
            if (held)
                removeTree(path);
        } else if (entry.isFile() && entry.fileName().endsWith(lockSuffix)
                   && isRunName(entry.completeBaseName())
                   && !QFileInfo::exists(path.chopped(lockSuffix.size()))) {
            // Held and let go at once: the file goes.
            takeAbandonedLock(path);
        }
    }
}

RunFolder *RunFolder::create(QObject *parent)
{
    const QString root = rootPath();
    if (!QDir().mkpath(root))
        return nullptr;
    // A name already taken, or its lock gone to another Tavilon's clean-up
    // before it was held, gets another try.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = root + u'/' + newRunName();
        Lock lock = createLock(folder + lockSuffix);
        if (!lock)
            continue;
        if (makeFolder(folder))
            return new RunFolder(folder, std::move(lock), parent);
        return nullptr;
    }
    return nullptr;
}

RunFolder::RunFolder(const QString &folder, Lock lock, QObject *parent)
    : QObject(parent), folder(folder), lock(std::move(lock))
{ }

// When the window closes during a run there is no event loop left to run
// finish()'s retries, so this waits here instead: the tree has been ended,
// and only its last processes still have to go. The lock goes after.
RunFolder::~RunFolder()
{
    if (!lock)
        return;
    const QDeadlineTimer deadline(5000);
    while (!tryRemove() && !deadline.hasExpired())
        QThread::msleep(10);
}

QProcessEnvironment RunFolder::environment(QProcessEnvironment environment) const
{
    return RunFolder::environment(std::move(environment), folder);
}

QProcessEnvironment RunFolder::environment(QProcessEnvironment environment, const QString &folder)
{
#ifdef Q_OS_WIN
    const QString nativeFolder = QDir::toNativeSeparators(folder);
    environment.insert(QStringLiteral("TEMP"), nativeFolder);
    environment.insert(QStringLiteral("TMP"), nativeFolder);
#else
    environment.insert(QStringLiteral("TMPDIR"), folder);
#endif
    return environment;
}

void RunFolder::finish()
{
    if (tryRemove()) {
        removedAll();
        return;
    }
    // On Windows a file stays in use until its process has gone, a moment
    // after the tree was ended. Past the deadline the folder is left to
    // the next start's clean-up.
    const QDeadlineTimer deadline(10000);
    retry = new QTimer(this);
    connect(retry, &QTimer::timeout, this, [this, deadline] {
        if (tryRemove()) {
            removedAll();
        } else if (deadline.hasExpired()) {
            retry->stop();
            lock.reset();
            deleteLater();
        }
    });
    retry->start(50);
}

// The lock goes after its folder, never before.
void RunFolder::removedAll()
{
    if (retry)
        retry->stop();
    lock.reset();
    emit removed();
    deleteLater();
}

bool RunFolder::tryRemove()
{
    return removeTree(folder);
}
