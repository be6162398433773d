#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "standin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTextEdit>

#ifdef Q_OS_WIN
// Before windows.h, which would bring the old winsock.
#include <winsock2.h>
#include <qt_windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <utility>
#include <vector>
#endif

// Every test runs with a home, settings and Downloads folder of its own, so
// nothing a user keeps is read or written. This must happen before the
// first QSettings object exists, hence from initMain(), before the
// application object. The folder goes when the test program ends; its
// path is returned.
inline QString isolateFromUser()
{
    static QTemporaryDir home;
    const QByteArray path = QFile::encodeName(home.path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", path + "/runtime");
#ifndef Q_OS_WIN
    // Nothing answers there: a run's progress never reaches the user's dock.
    // A test of its own starts a bus for it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path + "/runtime/no-bus");
#endif
#ifdef Q_OS_WIN
    // The temporary folder, where Windows keeps Tavilon's run folders.
    QDir().mkpath(home.filePath(QStringLiteral("temp")));
    const QByteArray temp = QFile::encodeName(QDir::toNativeSeparators(home.filePath("temp")));
    qputenv("TEMP", temp);
    qputenv("TMP", temp);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    return home.path();
}

// Empties the store. Clearing deletes the key itself on Windows, and a key
// deleted while open refuses later writes there; its values go one by one.
inline void clearSettings()
{
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
#ifdef Q_OS_WIN
    for (const QString &key : settings.allKeys())
        settings.remove(key);
#else
    settings.clear();
#endif
    settings.sync();
}

// What a test of the window sets up: a home of its own, and for each test
// function empty settings, the PATH it started with, and a fresh stand-in
// as yt-dlp, with an ffmpeg beside it that keeps the note about a missing
// one out of the log. A test with more to set up declares the slot again
// and calls this one's.
class WindowFixture : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

protected slots:
    void initTestCase() { originalPath = qgetenv("PATH"); }
    void init()
    {
        clearSettings();
        qputenv("PATH", originalPath);
        StandIn::install();
        StandIn::install(QStringLiteral("ffmpeg"));
        tool.reset(new StandIn);
    }
    void cleanup()
    {
        // A menu left open would take the next test's clicks.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        tool.reset();
    }
    void cleanupTestCase() { QDir(StandIn::toolsFolder()).removeRecursively(); }

protected:
    QScopedPointer<StandIn> tool;
    QByteArray originalPath;
};

// The window's widgets, found the way a user tells them apart: by what
// they show and where they sit.
struct WindowParts
{
    explicit WindowParts(QMainWindow *window)
    {
        for (auto *edit : window->findChildren<QLineEdit *>()) {
            if (!edit->placeholderText().isEmpty())
                url = edit;
            else
                folder = edit;
        }
        for (auto *combo : window->findChildren<QComboBox *>())
            (combo->itemText(0) == QLatin1String("Best") ? quality : format) = combo;
        playlist = window->findChild<QCheckBox *>();
        for (auto *button : window->findChildren<QPushButton *>())
            (button->text() == QLatin1String("Browse...") ? browse : download) = button;
        log = window->findChild<QTextEdit *>();
        for (auto *label : window->findChildren<QLabel *>()) {
            if (label->parentWidget() == window->centralWidget())
                status = label;
            auto *group = qobject_cast<QGroupBox *>(label->parentWidget());
            if (group && group->title() == QLatin1String("Video URL"))
                mode = label;
        }
    }

    QLineEdit *url = nullptr;
    QLineEdit *folder = nullptr;
    QComboBox *format = nullptr;
    QComboBox *quality = nullptr;
    QCheckBox *playlist = nullptr;
    QPushButton *download = nullptr;
    QPushButton *browse = nullptr;
    QTextEdit *log = nullptr;
    QLabel *mode = nullptr;
    QLabel *status = nullptr;
};

// Starts a download of a test URL into the folder, as a user would: the
// choices, then a click on Download.
inline void clickDownload(QMainWindow *window, int format, const QString &folder = QDir::tempPath())
{
    const WindowParts parts(window);
    parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
    parts.folder->setText(folder);
    parts.format->setCurrentIndex(format);
    QTest::mouseClick(parts.download, Qt::LeftButton);
}

#ifdef Q_OS_WIN
// False once the process has ended.
inline bool isRunning(qint64 pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
#else
// The fields of /proc/PID/stat after the command name: state, parent,
// process group, ...; empty once the process is gone.
inline QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// False once the process is gone, or is a zombie nobody has reaped yet:
// either way it does nothing more.
inline bool isRunning(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() != "Z";
}

// The live processes of a process group.
inline QList<qint64> groupMembers(qint64 group)
{
    QList<qint64> members;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : pids) {
        const qint64 pid = name.toLongLong();
        if (pid <= 0)
            continue;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 2 && fields.at(0) != "Z" && fields.at(2).toLongLong() == group)
            members << pid;
    }
    return members;
}
#endif

// Waits without running the event loop, so that whatever the tool writes
// meanwhile stays unread in the pipe. False if it timed out.
template<typename Condition>
bool waitWithoutEvents(Condition condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(2);
    }
    return true;
}

// The window's own reads, counted as they come in: each spy's slot runs
// after the window's, so the bytes have been read by the time it counts.
inline QSignalSpy *spyOnReads(QMainWindow &window)
{
    return new QSignalSpy(window.findChild<QProcess *>(), &QProcess::readyReadStandardOutput);
}

// Right-clicks the log, as a user does, and returns the menu that opens.
inline QMenu *openLogMenu(QMainWindow &window)
{
    if (!window.isVisible()) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
    }
    // Through the window, where a press of the right button becomes the
    // context menu's event, as it does for a real one.
    QWidget *viewport = WindowParts(&window).log->viewport();
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {},
                      viewport->mapTo(&window, viewport->rect().center()));
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        return nullptr;
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The menu's action of that text, or none.
inline QAction *menuAction(QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Clicks the menu's item as a user does, through the menu's window: the
// menu closes, then the item's action runs. A question it asks runs an
// event loop of its own, where Qt may delete the menu, so nothing touches
// the menu after the click. False while a menu is still open.
inline bool clickMenuItem(QMenu *menu, QAction *action)
{
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                      menu->actionGeometry(action).center());
    return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); });
}

// Chooses the log menu's Update yt-dlp, as a user clicks it; false when
// there was no enabled action to click.
inline bool startWindowUpdate(QMainWindow &window)
{
    QMenu *menu = openLogMenu(window);
    QAction *update = menu ? menuAction(menu, QStringLiteral("Update yt-dlp")) : nullptr;
    if (!update || !update->isEnabled())
        return false;
    return clickMenuItem(menu, update);
}

// The log menu's item that gets Tavilon's own tools, before it has them:
// on Windows, ffmpeg as well.
inline QString getToolsItem()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Get Current yt-dlp, deno and ffmpeg...");
#else
    return QStringLiteral("Get Current yt-dlp and deno...");
#endif
}

// Chooses the log menu's fetch and answers its question, Download or
// Cancel; false when the menu has none.
inline bool startWindowFetch(QMainWindow &window, bool confirm, QString *question = nullptr)
{
    QMenu *menu = openLogMenu(window);
    QAction *get = menu ? menuAction(menu, getToolsItem()) : nullptr;
    if (!get || !get->isEnabled())
        return false;
    // Answered in the question's own event loop, which the click runs.
    QTimer::singleShot(0, &window, [confirm, question] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (question)
            *question = box->text();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == (confirm ? QLatin1String("Download") : QLatin1String("Cancel")))
                button->click();
        }
    });
    return clickMenuItem(menu, get);
}

// The log's paragraphs, one string each.
inline QStringList logParagraphs(const QTextEdit *log)
{
    return log->toPlainText().split(u'\n');
}

// The paragraphs after the last one that reads `line`, such as an outcome.
inline QStringList logLinesAfter(const QTextEdit *log, const QString &line)
{
    const QStringList paragraphs = logParagraphs(log);
    const qsizetype at = paragraphs.lastIndexOf(line);
    return at < 0 ? QStringList({ "no line " + line }) : paragraphs.mid(at + 1);
}

// A port of 127.0.0.1 that nothing listens on, so that whatever connects
// there is refused at once: one the system just gave out, and closed
// again; 0 when none could be had. Windows needs ws2_32 for it.
inline quint16 closedLoopbackPort()
{
#ifdef Q_OS_WIN
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    using Length = int;
#else
    using Length = socklen_t;
#endif
    const auto socketHandle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length length = sizeof address;
    const bool bound = bind(socketHandle, reinterpret_cast<sockaddr *>(&address), length) == 0
            && getsockname(socketHandle, reinterpret_cast<sockaddr *>(&address), &length) == 0;
#ifdef Q_OS_WIN
    closesocket(socketHandle);
    WSACleanup();
#else
    close(socketHandle);
#endif
    return bound ? ntohs(address.sin_port) : 0;
}

// Every proxy variable set, for the rest of the test, to a port of
// 127.0.0.1 that nothing listens on: a yt-dlp of the system's, run where
// the stand-in should be, gets no further than loopback. False when no
// port could be had.
inline bool proxiesToClosedPort()
{
    const quint16 port = closedLoopbackPort();
    if (port == 0)
        return false;
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(port);
    for (const char *name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY" })
        qputenv(name, proxy);
    // Nothing may bypass that proxy.
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    return true;
}

// https_proxy set to a port of 127.0.0.1 for as long as this lives, so
// that what goes through it reaches no further than loopback.
class LoopbackProxy
{
public:
    explicit LoopbackProxy(quint16 port)
    {
        qputenv("https_proxy", "http://127.0.0.1:" + QByteArray::number(port));
    }
    ~LoopbackProxy() { qunsetenv("https_proxy"); }
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;
};

#ifdef Q_OS_LINUX
// Starts a daemon that names its address on descriptor 3 once it takes
// connections, as Xvfb -displayfd 3 and dbus-daemon --print-address=3 do,
// so that tests side by side never race for one. Returns the address,
// empty if it did not start. The daemon goes with the test, however that
// ends; with quiet, what it says on stderr goes nowhere.
inline QByteArray startAnnouncingDaemon(QList<QByteArray> command, bool quiet = false)
{
    static QList<pid_t> daemons;
    std::vector<char *> argv;
    for (QByteArray &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(ends[1], 3);
        if (quiet)
            ::dup2(::open("/dev/null", O_WRONLY), 2);
        ::execvp(argv.front(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    QByteArray address;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n')
        address += c;
    ::close(ends[0]);
    if (daemon < 0 || address.isEmpty())
        return {};
    if (daemons.isEmpty()) {
        std::atexit([] {
            for (const pid_t pid : std::as_const(daemons)) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        });
    }
    daemons << daemon;
    return address;
}
#endif

#endif // TESTSUPPORT_H
