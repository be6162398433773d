#include "tavilonwindow.h"
#include "standin.h"
#include "testsupport.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

class WindowTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, so the isolation is in place
    // before a test or a window can look up a user path.
    static void initMain() { isolateFromUser(); }

private slots:
    void init();
    void layoutAndTexts();
    void formatAndQualityItems();
    void modeHint_data();
    void modeHint();
    void modeHintFollowsPlaylistBox();
    void qualityFollowsFormat_data();
    void qualityFollowsFormat();
    void combosNamedByTheirLabels_data();
    void combosNamedByTheirLabels();
    void aboutNamesWhatRuns();
    void aboutToolThatGivesNoVersion();
    void windowClosedWhileAboutAsks();
    void browseOpensTheTypedFolder_data();
    void browseOpensTheTypedFolder();
    void cleanupTestCase();
};

// Qt Test runs this before each test function and, where there is a _data() function, before each
// row, so rows are independent of each other too.
void WindowTest::init()
{
    clearSettings();
}

// Gives null past the end of the layout, and also for an item that is a spacer or a nested layout.
// Comparing the result with an expected control therefore fails when something else sits at that
// index.
static QWidget *widgetAt(QLayout *layout, int index)
{
    return layout->itemAt(index) ? layout->itemAt(index)->widget() : nullptr;
}

void WindowTest::layoutAndTexts()
{
    TavilonWindow window;
    const WindowParts parts(&window);

    QCOMPARE(window.windowTitle(), QStringLiteral("Tavilon - By Kestrum"));
    QCOMPARE(window.minimumSize(), QSize(700, 550));
    // menuWidget() only reports what is there. menuBar() would create an empty menu bar when there
    // is none, and so spoil the check.
    QVERIFY(!window.menuWidget());
    QVERIFY(!window.findChild<QStatusBar *>());
    QVERIFY(!window.findChild<QToolBar *>());

    // The cast gives null for any other kind of layout. QVERIFY then returns from the test before
    // the pointer is used.
    auto *main = qobject_cast<QVBoxLayout *>(window.centralWidget()->layout());
    QVERIFY(main);
    QCOMPARE(main->spacing(), 10);
    QCOMPARE(main->contentsMargins(), QMargins(15, 15, 15, 15));
    // Three group boxes, the button row, the status label and the log group. The indexes 0 to 5
    // used below rest on this count and order.
    QCOMPARE(main->count(), 6);

    const QStringList groupTitles = { QStringLiteral("Video URL"),
                                      QStringLiteral("Output Directory"),
                                      QStringLiteral("Format Options") };
    // Stretch 0 here and on the button row, against 1 on the log group at index 5, makes the log
    // take the spare height when the window grows.
    for (int i = 0; i < groupTitles.size(); ++i) {
        auto *group = qobject_cast<QGroupBox *>(widgetAt(main, i));
        QVERIFY(group);
        QCOMPARE(group->title(), groupTitles.at(i));
        QCOMPARE(main->stretch(i), 0);
    }

    QLayout *urlLayout = widgetAt(main, 0)->layout();
    QVERIFY(qobject_cast<QVBoxLayout *>(urlLayout));
    QCOMPARE(widgetAt(urlLayout, 0), parts.url);
    QCOMPARE(widgetAt(urlLayout, 1), parts.mode);
    QCOMPARE(parts.url->placeholderText(), QStringLiteral("Paste YouTube URL here..."));
    QCOMPARE(parts.mode->styleSheet(), QStringLiteral("color: #666; font-style: italic;"));

    QLayout *dirLayout = widgetAt(main, 1)->layout();
    QVERIFY(qobject_cast<QHBoxLayout *>(dirLayout));
    QCOMPARE(widgetAt(dirLayout, 0), parts.folder);
    QCOMPARE(widgetAt(dirLayout, 1), parts.browse);
    QCOMPARE(parts.browse->text(), QStringLiteral("Browse..."));

    // Label, combo, spacing, label, combo, spacing, check box, stretch.
    auto *formatLayout = qobject_cast<QHBoxLayout *>(widgetAt(main, 2)->layout());
    QVERIFY(formatLayout);
    // Spacings and the stretch are items of the layout too, so they use up indexes: the quality
    // combo is at 4, not 3, because the first spacing sits at 2.
    QCOMPARE(formatLayout->count(), 8);
    QCOMPARE(qobject_cast<QLabel *>(widgetAt(formatLayout, 0))->text(), QStringLiteral("Format:"));
    QCOMPARE(widgetAt(formatLayout, 1), parts.format);
    QCOMPARE(formatLayout->itemAt(2)->spacerItem()->sizeHint().width(), 20);
    QCOMPARE(qobject_cast<QLabel *>(widgetAt(formatLayout, 3))->text(),
             QStringLiteral("Audio Quality:"));
    QCOMPARE(widgetAt(formatLayout, 4), parts.quality);
    QCOMPARE(formatLayout->itemAt(5)->spacerItem()->sizeHint().width(), 20);
    QCOMPARE(widgetAt(formatLayout, 6), parts.playlist);
    QCOMPARE(parts.playlist->text(), QStringLiteral("Download entire playlist"));
    QVERIFY(!parts.playlist->isChecked());
    // The stretch at the end is a spacer as well. It takes up the spare width, which keeps the
    // controls before it together at the start of the row.
    QVERIFY(formatLayout->itemAt(7)->spacerItem());

    // The row is a nested layout, not a widget, so widgetAt() would give null for it. It has to be
    // fetched through the item's layout().
    auto *buttonRow = qobject_cast<QHBoxLayout *>(main->itemAt(3)->layout());
    QVERIFY(buttonRow);
    QCOMPARE(main->stretch(3), 0);
    QCOMPARE(widgetAt(buttonRow, 0), parts.download);
    QCOMPARE(buttonRow->stretch(0), 1);
    QCOMPARE(parts.download->text(), QStringLiteral("Download"));
    QCOMPARE(parts.download->minimumHeight(), 40);
    QCOMPARE(parts.download->styleSheet(),
             QStringLiteral("QPushButton { font-size: 14px; font-weight: bold; }"));

    QCOMPARE(widgetAt(main, 4), parts.status);
    QVERIFY(parts.status->text().isEmpty());
    QCOMPARE(parts.status->styleSheet(), QStringLiteral("font-weight: bold;"));

    auto *logGroup = qobject_cast<QGroupBox *>(widgetAt(main, 5));
    QVERIFY(logGroup);
    QCOMPARE(logGroup->title(), QStringLiteral("Output Log"));
    QCOMPARE(main->stretch(5), 1);
    QCOMPARE(widgetAt(logGroup->layout(), 0), parts.log);
    QVERIFY(parts.log->isReadOnly());
    QCOMPARE(parts.log->font().family(), QStringLiteral("Monospace"));
    QCOMPARE(parts.log->font().pointSize(), 9);
    QCOMPARE(parts.log->font().weight(), QFont::Normal);
    QVERIFY(!parts.log->font().italic());

    // Every widget belongs to the window, and so does the one process.
    QCOMPARE(window.findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

// Pins the order as well as the texts: other tests select entries by index, so moving an entry
// changes what they test. The data is compared as strings, so the quality of "Best" is the text
// "0".
void WindowTest::formatAndQualityItems()
{
    TavilonWindow window;
    const WindowParts parts(&window);

    const QList<QPair<QString, QString>> formats = {
        { "MP3 (Audio)", "mp3" },
        { "M4A (Audio)", "m4a" },
        { "Best Video + Audio", "bestvideo+bestaudio" },
        { "720p Video", "720p" },
        { "1080p Video", "1080p" },
    };
    QCOMPARE(parts.format->count(), formats.size());
    for (int i = 0; i < formats.size(); ++i) {
        QCOMPARE(parts.format->itemText(i), formats.at(i).first);
        QCOMPARE(parts.format->itemData(i).toString(), formats.at(i).second);
        QVERIFY(parts.format->itemIcon(i).isNull());
    }

    const QList<QPair<QString, QString>> qualities = {
        { "Best", "0" },
        { "High (192k)", "192" },
        { "Medium (128k)", "128" },
        { "Low (64k)", "64" },
    };
    QCOMPARE(parts.quality->count(), qualities.size());
    for (int i = 0; i < qualities.size(); ++i) {
        QCOMPARE(parts.quality->itemText(i), qualities.at(i).first);
        QCOMPARE(parts.quality->itemData(i).toString(), qualities.at(i).second);
    }
}

// Rows combine three things: whether there is any text, whether it holds "list=" or "/playlist",
// and whether the box is checked. With a playlist address, the box decides between the hint for
// the full playlist and the one for a single file. Without one, the box makes no difference.
void WindowTest::modeHint_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<QString>("hint");

    const QString single = QStringLiteral("Mode: Single video download");
    const QString ignored = QStringLiteral("Mode: Single file download (playlist ignored)");
    const QString full = QStringLiteral("Mode: Full playlist download");

    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("empty, box checked") << QString() << true << QString();
    // Spaces count as text for the hint. Only a field that is really empty gives an empty hint.
    QTest::newRow("spaces only") << QStringLiteral("   ") << false << single;
    QTest::newRow("video") << QStringLiteral("https://example.com/watch?v=abc") << false << single;
    QTest::newRow("video, box checked")
            << QStringLiteral("https://example.com/watch?v=abc") << true << single;
    QTest::newRow("list= unchecked")
            << QStringLiteral("https://example.com/watch?v=abc&list=PL1") << false << ignored;
    QTest::newRow("list= checked")
            << QStringLiteral("https://example.com/watch?v=abc&list=PL1") << true << full;
    // There is no "list=" in this address, so the path alone has to mark it as a playlist.
    QTest::newRow("/playlist checked")
            << QStringLiteral("https://example.com/playlist?id=7") << true << full;
    // This row and the next pin that the match is case-sensitive: even with the box checked, the
    // other spelling counts as a single video.
    QTest::newRow("LIST= is not a playlist")
            << QStringLiteral("https://example.com/watch?LIST=PL1") << true << single;
    QTest::newRow("/Playlist is not a playlist")
            << QStringLiteral("https://example.com/Playlist?id=7") << true << single;
}

void WindowTest::modeHint()
{
    QFETCH(QString, url);
    QFETCH(bool, playlist);
    QFETCH(QString, hint);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The box is set first, so the hint has to take its state into account when the text arrives.
    // modeHintFollowsPlaylistBox() covers the opposite order.
    parts.playlist->setChecked(playlist);
    parts.url->setText(url);
    QCOMPARE(parts.mode->text(), hint);
}

void WindowTest::modeHintFollowsPlaylistBox()
{
    TavilonWindow window;
    const WindowParts parts(&window);

    parts.url->setText(QStringLiteral("https://example.com/watch?list=PL1"));
    QCOMPARE(parts.mode->text(), QStringLiteral("Mode: Single file download (playlist ignored)"));
    // From here the text stays the same and only the box changes, so the hint must be recomputed
    // on the click itself. The second click shows that it also goes back.
    QTest::mouseClick(parts.playlist, Qt::LeftButton);
    QCOMPARE(parts.mode->text(), QStringLiteral("Mode: Full playlist download"));
    QTest::mouseClick(parts.playlist, Qt::LeftButton);
    QCOMPARE(parts.mode->text(), QStringLiteral("Mode: Single file download (playlist ignored)"));

    // Two clicks have left the box unchecked, so the next one checks it. The address is no
    // playlist, and the hint must stay at the single video.
    parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
    QTest::mouseClick(parts.playlist, Qt::LeftButton);
    QCOMPARE(parts.mode->text(), QStringLiteral("Mode: Single video download"));

    // The box is still checked here: emptying the field must clear the hint all the same.
    parts.url->clear();
    QVERIFY(parts.mode->text().isEmpty());
}

void WindowTest::qualityFollowsFormat_data()
{
    // An index into the format combo, in the order that formatAndQualityItems() pins: 0 and 1 are
    // the audio formats, 2 to 4 the video ones.
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("MP3") << 0 << true;
    QTest::newRow("M4A, though its command ignores quality") << 1 << true;
    QTest::newRow("Best Video + Audio") << 2 << false;
    QTest::newRow("720p") << 3 << false;
    QTest::newRow("1080p") << 4 << false;
}

void WindowTest::qualityFollowsFormat()
{
    QFETCH(int, format);
    QFETCH(bool, enabled);

    TavilonWindow window;
    const WindowParts parts(&window);
    parts.format->setCurrentIndex(0);
    // Entry 2 is "Medium (128k)". Picking one that is not the first makes a reset to index 0
    // visible in the comparisons below.
    parts.quality->setCurrentIndex(2);

    parts.format->setCurrentIndex(format);
    // For a video format the combo is greyed out but keeps its choice. With row 3, "720p", it must
    // be disabled and still stand at 2.
    QCOMPARE(parts.quality->isEnabled(), enabled);
    QCOMPARE(parts.quality->currentIndex(), 2);

    // Back to MP3: the combo must be usable again, with the earlier choice intact. In the MP3 row
    // the index has not moved at all.
    parts.format->setCurrentIndex(0);
    QVERIFY(parts.quality->isEnabled());
    QCOMPARE(parts.quality->currentIndex(), 2);
}

void WindowTest::combosNamedByTheirLabels_data()
{
    QTest::addColumn<QString>("label");
    // Picks the combo to ask: true for the quality combo, false for the format combo.
    QTest::addColumn<bool>("quality");

    QTest::newRow("format") << "Format:" << false;
    QTest::newRow("audio quality") << "Audio Quality:" << true;
}

// What a screen reader hears for each combo.
void WindowTest::combosNamedByTheirLabels()
{
    QFETCH(QString, label);
    QFETCH(bool, quality);

    TavilonWindow window;
    window.show();
    // show() returns before the windowing system has put the window up, so the test waits for that
    // before it asks for accessibility data.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    QComboBox *combo = quality ? parts.quality : parts.format;

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(combo);
    QVERIFY(accessible);
    QStringList labels;
    // Each entry pairs the interface of a related object with the kind of relation. The first of
    // the pair is the label, and its name is the text to look for.
    const auto relations = accessible->relations(QAccessible::Label);
    for (const auto &relation : relations)
        labels << relation.first->text(QAccessible::Name);
    // The group's title is a label of every widget in it; the caption
    // beside the combo must be one too.
    QVERIFY2(labels.contains(label), qPrintable(labels.join(u',')));
#ifdef Q_OS_WIN
    // On Windows the combo's own accessible name must be the caption, not merely one of several
    // labels related to it.
    QCOMPARE(accessible->text(QAccessible::Name), label);
#endif
}

// Opens "About Tavilon" from the log's menu, as a user does.
static QMessageBox *openAbout(TavilonWindow &window)
{
    // Gives null when the menu, its entry or the box is missing, so callers check the result
    // before they use it.
    QMenu *menu = openLogMenu(window);
    QAction *about = menu ? menuAction(menu, QStringLiteral("About Tavilon")) : nullptr;
    if (!about)
        return nullptr;
    // trigger() has to return while the box is still open, since the callers inspect it and close
    // it themselves. The box is then found as a child of the window, so it must have the window as
    // its parent.
    about->trigger();
    menu->close();
    return window.findChild<QMessageBox *>();
}

void WindowTest::aboutNamesWhatRuns()
{
    StandIn tool;
    StandIn::install();
    // The plan holds the answer back until release("gate") below. Without the gate the tool could
    // answer before the "asking..." text is read, and the test would pass or fail by timing.
    tool.setVersionPlan(QStringLiteral("wait:gate ") + StandIn::out("2024.08.06\n"));
    TavilonWindow window;
    QMessageBox *box = openAbout(window);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("About Tavilon"));
    // Asked, the tool is still thinking while the box is up. Its record
    // exists before the stand-in has written what it was asked. The window
    // asks the same of it once shown.
    QTRY_VERIFY(!tool.recordedForVersion(QStringLiteral("arg")).isEmpty());
    // There may be more than one record, as both the box and the window ask. Every argument in
    // them must be --version, so no other kind of run has been started.
    for (const QString &argument : tool.recordedForVersion(QStringLiteral("arg")))
        QCOMPARE(argument, QStringLiteral("--version"));
    QVERIFY(box->isVisible());
    // The box shows paths with the system's own separators, so the expected path is converted as
    // well: backslashes on Windows, unchanged elsewhere.
    const QString program = QDir::toNativeSeparators(StandIn::toolsFolder() + u'/'
                                                     + StandIn::programFile("yt-dlp"));
#ifdef Q_OS_WIN
    const QString licences =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/LICENSES");
#else
    const QString licences = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                             + "/../share/doc/tavilon/copyright");
#endif
    // One entry for each line of the box, in order, including the empty third one. The version
    // line is at index 4, which the second comparison relies on.
    const QStringList asking = {
        QStringLiteral("Tavilon " TAVILON_VERSION),
        QStringLiteral("Downloads videos, or their audio, with yt-dlp."),
        QString(),
        "yt-dlp: " + program,
        QStringLiteral("yt-dlp version: asking..."),
        QStringLiteral("Qt: ") + QString::fromLatin1(qVersion()),
        "Licences: " + licences,
    };
    QCOMPARE(box->text().split(u'\n'), asking);

    tool.release(QStringLiteral("gate"));
    QStringList answered = asking;
    // Only this line may change once the answer is in. The tool writes "2024.08.06\n", and the
    // line break must not reach the box: it would add an entry to the split text.
    answered[4] = QStringLiteral("yt-dlp version: 2024.08.06");
    // The answer comes in through the event loop, so the comparison is repeated until it holds or
    // times out.
    QTRY_COMPARE(box->text().split(u'\n'), answered);
    // A box of its own: the window gains no menu bar.
    QVERIFY(!window.menuWidget());
    box->close();
}

void WindowTest::aboutToolThatGivesNoVersion()
{
    StandIn tool;
    StandIn::install();
    // The tool prints something and then exits with 1. The printed text must not be taken for a
    // version.
    tool.setVersionPlan(StandIn::out("Traceback\n") + QStringLiteral(" exit:1"));
    TavilonWindow window;
    QMessageBox *box = openAbout(window);
    QVERIFY(box);
    // The line breaks on both sides pin the whole line, so nothing of the tool's output can stand
    // beside the message.
    QTRY_VERIFY(box->text().contains(QStringLiteral("\nyt-dlp version: it gave none\n")));
    box->close();
}

// Has no check after the window is gone: it passes when destroying the window during the question,
// and letting the tool go on afterwards, neither crashes nor hangs.
void WindowTest::windowClosedWhileAboutAsks()
{
    StandIn tool;
    StandIn::install();
    tool.setVersionPlan(QStringLiteral("wait:gate ") + StandIn::out("2024.08.06\n"));
    {
        TavilonWindow window;
        QVERIFY(openAbout(window));
        // Makes sure the tool has really been started and asked. Otherwise the window could be
        // destroyed before there was a question to interrupt.
        QTRY_VERIFY(tool.versionAsked());
    }
    // Comes after the inner scope, so the window is already destroyed when a tool still waiting at
    // the gate may go on.
    tool.release(QStringLiteral("gate"));
}

// Each row gives a text for the folder field and the folder it stands for. "~/Tilde" must open
// Tilde below the home folder, not a folder whose name begins with "~".
void WindowTest::browseOpensTheTypedFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opens"); // below the home folder
    QTest::newRow("written out") << QDir::home().filePath(QStringLiteral("Written")) << "Written";
#ifndef Q_OS_WIN
    QTest::newRow("a leading ~") << "~/Tilde" << "Tilde";
    QTest::newRow("a variable") << "$HOME/Variable" << "Variable";
#else
    QTest::newRow("a variable") << "%USERPROFILE%\\Variable" << "Variable";
#endif
}

// The chooser starts where the download would go, not at a folder named
// after the text as typed.
void WindowTest::browseOpensTheTypedFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, opens);
#ifdef Q_OS_WIN
    // Windows' own profile folder, which Qt's home folder is not there.
    const QString home = qEnvironmentVariable("USERPROFILE");
#else
    const QString home = QDir::homePath();
#endif
    const QString folder = QDir(home).filePath(opens);
    QVERIFY(QDir().mkpath(folder));
    // Runs on every way out of the test, including the early return of a failed check, so the
    // folder does not stay behind in the home folder.
    const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });

    TavilonWindow window;
    const WindowParts parts(&window);
    window.show();
    parts.folder->setText(typed);
    QString shown;
    // Must be set up before the click, which does not return until the chooser is closed. The
    // timer fires in the chooser's own event loop, notes its folder and rejects it, which lets the
    // click return.
    QTimer::singleShot(0, &window, [&shown] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (chooser) {
            shown = chooser->directory().absolutePath();
            chooser->reject();
        }
    });
    QTest::mouseClick(parts.browse, Qt::LeftButton);
    // If no QFileDialog was found, the noted folder is still empty and this comparison fails. Both
    // sides are cleaned so that only the folder counts, not the way it is written.
    QCOMPARE(QDir::cleanPath(shown), QDir::cleanPath(QDir(folder).absolutePath()));
    // Nothing chosen: the field keeps what was typed.
    QCOMPARE(parts.folder->text(), typed);
}

void WindowTest::cleanupTestCase()
{
    // Runs once after the last test, whether or not the tests passed.
    QDir(StandIn::toolsFolder()).removeRecursively();
}

// The class with Q_OBJECT is defined in this .cpp file, so moc's output for it has to be included
// here, after the class.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
