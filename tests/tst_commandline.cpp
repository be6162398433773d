#include "tavilonwindow.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QSettings>

// The command line, as the tool itself receives it: one argument per entry.
class CommandLineTest : public WindowFixture
{
    Q_OBJECT

private slots:
    // Hides the fixture's slot of the same name, so Qt Test runs this one alone.
    void initTestCase();
    void arguments_data();
    void arguments();
    void m4aWithoutFfmpeg();
};

// A folder given by a variable, in the system's form.
#ifdef Q_OS_WIN
static const QString testFolder = QStringLiteral("C:\\Media\\Tavilon");
#else
static const QString testFolder = QStringLiteral("/srv/Media/Tavilon");
#endif

void CommandLineTest::initTestCase()
{
    // The fixture's own preparation would be skipped without this call.
    WindowFixture::initTestCase();
    qputenv("TAVILON_FOLDER", testFolder.toUtf8());
}

void CommandLineTest::arguments_data()
{
    // An index into the format box: 0 is MP3, 1 is M4A, 2 the best video, 3 is 720p and 4 is
    // 1080p.
    QTest::addColumn<int>("format");
    // An index into the quality box, which matters for MP3 only: 0 gives "0", 1 gives "192K", 2
    // gives "128K" and 3 gives "64K".
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");

    // Names a video and a list at once, so the playlist box decides what is fetched. Its & must
    // also reach the tool unchanged, as part of one argument.
    const QString url = QStringLiteral("https://example.com/watch?v=1&list=PL2");
    // The folders as a user types them, and the templates the tool gets.
#ifdef Q_OS_WIN
    const QString folder = QStringLiteral("C:/My Media");
    const QString output = QStringLiteral(R"(C:\My Media\%(title)s.%(ext)s)");
    const QString spaced = QStringLiteral(" C:/x ");
    const QString spacedOutput = QStringLiteral(R"( C:\x \%(title)s.%(ext)s)");
    const QString relativeOutput = QStringLiteral(R"(a\..\b\%(title)s.%(ext)s)");
#else
    // The space shows that the folder and the file template stay together in one argument.
    const QString folder = QStringLiteral("/srv/My Media");
    const QString output = folder + QStringLiteral("/%(title)s.%(ext)s");
    const QString spaced = QStringLiteral(" /srv/x ");
    const QString spacedOutput = QStringLiteral(" /srv/x /%(title)s.%(ext)s");
    const QString relativeOutput = QStringLiteral("a/../b/%(title)s.%(ext)s");
#endif
    // One item, whatever yt-dlp takes the URL for.
    const QStringList single = { "--no-playlist", "--playlist-items", "1" };
    // The end of nearly every expected list. The URL comes last, after "--", where yt-dlp no
    // longer looks for options.
    const QStringList tail = { "-o", output, "--newline", "--encoding", "utf-8", "--", url };
    // The sound of a video where the site has no audio stream; an m4a
    // stream as it came.
    const QStringList m4aFormat = { "-f", "bestaudio[ext=m4a]/bestaudio/best", "-x",
                                    "--audio-format", "m4a" };
    // yt-dlp tries the choices between slashes from left to right: first MP4 video with M4A sound,
    // then any separate pair, then a single file with both. The question mark in <=? also lets
    // through formats whose height is not known.
    const QString height720 = QStringLiteral(
            "bestvideo[height<=?720][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=?720]+bestaudio/"
            "best[height<=?720]");
    const QString height1080 = QStringLiteral(
            "bestvideo[height<=?1080][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=?1080]+"
            "bestaudio/best[height<=?1080]");

    // The + binds tighter than <<, so the pieces are joined first and enter the row as one list,
    // the expected column.
    QTest::newRow("mp3 best") << 0 << 0 << false << url << folder
                              << single
                    + QStringList({ "-x", "--audio-format", "mp3", "--audio-quality", "0" }) + tail;
    QTest::newRow("mp3 192") << 0 << 1 << false << url << folder
                             << single
                    + QStringList({ "-x", "--audio-format", "mp3", "--audio-quality", "192K" })
                    + tail;
    QTest::newRow("mp3 128") << 0 << 2 << false << url << folder
                             << single
                    + QStringList({ "-x", "--audio-format", "mp3", "--audio-quality", "128K" })
                    + tail;
    // With the playlist box checked, the options that limit the run to one item are left out.
    QTest::newRow("mp3 64, playlist")
            << 0 << 3 << true << url << folder
            << QStringList({ "-x", "--audio-format", "mp3", "--audio-quality", "64K" }) + tail;
    // Quality 3 would mean 64K for MP3; here no --audio-quality may appear.
    QTest::newRow("m4a ignores quality")
            << 1 << 3 << false << url << folder << single + m4aFormat + tail;
    QTest::newRow("best video") << 2 << 1 << false << url << folder
                                << single
                    + QStringList({ "-f", "bestvideo+bestaudio/best", "--merge-output-format",
                                    "mp4" })
                    + tail;
    QTest::newRow("720p, playlist")
            << 3 << 2 << true << url << folder
            << QStringList({ "-f", height720, "--merge-output-format", "mp4" }) + tail;
    QTest::newRow("1080p") << 4 << 0 << false << url << folder
                           << single
                    + QStringList({ "-f", height1080, "--merge-output-format", "mp4" }) + tail;

    // Spaces around a URL are slips of pasting, but a folder's name may really begin or end with
    // one, so they stay: " /srv/x " leads to " /srv/x /%(title)s.%(ext)s".
    QTest::newRow("URL trimmed, folder as typed")
            << 1 << 0 << false << QString("  \t" + url + "  ") << spaced
            << single + m4aFormat
                    + QStringList(
                            { "-o", spacedOutput, "--newline", "--encoding", "utf-8", "--", url });
    // The path is not tidied to "b" either, since a/../b can be another place when a is a symbolic
    // link.
    QTest::newRow("relative folder stays relative")
            << 1 << 0 << false << url << QStringLiteral("a/../b")
            << single + m4aFormat
                    + QStringList({ "-o", relativeOutput, "--newline", "--encoding", "utf-8", "--",
                                    url });
    // Without the "--" before it, yt-dlp would read this text as an option and take its URLs from
    // that file.
    QTest::newRow("an option-like URL stays a URL")
            << 1 << 0 << false << QStringLiteral("--batch-file=/etc/passwd") << folder
            << single + m4aFormat
                    + QStringList({ "-o", output, "--newline", "--encoding", "utf-8", "--",
                                    "--batch-file=/etc/passwd" });

    // The folder yt-dlp is given is the one the user means: read with
    // Tavilon's environment, not with the tool's, whose temporary folder
    // is the run's own.
    const QStringList m4a = single + m4aFormat + QStringList("-o");
    // The rows below join three pieces: m4a, which ends in "-o", then the one template that
    // follows it, then this tail.
    const QStringList m4aTail = { "--newline", "--encoding", "utf-8", "--", url };
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    const QString sep = QDir::toNativeSeparators(QStringLiteral("/"));
    const QString file = sep + QStringLiteral("%(title)s.%(ext)s");
    // With /home/me as the home folder, ~/Videos gives /home/me/Videos/%(title)s.%(ext)s.
    QTest::newRow("a leading ~") << 1 << 0 << false << url << QStringLiteral("~/Videos")
                                 << m4a + QStringList(home + sep + "Videos" + file) + m4aTail;
    // The slash ends the name, as it cannot be part of one.
    QTest::newRow("$NAME") << 1 << 0 << false << url << QStringLiteral("$TAVILON_FOLDER/keep")
                           << m4a + QStringList(testFolder + sep + "keep" + file) + m4aTail;
    // The braces end the name, so the text after them joins on without a separator:
    // /srv/Media/Tavilonkeep.
    QTest::newRow("${NAME}") << 1 << 0 << false << url << QStringLiteral("${TAVILON_FOLDER}keep")
                             << m4a + QStringList(testFolder + "keep" + file) + m4aTail;
    // An unset variable is not replaced by nothing, which would turn the path into /a$/b$ at the
    // root. A $ with no name after it is kept too.
    QTest::newRow("a name not set stays as written")
            << 1 << 0 << false << url << QStringLiteral("$TAVILON_UNSET/a$/b$")
            << m4a + QStringList("$TAVILON_UNSET" + sep + "a$" + sep + "b$" + file) + m4aTail;
#ifdef Q_OS_WIN
    // Windows ignores case in the names of variables, so the lower-case spelling finds
    // TAVILON_FOLDER.
    QTest::newRow("%NAME%, in any case")
            << 1 << 0 << false << url << QStringLiteral("%tavilon_folder%\\keep")
            << m4a + QStringList(testFolder + "\\keep" + file) + m4aTail;
    QTest::newRow("%TEMP%, Tavilon's own")
            << 1 << 0 << false << url << QStringLiteral("%TEMP%\\keep")
            << m4a + QStringList(qEnvironmentVariable("TEMP") + "\\keep" + file) + m4aTail;
    QTest::newRow("$TEMP, Tavilon's own")
            << 1 << 0 << false << url << QStringLiteral("$TEMP\\keep")
            << m4a + QStringList(qEnvironmentVariable("TEMP") + "\\keep" + file) + m4aTail;
#else
    // Root's home, as the system's user database has it.
    QTest::newRow("~user") << 1 << 0 << false << url << QStringLiteral("~root/Videos")
                           << m4a + QStringList("/root/Videos" + file) + m4aTail;
    // Case counts in names here: only TAVILON_FOLDER is set, so this one is unknown and stays as
    // written.
    QTest::newRow("$NAME, as the system writes it")
            << 1 << 0 << false << url << QStringLiteral("$TAVILON_folder/keep")
            << m4a + QStringList("$TAVILON_folder/keep" + file) + m4aTail;
#endif
#ifdef Q_OS_WIN
    QTest::newRow("a drive's root keeps both backslashes")
            << 1 << 0 << false << url << QStringLiteral(R"(D:\)")
            << single + m4aFormat
                    + QStringList({ "-o", R"(D:\\%(title)s.%(ext)s)", "--newline", "--encoding",
                                    "utf-8", "--", url });
#endif
}

void CommandLineTest::arguments()
{
    QFETCH(int, format);
    QFETCH(int, quality);
    QFETCH(bool, playlist);
    QFETCH(QString, url);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);

    TavilonWindow window;
    const WindowParts parts(&window);
    parts.format->setCurrentIndex(format);
    parts.quality->setCurrentIndex(quality);
    parts.playlist->setChecked(playlist);
    parts.url->setText(url);
    parts.folder->setText(folder);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    // Waiting for the end of the run makes sure that the tool has recorded all its arguments.
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    // The whole list is compared, so a missing, extra or misplaced argument fails, as does one
    // that was split at a space.
    QCOMPARE(tool->recorded(QStringLiteral("arg")), expected);
    // Joined with single spaces, nothing quoted.
    QCOMPARE(logParagraphs(parts.log).first(),
             QStringLiteral("Command: yt-dlp ") + expected.join(u' '));
}

// Without ffmpeg yt-dlp cannot take the sound out of a video, and would
// fail a run whose m4a stream needs nothing done: M4A takes audio streams
// alone, as yt-dlp saves them.
void CommandLineTest::m4aWithoutFfmpeg()
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    StandIn::uninstall(QStringLiteral("ffmpeg"));
    // Puts both back however the function is left, also after a failed check, so that other tests
    // find ffmpeg again.
    const auto restore = qScopeGuard([&path] {
        qputenv("PATH", path);
        StandIn::install(QStringLiteral("ffmpeg"));
    });

    // A tool of this test's own, which hides the fixture's pointer of the same name.
    StandIn tool;
    TavilonWindow window;
    const WindowParts parts(&window);
    parts.format->setCurrentIndex(1);
    parts.url->setText(QStringLiteral("https://example.com/a"));
    parts.folder->setText(QStringLiteral("folder"));
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    const QStringList arguments = tool.recorded(QStringLiteral("arg"));
    // Skips the three arguments that limit the run to one item. With "-o" directly after the
    // format, there is no room for -x or --audio-format, and the format lacks the final /best that
    // would allow a whole video.
    QCOMPARE(arguments.mid(3, 3), QStringList({ "-f", "bestaudio[ext=m4a]/bestaudio", "-o" }));
}

QTEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
