// Two screens at 200 %: 1280x1024, which is 640x512 to the window and too
// small for its usual minimum of 700x550, and a wide one beside it.
// The first screen by name is the primary one.

#include "tavilonwindow.h"
#include "testsupport.h"

#include <QScreen>

class SmallScreenTest : public QObject
{
    Q_OBJECT

public:
    static void initMain();

private slots:
    void initTestCase();
    void init();
    void screensAsConfigured();
    void windowFitsSmallScreen();
    void storedGeometryBroughtOntoScreen();
    void largeScreenKeepsMinimum();

private:
    static QScreen *screenNamed(const QString &name);
    static void storeGeometry(const QRect &geometry);
};

QScreen *SmallScreenTest::screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// Saved by a window of that geometry, as closing it would.
void SmallScreenTest::storeGeometry(const QRect &geometry)
{
    QWidget window;
    window.setGeometry(geometry);
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
    settings.setValue(QStringLiteral("windowGeometry"), window.saveGeometry());
}

void SmallScreenTest::init()
{
    clearSettings();
}

void SmallScreenTest::screensAsConfigured()
{
    QVERIFY(screenNamed(QStringLiteral("small")));
    QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("small"));
    QCOMPARE(screenNamed(QStringLiteral("small"))->availableGeometry(), QRect(0, 0, 640, 512));
    QCOMPARE(screenNamed(QStringLiteral("wide"))->availableGeometry(), QRect(1280, 0, 1920, 1080));
}

void SmallScreenTest::windowFitsSmallScreen()
{
    const QRect available = screenNamed(QStringLiteral("small"))->availableGeometry();
    TavilonWindow window;
    QVERIFY2(available.width() >= window.minimumWidth()
                     && available.height() >= window.minimumHeight(),
             qPrintable(QStringLiteral("%1x%2")
                                .arg(window.minimumWidth())
                                .arg(window.minimumHeight())));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    QVERIFY(available.contains(window.frameGeometry()));

    // Everything a user needs is inside the window, the log with some room.
    const WindowParts parts(&window);
    for (QWidget *widget :
         { static_cast<QWidget *>(parts.browse), static_cast<QWidget *>(parts.download),
           static_cast<QWidget *>(parts.log), static_cast<QWidget *>(parts.folder) }) {
        const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(widget->metaObject()->className()));
    }
    QVERIFY(parts.log->height() >= 60);
    QVERIFY(parts.browse->width() >= parts.browse->minimumSizeHint().width());
}

void SmallScreenTest::storedGeometryBroughtOntoScreen()
{
    storeGeometry(QRect(300, 200, 1500, 1200));
    const QRect available = screenNamed(QStringLiteral("small"))->availableGeometry();
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
}

// Where 700x550 fits, it stays the minimum.
void SmallScreenTest::largeScreenKeepsMinimum()
{
    storeGeometry(QRect(1500, 100, 800, 600));
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screen()->name(), QStringLiteral("wide"));
    QCOMPARE(window.minimumSize(), QSize(700, 550));
    QCOMPARE(window.geometry(), QRect(1500, 100, 800, 600));
}

namespace {
QString startFolder;
}

void SmallScreenTest::initMain()
{
    const QString home = isolateFromUser();
    QFile config(home + QStringLiteral("/screens.json"));
    if (!config.open(QIODevice::WriteOnly))
        qFatal("Cannot write the screens' file");
    config.write(R"({ "screens": [
        { "name": "small", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96 },
        { "name": "wide", "x": 1280, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96 }
    ] })");
    config.close();
    // Named from its own folder: the platform's options are split at
    // colons, a drive letter's too.
    startFolder = QDir::currentPath();
    QDir::setCurrent(home);
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screens.json");
    qputenv("QT_SCALE_FACTOR", "2");
}

// The application has read the file by now; and a folder still current
// could not be removed on Windows.
void SmallScreenTest::initTestCase()
{
    QDir::setCurrent(startFolder);
}

QTEST_MAIN(SmallScreenTest)
#include "tst_smallscreen.moc"
