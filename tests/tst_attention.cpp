// A run that ends while the window is in the background asks for
// attention, and one that ends in front of the user does not. Seen as X11
// carries it to the window manager: a _NET_WM_STATE message to the root
// window adding _NET_WM_STATE_DEMANDS_ATTENTION, on an X server of the
// test's own, which also stands in for the window manager.

#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {

// Xvfb picks a free display itself and names it once it takes connections.
bool startXServer()
{
    const QByteArray display = startAnnouncingDaemon(
            { "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24" });
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", ':' + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Counts the requests for attention that one window sends.
class AttentionRequests : public QAbstractNativeEventFilter
{
public:
    explicit AttentionRequests(QWidget *window) : window(xcb_window_t(window->winId()))
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11->connection();
        state = atom(connection, "_NET_WM_STATE");
        attention = atom(connection, "_NET_WM_STATE_DEMANDS_ATTENTION");
        // Such messages go to whoever listens on the root window, as a
        // window manager does.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, root), nullptr);
        const uint32_t mask =
                (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        qApp->installNativeEventFilter(this);
    }
    ~AttentionRequests() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (type != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
        const uint32_t *data = client->data.data32;
        const bool adds = data[0] == 1 && (data[1] == attention || data[2] == attention);
        if (client->window == window && client->type == state && adds)
            ++count;
        return false;
    }

    int count = 0;

private:
    xcb_window_t window;
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t attention = XCB_ATOM_NONE;
};

} // namespace

class AttentionTest : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        const QString home = isolateFromUser();
        // Qt on X11 asks the session bus about accessibility; without one
        // at hand, libdbus would start one of its own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home) + "/no-bus");
        serverStarted = startXServer();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void finishedRunInBackground();

private:
    static void download(TavilonWindow &window, StandIn &tool);

    static bool serverStarted;
};

bool AttentionTest::serverStarted = false;

void AttentionTest::initTestCase()
{
    QVERIFY2(serverStarted, "Xvfb did not start; install it (apt-get install xvfb)");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    clearSettings();
    StandIn::install();
    StandIn::install(QStringLiteral("ffmpeg"));
}

void AttentionTest::cleanupTestCase()
{
    QDir(StandIn::toolsFolder()).removeRecursively();
}

void AttentionTest::download(TavilonWindow &window, StandIn &tool)
{
    const WindowParts parts(&window);
    tool.setPlan(StandIn::out("[download] Destination: clip.m4a\n"));
    parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
    parts.folder->setText(QDir::tempPath());
    parts.format->setCurrentIndex(1);
    parts.download->click();
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
}

void AttentionTest::finishedRunInBackground()
{
    StandIn tool;
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    AttentionRequests requests(&window);

    // In front of the user: nothing to ask for.
    download(window, tool);

    // Then the user turns to another window, and the next run ends there.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window.isActiveWindow());
    download(window, tool);

    // The X server keeps the order in which they were sent: had the first
    // run asked too, its request would come in before this one.
    QTRY_VERIFY(requests.count > 0);
    QCOMPARE(requests.count, 1);
}

QTEST_MAIN(AttentionTest)
#include "tst_attention.moc"
