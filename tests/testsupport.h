#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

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
#include <QPushButton>
#include <QSettings>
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

// The log's paragraphs, one string each.
// Chooses the log menu's fetch and answers its question, Download or
// Cancel; false when the menu has none.
inline bool startWindowFetch(QMainWindow &window, bool confirm, QString *question = nullptr)
{
    QMenu *menu = openLogMenu(window);
    QAction *get =
            menu ? menuAction(menu, QStringLiteral("Get Current yt-dlp and deno...")) : nullptr;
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

#endif // TESTSUPPORT_H
