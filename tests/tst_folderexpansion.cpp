#include "run/folderexpansion.h"

#include <QTest>

// The folder as Python's expanduser and expandvars read it, on either
// system: posixpath's rules on Unix, ntpath's on Windows.
class FolderExpansionTest : public QObject
{
    Q_OBJECT

private slots:
    void expanded_data();
    void expanded();
    void variableLeft_data();
    void variableLeft();
};

static QProcessEnvironment environment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("Videos"), QStringLiteral("/v"));
    environment.insert(QStringLiteral("A_1"), QStringLiteral("a"));
    environment.insert(QStringLiteral("Raw"), QStringLiteral("$Videos"));
    return environment;
}

void FolderExpansionTest::expanded_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expanded");

    QTest::newRow("~") << false << "~"
                       << "/home/u";
    QTest::newRow("~/") << false << "~/x"
                        << "/home/u/x";
    QTest::newRow("~ inside") << false << "/x/~/y"
                              << "/x/~/y";
    QTest::newRow("~user") << false << "~other/x"
                           << "~other/x";
    QTest::newRow("$NAME") << false << "$Videos/x"
                           << "/v/x";
    QTest::newRow("${NAME}") << false << "${Videos}x"
                             << "/vx";
    QTest::newRow("a name ends at what is no letter, digit or _") << false << "$A_1-$A_1.x"
                                                                  << "a-a.x";
    QTest::newRow("a name not set") << false << "/x/$Unset/$"
                                    << "/x/$Unset/$";
#ifndef Q_OS_WIN
    // There the environment's own names know no case.
    QTest::newRow("a name in another case") << false << "$videos"
                                            << "$videos";
#endif
    QTest::newRow("${ unclosed") << false << "${Videos"
                                 << "${Videos";
    QTest::newRow("a value read once") << false << "$Raw"
                                       << "$Videos";
    QTest::newRow("% is no variable") << false << "%Videos%"
                                      << "%Videos%";

    QTest::newRow("Windows ~\\") << true << "~\\x"
                                 << "/home/u\\x";
    QTest::newRow("Windows %NAME%") << true << "%Videos%\\x"
                                    << "/v\\x";
    QTest::newRow("Windows %NAME% in another case") << true << "%VIDEOS%"
                                                    << "/v";
    QTest::newRow("Windows $NAME in another case") << true << "$videos"
                                                   << "/v";
    QTest::newRow("Windows ${NAME}") << true << "${A_1}"
                                     << "a";
    QTest::newRow("Windows, - in a name") << true << "$A_1-x"
                                          << "$A_1-x";
    QTest::newRow("Windows %NAME% not set") << true << "%Unset%Videos%"
                                            << "%Unset%Videos%";
    QTest::newRow("Windows lone %") << true << "50% of %Videos"
                                    << "50% of %Videos";
    QTest::newRow("Windows %%") << true << "%%"
                                << "%%";
}

void FolderExpansionTest::expanded()
{
    QFETCH(bool, windows);
    QFETCH(QString, folder);
    QFETCH(QString, expanded);

    QCOMPARE(FolderExpansion::expanded(folder, environment(), QStringLiteral("/home/u"), windows),
             expanded);
}

void FolderExpansionTest::variableLeft_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("left");

    QTest::newRow("none") << false << "/x/$Unset/$" << QString();
    QTest::newRow("$NAME") << false << "/x/$Unset/$Videos"
                           << "$Videos";
    QTest::newRow("${NAME}") << false << "/x/${A_1}"
                             << "${A_1}";
    QTest::newRow("Windows $NAME in another case") << true << "C:\\$VIDEOS"
                                                   << "$VIDEOS";
    // The template's % signs are doubled, which yt-dlp keeps from expandvars.
    QTest::newRow("Windows %NAME%") << true << "C:\\%Videos%" << QString();
}

void FolderExpansionTest::variableLeft()
{
    QFETCH(bool, windows);
    QFETCH(QString, folder);
    QFETCH(QString, left);

    QCOMPARE(FolderExpansion::variableLeft(folder, environment(), windows), left);
}

QTEST_MAIN(FolderExpansionTest)
#include "tst_folderexpansion.moc"
