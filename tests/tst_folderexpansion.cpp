/*
 * Checks how FolderExpansion turns a typed folder into a path under either system's rules, which a
 * bool picks for each call, so most rows for Windows run on Unix too. QTest runs a test once for
 * each row of the _data function of its name, and a row holds that bool, the text as typed and the
 * result wanted. The variable tests share one fixed environment, while the ~name rows bring their
 * own and look users up in a small table here. Only the last test has the real user database in
 * view, and it skips on Windows.
 */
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
    void userHome_data();
    void userHome();
    void userHomeFromTheSystem();
};

static QProcessEnvironment environment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("Videos"), QStringLiteral("/v"));
    environment.insert(QStringLiteral("A_1"), QStringLiteral("a"));
    // A value that looks like a variable itself, to show whether a value just put in is read
    // again.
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
    // The ~ counts at the very start alone.
    QTest::newRow("~ inside") << false << "/x/~/y"
                              << "/x/~/y";
    QTest::newRow("~user") << false << "~other/x"
                           << "~other/x";
    QTest::newRow("$NAME") << false << "$Videos/x"
                           << "/v/x";
    QTest::newRow("${NAME}") << false << "${Videos}x"
                             << "/vx";
    // The first name ends at - and the second at the dot, so a, -, a and .x are joined to a-a.x.
    QTest::newRow("a name ends at what is no letter, digit or _") << false << "$A_1-$A_1.x"
                                                                  << "a-a.x";
    // Both the unset name and the last $, which has no name after it, stay as typed.
    QTest::newRow("a name not set") << false << "/x/$Unset/$"
                                    << "/x/$Unset/$";
#ifndef Q_OS_WIN
    // There the environment's own names know no case.
    QTest::newRow("a name in another case") << false << "$videos"
                                            << "$videos";
#endif
    QTest::newRow("${ unclosed") << false << "${Videos"
                                 << "${Videos";
    // Raw gives the text $Videos, and a single pass leaves it there; a second one would make it
    // /v.
    QTest::newRow("a value read once") << false << "$Raw"
                                       << "$Videos";
    QTest::newRow("% is no variable") << false << "%Videos%"
                                      << "%Videos%";

    QTest::newRow("Windows ~\\") << true << "~\\x"
                                 << "/home/u\\x";
    QTest::newRow("Windows %NAME%") << true << "%Videos%\\x"
                                    << "/v\\x";
    // QProcessEnvironment tells case apart on Unix, so there the Windows rules must find Videos
    // from VIDEOS by themselves.
    QTest::newRow("Windows %NAME% in another case") << true << "%VIDEOS%"
                                                    << "/v";
    QTest::newRow("Windows $NAME in another case") << true << "$videos"
                                                   << "/v";
    QTest::newRow("Windows ${NAME}") << true << "${A_1}"
                                     << "a";
    // ntpath takes - as part of a $ name. The name is thus A_1-x, which is not set, where the Unix
    // row above stops at A_1.
    QTest::newRow("Windows, - in a name") << true << "$A_1-x"
                                          << "$A_1-x";
    // The second % closes Unset and is used up, so it cannot open Videos. Were it read again, the
    // result would be %Unset/v.
    QTest::newRow("Windows %NAME% not set") << true << "%Unset%Videos%"
                                            << "%Unset%Videos%";
    // Taken as a pair, the two signs enclose " of ", which names no variable; taken singly,
    // neither opens one. Either way the text stays.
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

// The result is a variable that is set, in the spelling typed: with its braces, or in its own
// case. Unset names are passed over, so /x/$Unset/$Videos gives $Videos.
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

    // A null QString equals an empty one, so the rows with QString() accept either.
    QCOMPARE(FolderExpansion::variableLeft(folder, environment(), windows), left);
}

// The user database of these rows.
static QString knownHome(const QString &user)
{
    // Ends in a slash on purpose: it must go before /Videos is joined, or the result would hold
    // two.
    if (user == QLatin1String("ann"))
        return QStringLiteral("/srv/people/ann/");
    // Nothing but a slash: with it dropped, /x follows an empty home and gives /x, not //x.
    if (user == QLatin1String("rooted"))
        return QStringLiteral("/");
    // No QLatin1String here: it would read the two UTF-8 bytes of ë as two characters and never
    // match.
    if (user == QStringLiteral("Zoë"))
        return QStringLiteral("/home/Zoë");
    return QString();
}

static QProcessEnvironment windowsEnvironment(const QStringList &settings)
{
    QProcessEnvironment environment;
    // Splits at the first = alone, so a value may hold further ones.
    for (const QString &setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return environment;
}

void FolderExpansionTest::userHome_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expanded");

    // The profile's last folder equals USERNAME, which lets another name take its place:
    // C:\Users\bob leads to C:\Users\ann.
    const QStringList profile = { "USERPROFILE=C:\\Users\\bob", "USERNAME=bob" };
    QTest::newRow("~name/") << false << QStringList() << "~ann/Videos"
                            << "/srv/people/ann/Videos";
    QTest::newRow("~name alone") << false << QStringList() << "~ann"
                                 << "/srv/people/ann";
    QTest::newRow("~name whose home is the root") << false << QStringList() << "~rooted/x"
                                                  << "/x";
    QTest::newRow("~name, not ASCII") << false << QStringList() << "~Zoë/Musik"
                                      << "/home/Zoë/Musik";
    QTest::newRow("~name not known stays") << false << QStringList() << "~nobody/x"
                                           << "~nobody/x";
    // The home first, then the variables, as expand_path does.
    QTest::newRow("~name and a variable") << false << QStringList() << "~ann$Videos"
                                          << "~ann/v";
    // posixpath splits at / alone.
    QTest::newRow("~name\\ is one name") << false << QStringList() << "~ann\\x"
                                         << "~ann\\x";

    // The user table knows ann as well, under /srv/people, so this row also shows that Windows
    // rules do not use it.
    QTest::newRow("Windows ~name beside the profile") << true << profile << "~ann\\Videos"
                                                      << "C:\\Users\\ann\\Videos";
    QTest::newRow("Windows ~name ends at /") << true << profile << "~ann/Videos"
                                             << "C:\\Users\\ann/Videos";
    QTest::newRow("Windows ~ own name") << true << profile << "~bob\\x"
                                        << "C:\\Users\\bob\\x";
    // The last folder, b.smith, is not the user's name, so it does not tell where ann's profile
    // would be, and the text stays.
    QTest::newRow("Windows ~name, profile not named after the user")
            << true << QStringList({ "USERPROFILE=D:\\Profiles\\b.smith", "USERNAME=bob" })
            << "~ann\\x"
            << "~ann\\x";
    QTest::newRow("Windows ~name from HOMEDRIVE and HOMEPATH")
            << true << QStringList({ "HOMEDRIVE=E:", "HOMEPATH=\\Users\\bob", "USERNAME=bob" })
            << "~ann"
            << "E:\\Users\\ann";
    QTest::newRow("Windows ~name without a profile")
            << true << QStringList("USERNAME=bob") << "~ann\\x"
            << "~ann\\x";
    // yt-dlp's own rule where HOME is set, as it is for Git's users.
    QTest::newRow("Windows ~name beside HOME")
            << true << QStringList({ "HOME=C:\\Home\\bob", "USERPROFILE=C:\\Users\\bob" })
            << "~ann\\x"
            << "C:\\Home\\ann\\x";
    // Because of the slash at the end, the parent folder is C:/Home/bob itself, and ann is joined
    // to that with a backslash.
    QTest::newRow("Windows ~name beside HOME in /")
            << true << QStringList("HOME=C:/Home/bob/") << "~ann"
            << "C:/Home/bob\\ann";
}

void FolderExpansionTest::userHome()
{
    QFETCH(bool, windows);
    QFETCH(QStringList, environment);
    QFETCH(QString, folder);
    QFETCH(QString, expanded);

    QProcessEnvironment variables = windowsEnvironment(environment);
    // Needed by ~ann$Videos. There the name looked up is all of ann$Videos, which nobody has, and
    // only then does the variable become /v. The other order would find ann's home.
    variables.insert(QStringLiteral("Videos"), QStringLiteral("/v"));
    QCOMPARE(FolderExpansion::expanded(folder, variables, QStringLiteral("/home/u"), windows,
                                       knownHome),
             expanded);
}

// The system's own user database, as yt-dlp reads it: root is in every
// one, and a name no system gives stays as written.
void FolderExpansionTest::userHomeFromTheSystem()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no user database that Python reads.");
#else
    const QProcessEnvironment none;
    // With no lookup passed, the system's database is asked. The row needs root's home to be
    // /root, as it is on Linux.
    QCOMPARE(FolderExpansion::expanded(QStringLiteral("~root/x"), none, QStringLiteral("/home/u"),
                                       false),
             QStringLiteral("/root/x"));
    QCOMPARE(FolderExpansion::expanded(QStringLiteral("~tavilon-no-such-user/x"), none,
                                       QStringLiteral("/home/u"), false),
             QStringLiteral("~tavilon-no-such-user/x"));
#endif
}

QTEST_MAIN(FolderExpansionTest)
#include "tst_folderexpansion.moc"
