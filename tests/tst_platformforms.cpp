/*
 * Checks the text that PlatformForms builds and the programs it finds, by the rules of Windows and
 * of Unix. The rows take a PlatformForms as a value, so the output template, the child's PATH and
 * its environment are checked for both systems on either one. The lookups need real files, so
 * those tests skip where the forms are not the host's. They pass what childPath returns on to
 * toolProgram or hasFfmpeg, which checks the order of the folders and the search through them
 * together. Each lookup test makes its files below a temporary folder of its own.
 */
#include "platform/platformforms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QTest columns and QFETCH carry values as meta types, so a PlatformForms needs this to stand in a
// row.
Q_DECLARE_METATYPE(PlatformForms)

class PlatformFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void outputTemplate_data();
    void outputTemplate();
    void childPath_data();
    void childPath();
    void windowsPathNameIgnoresCase();
    void childEnvironmentForcesUtf8();
    void windowsToolProgram();
    void unixToolProgram();
    void usersOwnToolWins();
    void ffmpegLookup();
};

// Writes a small file at the path, over one already there, so a second call can add the executable
// bit to the same file. A QVERIFY that fails in here ends this helper but not the test that called
// it, which goes on, marked as failed.
static void makeFile(const QString &path, bool executable)
{
    // Opening a file for writing does not make its parent folders, so they must be there first.
    // Folders that exist already are no error.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // The owner's bit is added to the permissions the system gave the file. Without it a new file
    // on Unix cannot be run, which is what unixToolProgram needs for the file to be passed over.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Each row gives a folder as typed and the whole template expected, so any cleaning of the folder
// on the way would show as a difference.
void PlatformFormsTest::outputTemplate_data()
{
    QTest::addColumn<PlatformForms>("forms");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    const PlatformForms win = PlatformForms::windowsForms();
    const PlatformForms unix = PlatformForms::unixForms();
    QTest::newRow("win forward slashes") << win << "C:/Media"
                                         << R"(C:\Media\%(title)s.%(ext)s)";
    QTest::newRow("win root keeps both backslashes") << win << R"(D:\)"
                                                     << R"(D:\\%(title)s.%(ext)s)";
    // The slashes turn, but the .. is not resolved: a cleaned path would be b alone.
    QTest::newRow("win relative stays relative") << win << "a/../b"
                                                 << R"(a\..\b\%(title)s.%(ext)s)";
    // Spaces may belong to a folder's name, so the ones at both ends must come through as well as
    // the one in the middle.
    QTest::newRow("win spaces kept") << win << " C:/My Media "
                                     << R"( C:\My Media \%(title)s.%(ext)s)";
    QTest::newRow("unix absolute") << unix << "/home/u/Videos"
                                   << "/home/u/Videos/%(title)s.%(ext)s";
    // Here too the separator is added whatever the folder ends in, so /media/ gives two slashes,
    // which Unix reads as one.
    QTest::newRow("unix trailing slash") << unix << "/media/"
                                         << "/media//%(title)s.%(ext)s";
    QTest::newRow("unix relative") << unix << "a/../b"
                                   << "a/../b/%(title)s.%(ext)s";
    // On Unix a backslash is a character like any other in a name. Turning it into a slash would
    // point to a folder b inside a.
    QTest::newRow("unix backslash is a name") << unix << R"(/tmp/a\b)"
                                              << R"(/tmp/a\b/%(title)s.%(ext)s)";
    // yt-dlp reads %(id)s in a template as a field, so a percent sign from the folder is doubled:
    // 50% becomes 50%% and a%(id)s becomes a%%(id)s. The title and ext fields, which are not the
    // folder's, keep their single sign.
    QTest::newRow("win percent is literal") << win << "C:/50%/a%(id)s"
                                            << R"(C:\50%%\a%%(id)s\%(title)s.%(ext)s)";
    QTest::newRow("unix percent is literal") << unix << "/tmp/a%(id)s 50%"
                                             << "/tmp/a%%(id)s 50%%/%(title)s.%(ext)s";
    // Two signs in the folder's name are two literal signs, not one already escaped, so they
    // become four.
    QTest::newRow("unix doubled percent doubles again") << unix << "/tmp/%%"
                                                        << "/tmp/%%%%/%(title)s.%(ext)s";
}

void PlatformFormsTest::outputTemplate()
{
    QFETCH(PlatformForms, forms);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(forms.outputTemplate(folder), expected);
}

// The rule the rows follow is the tools folder, then the program's own folder, then the old PATH.
// The Unix rows add one exception, for a program's folder that the old PATH already names.
void PlatformFormsTest::childPath_data()
{
    QTest::addColumn<PlatformForms>("forms");
    QTest::addColumn<QString>("applicationDir");
    QTest::addColumn<QString>("oldPath");
    QTest::addColumn<QString>("expected");

    const PlatformForms win = PlatformForms::windowsForms();
    const PlatformForms unix = PlatformForms::unixForms();
    QTest::newRow("win") << win << "C:/App"
                         << R"(C:\Windows;C:\bin)"
                         << R"(C:\App\tools;C:\App;C:\Windows;C:\bin)";
    // The separator after the program's folder stays when nothing follows it on Windows.
    QTest::newRow("win without PATH ends in ;") << win << "C:/App"
                                                << ""
                                                << R"(C:\App\tools;C:\App;)";
    QTest::newRow("unix") << unix << "/opt/tavilon"
                          << "/usr/bin:/bin"
                          << "/opt/tavilon/tools:/opt/tavilon:/usr/bin:/bin";
    // No colon may be left at the end here, since Unix reads an empty entry in PATH as the current
    // folder.
    QTest::newRow("unix without PATH") << unix << "/opt/tavilon"
                                       << ""
                                       << "/opt/tavilon/tools:/opt/tavilon";
    // The old PATH has three empty entries, at its start, in its middle and at its end. Each would
    // have the current folder searched, so the two real entries are what remains.
    QTest::newRow("unix drops empty entries") << unix << "/opt/tavilon"
                                              << ":/usr/bin::/bin:"
                                              << "/opt/tavilon/tools:/opt/tavilon:/usr/bin:/bin";
    // As /usr/bin is on the old PATH, it is not put in front again. Only its tools folder goes
    // first, so the two local folders still come before /usr/bin, as the user ordered them.
    QTest::newRow("unix keeps the user's order when installed on PATH")
            << unix << "/usr/bin"
            << "/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin"
            << "/usr/bin/tools:/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin";
    // The slash at the end does not make /usr/bin/ another folder, so nothing is added for it, and
    // the entry keeps the user's spelling.
    QTest::newRow("unix finds its folder spelled another way")
            << unix << "/usr/bin"
            << "/usr/local/bin:/usr/bin/:/bin"
            << "/usr/bin/tools:/usr/local/bin:/usr/bin/:/bin";
    // Entries are compared whole: /usr/bin2 begins with /usr/bin but is not it, so the program's
    // folder is still added.
    QTest::newRow("unix a folder that only starts the same is another")
            << unix << "/usr/bin"
            << "/usr/bin2:/bin"
            << "/usr/bin/tools:/usr/bin:/usr/bin2:/bin";
    // A copy takes the folder, so the rows that use unix keep the forms as unixForms() returned
    // them.
    PlatformForms fetching = unix;
    fetching.ownToolsFolder = QStringLiteral("/home/u/.local/share/Kestrum/Tavilon/tools");
    QTest::newRow("unix: the fetched tools second")
            << fetching << "/opt/tavilon"
            << "/usr/bin:/bin"
            << "/opt/tavilon/tools:/home/u/.local/share/Kestrum/Tavilon/tools:/opt/tavilon:"
               "/usr/bin:/bin";
    // The program's folder is left in its place on the old PATH, but both tools folders still go
    // ahead of it.
    QTest::newRow("unix: the fetched tools ahead of the system's, installed on PATH")
            << fetching << "/usr/bin"
            << "/usr/bin:/bin"
            << "/usr/bin/tools:/home/u/.local/share/Kestrum/Tavilon/tools:/usr/bin:/bin";
    // The Unix exception does not hold here. The program's folder goes in front although the old
    // PATH ends with it, and that last entry keeps its forward slash.
    QTest::newRow("win keeps the folder even when on PATH")
            << win << "C:/App"
            << R"(C:\bin;C:/App)"
            << R"(C:\App\tools;C:\App;C:\bin;C:/App)";
}

// Each row is checked twice: on the text from childPath, and on the PATH that childEnvironment
// puts into a whole environment.
void PlatformFormsTest::childPath()
{
    QFETCH(PlatformForms, forms);
    QFETCH(QString, applicationDir);
    QFETCH(QString, oldPath);
    QFETCH(QString, expected);

    QCOMPARE(forms.childPath(applicationDir, oldPath), expected);

    QProcessEnvironment environment;
    // An empty old PATH is tested as a variable that is not set at all, so childEnvironment has to
    // build PATH without one to start from.
    if (!oldPath.isEmpty())
        environment.insert(QStringLiteral("PATH"), oldPath);
    // A variable that has nothing to do with PATH must reach the child unchanged.
    environment.insert(QStringLiteral("OTHER"), QStringLiteral("kept"));
    const QProcessEnvironment child = forms.childEnvironment(environment, applicationDir);
    QCOMPARE(child.value(QStringLiteral("PATH")), expected);
    QCOMPARE(child.value(QStringLiteral("OTHER")), QStringLiteral("kept"));
}

// Windows takes Path and PATH for one variable, but QProcessEnvironment on Unix keeps them apart.
// Adding PATH beside the old Path would then leave two, so the names are counted here.
void PlatformFormsTest::windowsPathNameIgnoresCase()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("Path"), QStringLiteral(R"(C:\Windows)"));
    const QProcessEnvironment child =
            PlatformForms::windowsForms().childEnvironment(environment, QStringLiteral("C:/App"));

    QStringList pathNames;
    for (const QString &name : child.keys()) {
        if (name.compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0)
            pathNames << name;
    }
    QCOMPARE(pathNames.size(), 1);
    // The value is read under whichever spelling was kept, as the test does not ask for one.
    // C:\Windows at its end shows that the old value was found under Path.
    QCOMPARE(child.value(pathNames.first()), QStringLiteral(R"(C:\App\tools;C:\App;C:\Windows)"));
}

// The user's own setting is ascii, so this passes only if childEnvironment replaces a value that
// is there, not just fills in one that is not.
void PlatformFormsTest::childEnvironmentForcesUtf8()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("ascii"));
    for (const PlatformForms &forms :
         { PlatformForms::windowsForms(), PlatformForms::unixForms() }) {
        const QProcessEnvironment child = forms.childEnvironment(environment, QStringLiteral("/a"));
        QCOMPARE(child.value(QStringLiteral("PYTHONIOENCODING")), QStringLiteral("utf-8"));
    }
}

// As the child's PATH orders it (tools folder, the program's folder, the
// old PATH) and never the current folder, which Windows would search first.
void PlatformFormsTest::windowsToolProgram()
{
#ifndef Q_OS_WIN
    QSKIP("Windows forms look for Windows programs: .exe files.");
#else
    const PlatformForms win = PlatformForms::windowsForms();
    QTemporaryDir dir;
    const QString applicationDir = dir.path() + QStringLiteral("/app");
    const QString elsewhere = QDir::toNativeSeparators(dir.path() + QStringLiteral("/bin"));
    // The path is only text, so it can be built before the files exist. Each toolProgram call
    // below searches the same path again and finds what has been added since.
    const QString path = win.childPath(applicationDir, elsewhere);
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/current")));
    // The current folder now holds the one yt-dlp.exe there is, so finding anything at all would
    // mean that it was searched.
    QVERIFY(QDir::setCurrent(dir.path() + QStringLiteral("/current")));
    makeFile(dir.path() + QStringLiteral("/current/yt-dlp.exe"), true);

    const QString found = win.toolProgram(path);
    // The old folder comes back before the result is checked, because a failed check returns at
    // once and would leave the other tests in a folder that is about to be deleted.
    QDir::setCurrent(oldCurrent);
    QVERIFY2(found.isEmpty(), qPrintable(found));

    // A batch file is never run: cmd.exe would read the URL as commands.
    makeFile(elsewhere + QStringLiteral("/yt-dlp.cmd"), true);
    QVERIFY(win.toolProgram(path).isEmpty());

    makeFile(elsewhere + QStringLiteral("/yt-dlp.exe"), true);
    QCOMPARE(win.toolProgram(path),
             QDir::cleanPath(dir.path() + QStringLiteral("/bin/yt-dlp.exe")));
    // The program's folder is ahead of the old PATH, so this file wins over the one in bin.
    makeFile(applicationDir + QStringLiteral("/yt-dlp.exe"), true);
    QCOMPARE(win.toolProgram(path), applicationDir + QStringLiteral("/yt-dlp.exe"));
    // A folder of that name cannot run; the next one in line does.
    QVERIFY(QDir().mkpath(applicationDir + QStringLiteral("/tools/yt-dlp.exe")));
    QCOMPARE(win.toolProgram(path), applicationDir + QStringLiteral("/yt-dlp.exe"));
    // The folder has to go before a file can take its name.
    QVERIFY(QDir().rmdir(applicationDir + QStringLiteral("/tools/yt-dlp.exe")));
    makeFile(applicationDir + QStringLiteral("/tools/yt-dlp.exe"), true);
    QCOMPARE(win.toolProgram(path), applicationDir + QStringLiteral("/tools/yt-dlp.exe"));
#endif
}

void PlatformFormsTest::unixToolProgram()
{
#ifdef Q_OS_WIN
    QSKIP("Unix forms look for Unix programs: files with no suffix and an executable bit.");
#endif
    const PlatformForms unix = PlatformForms::unixForms();
    QTemporaryDir dir;
    const QString applicationDir = dir.path() + QStringLiteral("/app");
    const QString elsewhere = dir.path() + QStringLiteral("/bin");
    const QString path = unix.childPath(applicationDir, elsewhere);

    // The folders on the path do not exist yet, which must give an empty answer and not an error.
    QVERIFY(unix.toolProgram(path).isEmpty());

    makeFile(elsewhere + QStringLiteral("/yt-dlp"), true);
    QCOMPARE(unix.toolProgram(path), elsewhere + QStringLiteral("/yt-dlp"));

    // Not executable: passed over.
    makeFile(applicationDir + QStringLiteral("/tools/yt-dlp"), false);
    QCOMPARE(unix.toolProgram(path), elsewhere + QStringLiteral("/yt-dlp"));

    // The same file again, now with the executable bit, so the bit alone moves the answer from bin
    // to the tools folder.
    makeFile(applicationDir + QStringLiteral("/tools/yt-dlp"), true);
    QCOMPARE(unix.toolProgram(path), applicationDir + QStringLiteral("/tools/yt-dlp"));
}

// Installed as a package, the program's folder holds the system's yt-dlp;
// one the user put earlier on PATH is the one to run.
void PlatformFormsTest::usersOwnToolWins()
{
#ifdef Q_OS_WIN
    QSKIP("Unix forms look for Unix programs: files with no suffix and an executable bit.");
#endif
    const PlatformForms unix = PlatformForms::unixForms();
    QTemporaryDir dir;
    const QString applicationDir = dir.path() + QStringLiteral("/usr/bin");
    const QString users = dir.path() + QStringLiteral("/home/.local/bin");
    makeFile(applicationDir + QStringLiteral("/yt-dlp"), true);
    makeFile(users + QStringLiteral("/yt-dlp"), true);

    // Because the old PATH names the program's folder, childPath leaves it after the user's. Were
    // it put in front, the system's yt-dlp would be found first.
    const QString path = unix.childPath(applicationDir, users + u':' + applicationDir);
    QCOMPARE(unix.toolProgram(path), users + QStringLiteral("/yt-dlp"));
    // Not on PATH at all: the program's own folder is still searched.
    const QString without = unix.childPath(applicationDir, QStringLiteral("/nonexistent"));
    QCOMPARE(unix.toolProgram(without), applicationDir + QStringLiteral("/yt-dlp"));
}

void PlatformFormsTest::ffmpegLookup()
{
#ifdef Q_OS_WIN
    QSKIP("Unix forms look for Unix programs: files with no suffix and an executable bit.");
#endif
    const PlatformForms unix = PlatformForms::unixForms();
    QTemporaryDir dir;
    const QString applicationDir = dir.path() + QStringLiteral("/app");
    // With no old PATH, the path holds just the two folders below dir, so an ffmpeg installed on
    // this machine cannot make the first check fail.
    const QString path = unix.childPath(applicationDir, QString());

    QVERIFY(!unix.hasFfmpeg(path));
    makeFile(applicationDir + QStringLiteral("/tools/ffmpeg"), true);
    QVERIFY(unix.hasFfmpeg(path));
}

QTEST_GUILESS_MAIN(PlatformFormsTest)
#include "tst_platformforms.moc"
