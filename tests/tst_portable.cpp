/*
 * Opens and closes real windows and then looks at which store their settings went to.
 * SettingsStore::choose decides that from the folder it is given, so a test has to call it before
 * it makes a window. What it decides lasts beyond the test, as the folder does, so cleanup undoes
 * the choice and empties the folder.
 */
#include "platform/settingsstore.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QSettings>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// A copy of Tavilon whose folder holds the portable marker keeps its
// settings in an INI file beside it, with the keys and values that the
// user's store would hold; without the marker, and where the folder
// cannot be written, the user's store holds them.
class PortableTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it makes the application object, so the isolation is in place
    // before any window or settings exist.
    static void initMain() { isolateFromUser(); }

private slots:
    void init();
    void cleanup();
    void markedFolderKeepsTheSettings();
    void sameKeysAndValuesAsTheUserStore();
    void unmarkedFolderKeepsNothing();
    void unwritableFolderFallsBack_data();
    void unwritableFolderFallsBack();

private:
    // One folder serves all the tests of this class; cleanup makes it anew at the same path.
    QTemporaryDir folder;
};

// The store the window uses when no portable one is chosen. The object stays open between calls,
// so sync() is needed to read what a window has written since. It is static, and callers must not
// delete it.
static QSettings *userStore()
{
    static QSettings settings(QStringLiteral("Kestrum"), QStringLiteral("Tavilon"));
    settings.sync();
    return &settings;
}

// An empty file is enough, as it is the marker's presence that counts.
static void markPortable(const QString &folder)
{
    QFile marker(folder + u'/' + SettingsStore::markerName);
    QVERIFY(marker.open(QIODevice::WriteOnly));
}

// The user's choices and the window's place, as a run leaves them.
static void useAndClose()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    window.show();
    window.setGeometry(30, 40, 760, 600);
    // The space in front and the & must come back exactly as typed, from the registry and from an
    // INI file alike.
    parts.url->setText(QStringLiteral(" https://example.com/watch?v=1&list=PL2"));
    parts.folder->setText(QStringLiteral("D:/Media files"));
    parts.format->setCurrentIndex(0);
    parts.quality->setCurrentIndex(2);
    parts.playlist->setChecked(true);
    // The window is also destroyed when this function returns, so callers read the stores after
    // everything it saves has been written.
    QVERIFY(window.close());
}

// Every key with its value, as text: the registry keeps numbers as
// numbers, an INI file as text.
static QMap<QString, QString> contents(QSettings &settings)
{
    QMap<QString, QString> values;
    for (const QString &key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        // Binary values are compared as hex, because reading them as text could make different
        // bytes look the same. For the rest text evens out the types: the number 2 and the text 2
        // both give 2.
        values[key] = value.typeId() == QMetaType::QByteArray
                ? QString::fromLatin1(value.toByteArray().toHex())
                : value.toString();
    }
    return values;
}

void PortableTest::init()
{
    clearSettings();
    QVERIFY(folder.isValid());
}

void PortableTest::cleanup()
{
    SettingsStore::choose(QString());
    // This removes the folder itself too, and the next test's marker needs it, so it is made
    // again.
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path());
}

void PortableTest::markedFolderKeepsTheSettings()
{
    markPortable(folder.path());
    SettingsStore::choose(folder.path());
    const QString ini = folder.filePath(SettingsStore::iniName);
    QCOMPARE(SettingsStore::iniFile(), ini);
    // Deciding writes nothing.
    QVERIFY(!QFile::exists(ini));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), { SettingsStore::markerName });

    useAndClose();
    QVERIFY(QFile::exists(ini));
    // The settings must be in the INI file instead of the user's store, not in both.
    QVERIFY(userStore()->allKeys().isEmpty());

    // A second window shows that the INI file is read back, not just written.
    TavilonWindow window;
    const WindowParts parts(&window);
    QCOMPARE(parts.url->text(), QStringLiteral(" https://example.com/watch?v=1&list=PL2"));
    QCOMPARE(parts.folder->text(), QStringLiteral("D:/Media files"));
    QCOMPARE(parts.format->currentIndex(), 0);
    QCOMPARE(parts.quality->currentIndex(), 2);
    QVERIFY(parts.playlist->isChecked());
    QCOMPARE(window.size(), QSize(760, 600));
    QVERIFY(!parts.log->toPlainText().contains(QLatin1String("This copy of Tavilon is portable")));
}

void PortableTest::sameKeysAndValuesAsTheUserStore()
{
    useAndClose();
    const QMap<QString, QString> inUserStore = contents(*userStore());
    QCOMPARE(inUserStore.keys(),
             QStringList({ "formatIndex", "lastUrl", "outputDirectory", "playlistEnabled",
                           "qualityIndex", "windowGeometry" }));
    // The second run must start from as little as the first, or values left over could hide a
    // difference.
    clearSettings();

    markPortable(folder.path());
    SettingsStore::choose(folder.path());
    useAndClose();
    QSettings ini(folder.filePath(SettingsStore::iniName), QSettings::IniFormat);
    QCOMPARE(contents(ini), inUserStore);
}

void PortableTest::unmarkedFolderKeepsNothing()
{
    SettingsStore::choose(folder.path());
    QVERIFY(SettingsStore::iniFile().isEmpty());
    useAndClose();
    QVERIFY(QDir(folder.path()).isEmpty());
    QCOMPARE(userStore()->value(QStringLiteral("lastUrl")).toString(),
             QStringLiteral(" https://example.com/watch?v=1&list=PL2"));
}

void PortableTest::unwritableFolderFallsBack_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    // What stands where the INI file goes cannot be written, by anyone.
    QTest::newRow("a folder in the INI file's place") << false;
    QTest::newRow("a read-only folder") << true;
}

void PortableTest::unwritableFolderFallsBack()
{
    QFETCH(bool, readOnlyFolder);
    markPortable(folder.path());
    const QString ini = folder.filePath(SettingsStore::iniName);
    if (readOnlyFolder) {
#ifdef Q_OS_UNIX
        // The permissions do not bind root, so the folder would still be writable and the test
        // would prove nothing.
        if (geteuid() == 0)
            QSKIP("Root writes to a read-only folder.");
        // Read and execute let the folder be listed and entered, so the marker is still found,
        // while no new file can be made.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
#else
        QSKIP("Windows keeps a folder writable whatever its read-only attribute says.");
#endif
    } else {
        // A folder with the INI file's name cannot be opened as a file.
        QVERIFY(QDir().mkdir(ini));
    }
    SettingsStore::choose(folder.path());
    QVERIFY(SettingsStore::iniFile().isEmpty());

    {
        TavilonWindow window;
        // The registry path that fileName() gives on Windows begins with a backslash, which mid(1)
        // drops for the message.
        const QString said =
                QStringLiteral("This copy of Tavilon is portable, but it cannot write %1, "
                               "so it keeps its settings in %2.")
                        .arg(QDir::toNativeSeparators(ini),
                             QDir::toNativeSeparators(userStore()->fileName())
#ifdef Q_OS_WIN
                                     .mid(1)
#endif
                        );
        QCOMPARE(logParagraphs(WindowParts(&window).log).count(said), 1);
    }
    useAndClose();
    // Without the right to write, cleanup could not remove the marker.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(userStore()->value(QStringLiteral("outputDirectory")).toString(),
             QStringLiteral("D:/Media files"));
    // In the row with a folder in the file's place, that folder is still there; in the read-only
    // row nothing has been made.
    QVERIFY(QFileInfo(ini).isDir() != readOnlyFolder);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), { SettingsStore::markerName });
}

QTEST_MAIN(PortableTest)
#include "tst_portable.moc"
