/*
 * Drives real TavilonWindow objects and checks which choices reach the persistent settings and
 * which come back in a newly built window. init() empties the store before each test, which then
 * supplies its own values through store() or by changing widgets. Results are read past the
 * window: through a fresh QSettings in stored(), as raw file or registry contents in storeBytes(),
 * and value by value in registryValue() on Windows. A restart is played by destroying one window
 * and constructing another in the same process. ChooserAnswer replies to the modal directory
 * dialog from inside the dialog's own event loop.
 */
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QFileDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shlobj.h>
#endif

class SettingsTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application, so the isolation holds before a
    // window or QSettings can be created.
    static void initMain() { isolateFromUser(); }

private slots:
    // Qt Test runs this before every test function and again before every data row, so rows cannot
    // inherit each other's values.
    void init();
    void firstStartShowsDefaults();
    void choicesSurviveRestart();
    void clearedFolderStaysEmpty();
    void storedIndexes_data();
    void storedIndexes();
    void constructionWritesNothing();
    void everyChangeIsSaved();
    void geometryIsWrittenOnCloseOnly();
    void brokenGeometryIsIgnored();
    void browseCancelled();
    void browsePicksFolder_data();
    void browsePicksFolder();
    void registryHoldsTheChoices();
    void defaultFolderIsDownloads();
};

// A file path where settings live in a file; on Windows the registry path of the key, which names
// no file.
static QString storeFile()
{
    return QSettings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon")).fileName();
}

#ifdef Q_OS_WIN
// Relative to HKEY_CURRENT_USER. It must match the organization and application names given to
// QSettings, or the raw readers look at another key.
static const wchar_t storeKey[] = L"Software\\Kestrum\\Tavilon";

// The key's values as the registry itself holds them: name, type, data.
static QByteArray storeBytes()
{
    HKEY key;
    // A missing key gives an empty array, which firstStartShowsDefaults() takes as proof that
    // nothing was written.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, storeKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    QByteArray bytes;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Both sizes go in as capacity and come back as actual length, so they must be set afresh
        // for each value.
        DWORD nameSize = 256, type = 0;
        BYTE data[4096];
        DWORD dataSize = sizeof data;
        if (RegEnumValueW(key, index, name, &nameSize, nullptr, &type, data, &dataSize)
            != ERROR_SUCCESS)
            break;
        // The type is part of the text, so a value rewritten with another type differs even if its
        // bytes match. A REG_DWORD 9 named formatIndex becomes "formatIndex=4:" followed by the
        // bytes 09 00 00 00.
        bytes += QString::fromWCharArray(name, int(nameSize)).toUtf8() + '='
                + QByteArray::number(uint(type)) + ':'
                + QByteArray(reinterpret_cast<const char *>(data), int(dataSize)) + '\n';
    }
    RegCloseKey(key);
    return bytes;
}

// A value read from the registry without QSettings, and its type.
static QPair<DWORD, QByteArray> registryValue(const wchar_t *name)
{
    // On failure the pair is type 0 with no data, so callers should compare the type before they
    // touch the bytes.
    BYTE data[4096];
    DWORD size = sizeof data, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, storeKey, name, RRF_RT_ANY, &type, data, &size)
        != ERROR_SUCCESS)
        return {};
    return { type, QByteArray(reinterpret_cast<const char *>(data), int(size)) };
}
#else
static QByteArray storeBytes()
{
    // An absent file and an empty one both give an empty array.
    QFile file(storeFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
#endif

// QSettings objects for the same store within one process share pending changes, so this sees a
// window's save before it reaches the disk. An unknown key gives an invalid QVariant, which the
// geometry tests rely on.
static QVariant stored(const QString &key)
{
    return QSettings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon")).value(key);
}

// Adds to the store or overwrites in it; keys not named in the map keep their values.
static void store(const QVariantMap &values)
{
    QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // Forces the values out to the file, because storeBytes() reads that file directly and would
    // miss pending ones.
    settings.sync();
}

void SettingsTest::init()
{
    clearSettings();
    // Without the file storeBytes() starts out empty. On Windows the name is a registry path, so
    // no file is removed there.
    QFile::remove(storeFile());
}

void SettingsTest::firstStartShowsDefaults()
{
#ifdef Q_OS_WIN
    // The registry of the tests' own Wine prefix or machine.
    QCOMPARE(storeFile(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Kestrum\\Tavilon"));
#else
    // The store really is the isolated one, never the user's.
    QVERIFY(storeFile().startsWith(QDir::homePath() + QStringLiteral("/.qttest/")));
#endif

    TavilonWindow window;
    const WindowParts parts(&window);
    // As the system spells it: with backslashes on Windows.
    QCOMPARE(parts.folder->text(),
             QDir::toNativeSeparators(
                     QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    QVERIFY(parts.url->text().isEmpty());
    QCOMPARE(parts.format->currentText(), QStringLiteral("Best Video + Audio"));
    QCOMPARE(parts.quality->currentText(), QStringLiteral("Best"));
    // The default format leaves the quality box disabled, although it still displays an item.
    QVERIFY(!parts.quality->isEnabled());
    QVERIFY(!parts.playlist->isChecked());
    QVERIFY(parts.mode->text().isEmpty());
    // Building a window on an empty store must not write the defaults into it.
    QVERIFY(storeBytes().isEmpty());
}

void SettingsTest::choicesSurviveRestart()
{
    // The outer spaces show that the text is kept untrimmed, and the list parameter makes the mode
    // line speak of a playlist.
    const QString url = QStringLiteral("  https://example.com/watch?v=1&list=PL9 ");
    QRect geometry;
    {
        // The inner scope destroys the first window before the second one loads.
        TavilonWindow window;
        const WindowParts parts(&window);
        window.show();
        window.setGeometry(40, 60, 750, 620);
        parts.url->setText(url);
        parts.folder->setText(QStringLiteral("/srv/media files"));
        parts.format->setCurrentIndex(0);
        parts.quality->setCurrentIndex(3);
        parts.playlist->setChecked(true);
        // Read back rather than assumed, since the window system may adjust the requested
        // geometry; taken before closing.
        geometry = window.geometry();
        window.close();
    }

    TavilonWindow window;
    const WindowParts parts(&window);
    QCOMPARE(parts.url->text(), url);
    QCOMPARE(parts.folder->text(), QStringLiteral("/srv/media files"));
    QCOMPARE(parts.format->currentIndex(), 0);
    QCOMPARE(parts.quality->currentIndex(), 3);
    QVERIFY(parts.quality->isEnabled());
    QVERIFY(parts.playlist->isChecked());
    QCOMPARE(parts.mode->text(), QStringLiteral("Mode: Full playlist download"));
    // Only the size is compared, not the position.
    QCOMPARE(window.geometry().size(), geometry.size());
}

void SettingsTest::clearedFolderStaysEmpty()
{
    {
        TavilonWindow window;
        WindowParts(&window).folder->clear();
    }
    // toString() is empty for a missing key too, so this alone proves little. The second window
    // decides it: with no key it would show the Downloads folder, with a stored empty string it
    // stays empty.
    QCOMPARE(stored(QStringLiteral("outputDirectory")).toString(), QString());
    TavilonWindow window;
    QCOMPARE(WindowParts(&window).folder->text(), QString());
}

void SettingsTest::storedIndexes_data()
{
    // The stored indexes are QVariants so that rows can hold text as well as numbers; the int
    // columns are what the boxes must show.
    QTest::addColumn<QVariant>("formatIndex");
    QTest::addColumn<QVariant>("qualityIndex");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("qualityEnabled");

    QTest::newRow("in range") << QVariant(4) << QVariant(3) << 4 << 3 << false;
    QTest::newRow("M4A") << QVariant(1) << QVariant(2) << 1 << 2 << true;
    // Quality 3 is accepted in the first row, while 4 is already past the end and falls back to 0,
    // as format 9 does.
    QTest::newRow("too large: first item, not the default")
            << QVariant(9) << QVariant(4) << 0 << 0 << true;
    QTest::newRow("negative") << QVariant(-1) << QVariant(-1) << 0 << 0 << true;
    QTest::newRow("not a number") << QVariant("abc") << QVariant("x") << 0 << 0 << true;
    // Text that parses as a number counts as that number: "3" selects format 3, which disables
    // quality, yet quality still takes index 1.
    QTest::newRow("numeric text") << QVariant("3") << QVariant("1") << 3 << 1 << false;
}

void SettingsTest::storedIndexes()
{
    QFETCH(QVariant, formatIndex);
    QFETCH(QVariant, qualityIndex);
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(bool, qualityEnabled);

    // Must come before the window, which reads the store while it is constructed.
    store({ { QStringLiteral("formatIndex"), formatIndex },
            { QStringLiteral("qualityIndex"), qualityIndex } });
    TavilonWindow window;
    const WindowParts parts(&window);
    QCOMPARE(parts.format->currentIndex(), format);
    QCOMPARE(parts.quality->currentIndex(), quality);
    QCOMPARE(parts.quality->isEnabled(), qualityEnabled);
}

void SettingsTest::constructionWritesNothing()
{
    // Loading changes every widget; a save now would write formatIndex 0.
    store({ { QStringLiteral("outputDirectory"), QStringLiteral("/srv/x") },
            { QStringLiteral("lastUrl"), QStringLiteral("https://example.com/?list=1") },
            { QStringLiteral("formatIndex"), 9 },
            { QStringLiteral("qualityIndex"), 2 },
            { QStringLiteral("playlistEnabled"), false } });
    const QByteArray before = storeBytes();
    // Guards the last comparison, which would also pass if both snapshots were empty.
    QVERIFY(!before.isEmpty());

    TavilonWindow window;
    const WindowParts parts(&window);
    // Shows that the stored URL and playlist choice were really loaded and acted on, so the
    // unchanged bytes are not due to skipped loading.
    QCOMPARE(parts.mode->text(), QStringLiteral("Mode: Single file download (playlist ignored)"));
    QCOMPARE(storeBytes(), before);
}

void SettingsTest::everyChangeIsSaved()
{
    TavilonWindow window;
    const WindowParts parts(&window);

    // The keys arrive one at a time, and no focus change or close follows, so the store can hold
    // the text only if editing itself saves it.
    QTest::keyClicks(parts.url, QStringLiteral(" a b"));
    QCOMPARE(stored(QStringLiteral("lastUrl")).toString(), QStringLiteral(" a b"));
    QTest::keyClick(parts.url, Qt::Key_Backspace);
    QCOMPARE(stored(QStringLiteral("lastUrl")).toString(), QStringLiteral(" a "));

    parts.folder->setText(QStringLiteral("/tmp/y"));
    QCOMPARE(stored(QStringLiteral("outputDirectory")).toString(), QStringLiteral("/tmp/y"));
    parts.format->setCurrentIndex(3);
    QCOMPARE(stored(QStringLiteral("formatIndex")).toInt(), 3);
    parts.quality->setCurrentIndex(1);
    QCOMPARE(stored(QStringLiteral("qualityIndex")).toInt(), 1);
    parts.playlist->setChecked(true);
    QCOMPARE(stored(QStringLiteral("playlistEnabled")).toBool(), true);
    // None of the saves above may bring the geometry along.
    QVERIFY(!stored(QStringLiteral("windowGeometry")).isValid());
}

void SettingsTest::geometryIsWrittenOnCloseOnly()
{
    TavilonWindow window;
    window.show();
    window.resize(900, 700);
    // Provokes an ordinary save after the resize, to show that it leaves the geometry out.
    WindowParts(&window).url->setText(QStringLiteral("u"));
    QVERIFY(!stored(QStringLiteral("windowGeometry")).isValid());
    QVERIFY(window.close());
    // The closed window still reports the geometry it stored, so the two byte arrays must be
    // identical.
    QCOMPARE(stored(QStringLiteral("windowGeometry")).toByteArray(), window.saveGeometry());
}

void SettingsTest::brokenGeometryIsIgnored()
{
    // The temporary window is gone at the end of this statement, before the broken value is
    // stored, so it gives the size used when no geometry is stored.
    const QSize usual = TavilonWindow().size();
    store({ { QStringLiteral("windowGeometry"), QByteArray("not a geometry") } });
    TavilonWindow window;
    QCOMPARE(window.size(), usual);
}

// Answers the next directory chooser: picks the folder, or cancels when
// the folder is empty. Records what the chooser was opened with.
struct ChooserAnswer
{
    QString folder;
    QString caption;
    QString startDir;
    bool dirsOnly = false;

    // Call this before the click that opens the chooser. The click does not return while the
    // dialog is open, and the zero timer fires in the dialog's event loop. The object must still
    // exist then, because the callback writes into it.
    void arm()
    {
        QTimer::singleShot(0, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            caption = dialog->windowTitle();
            // Recorded before the answer below moves the dialog to another directory.
            startDir = dialog->directory().absolutePath();
            dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly)
                    && dialog->fileMode() == QFileDialog::Directory;
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            // Entering the folder is not enough to choose it; its full path is also selected, so
            // that it becomes the result.
            dialog->selectFile(folder);
            // accept() is protected in QFileDialog, so it is reached by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
};

void SettingsTest::browseCancelled()
{
    QTemporaryDir start;
    TavilonWindow window;
    const WindowParts parts(&window);
    parts.folder->setText(start.path());
    // Written behind the window's back, after setText() has done its own save. The URL field is
    // empty, so a further save would replace the marker; its survival proves that cancelling saves
    // nothing.
    store({ { QStringLiteral("lastUrl"), QStringLiteral("marker") } });

    ChooserAnswer answer;
    answer.arm();
    QTest::mouseClick(parts.browse, Qt::LeftButton);

    QCOMPARE(answer.caption, QStringLiteral("Select Output Directory"));
    QCOMPARE(answer.startDir, start.path());
    QVERIFY(answer.dirsOnly);
    QCOMPARE(parts.folder->text(), start.path());
    QCOMPARE(stored(QStringLiteral("lastUrl")).toString(), QStringLiteral("marker"));
}

void SettingsTest::browsePicksFolder_data()
{
    QTest::addColumn<bool>("sameFolder");
    QTest::addColumn<int>("fieldSaves");

    // The field's own save fires only when its text changes; Browse saves
    // once more in either case.
    QTest::newRow("another folder: saved twice") << false << 1;
    QTest::newRow("the same folder: saved once") << true << 0;
}

void SettingsTest::browsePicksFolder()
{
    QFETCH(bool, sameFolder);
    QFETCH(int, fieldSaves);

    QTemporaryDir start;
    QTemporaryDir picked;
    TavilonWindow window;
    const WindowParts parts(&window);
    parts.folder->setText(QDir::toNativeSeparators(start.path()));
    // Here the marker must vanish: Browse's save writes the empty URL field over it, even in the
    // row where the folder text does not change.
    store({ { QStringLiteral("lastUrl"), QStringLiteral("marker") } });
    // Created after the folder was first set, so it counts only changes made by Browse.
    QSignalSpy fieldChanges(parts.folder, &QLineEdit::textChanged);

    ChooserAnswer answer;
    answer.folder = sameFolder ? start.path() : picked.path();
    answer.arm();
    QTest::mouseClick(parts.browse, Qt::LeftButton);

    // The chooser answers with '/' on Windows too; the field shows backslashes.
    const QString shown = QDir::toNativeSeparators(answer.folder);
    QCOMPARE(parts.folder->text(), shown);
    QCOMPARE(fieldChanges.size(), fieldSaves);
    QCOMPARE(stored(QStringLiteral("outputDirectory")).toString(), shown);
    QCOMPARE(stored(QStringLiteral("lastUrl")).toString(), QString());
}

void SettingsTest::registryHoldsTheChoices()
{
#ifdef Q_OS_WIN
    {
        TavilonWindow window;
        window.show();
        const WindowParts parts(&window);
        parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
        // Text set in the field is stored as it stands; the forward slash is not turned into a
        // backslash.
        parts.folder->setText(QStringLiteral("D:/Media"));
        parts.format->setCurrentIndex(3);
        QVERIFY(window.close());
    }
    // Gives an empty string for any type but REG_SZ, so a value of the wrong type fails the
    // comparison.
    const auto text = [](const wchar_t *name) {
        const QPair<DWORD, QByteArray> value = registryValue(name);
        return value.first == REG_SZ ? QString::fromWCharArray(
                       reinterpret_cast<const wchar_t *>(value.second.constData()))
                                     : QString();
    };
    QCOMPARE(text(L"lastUrl"), QStringLiteral("https://example.com/watch?v=1"));
    QCOMPARE(text(L"outputDirectory"), QStringLiteral("D:/Media"));
    const QPair<DWORD, QByteArray> format = registryValue(L"formatIndex");
    // Checked before the data is read as a DWORD: for a missing value the type is 0, and the test
    // ends here instead of reading an empty array.
    QCOMPARE(format.first, DWORD(REG_DWORD));
    QCOMPARE(*reinterpret_cast<const DWORD *>(format.second.constData()), DWORD(3));
    QVERIFY(!registryValue(L"windowGeometry").second.isEmpty());
#else
    QSKIP("The registry is Windows' store.");
#endif
}

void SettingsTest::defaultFolderIsDownloads()
{
#ifdef Q_OS_WIN
    wchar_t *known = nullptr;
    QVERIFY(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known)));
    // In the shell's own form, as Windows' own dialogs show it.
    const QString downloads = QString::fromWCharArray(known);
    // The shell allocated the string and the caller must free it, which is possible once the
    // QString has its copy.
    CoTaskMemFree(known);
    TavilonWindow window;
    QCOMPARE(WindowParts(&window).folder->text(), downloads);
#else
    QSKIP("Windows names the Downloads folder through the shell.");
#endif
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
