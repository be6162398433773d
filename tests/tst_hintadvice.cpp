// The advice a hint gives: the files, commands and menu items of each
// system, for each way yt-dlp came to be installed, and for the yt-dlp
// that ran.

#include "run/failurehints.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QScopeGuard>

// The first test drives a whole window with a yt-dlp that fails and reads the hint from its log.
// The others ask FailureSignatures::hint directly: two with contexts filled by hand, so either
// system's advice can be checked anywhere, and the last with the running system's context and real
// files.
class HintAdviceTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void updateHintNamesTheToolThatRan_data();
    void updateHintNamesTheToolThatRan();
    void adviceForEachSystem_data();
    void adviceForEachSystem();
    void adviceWhereTavilonFetches_data();
    void adviceWhereTavilonFetches();
    void configFileNamed_data();
    void configFileNamed();
};

static const QString failureLine = QStringLiteral("✗ Download failed or was cancelled");
// The error itself says nothing of age, yet the hint wanted for it is how to update yt-dlp.
static const QByteArray forbidden =
        "ERROR: unable to download video data: HTTP Error 403: Forbidden\n";

// The rows differ in the folder yt-dlp runs from, since that path is what tells how it was
// installed.
void HintAdviceTest::updateHintNamesTheToolThatRan_data()
{
    QTest::addColumn<bool>("underHome");
    QTest::addColumn<QStringList>("says");

#ifdef Q_OS_UNIX
    // pipx puts its commands in ~/.local/bin, so a yt-dlp found there is updated through pipx.
    QTest::newRow("the user's own") << true << QStringList("pipx upgrade yt-dlp");
#endif
#ifdef Q_OS_WIN
    // A path nothing is known of: the log's menu fetches Tavilon's own.
    QTest::newRow("elsewhere") << false
                               << QStringList({ "choose Get Current yt-dlp, deno and ffmpeg",
                                                "into the tools folder beside it" });
#else
    // A bare name, or a path nothing is known of.
    QTest::newRow("elsewhere") << false << QStringList({ " -U", "the way it was installed" });
#endif
}

void HintAdviceTest::updateHintNamesTheToolThatRan()
{
    QFETCH(bool, underHome);
    QFETCH(QStringList, says);

    const QString bin = underHome
            ? QDir::homePath() + QStringLiteral("/.local/bin")
            : QCoreApplication::applicationDirPath() + QStringLiteral("/elsewhere");
    // The usual one goes first, so that the copy in bin is the one to be found.
    StandIn::uninstall();
    StandIn::install(QStringLiteral("yt-dlp"), bin);
    // bin stands before the old PATH, so its yt-dlp wins over one installed on the machine. This
    // is set before the window is made, so the window never sees the former PATH.
    qputenv("PATH",
            QFile::encodeName(QDir::toNativeSeparators(bin)) + QDir::listSeparator().toLatin1()
                    + originalPath);

    TavilonWindow window;
    const WindowParts parts(&window);
    tool->setPlan(StandIn::err(forbidden) + " exit:1");
    clickDownload(&window, 2);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // Done before the checks below, as a failed check returns at once and would leave the folder
    // behind, in one row within the home folder.
    QDir(bin).removeRecursively();

    const QStringList hints = logLinesAfter(parts.log, failureLine);
    // Also guards first() below, which must not be called on an empty list.
    QCOMPARE(hints.size(), 1);
    for (const QString &part : says)
        QVERIFY2(hints.first().contains(part), qPrintable(hints.first() + "\nlacks: " + part));
    // The log's Update yt-dlp is for a copy in Tavilon's care, bundled or fetched, and neither row
    // runs one.
    QVERIFY(!hints.first().contains(QLatin1String("Update yt-dlp")));
}

void HintAdviceTest::adviceForEachSystem_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<int>("install");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("saysNot");

    // The enums go through the table as int, and the test casts them back.
    const int signIn = int(FailureKind::SignIn);
    const int outdated = int(FailureKind::OutdatedTool);
    const int runtime = int(FailureKind::JavaScriptRuntime);

    // yt-dlp reads a portable yt-dlp.conf beside its own program, here in C:\App\tools. Naming the
    // file under %APPDATA% as well would leave the user with two places to choose from.
    QTest::newRow("Windows, bundled: the portable config")
            << true << int(ToolInstall::Bundled) << signIn
            << QStringList({ "C:\\App\\tools\\yt-dlp.conf", "Chrome and Edge",
                             "--cookies \"C:\\path\\to\\cookies.txt\"" })
            << QStringList("%APPDATA%");
    // The reverse of the row above: the tools folder is not where this yt-dlp lives, so a
    // yt-dlp.conf there would go unread.
    QTest::newRow("Windows, from PATH: the user's config")
            << true << int(ToolInstall::Other) << signIn
            << QStringList({ "%APPDATA%\\yt-dlp\\config.txt", "Chrome and Edge" })
            << QStringList("yt-dlp.conf");
    QTest::newRow("Linux: the user's config")
            << false << int(ToolInstall::System) << signIn
            << QStringList({ "~/.config/yt-dlp/config", "--cookies-from-browser firefox" })
            << QStringList({ "%APPDATA%", "Edge" });
    QTest::newRow("Windows: deno.exe into tools")
            << true << int(ToolInstall::Bundled) << runtime
            << QStringList({ "deno.exe", "C:\\App\\tools", "formats are missing" })
            << QStringList("Debian");
    QTest::newRow("Linux: deno by hand")
            << false << int(ToolInstall::System) << runtime
            << QStringList({ "Debian 12", "~/.local/bin", "formats are missing" })
            << QStringList("deno.exe");
    // The whole path is in quotes, so the command still works where a folder's name holds a space.
    QTest::newRow("bundled: the log's menu and -U")
            << true << int(ToolInstall::Bundled) << outdated
            << QStringList({ "Update yt-dlp", "\"C:\\App\\tools\\yt-dlp.exe\" -U" })
            << QStringList("pipx");
    // A copy that pip or pipx installed does not update itself with -U, so the hint must not offer
    // that.
    QTest::newRow("pipx") << false << int(ToolInstall::User) << outdated
                          << QStringList("pipx upgrade yt-dlp") << QStringList("yt-dlp -U");
    // A package manager's yt-dlp refuses -U too. The hint points to a section of the README by its
    // title and path, so a change to either has to be made here as well.
    QTest::newRow("the system's") << false << int(ToolInstall::System) << outdated
                                  << QStringList({ "/usr/bin/yt-dlp", "A current yt-dlp on Linux",
                                                   "/usr/share/doc/tavilon/README.md.gz",
                                                   "pipx install" })
                                  << QStringList({ " -U", "Update yt-dlp" });
    // The program is the bare name yt-dlp in this case, so the command shown has no path before
    // it.
    QTest::newRow("other") << false << int(ToolInstall::Other) << outdated
                           << QStringList("yt-dlp -U") << QStringList("pipx");
    // yt-dlp takes a proxy from its options, else from the environment,
    // else, on Windows, from the system's setting.
    const int network = int(FailureKind::Network);
    QTest::newRow("Linux: the proxy's places")
            << false << int(ToolInstall::System) << network
            << QStringList({ "--proxy line in yt-dlp's configuration file",
                             "http_proxy and https_proxy environment variables" })
            << QStringList("Windows");
    QTest::newRow("Windows: the proxy's places, the system's too")
            << true << int(ToolInstall::Bundled) << network
            << QStringList({ "--proxy line in yt-dlp's configuration file",
                             "http_proxy and https_proxy environment variables",
                             "Windows' own (Settings, Network & internet, Proxy)" })
            << QStringList();
}

// Both systems' advice, on any system: the hint names the files and
// commands of the system and the yt-dlp it is given.
void HintAdviceTest::adviceForEachSystem()
{
    QFETCH(bool, windows);
    QFETCH(int, install);
    QFETCH(int, kind);
    QFETCH(QStringList, says);
    QFETCH(QStringList, saysNot);

    const ToolInstall how = ToolInstall(install);
    // Starts out as Linux with a bare program name, which User and Other keep. fetchOffered is not
    // set here; adviceWhereTavilonFetches sets it and expects other advice for the same install
    // and kind.
    HintContext context { windows, QStringLiteral("/opt/tavilon/tools"), QStringLiteral("yt-dlp"),
                          how };
    if (windows)
        context.toolsFolder = QStringLiteral("C:\\App\\tools");
    // Has to follow the change of toolsFolder above, since the bundled path is built from it:
    // C:\App\tools and \yt-dlp.exe.
    if (how == ToolInstall::Bundled)
        context.program = context.toolsFolder + (windows ? "\\yt-dlp.exe" : "/yt-dlp");
    else if (how == ToolInstall::System)
        context.program = QStringLiteral("/usr/bin/yt-dlp");

    const QString hint = FailureSignatures::hint(FailureKind(kind), context);
    for (const QString &part : says)
        QVERIFY2(hint.contains(part), qPrintable(hint + "\nlacks: " + part));
    // An empty saysNot runs this loop no times, so such a row checks only what the hint holds.
    for (const QString &part : saysNot)
        QVERIFY2(!hint.contains(part), qPrintable(hint + "\nhas: " + part));
}

void HintAdviceTest::adviceWhereTavilonFetches_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<int>("install");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("saysNot");

    const int outdated = int(FailureKind::OutdatedTool);
    const int runtime = int(FailureKind::JavaScriptRuntime);
    const int ffmpeg = int(FailureKind::Ffmpeg);
    const int unmerged = int(FailureKind::UnmergedFormats);
    // The same install and kind want pipx install in adviceForEachSystem. With the fetch on offer,
    // the menu item takes the place of that advice.
    QTest::newRow("the system's, outdated")
            << false << int(ToolInstall::System) << outdated
            << "right-click the log and choose Get Current yt-dlp and deno"
            << "pipx";
    QTest::newRow("the system's, no runtime")
            << false << int(ToolInstall::System) << runtime
            << "right-click the log and choose Get Current yt-dlp and deno"
            << "~/.local/bin";
    // The item reads Update once Tavilon has fetched a copy and Get Current before that, so the
    // hint has to use the wording that fits the install.
    QTest::newRow("fetched, outdated") << false << int(ToolInstall::Fetched) << outdated
                                       << "right-click the log and choose Update yt-dlp and deno"
                                       << " -U";
    QTest::newRow("fetched, no runtime") << false << int(ToolInstall::Fetched) << runtime
                                         << "right-click the log and choose Update yt-dlp and deno"
                                         << "~/.local/bin";
    // Linux's ffmpeg is the system's, which the fetch leaves alone.
    QTest::newRow("the system's, no ffmpeg") << false << int(ToolInstall::System) << ffmpeg
                                             << "sudo apt install ffmpeg" << "Right-click";
    // Windows: the item gets all three, for whatever yt-dlp.exe ran.
    QTest::newRow("Windows, fetched, outdated")
            << true << int(ToolInstall::Fetched) << outdated
            << "right-click the log and choose Update yt-dlp, deno and ffmpeg." << " -U";
    // This yt-dlp.exe lies in C:\bin, which the fetch does not touch, so the hint also says where
    // the current one goes.
    QTest::newRow("Windows, another's, outdated")
            << true << int(ToolInstall::Other) << outdated
            << "right-click the log and choose Get Current yt-dlp, deno and ffmpeg: Tavilon "
               "fetches a current one into the tools folder beside it"
            << " -U";
    QTest::newRow("Windows, pip's, outdated")
            << true << int(ToolInstall::User) << outdated
            << "right-click the log and choose Get Current yt-dlp, deno and ffmpeg"
            << "pip install";
    // The one-file yt-dlp.exe that setup or the user put there updates itself.
    QTest::newRow("Windows, bundled, outdated")
            << true << int(ToolInstall::Bundled) << outdated
            << "right-click the log and choose Update yt-dlp, or run "
               "\"C:\\App\\tools\\yt-dlp.exe\" -U"
            << "deno";
    // Updating yt-dlp alone, as for the outdated bundled copy above, brings no deno. The hint
    // therefore names the item that gets all three.
    QTest::newRow("Windows, bundled, no runtime")
            << true << int(ToolInstall::Bundled) << runtime
            << "right-click the log and choose Get Current yt-dlp, deno and ffmpeg: Tavilon "
               "fetches deno"
            << "releases page";
    QTest::newRow("Windows, fetched, no runtime")
            << true << int(ToolInstall::Fetched) << runtime
            << "right-click the log and choose Update yt-dlp, deno and ffmpeg" << "deno.exe";
    // The tools folder is given in full, so the user can see where the two programs end up.
    QTest::newRow("Windows, bundled, no ffmpeg")
            << true << int(ToolInstall::Bundled) << ffmpeg
            << "right-click the log and choose Get Current yt-dlp, deno and ffmpeg: Tavilon "
               "fetches ffmpeg and ffprobe into the tools folder beside Tavilon: C:\\App\\tools"
            << "Put ffmpeg.exe";
    // Merging formats needs ffmpeg, so the advice is the same fetch as for a missing ffmpeg.
    QTest::newRow("Windows, fetched, formats not merged")
            << true << int(ToolInstall::Fetched) << unmerged
            << "right-click the log and choose Update yt-dlp, deno and ffmpeg" << "Put ffmpeg.exe";
}

// Where the log's menu fetches a current yt-dlp and deno (and on Windows
// ffmpeg), the hints send the user there.
void HintAdviceTest::adviceWhereTavilonFetches()
{
    QFETCH(bool, windows);
    QFETCH(int, install);
    QFETCH(int, kind);
    QFETCH(QString, says);
    QFETCH(QString, saysNot);

    // The Linux rows share one program path, and so do bundled and fetched on Windows. Between
    // those, install alone makes the hint differ.
    HintContext context { false, QStringLiteral("/usr/bin/tools"),
                          QStringLiteral("/usr/bin/yt-dlp"), ToolInstall(install) };
    if (windows) {
        context = { true, QStringLiteral("C:\\App\\tools"),
                    QStringLiteral("C:\\App\\tools\\yt-dlp.exe"), ToolInstall(install) };
        // These two were not put there by Tavilon, so their programs must lie outside the tools
        // folder.
        if (context.install == ToolInstall::User)
            context.program = QStringLiteral("C:\\Python312\\Scripts\\yt-dlp.exe");
        else if (context.install == ToolInstall::Other)
            context.program = QStringLiteral("C:\\bin\\yt-dlp.exe");
    }
    context.fetchOffered = true;
    const QString hint = FailureSignatures::hint(FailureKind(kind), context);
    // Case is ignored because the advice may open a sentence, as "Right-click", or stand within
    // one. The check for saysNot below does heed case.
    QVERIFY2(hint.contains(says, Qt::CaseInsensitive), qPrintable(hint));
    QVERIFY2(!hint.contains(saysNot), qPrintable(hint));
}

void HintAdviceTest::configFileNamed_data()
{
    // Files in the user's configuration folder, or in the home folder after
    // "~/"; a folder where a name ends in '/'.
    QTest::addColumn<QStringList>("files");
    // The one the hint names, as in files; empty: none exists.
    QTest::addColumn<QString>("named");

    QTest::newRow("none yet") << QStringList() << QString();
    QTest::newRow("one in a folder of yt-dlp's own")
            << QStringList("yt-dlp/config.txt") << QStringLiteral("yt-dlp/config.txt");
    // yt-dlp looks for yt-dlp.conf before yt-dlp/config.txt. The row lists them the other way
    // round, so the order of creation cannot give the right answer.
    QTest::newRow("the first of several, as yt-dlp reads it")
            << QStringList({ "yt-dlp/config.txt", "yt-dlp.conf" }) << QStringLiteral("yt-dlp.conf");
    // A check that something merely exists would stop at the folder yt-dlp.conf; the search has to
    // go on to yt-dlp/config.
    QTest::newRow("a folder of that name is no file")
            << QStringList({ "yt-dlp.conf/", "yt-dlp/config" }) << QStringLiteral("yt-dlp/config");
#ifndef Q_OS_WIN
    // The home folder is the isolated one only here: Windows takes it from
    // the user's profile.
    QTest::newRow("one of the home folder's own")
            << QStringList("~/yt-dlp.conf") << QStringLiteral("~/yt-dlp.conf");
#endif
}

// yt-dlp reads the first user file it finds and no other, so a hint that
// sends the user to create another would make it ignore theirs.
void HintAdviceTest::configFileNamed()
{
    QFETCH(QStringList, files);
    QFETCH(QString, named);

    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Were it empty, pathOf would turn yt-dlp.conf into /yt-dlp.conf, at the root of the file
    // system.
    QVERIFY(!configHome.isEmpty());
    // mid(1) drops the ~ and keeps the slash, so ~/yt-dlp.conf becomes the home path and
    // /yt-dlp.conf.
    const auto pathOf = [&configHome](const QString &file) {
        return file.startsWith(QLatin1String("~/")) ? QDir::homePath() + file.mid(1)
                                                    : configHome + u'/' + file;
    };
    // Set up before anything is created, so it also runs when a QVERIFY below returns early. A
    // file left behind would be found by the next row and change the name it gets.
    const auto removeFiles = qScopeGuard([&] {
        for (const QString &file : files) {
            // An entry is a file or a folder, and each of the two removals deals with one kind.
            QFile::remove(pathOf(file));
            QDir(pathOf(file)).removeRecursively();
        }
        // The parent folder that mkpath made for entries such as yt-dlp/config.txt is not in the
        // list, so it goes separately.
        QDir(configHome + QStringLiteral("/yt-dlp")).removeRecursively();
    });
    for (const QString &file : files) {
        const QString path = pathOf(file);
        if (file.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile created(path);
        // Opening for writing creates the file, and it stays empty: the hint depends on its being
        // there, not on what it says.
        QVERIFY(created.open(QIODevice::WriteOnly));
    }

#ifdef Q_OS_WIN
    const QString shown = QDir::toNativeSeparators(pathOf(named));
    const QString usual = QStringLiteral("%APPDATA%\\yt-dlp\\config.txt");
    const QString program = QStringLiteral("C:/Other/yt-dlp.exe");
#else
    QString shown = pathOf(named);
    // Swaps as many characters as the home path has for ~, so the path must lie under the home
    // folder: /home/u/.config/yt-dlp.conf is shown as ~/.config/yt-dlp.conf.
    shown.replace(0, QDir::homePath().size(), u'~');
    const QString usual = QStringLiteral("~/.config/yt-dlp/config");
    // Neither in a tools folder nor the system's path, so the user's own file is named and not the
    // portable one of a bundled yt-dlp.
    const QString program = QStringLiteral("/opt/other/yt-dlp");
#endif
    const QString hint = FailureSignatures::hint(FailureKind::SignIn, HintContext::native(program));
    // With named empty, shown is only the bare folder and goes unused; the usual place is wanted
    // instead. The words after the path count too, as they tell whether to create a file or add to
    // one.
    const QString expected = named.isEmpty() ? usual + " (a text file; create it)"
                                             : shown + " (there already: add the line to it)";
    QVERIFY2(hint.contains(expected), qPrintable(hint + "\nlacks: " + expected));
}

QTEST_MAIN(HintAdviceTest)
#include "tst_hintadvice.moc"
