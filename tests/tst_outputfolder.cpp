#include "run/outputfolder.h"

#include <QDir>
#include <QTest>

// The output folder from what the user typed to what yt-dlp is given, where
// that lies, how the log names it, and whether yt-dlp would still read a
// variable in it. How each system expands a folder is tst_folderexpansion's.
class OutputFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void placed_data();
    void placed();
    void nativeTakesTavilonsOwn();
};

static const QString home = QStringLiteral("/home/u");

// Tavilon's environment: what it expands the folder with.
static QProcessEnvironment environment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("Videos"), QStringLiteral("/v"));
    return environment;
}

// The tool's, which Tavilon does not expand with: the run adds its own
// temporary folder to it.
static QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("Videos"), QStringLiteral("/v"));
    environment.insert(QStringLiteral("ToolOnly"), QStringLiteral("/t"));
    return environment;
}

// The name the run's folder takes in the tool's environment.
#ifdef Q_OS_WIN
static const QString runVariable = QStringLiteral("$TEMP");
#else
static const QString runVariable = QStringLiteral("$TMPDIR");
#endif

void OutputFolderTest::read_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expanded");
    QTest::addColumn<QString>("left");

    QTest::newRow("as typed") << false << "/x/y"
                              << "/x/y" << QString();
    QTest::newRow("~") << false << "~/x"
                       << "/home/u/x" << QString();
    QTest::newRow("Tavilon's variable, expanded") << false << "$Videos/x"
                                                  << "/v/x" << QString();
    QTest::newRow("the tool's own variable, left") << false << "/x/$ToolOnly"
                                                   << "/x/$ToolOnly"
                                                   << "$ToolOnly";
    QTest::newRow("the run's folder, left")
            << false << runVariable + "/x" << runVariable + "/x" << runVariable;
    QTest::newRow("a name no one sets") << false << "/x/$Unset"
                                        << "/x/$Unset" << QString();
    QTest::newRow("Windows %NAME%") << true << "%Videos%\\x"
                                    << "/v\\x" << QString();
    QTest::newRow("Windows ${NAME} of the tool's") << true << "C:\\${TOOLONLY}"
                                                   << "C:\\${TOOLONLY}"
                                                   << "${TOOLONLY}";
    QTest::newRow("nothing typed") << false << QString() << QString() << QString();
}

void OutputFolderTest::read()
{
    QFETCH(bool, windows);
    QFETCH(QString, typed);
    QFETCH(QString, expanded);
    QFETCH(QString, left);

    const OutputFolder folder(typed, environment(), home, windows);
    QCOMPARE(folder.typed(), typed);
    QCOMPARE(folder.expanded(), expanded);
    QCOMPARE(folder.variableLeft(toolEnvironment()), left);
}

// By this system's rules, where a folder lies and how the log names it.
void OutputFolderTest::placed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("absolute");

    const QString here = QDir::currentPath();
    QTest::newRow("in full") << here + "/x/y" << here + "/x/y";
    QTest::newRow("~") << "~/x" << here + "/u/x";
    // Where the tool, which inherits the current folder, writes.
    QTest::newRow("relative") << "x/y" << here + "/x/y";
    QTest::newRow("nothing typed") << QString() << QString();
}

void OutputFolderTest::placed()
{
    QFETCH(QString, typed);
    QFETCH(QString, absolute);

#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    // A home folder in full on this system, which "/home/u" is not on Windows.
    const OutputFolder folder(typed, environment(), QDir::currentPath() + "/u", windows);
    QCOMPARE(folder.absolute(), absolute);
    QCOMPARE(folder.nativeForm(), QDir::toNativeSeparators(absolute));
}

void OutputFolderTest::nativeTakesTavilonsOwn()
{
    qputenv("TAVILON_TEST_FOLDER", QDir::tempPath().toUtf8());
    const OutputFolder variable = OutputFolder::native(QStringLiteral("$TAVILON_TEST_FOLDER/x"));
    QCOMPARE(variable.expanded(), QDir::tempPath() + "/x");
    QCOMPARE(OutputFolder::native(QStringLiteral("~")).expanded(), QDir::homePath());
}

QTEST_GUILESS_MAIN(OutputFolderTest)
#include "tst_outputfolder.moc"
