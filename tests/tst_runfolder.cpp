#include "platform/runfolder.h"
#include "testsupport.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <functional>
#include <thread>

#ifdef Q_OS_WIN
#include <winioctl.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The clean-up at start: what killed Tavilons left goes, and nothing else.
class RunFolderTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void init();
    void abandonedGoes();
    void onlyTavilonsOwnGoes();
    void goesWithWindowWhileHeld();
    void linkInsideNotFollowed();
    void userAlone();
    void lockLinkNeverOpened();

private:
    static QString inRoot(const QString &name) { return RunFolder::rootPath() + u'/' + name; }
    static void write(const QString &path);
};

void RunFolderTest::init()
{
    QDir(RunFolder::rootPath()).removeRecursively();
    QVERIFY(QDir().mkpath(RunFolder::rootPath()));
}

void RunFolderTest::write(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept\n");
}

// As a Tavilon killed mid-run leaves them: a folder with what the tool
// unpacked, its lock file let go by the system, or only the lock.
void RunFolderTest::abandonedGoes()
{
    const QString unpacked = inRoot(QStringLiteral("run-00000000000000aa/_MEI12"));
    QVERIFY(QDir().mkpath(unpacked));
    write(unpacked + QStringLiteral("/python3.dll"));
    write(inRoot(QStringLiteral("run-00000000000000aa.lock")));
    QVERIFY(QDir().mkpath(inRoot(QStringLiteral("run-00000000000000bb"))));
    write(inRoot(QStringLiteral("run-00000000000000cc.lock")));

    RunFolder *held = RunFolder::create(this);
    QVERIFY(held);
    write(held->path() + QStringLiteral("/in use"));

    RunFolder::removeAbandoned();
    QCOMPARE(QDir(RunFolder::rootPath())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({ QFileInfo(held->path()).fileName(),
                           QFileInfo(held->path()).fileName() + QStringLiteral(".lock") }));
    QVERIFY(QFileInfo::exists(held->path() + QStringLiteral("/in use")));

    held->finish();
    QTRY_VERIFY(!QFileInfo::exists(held->path()));
    QCOMPARE(QDir(RunFolder::rootPath())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// Names it never makes, and links that lead out of the root, stay.
void RunFolderTest::onlyTavilonsOwnGoes()
{
    QTemporaryDir outside;
    write(outside.filePath(QStringLiteral("thesis.docx")));
    QVERIFY(QDir().mkpath(inRoot(QStringLiteral("photos"))));
    write(inRoot(QStringLiteral("photos/holiday.jpg")));
    QVERIFY(QDir().mkpath(inRoot(QStringLiteral("run-1"))));
    write(inRoot(QStringLiteral("notes.txt")));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(outside.path(), inRoot(QStringLiteral("run-00000000000000dd"))));
#endif

    RunFolder::removeAbandoned();
    QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("thesis.docx"))));
    QVERIFY(QFileInfo::exists(inRoot(QStringLiteral("photos/holiday.jpg"))));
    QVERIFY(QFileInfo::exists(inRoot(QStringLiteral("run-1"))));
    QVERIFY(QFileInfo::exists(inRoot(QStringLiteral("notes.txt"))));
}

// The window closing during a run ends the tool's tree and finishes the
// folder while the last processes may still hold files there; with no
// event loop left to retry, the folder's own end must wait for them.
void RunFolderTest::goesWithWindowWhileHeld()
{
#ifndef Q_OS_WIN
    QSKIP("Only Windows keeps a file that is in use from being removed.");
#else
    RunFolder *folder = RunFolder::create(nullptr);
    QVERIFY(folder);
    const QString path = folder->path();
    const QString held = path + QStringLiteral("/python3.dll");
    write(held);
    const QString nativeHeld = QDir::toNativeSeparators(held);
    const HANDLE file =
            CreateFileW(reinterpret_cast<const wchar_t *>(nativeHeld.utf16()), GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    folder->finish();
    QVERIFY(QFileInfo::exists(held));

    // Each try removes what it can: the marker's end says one was made.
    const QString marker = path + QStringLiteral("/marker");
    write(marker);
    std::thread process([&marker, file] {
        while (QFileInfo::exists(marker))
            QThread::msleep(1);
        CloseHandle(file);
    });
    delete folder;
    process.join();
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(QDir(RunFolder::rootPath())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
#endif
}

#ifdef Q_OS_WIN
static std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// What any user may make: a junction, a reparse point of the kind that
// mklink /J makes.
static bool makeJunction(const QString &target, const QString &link)
{
    if (!QDir().mkdir(link))
        return false;
    const HANDLE folder =
            CreateFileW(nativePath(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The mount point's layout, which mingw's headers lack.
    struct
    {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
        wchar_t names[MAX_PATH * 2];
    } point = {};
    const std::wstring substitute = L"\\??\\" + nativePath(target);
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substituteLength = WORD(substitute.size() * sizeof(wchar_t));
    point.printOffset = WORD(point.substituteLength + sizeof(wchar_t));
    substitute.copy(point.names, substitute.size());
    point.dataLength = WORD(4 * sizeof(WORD) + point.printOffset + sizeof(wchar_t));
    DWORD returned = 0;
    const bool made = folder != INVALID_HANDLE_VALUE
            && DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &point, 8 + point.dataLength,
                               nullptr, 0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE)
        CloseHandle(folder);
    if (!made)
        QDir().rmdir(link);
    return made;
}

// Wine's name for the file on the Unix side; empty elsewhere.
static QString unixName(const QString &path)
{
    using UnixName = char *(CDECL *)(const wchar_t *);
    const auto toUnix = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    char *name = toUnix ? toUnix(nativePath(path).c_str()) : nullptr;
    if (!name)
        return QString();
    const QString decoded = QFile::decodeName(name);
    HeapFree(GetProcessHeap(), 0, name);
    return decoded;
}

// Wine runs a Unix program, but gives no handle that its end signals.
static bool runOnUnixSide(const QString &program, const QStringList &arguments,
                          const std::function<bool()> &done)
{
    return QProcess::startDetached(QStringLiteral("Z:/bin/") + program, arguments)
            && QTest::qWaitFor(done, 10000);
}

static bool isReparsePoint(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(nativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine has no junctions, but shows a Unix link as a reparse point.
static bool makeWineLink(const QString &target, const QString &link)
{
    const QString unixTarget = unixName(target);
    const QString unixLink = unixName(link);
    return !unixTarget.isEmpty() && !unixLink.isEmpty()
            && runOnUnixSide(QStringLiteral("ln"), { QStringLiteral("-s"), unixTarget, unixLink },
                             [&link] { return isReparsePoint(link); });
}
#endif

static bool makeFolderLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    return makeJunction(target, link) || makeWineLink(target, link);
#else
    return QFile::link(target, link);
#endif
}

// A link in the run folder, made by the tool or planted there, goes
// without what it leads to.
void RunFolderTest::linkInsideNotFollowed()
{
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("thesis.docx"));
    write(kept);
    QPointer<RunFolder> folder = RunFolder::create(this);
    QVERIFY(folder);
    const QString path = folder->path();
    if (!makeFolderLink(outside.path(), path + QStringLiteral("/_MEI12")))
        QSKIP("This system let no link be made.");
    folder->finish();
    // Wine cannot remove a Unix link to a folder: the folder stays there,
    // given up after its retries.
    QTRY_VERIFY_WITH_TIMEOUT(!folder, 15000);
    QVERIFY(QFileInfo::exists(kept));
#ifdef Q_OS_WIN
    const QString link = path + QStringLiteral("/_MEI12");
    if (isReparsePoint(link)) {
        QVERIFY(!unixName(link).isEmpty());
        QVERIFY(runOnUnixSide(QStringLiteral("rm"), { unixName(link) },
                              [&link] { return !isReparsePoint(link); }));
        QVERIFY(QDir().rmdir(path));
        return;
    }
#endif
    QVERIFY(!QFileInfo::exists(path));
}

#ifdef Q_OS_UNIX
static mode_t modeOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}
#endif

// What the tool unpacks, and the lock that keeps it, are the user's alone,
// whatever the umask would allow: nobody else may read them or plant
// files to run there.
void RunFolderTest::userAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows gives the user's temporary folder to the user alone.");
#else
    const mode_t umask = ::umask(0);
    RunFolder *folder = RunFolder::create(this);
    ::umask(umask);
    QVERIFY(folder);
    QCOMPARE(modeOf(folder->path()), mode_t(0700));
    QCOMPARE(modeOf(folder->path() + QStringLiteral(".lock")), mode_t(0600));
    folder->finish();
    QTRY_VERIFY(!QFileInfo::exists(folder->path()));
#endif
}

// A lock that is a link is never opened: what it points to may be a
// device or a FIFO, where an open alone does something.
void RunFolderTest::lockLinkNeverOpened()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows has no links that its users make without rights.");
#else
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("thesis.docx"));
    write(target);
    const QString folder = inRoot(QStringLiteral("run-00000000000000ee"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(target, folder + QStringLiteral(".lock")));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(target).constData(), IN_OPEN) >= 0);

    RunFolder::removeAbandoned();
    char event[4096];
    const ssize_t read = ::read(watch, event, sizeof event);
    const int error = errno;
    ::close(watch);
    QCOMPARE(read, ssize_t(-1));
    QCOMPARE(error, EAGAIN);
    QVERIFY(QFileInfo::exists(target));
#endif
}

QTEST_MAIN(RunFolderTest)
#include "tst_runfolder.moc"
