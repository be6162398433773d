/*
 * Checks the log menu's action for the output folder: when it is enabled, which folder it opens,
 * and what the log says when nothing can open one. openOutputFolder runs once for each row of its
 * data function, writes one temporary folder into the window's folder field in the form the row
 * names, and looks at the menu. FileManager takes over file URLs for the whole process while it
 * lives, so the folder ends up in its list instead of on the screen. noProgramToOpenFolders
 * creates no such object, because it needs the opening itself to fail.
 */
#include "platform/platformforms.h"
#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QDesktopServices>
#include <QUrl>

// Takes the URLs that would go to the system's file manager.
class FileManager : public QObject
{
    Q_OBJECT

public:
    // Qt finds the handler by the name given here, so open has to stay a slot that takes a QUrl.
    FileManager() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration is process-wide; without this call, file URLs would not go back to the
    // system's own handling, which noProgramToOpenFolders relies on.
    ~FileManager() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // The URLs in order of arrival. The test compares the whole list, so a folder opened twice
    // fails as well.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// What the log's menu offers once a run is over: the folder the files went to.
class AfterRunTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it creates the application object, so the isolation is in
    // place before Qt reads anything of the user's.
    static void initMain() { isolateFromUser(); }

private slots:
    void init();
    void cleanup();
    void openOutputFolder_data();
    void openOutputFolder();
    void noProgramToOpenFolders();

private:
    static bool clickOpenFolder(TavilonWindow &window);
};

static const QString openFolderText = QStringLiteral("Open Output Folder");

void AfterRunTest::init()
{
    clearSettings();
}

void AfterRunTest::cleanup()
{
    // A failed check returns from the test at once and may leave the menu open. This runs after
    // failed tests too and closes popups until none is active, so that the next row starts without
    // one.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// False when there was no enabled action to click.
bool AfterRunTest::clickOpenFolder(TavilonWindow &window)
{
    // The menu stays open when the action is missing or disabled; cleanup closes it then.
    QMenu *menu = openLogMenu(window);
    QAction *open = menu ? menuAction(menu, openFolderText) : nullptr;
    if (!open || !open->isEnabled())
        return false;
    return clickMenuItem(menu, open);
}

// How the folder field names the temporary folder. Missing and File name something inside it
// instead, and Empty leaves the field blank.
enum class Folder { Existing, Relative, InHome, InVariable, InOtherVariable, Missing, File, Empty };
Q_DECLARE_METATYPE(Folder)

void AfterRunTest::openOutputFolder_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("a folder") << Folder::Existing << true;
    QTest::newRow("a folder relative to the current one") << Folder::Relative << true;
    QTest::newRow("a folder typed from ~, as yt-dlp expands it") << Folder::InHome << true;
#ifdef Q_OS_WIN
    QTest::newRow("a folder typed from %TEMP%") << Folder::InVariable << true;
    QTest::newRow("a folder typed from $TEMP") << Folder::InOtherVariable << true;
#else
    QTest::newRow("a folder typed from $HOME") << Folder::InVariable << true;
    QTest::newRow("a folder typed from ${HOME}") << Folder::InOtherVariable << true;
#endif
    QTest::newRow("a folder not made yet") << Folder::Missing << false;
    QTest::newRow("a file") << Folder::File << false;
    QTest::newRow("no folder") << Folder::Empty << false;
}

// Enabled while the folder is there, and then it opens that folder.
void AfterRunTest::openOutputFolder()
{
    QFETCH(Folder, folder);
    QFETCH(bool, enabled);

#ifdef Q_OS_WIN
    const QString variableFolder = QDir::fromNativeSeparators(qEnvironmentVariable("TEMP"));
    const QStringList variables = { "%TEMP%", "$TEMP" };
#else
    const QString variableFolder = QDir::homePath();
    const QStringList variables = { "$HOME", "${HOME}" };
#endif
    const bool inVariable = folder == Folder::InVariable || folder == Folder::InOtherVariable;
    // The temporary folder is made below the place its written form starts from: home for ~, the
    // variable's folder for a variable, and the current folder otherwise, which also keeps the
    // relative form short and on the same drive.
    const QString where = folder == Folder::InHome ? QDir::homePath()
            : inVariable                           ? variableFolder
                                                   : QDir::currentPath();
    QTemporaryDir parent(where + QStringLiteral("/output-XXXXXX"));
    QVERIFY(parent.isValid());
    QString path = parent.path();
    switch (folder) {
    case Folder::Existing:
        break;
    case Folder::Relative:
        // With /work as the current folder, /work/output-Ab12Cd becomes output-Ab12Cd.
        path = QDir::current().relativeFilePath(path);
        QVERIFY(QDir::isRelativePath(path));
        break;
    case Folder::InHome:
        path = QStringLiteral("~/") + QDir::home().relativeFilePath(path);
        break;
    case Folder::InVariable:
    case Folder::InOtherVariable:
        // The first spelling goes with InVariable, the second with InOtherVariable. For $HOME the
        // field reads $HOME/output-Ab12Cd; on Windows the slashes become backslashes.
        path = QDir::toNativeSeparators(variables.at(folder == Folder::InVariable ? 0 : 1) + u'/'
                                        + QDir(variableFolder).relativeFilePath(path));
        break;
    case Folder::Missing:
        // Only the parent exists, so an action that looked no further than the parent would
        // wrongly be enabled.
        path = parent.filePath(QStringLiteral("not yet"));
        break;
    case Folder::File: {
        path = parent.filePath(QStringLiteral("clip.mp4"));
        QFile file(path);
        // Opening for writing creates the file; it is closed when file goes out of scope at the
        // end of this block.
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Folder::Empty:
        path.clear();
        break;
    }

    FileManager fileManager;
    TavilonWindow window;
    WindowParts(&window).folder->setText(path);
    QMenu *menu = openLogMenu(window);
    QVERIFY(menu);
    QAction *open = menuAction(menu, openFolderText);
    QVERIFY(open);
    // Beside the update, after the text edit's own actions; on Linux, for
    // the system's yt-dlp, Tavilon's own fetch takes the update's place.
    QString update = QStringLiteral("Update yt-dlp");
#if defined(TAVILON_TOOL_FETCH) && defined(Q_OS_WIN)
    // Without a yt-dlp.exe, only the fetch.
    if (ToolLookup::native().program.isEmpty())
        update = getToolsItem();
#elif defined(TAVILON_TOOL_FETCH)
    if (QStandardPaths::findExecutable(QStringLiteral("yt-dlp")).startsWith(QLatin1String("/usr/")))
        update = QStringLiteral("Get Current yt-dlp and deno...");
#endif
    QCOMPARE(menu->actions().value(menu->actions().indexOf(open) + 1)->text(), update);
    QCOMPARE(open->isEnabled(), enabled);
    // clickOpenFolder opens the menu afresh, so this one has to go first.
    menu->close();
    if (!enabled)
        return;

    QVERIFY(clickOpenFolder(window));
    // In the enabled rows the field names the parent folder itself, so whatever was typed, the URL
    // must hold its full path, with ~, variables and relative parts resolved.
    QTRY_COMPARE(fileManager.opened, QList<QUrl>({ QUrl::fromLocalFile(parent.path()) }));
}

// With nothing to open folders (the offscreen platform has no such
// services), the log says where the files are instead.
void AfterRunTest::noProgramToOpenFolders()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("Another platform would start the user's own file manager.");
    QTemporaryDir folder;
    TavilonWindow window;
    const WindowParts parts(&window);
    parts.folder->setText(folder.path());

    QVERIFY(clickOpenFolder(window));
    QCOMPARE(logParagraphs(parts.log).last(),
             QStringLiteral("No program to open folders was found. The files are in ")
                     + QDir::toNativeSeparators(folder.path()));
}

QTEST_MAIN(AfterRunTest)
#include "tst_afterrun.moc"
