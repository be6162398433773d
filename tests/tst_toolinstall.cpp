/*
 * Checks how a yt-dlp program is classed by its path, and what advice the user gets for that class
 * or when there is no yt-dlp. The paths are only text: PlatformForms carries the rules of a system
 * as a value, so the Windows and Unix rules are both tested wherever this runs. Each data function
 * supplies rows, and the function of the same name builds the forms, sets the fields its case
 * needs and compares one result.
 */
#include "platform/platformforms.h"
#include "run/toolinstall.h"

#include <QTest>

// Lets ToolInstall be stored in a QVariant, which is how a data column keeps its values until
// QFETCH takes them out.
Q_DECLARE_METATYPE(ToolInstall)

class ToolInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void kind_data();
    void kind();
    void fetchedKind();
    void fetchedOnWindows_data();
    void fetchedOnWindows();
    void advice_data();
    void advice();
    void missingToolAdvice_data();
    void missingToolAdvice();
};

// Each row gives a program, the tools folder beside Tavilon, the home folder and the kind
// expected. Many of them come in near pairs, where one small change of path has to change the
// answer or must not.
void ToolInstallTest::kind_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("toolsFolder");
    QTest::addColumn<QString>("home");
    QTest::addColumn<ToolInstall>("expected");

    // Each system's rules, whichever system runs the test.
    QTest::newRow("bare name") << false << "yt-dlp"
                               << "/opt/t/tools"
                               << "/home/u" << ToolInstall::Other;
    QTest::newRow("Windows: bare name") << true << "yt-dlp"
                                        << "C:/t/tools"
                                        << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("bundled") << false << "/opt/t/tools/yt-dlp"
                             << "/opt/t/tools"
                             << "/home/u" << ToolInstall::Bundled;
    // The program lies under the tools folder and under the home folder as well. The tools folder
    // has to be tried first, or this would be taken for the user's own installation.
    QTest::newRow("bundled beats home") << false << "/home/u/Apps/t/tools/yt-dlp"
                                        << "/home/u/Apps/t/tools"
                                        << "/home/u" << ToolInstall::Bundled;
    // The folder has to be tidied before it is compared: /opt/t/./tools/ becomes /opt/t/tools,
    // which is then the folder of the program.
    QTest::newRow("tools folder not clean") << false << "/opt/t/tools/yt-dlp"
                                            << "/opt/t/./tools/"
                                            << "/home/u" << ToolInstall::Bundled;
    // Only a program directly in the tools folder is bundled; being somewhere beneath it is not
    // enough.
    QTest::newRow("a folder beneath tools") << false << "/opt/t/tools/old/yt-dlp"
                                            << "/opt/t/tools"
                                            << "/home/u" << ToolInstall::Other;
    QTest::newRow("system package") << false << "/usr/bin/yt-dlp"
                                    << "/opt/t/tools"
                                    << "/home/u" << ToolInstall::System;
    // /usr/local/bin is not the system's package folder, although it also begins with /usr and
    // ends in bin.
    QTest::newRow("administrator's pip") << false << "/usr/local/bin/yt-dlp"
                                         << "/opt/t/tools"
                                         << "/home/u" << ToolInstall::Other;
    QTest::newRow("pipx") << false << "/home/u/.local/bin/yt-dlp"
                          << "/opt/t/tools"
                          << "/home/u" << ToolInstall::User;
    QTest::newRow("home with a slash") << false << "/home/u/.local/bin/yt-dlp"
                                       << "/opt/t/tools"
                                       << "/home/u/" << ToolInstall::User;
    // /home/u2 begins with the characters of /home/u. A plain comparison of prefixes would call
    // this the user's own, so the match has to end at a separator.
    QTest::newRow("another user's home") << false << "/home/u2/bin/yt-dlp"
                                         << "/opt/t/tools"
                                         << "/home/u" << ToolInstall::Other;
    // With an empty home, a careless prefix test would match any path, since every string begins
    // with the empty one.
    QTest::newRow("no home") << false << "/srv/yt-dlp"
                             << "/opt/t/tools"
                             << "" << ToolInstall::Other;
    // Mixes both separators on purpose, so the Windows rows that use it also show that slashes and
    // backslashes count as the same.
    const QString tools = QStringLiteral(R"(C:/Users/u/AppData/Local/Programs/Tavilon\tools)");
    QTest::newRow("Windows: bundled")
            << true << "C:/Users/u/AppData/Local/Programs/Tavilon/tools/yt-dlp.exe" << tools
            << "C:/Users/u" << ToolInstall::Bundled;
    QTest::newRow("Windows: bundled, other case and separators")
            << true << R"(c:\users\U\AppData\Local\Programs\tavilon\TOOLS\yt-dlp.exe)" << tools
            << "C:/Users/u" << ToolInstall::Bundled;
    // On Windows being under the profile does not decide it. The rows from here on expect User
    // only for a program directly in .local/bin or in a Python's Scripts folder; winget, Scoop and
    // Downloads lie in the profile too and are Other.
    QTest::newRow("Windows: pipx under the profile") << true << "C:/Users/u/.local/bin/yt-dlp.exe"
                                                     << tools << "C:/Users/u" << ToolInstall::User;
    QTest::newRow("Windows: pipx, other case and separators")
            << true << R"(c:\users\U\.LOCAL\Bin\yt-dlp.exe)" << tools << "C:/Users/u"
            << ToolInstall::User;
    QTest::newRow("Windows: pip for the user")
            << true << "C:/Users/u/AppData/Roaming/Python/Python312/Scripts/yt-dlp.exe" << tools
            << "C:/Users/u" << ToolInstall::User;
    // Outside the profile altogether, and still User: the Scripts folder is what marks it as
    // pip's, wherever that Python is installed.
    QTest::newRow("Windows: a Python's own pip")
            << true << "C:/Program Files/Python312/Scripts/yt-dlp.exe" << tools << "C:/Users/u"
            << ToolInstall::User;
    QTest::newRow("Windows: winget")
            << true << "C:/Users/u/AppData/Local/Microsoft/WinGet/Links/yt-dlp.exe" << tools
            << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("Windows: winget's package folder")
            << true
            << "C:/Users/u/AppData/Local/Microsoft/WinGet/Packages/yt-dlp.yt-dlp_Microsoft.Winget."
               "Source_8wekyb3d8bbwe/yt-dlp.exe"
            << tools << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("Windows: Scoop") << true << "C:/Users/u/scoop/shims/yt-dlp.exe" << tools
                                    << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("Windows: a folder of the user's own")
            << true << "C:/Users/u/Downloads/yt-dlp.exe" << tools << "C:/Users/u"
            << ToolInstall::Other;
    QTest::newRow("Windows: beneath .local/bin") << true << "C:/Users/u/.local/bin/old/yt-dlp.exe"
                                                 << tools << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("Windows: a folder of its own")
            << true << "C:/Tools/yt-dlp.exe" << tools << "C:/Users/u" << ToolInstall::Other;
    QTest::newRow("Windows: another user's profile")
            << true << "C:/Users/u2/yt-dlp.exe" << tools << "C:/Users/u" << ToolInstall::Other;
}

// toolInstallOf() is given everything it judges by, so no such program or folder has to exist on
// the machine running the test.
void ToolInstallTest::kind()
{
    QFETCH(bool, windows);
    QFETCH(QString, program);
    QFETCH(QString, toolsFolder);
    QFETCH(QString, home);
    QFETCH(ToolInstall, expected);

    const PlatformForms forms =
            windows ? PlatformForms::windowsForms() : PlatformForms::unixForms();
    QCOMPARE(toolInstallOf(forms, program, toolsFolder, home), expected);
}

// Tavilon's own folder lies under the home folder, yet no pip put it there.
void ToolInstallTest::fetchedKind()
{
    PlatformForms forms = PlatformForms::unixForms();
    forms.ownToolsFolder = QStringLiteral("/home/u/.local/share/Kestrum/Tavilon/tools");
    // Stands for Tavilon installed in /usr/bin: its tools folder is beneath the system's, yet
    // /usr/bin/yt-dlp is still System and not Bundled.
    const QString tools = QStringLiteral("/usr/bin/tools");
    QCOMPARE(toolInstallOf(forms, forms.ownToolsFolder + QStringLiteral("/yt-dlp"), tools,
                           QStringLiteral("/home/u")),
             ToolInstall::Fetched);
    QCOMPARE(toolInstallOf(forms, QStringLiteral("/home/u/.local/bin/yt-dlp"), tools,
                           QStringLiteral("/home/u")),
             ToolInstall::User);
    QCOMPARE(toolInstallOf(forms, QStringLiteral("/usr/bin/yt-dlp"), tools,
                           QStringLiteral("/home/u")),
             ToolInstall::System);
}

void ToolInstallTest::fetchedOnWindows_data()
{
    QTest::addColumn<QString>("program");
    // What tools\fetched.txt names; null: there is no list.
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<ToolInstall>("expected");

    // A list like the one a fetch leaves. It also names files that are not programs, and none of
    // these should affect the answer for yt-dlp.exe.
    const QStringList placed = { "deno.exe", "ffmpeg.exe", "_internal", "yt-dlp.exe",
                                 "yt-dlp.signed-at", "fetched.txt" };
    QTest::newRow("listed") << "C:/App/tools/yt-dlp.exe" << placed << ToolInstall::Fetched;
    QTest::newRow("listed, other case and separators")
            << R"(c:\app\TOOLS\YT-DLP.EXE)" << placed << ToolInstall::Fetched;
    // Setup's one-file copy, or the user's, beside deno that the fetch put there.
    QTest::newRow("not listed")
            << "C:/App/tools/yt-dlp.exe" << QStringList({ "deno.exe", "fetched.txt" })
            << ToolInstall::Bundled;
    QTest::newRow("no list") << "C:/App/tools/yt-dlp.exe" << QStringList() << ToolInstall::Bundled;
    // Whole names have to match: yt-dlp is a beginning of yt-dlp.exe, and yt-dlp.exe.old goes on
    // after it, and neither stands for it.
    QTest::newRow("a name that only begins alike")
            << "C:/App/tools/yt-dlp.exe" << QStringList({ "yt-dlp", "yt-dlp.exe.old" })
            << ToolInstall::Bundled;
    // The name is in the list but the folder is not the tools folder, so both have to agree before
    // a copy counts as fetched.
    QTest::newRow("listed, but another one ran")
            << "C:/Tools/yt-dlp.exe" << placed << ToolInstall::Other;
}

// On Windows the fetch shares the tools folder beside Tavilon with setup
// and the user: only its list says which yt-dlp.exe it put there.
void ToolInstallTest::fetchedOnWindows()
{
    QFETCH(QString, program);
    QFETCH(QStringList, fetched);
    QFETCH(ToolInstall, expected);

    PlatformForms forms = PlatformForms::windowsForms();
    // The same folder as the argument given with backslashes below. Fetched and Bundled copies
    // therefore share one path here, and fetchedFiles alone decides between them.
    forms.ownToolsFolder = QStringLiteral("C:/App/tools");
    forms.fetchedFiles = fetched;
    QCOMPARE(toolInstallOf(forms, program, QStringLiteral("C:\\App\\tools"),
                           QStringLiteral("C:/Users/u")),
             expected);
}

// The last column is how the advice has to begin, not its full text; a null string there means
// that no advice may be given.
void ToolInstallTest::advice_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<ToolInstall>("install");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("says");

    QTest::newRow("Debian's package")
            << false << ToolInstall::System << "/usr/bin/yt-dlp"
            << "The system's /usr/bin/yt-dlp is updated with the system, slowly.";
    // The path does not show whether pipx or pip installed the program, so on Unix the advice
    // names both commands. On Windows the folder tells them apart, and each row there gets a
    // single tool.
    QTest::newRow("pipx or pip for the user")
            << false << ToolInstall::User << "/home/u/.local/bin/yt-dlp"
            << "Update it in a terminal with pipx upgrade yt-dlp (or python3 -m pip install -U "
               "yt-dlp, if pip installed it).";
    // Windows has no python3 command, and pipx's programs never lie in Scripts.
    QTest::newRow("Windows: pipx in the profile")
            << true << ToolInstall::User << R"(C:\Users\u\.local\bin\yt-dlp.exe)"
            << "Update it in a Command Prompt with pipx upgrade yt-dlp.";
    QTest::newRow("Windows: pip in a Python's Scripts folder")
            << true << ToolInstall::User
            << R"(C:\Users\u\AppData\Roaming\Python\Python312\Scripts\yt-dlp.exe)"
            << "Update it in a Command Prompt with py -m pip install -U yt-dlp (python -m pip, "
               "for a Python without the py launcher).";
    QTest::newRow("bundled") << false << ToolInstall::Bundled << "/opt/t/tools/yt-dlp" << QString();
    QTest::newRow("Windows: elsewhere")
            << true << ToolInstall::Other << R"(C:\Tools\yt-dlp.exe)" << QString();
}

// Advice for the kinds Tavilon cannot update itself; the others get none.
void ToolInstallTest::advice()
{
    QFETCH(bool, windows);
    QFETCH(ToolInstall, install);
    QFETCH(QString, program);
    QFETCH(QString, says);

    const PlatformForms forms =
            windows ? PlatformForms::windowsForms() : PlatformForms::unixForms();
    const QString advice = ownUpdateAdvice(forms, install, program);
    // Handled apart because every string starts with the empty one: startsWith() would let a row
    // that expects no advice pass with any text.
    if (says.isEmpty())
        QCOMPARE(advice, QString());
    else
        QVERIFY2(advice.startsWith(says), qPrintable(advice));
}

// The two texts must not mix: a row for fetching forbids words of the steps by hand, and a row for
// the steps by hand forbids the menu's. The row for fetching on Linux forbids ffmpeg, which is
// offered only on Windows.
void ToolInstallTest::missingToolAdvice_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("fetches");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("saysNot");

    QTest::newRow("Windows, fetching")
            << true << true
            << "Right-click the log and choose Get Current yt-dlp, deno and ffmpeg: Tavilon "
               "downloads them from their releases on GitHub, checks them, and puts them into "
               "the tools folder beside Tavilon: C:\\App\\tools"
            << "Download yt-dlp.exe";
    QTest::newRow("Windows, by hand")
            << true << false
            << "Download yt-dlp.exe from https://github.com/yt-dlp/yt-dlp/releases and put it in "
               "the tools folder beside Tavilon: C:\\App\\tools"
            << "Right-click";
    QTest::newRow("Linux, fetching")
            << false << true << "Right-click the log and choose Get Current yt-dlp and deno to "
                                "have Tavilon fetch them for your user"
            << "ffmpeg";
    QTest::newRow("Linux, by hand") << false << false << "Install yt-dlp (on Debian or Ubuntu"
                                    << "Right-click";
}

// The first-start note and a refused start: on Windows the log's menu gets
// the tool, where it can, in place of steps by hand.
void ToolInstallTest::missingToolAdvice()
{
    QFETCH(bool, windows);
    QFETCH(bool, fetches);
    QFETCH(QString, says);
    QFETCH(QString, saysNot);

    PlatformForms forms = windows ? PlatformForms::windowsForms() : PlatformForms::unixForms();
    // Given with a slash although the Windows rows expect C:\\App\\tools, so they also check that
    // the path is shown in the system's own form.
    const QString application = windows ? QStringLiteral("C:/App") : QStringLiteral("/opt/t");
    // Having a folder of its own is what tells toolAdvice() that Tavilon can fetch here; without
    // one the advice falls back to the steps by hand.
    if (fetches)
        forms.ownToolsFolder = windows ? QStringLiteral("C:/App/tools")
                                       : QStringLiteral("/home/u/.local/share/Kestrum/Tavilon/tools");
    const QString advice = toolAdvice(forms, application);
    QVERIFY2(advice.startsWith(says), qPrintable(advice));
    // Needs a text in every row, since contains() is true for an empty string and the check would
    // then fail.
    QVERIFY2(!advice.contains(saysNot), qPrintable(advice));
}

// Makes no application object. That is enough while these cases only call functions on strings;
// one that needs an event loop or a window would need QTEST_MAIN.
QTEST_APPLESS_MAIN(ToolInstallTest)
#include "tst_toolinstall.moc"
