#include "tavilonwindow.h"
#include "testsupport.h"

#include <QSignalSpy>

// The advice after a run's outcome: the stand-in prints yt-dlp's own
// wording (taken from its source and its issue threads), and the log must
// end in the outcome line and the hints, each once, in the table's order.
class FailureHintsTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void hintFollowsFailure_data();
    void hintFollowsFailure();
    void noHint_data();
    void noHint();
    void noHintInFileNames_data();
    void noHintInFileNames();
    void deniedOnTheWayToTheFolder_data();
    void deniedOnTheWayToTheFolder();
    void splitAcrossReads_data();
    void splitAcrossReads();
    void severalKindsInTableOrder();
    void afterComplete_data();
    void afterComplete();
    void noHintAfterCancel();
    void nextRunStartsAfresh();
    void toolTextExact_data();
    void toolTextExact();
    void cookiesRateLimitAndTokens_data();
    void cookiesRateLimitAndTokens();
    void cookiesRateLimitAndTokensForEachSystem_data();
    void cookiesRateLimitAndTokensForEachSystem();
    void formatHintForAudio_data();
    void formatHintForAudio();

private:
    // The default folder is the one quotedInOutputFolder builds its paths from. The two must stay
    // the same, or the messages about the output folder would name some other place.
    void startDownload(TavilonWindow &window, const QString &plan,
                       const QString &folder = QDir::tempPath());
};

// The outcome lines are compared as whole lines of the log, so a change of wording in the window
// has to be made here too.
static const QString successLine = QStringLiteral("✓ Download completed successfully!");
static const QString failureLine = QStringLiteral("✗ Download failed or was cancelled");
static const QString cancelLine = QStringLiteral("--- Download cancelled by user ---");

// yt-dlp's messages, as it prints them.
static const QByteArray notABot =
        "ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. Use "
        "--cookies-from-browser or --cookies for the authentication. See  "
        "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to "
        "manually pass cookies. Also see  "
        "https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies  for tips on "
        "effectively exporting YouTube cookies\n";
// A warning, not an error, so it can come with a run that fails and with one that completes. Tests
// use it for both, and the hint is expected each time.
static const QByteArray noJavaScript =
        "WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled "
        "by default; to use another runtime add  --js-runtimes RUNTIME[:PATH]  to your "
        "command/config. YouTube extraction without a JS runtime has been deprecated, and some "
        "formats may be missing. See  https://github.com/yt-dlp/yt-dlp/wiki/EJS  for details on "
        "installing one\n";
// Alone it calls for the update hint. After a warning about tokens or SABR the same line has to
// give the YouTube hint instead.
static const QByteArray forbidden =
        "ERROR: unable to download video data: HTTP Error 403: Forbidden\n";
static const QByteArray unsupported = "ERROR: Unsupported URL: https://example.com/watch?v=1\n";
// yt-dlp carries on after this warning and leaves two files, so its hint must come after a
// completed run as well.
static const QByteArray unmerged =
        "WARNING: You have requested merging of multiple formats but ffmpeg is not installed. The "
        "formats won't be merged\n";
// The telling phrase stands twice in this one line, and one hint is still expected.
static const QByteArray noHost =
        "ERROR: [generic] Unable to download webpage: <urlopen error [Errno -2] Name or service "
        "not known> (caused by URLError(gaierror(-2, 'Name or service not known')))\n";

// A path as yt-dlp names it: Python quotes a Windows path with its
// backslashes doubled.
static QByteArray quoted(const QString &path)
{
    // Paths passed in must hold no apostrophe, since Python would then quote them with double
    // quotes instead of the single ones used here.
    QString native = QDir::toNativeSeparators(path);
#ifdef Q_OS_WIN
    // In C++ source the first literal is one backslash and the second is two, so C:\Temp becomes
    // C:\\Temp.
    native.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
#endif
    return "'" + native.toUtf8() + "'";
}

static QByteArray quotedInOutputFolder(const QString &file)
{
    // Under startDownload's default folder, which is what makes a denied or missing file a matter
    // of the output folder.
    return quoted(QDir::tempPath() + u'/' + file);
}

static QString bundledTool()
{
    // The path in the system's own separators, as the update hint has to show it for the user to
    // paste.
    return QDir::toNativeSeparators(StandIn::toolsFolder() + u'/'
                                    + StandIn::programFile(QStringLiteral("yt-dlp")));
}

void FailureHintsTest::startDownload(TavilonWindow &window, const QString &plan,
                                     const QString &folder)
{
    tool->setPlan(plan);
    // Index 2 is Best Video + Audio, as the rows of formatHintForAudio show.
    clickDownload(&window, 2, folder);
}

void FailureHintsTest::hintFollowsFailure_data()
{
    // Printed exactly as given, so each row ends its text with a newline to make it a complete
    // line.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("onStdout");
    // What the one hint must say, on this system, for the bundled tool.
    QTest::addColumn<QStringList>("says");

#ifdef Q_OS_WIN
    // The place for the user's options differs: on Windows a file beside the tool, on Linux one in
    // the home folder. The cookies hint must name the right one.
    const QString configFile = QDir::toNativeSeparators(StandIn::toolsFolder()) + "\\yt-dlp.conf";
    // The log's menu gets them.
    const QStringList deno = { "choose Get Current yt-dlp, deno and ffmpeg",
                               "Tavilon fetches deno" };
    // The same two network faults have other numbers on each system: a failed lookup is 11001 here
    // and -3 on Linux, a refused connection 10061 here and 111 there.
    const QByteArray lookupFailed =
            "ERROR: [generic] Unable to download webpage: <urlopen error [Errno 11001] "
            "getaddrinfo failed> (caused by URLError(gaierror(11001, 'getaddrinfo failed')))\n";
    const QByteArray refused =
            "ERROR: [generic] None: Unable to download webpage: <urlopen error [WinError 10061] "
            "No connection could be made because the target machine actively refused it>\n";
    const QStringList ffmpeg = { "choose Get Current yt-dlp, deno and ffmpeg",
                                 "ffmpeg and ffprobe into the tools folder beside Tavilon: "
                                         + QDir::toNativeSeparators(StandIn::toolsFolder()) };
#else
    const QString configFile = QStringLiteral("~/.config/yt-dlp/config");
    const QStringList deno = { "deno", "Debian 12", "~/.local/bin" };
    const QByteArray lookupFailed =
            "ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary "
            "failure in name resolution>\n";
    const QByteArray refused = "ERROR: [generic] None: Unable to download webpage: <urlopen "
                               "error [Errno 111] Connection refused>\n";
    const QStringList ffmpeg = { "sudo apt install ffmpeg",
                                 "beside Tavilon: " + StandIn::toolsFolder() };
#endif
    const QStringList cookies = { "--cookies-from-browser firefox", configFile, "--cookies \"" };
    // The command is expected with quotation marks around the program, so that a path with spaces
    // still works when pasted into a shell.
    const QStringList update = { "right-click the log and choose Update yt-dlp",
                                 '"' + bundledTool() + "\" -U" };
    const QStringList deadLink = { "nothing at this address", "Check the URL" };

    QTest::newRow("not a bot") << notABot << false << cookies;
    // Nothing but the apostrophe's folding tells these from other text.
    QTest::newRow("not a bot, right quote alone")
            << QByteArray("ERROR: [youtube] abc: Sign in to confirm you\u2019re not a bot. This "
                          "helps protect our community. Learn more: "
                          "https://support.google.com/youtube/answer/3037019\n")
            << false << cookies;
    // U+2018 is the opening quote, where the row before has U+2019. Both must count as a plain
    // apostrophe.
    QTest::newRow("not a bot, left quote alone")
            << QByteArray("ERROR: [youtube] abc: Sign in to confirm you\u2018re not a bot\n")
            << false << cookies;
    // The plain form has to match as well, so the folding may not expect a curly quote.
    QTest::newRow("not a bot, plain apostrophe")
            << QByteArray("ERROR: [youtube] abc: Sign in to confirm you're not a bot\n") << false
            << cookies;
    // A different request to sign in, about the viewer's age, but cookies of a signed-in browser
    // are the cure here as well.
    QTest::newRow("age check") << QByteArray(
            "ERROR: [youtube] abc: Sign in to confirm your age. This video may be "
            "inappropriate for some users.\n")
                               << false << cookies;
    // Says neither sign in nor cookies, so it has to be known by its own words.
    QTest::newRow("age-restricted")
            << QByteArray("ERROR: [youtube] abc: This video is age-restricted and only "
                          "available on YouTube\n")
            << false << cookies;
    // From another site, to show that the cookies hint does not depend on YouTube. What the
    // messages share is the advice to pass cookies.
    QTest::newRow("login needed") << QByteArray(
            "ERROR: [vimeo] 123: This video is only available for registered "
            "users. Use --cookies-from-browser or --cookies for the "
            "authentication.\n") << false
                                  << cookies;
    QTest::newRow("no JavaScript runtime") << noJavaScript << false << deno;
    QTest::newRow("HTTP 403") << forbidden << false << update;
    // Everything is in capitals, so the search must ignore case.
    QTest::newRow("HTTP 403 in capitals")
            << QByteArray("ERROR: UNABLE TO DOWNLOAD VIDEO DATA: HTTP ERROR 403: FORBIDDEN\n")
            << false << update;
    // Carries two reasons for the update hint, the failed extraction and the request to update,
    // and must still give it once.
    QTest::newRow("unable to extract")
            << QByteArray("ERROR: [youtube] abc: Unable to extract uploader id; please report "
                          "this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling "
                          "out the appropriate issue template. Confirm you are on the latest "
                          "version using  yt-dlp -U\n")
            << false << update;
    // A mere warning, but the run failed, so it counts. After a completed run the same text gives
    // no hint, as afterComplete checks.
    QTest::newRow("nsig") << QByteArray(
            "WARNING: [youtube] abc: nsig extraction failed: You may experience "
            "throttling for some formats\n")
                          << false << update;
    // Neither a 403 nor a failed extraction is named, so the closing request to update must be
    // enough.
    QTest::newRow("only the request to update")
            << QByteArray("ERROR: [generic] abc: Failed to parse JSON; please report this issue "
                          "on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
                          "appropriate issue template. Confirm you are on the latest version "
                          "using  yt-dlp -U\n")
            << false << update;
    // yt-dlp asks for an update after a 404 too, but the page is simply not there.
    QTest::newRow("HTTP 404") << QByteArray(
            "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found "
            "(caused by <HTTPError 404: 'Not Found'>); please report this issue on  "
            "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
            "template. Confirm you are on the latest version using  yt-dlp -U\n")
                              << false << deadLink;
    // Without the request to update that the row above ends with, so the number alone has to give
    // the advice about the URL.
    QTest::newRow("HTTP 404, one item of a playlist")
            << QByteArray("ERROR: unable to download video data: HTTP Error 404: Not Found\n")
            << false << deadLink;
    QTest::newRow("HTTP 410") << QByteArray(
            "ERROR: unable to download video data: HTTP Error 410: Gone\n")
                              << false << deadLink;
    QTest::newRow("format") << QByteArray(
            "ERROR: [youtube] abc: Requested format is not available. Use "
            "--list-formats for a list of available formats\n")
                            << false
                            << QStringList({ "Pick another Format", "Best Video + Audio" });
    // Names both programs, while the next row names ffmpeg alone. Both must lead to the same
    // advice.
    QTest::newRow("no ffprobe") << QByteArray(
            "ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install "
            "or provide the path using --ffmpeg-location\n")
                                << false << ffmpeg;
    QTest::newRow("no ffmpeg") << QByteArray(
            "ERROR: ffmpeg not found. Please install or provide the path using "
            "--ffmpeg-location\n")
                               << false << ffmpeg;
    // The error form of the merging message: yt-dlp gave up, so the advice is how to get ffmpeg.
    // The warning form, further down, has to speak of two files as well.
    QTest::newRow("no merger") << QByteArray(
            "ERROR: You have requested merging of multiple formats but ffmpeg is "
            "not installed. Aborting due to --abort-on-error\n")
                               << false << ffmpeg;
    QTest::newRow("disk full") << QByteArray(
            "ERROR: unable to write data: [Errno 28] No space left on device\n")
                               << false << QStringList({ "Free space", "choose another folder" });
    // The path in the message is what makes this a matter of the output folder. The noHint rows
    // have the same error for another path and expect nothing.
    QTest::newRow("folder not writable")
            << "ERROR: unable to open for writing: [Errno 13] Permission denied: "
                    + quotedInOutputFolder(QStringLiteral("clip.mp4.part")) + "\n"
            << false << QStringList("Choose a folder you may write to");
    // Windows messages are tried on Linux as well, since the text is what is matched and not the
    // system.
    QTest::newRow("rename denied")
            << "ERROR: Unable to rename file: [WinError 5] Access is denied: "
                    + quotedInOutputFolder(QStringLiteral("clip.f137.mp4.part")) + "\n"
            << false << QStringList("Choose a folder you may write to");
    // Windows and the C library speak the user's language; their codes do not.
    QTest::newRow("rename denied, in German")
            << "ERROR: Unable to rename file: [WinError 5] Zugriff verweigert: "
                    + quotedInOutputFolder(QStringLiteral("clip.f137.mp4.part")) + " -> "
                    + quotedInOutputFolder(QStringLiteral("clip.f137.mp4")) + "\n"
            << false << QStringList("Choose a folder you may write to");
    // The English words for a denied access are missing here. What is left to go by is the number
    // 13 and the path.
    QTest::newRow("folder not writable, in French")
            << "ERROR: unable to open for writing: [Errno 13] Permission non accord\u00e9e: "
                    + quotedInOutputFolder(QStringLiteral("clip.mp4.part")) + "\n"
            << false << QStringList("Choose a folder you may write to");
    // Linux refuses some folders with EPERM, not EACCES: sysfs, a FUSE or vfat mount.
    QTest::newRow("folder not permitted")
            << "ERROR: unable to create directory [Errno 1] Operation not permitted: "
                    + quoted(QDir::tempPath()) + "\n"
            << false << QStringList("Choose a folder you may write to");
    // Not the same cure as for a denied folder: nothing on this disk can be written, so the advice
    // is to choose another disk.
    QTest::newRow("read-only disk")
            << "ERROR: unable to open for writing: [Errno 30] Read-only file system: "
                    + quotedInOutputFolder(QStringLiteral("clip.mp4.part")) + "\n"
            << false << QStringList({ "may only be read", "Choose a folder on another disk" });
    // yt-dlp makes the folder as it goes; a file of that name stops it.
    QTest::newRow("a file where the folder should be")
            << "ERROR: unable to create directory [Errno 17] File exists: "
                    + quoted(QDir::tempPath()) + "\n"
            << false << QStringList({ "a file stands where the output folder", "move that file" });
    // The Windows number for the same state as Errno 17 in the row before.
    QTest::newRow("a file where the folder should be, on Windows")
            << "ERROR: unable to create directory [WinError 183] Cannot create a file when that "
               "file already exists: "
                    + quoted(QDir::tempPath()) + "\n"
            << false << QStringList("a file stands where the output folder");
    // Errno 20 means that a part of the path is a file, so yt-dlp could not go further down.
    QTest::newRow("a file on the way to the folder")
            << "ERROR: unable to create directory [Errno 20] Not a directory: "
                    + quoted(QDir::tempPath()) + "\n"
            << false << QStringList("a file stands where the output folder");
    QTest::newRow("the folder gone")
            << "ERROR: unable to open for writing: [Errno 2] No such file or directory: "
                    + quotedInOutputFolder(QStringLiteral("clip.mp4.part")) + "\n"
            << false << QStringList({ "could not find the output folder", "Check the folder" });
    // Two paths stand in the message, the old name and the new one, and both lie in the output
    // folder.
    QTest::newRow("the file moved away, on Windows")
            << "ERROR: Unable to rename file: [WinError 2] The system cannot find the file "
               "specified: "
                    + quotedInOutputFolder(QStringLiteral("clip.mp4.part")) + " -> "
                    + quotedInOutputFolder(QStringLiteral("clip.mp4")) + "\n"
            << false << QStringList("could not find the output folder");
    // A failed run that had only warned of it: one hint, not ffmpeg's twice.
    QTest::newRow("formats not merged, then failed")
            << unmerged << false << QStringList({ "two files", ffmpeg.first() });
    QTest::newRow("unsupported URL") << unsupported << false << QStringList("Check the URL");
    // Words typed where the URL goes: yt-dlp's cure is an option, ytsearch: works here too.
    QTest::newRow("words, not a URL") << QByteArray(
            "ERROR: [generic] None: 'cats video' is not a valid URL. Set --default-search "
            "\"ytsearch\" (or run  yt-dlp \"ytsearch:cats video\" ) to search YouTube\n")
                                      << false << QStringList({ "not a web address", "ytsearch:" });
    // Each system words a failed lookup in its own way. This line is tried on both, and the next
    // row takes the wording of the system the test runs on.
    QTest::newRow("unknown host") << noHost << false << QStringList("network connection");
    QTest::newRow("no name service") << lookupFailed << false << QStringList("network connection");
    QTest::newRow("connection refused") << refused << false << QStringList("network connection");
    // Without the English words the number 10061 has to be enough, as 111 is in the French row
    // below.
    QTest::newRow("connection refused, in German") << QByteArray(
            "ERROR: [generic] None: Unable to download webpage: <urlopen error [WinError 10061] "
            "Es konnte keine Verbindung hergestellt werden, da der Zielcomputer die Verbindung "
            "verweigerte>\n") << false << QStringList("network connection");
    QTest::newRow("connection refused, in French")
            << QByteArray("ERROR: [generic] None: Unable to download webpage: <urlopen error "
                          "[Errno 111] Connexion refus\u00e9e>\n")
            << false << QStringList("network connection");
    QTest::newRow("timed out") << QByteArray(
            "ERROR: [generic] Unable to download webpage: The read operation "
            "timed out\n") << false
                               << QStringList("network connection");
    // The same text as in the row for an unsupported URL, on the other channel. Both channels have
    // to be searched.
    QTest::newRow("on stdout") << unsupported << true << QStringList("Check the URL");
}

// Each signature comes twice, as yt-dlp repeats itself across a playlist
// or retries: the hint comes once.
void FailureHintsTest::hintFollowsFailure()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, onStdout);
    QFETCH(QStringList, says);

    TavilonWindow window;
    const WindowParts parts(&window);
    const QString write = onStdout ? StandIn::out(output) : StandIn::err(output);
    // Steps in a plan are parted by spaces, so this is print, print again, exit with 1. The exit
    // code is what makes the run a failed one.
    startDownload(window, write + " " + write + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));

    const QStringList log = logParagraphs(parts.log);
    // Both copies must be in the log, which shows that the single hint does not come from dropping
    // repeated output. The text is trimmed because a paragraph has no newline at its end.
    QCOMPARE(log.count(QString::fromUtf8(output.trimmed())), 2);
    const QStringList hints = logLinesAfter(parts.log, failureLine);
    QCOMPARE(hints.size(), 1);
    QVERIFY2(hints.first().startsWith(QLatin1String("Hint: ")), qPrintable(hints.first()));
    // The failure message shows the whole hint and the phrase it lacks, so a change of wording is
    // easy to tell from a wrong hint.
    for (const QString &part : says)
        QVERIFY2(hints.first().contains(part), qPrintable(hints.first() + "\nlacks: " + part));
}

void FailureHintsTest::noHint_data()
{
    QTest::addColumn<QString>("plan");

    // An error that no signature covers gets no advice, rather than a guess.
    QTest::newRow("unknown output")
            << StandIn::err("ERROR: [generic] clip: no video here\n") + " exit:1";
    QTest::newRow("nothing at all") << "exit:1";
    // The file is not in the output folder, so the advice to choose another folder would not help.
    QTest::newRow("denied elsewhere")
            << StandIn::err("ERROR: [Errno 13] Permission denied: '/etc/yt-dlp.conf'\n")
                    + " exit:1";
    // Four backslashes in the source are two in the output, which is how Python writes a single
    // one.
    QTest::newRow("denied elsewhere, in German")
            << StandIn::err("ERROR: [WinError 5] Zugriff verweigert: "
                            "'C:\\\\ProgramData\\\\yt-dlp\\\\config.txt'\n")
                    + " exit:1";
    QTest::newRow("missing elsewhere")
            << StandIn::err("ERROR: [Errno 2] No such file or directory: '/usr/share/nothing'\n")
                    + " exit:1";
    // A cache that cannot be written is named here, not the output folder, so the number 30 alone
    // must not bring the advice about disks.
    QTest::newRow("a read-only disk elsewhere")
            << StandIn::err("WARNING: Writing cache to '/media/cd/yt-dlp' failed: [Errno 30] "
                            "Read-only file system: '/media/cd/yt-dlp'\n")
                    + " exit:1";
    // Each channel is read on its own: halves on two channels are no line.
    QTest::newRow("halves on two channels") << StandIn::out("ERROR: Unsupp") + " wait:half "
                    + StandIn::err("orted URL\n") + " exit:1";
}

void FailureHintsTest::noHint()
{
    QFETCH(QString, plan);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The spy is made before the click so that it misses no signal. The window must hold its
    // QProcess from the start for findChild to find one here.
    QSignalSpy reads(window.findChild<QProcess *>(), &QProcess::readyReadStandardOutput);
    startDownload(window, plan);
    // The other plans have no wait step, so there is nothing to release for them.
    if (plan.contains(QLatin1String("wait:half"))) {
        // The second half may come once the first has been read, so the order in which the halves
        // reach the window is fixed.
        QTRY_VERIFY(!reads.isEmpty());
        tool->release("half");
    }
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    const QStringList log = logParagraphs(parts.log);
    // The outcome, with its blank line before it, must be the end of the log, so any hint after it
    // would fail here.
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), failureLine }));
}

void FailureHintsTest::noHintInFileNames_data()
{
    QTest::addColumn<QString>("plan");

    // Gives the bare path without quotation marks, because yt-dlp prints it like that in its
    // progress lines and not as Python quotes it in errors.
    const auto inFolder = [](const QString &file) {
        return QDir::toNativeSeparators(QDir::tempPath() + u'/' + file).toUtf8();
    };
    // The song's title holds an error message in full, so a plain search of each line would give
    // the advice for a dead link.
    QTest::newRow("a title in the download's name")
            << StandIn::out("[download] Destination: "
                            + inFolder(QStringLiteral("HTTP Error 404 (Live at Wembley).mp4"))
                            + "\n")
                    + " exit:1";
    QTest::newRow("a title in the converted file's name")
            << StandIn::out("[ExtractAudio] Destination: "
                            + inFolder(QStringLiteral("Permission denied [Errno 13].mp3")) + "\n")
                    + " exit:1";
    // This line puts the path in double quotes, so the title does not follow the colon or the tag
    // as in the rows before.
    QTest::newRow("a title in the merged file's name")
            << StandIn::out("[Merger] Merging formats into \""
                            + inFolder(QStringLiteral("Connection refused.mp4")) + "\"\n")
                    + " exit:1";
    // Here the title stands by itself, with no folder before it, so looking for a path in the line
    // would not be enough.
    QTest::newRow("a playlist's title")
            << StandIn::out("[download] Downloading playlist: HTTP Error 404 (Live at Wembley)\n")
                    + " exit:1";
    // This line begins with no tag in brackets, unlike the others here.
    QTest::newRow("a title of a source deleted")
            << StandIn::out("Deleting original file "
                            + inFolder(QStringLiteral("Unsupported URL.webm"))
                            + " (pass -k to keep)\n")
                    + " exit:1";
    // The file name stands in the middle, with yt-dlp's own words after it. The line can be known
    // just by its ending.
    QTest::newRow("a title downloaded before")
            << StandIn::out("[download] " + inFolder(QStringLiteral("Unsupported URL.mp4"))
                            + " has already been downloaded\n")
                    + " exit:1";
}

// A title holds any words; the lines that name a file are no message. The
// run, stopped midway, names its unfinished files after the outcome, but
// gives no hint.
void FailureHintsTest::noHintInFileNames()
{
    QFETCH(QString, plan);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, plan);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // Checked first, so that the loop below cannot pass merely because the run never reached its
    // outcome.
    QVERIFY(logParagraphs(parts.log).contains(failureLine));
    // Notes on unfinished files may stand here, so the lines are checked one by one and need not
    // be absent.
    for (const QString &line : logLinesAfter(parts.log, failureLine))
        QVERIFY2(!line.startsWith(QLatin1String("Hint: ")), qPrintable(line));
}

// A folder yet to be made fails where yt-dlp could not make the first of
// its missing parents, and its message names that one, with a leading ~
// expanded as yt-dlp expands it.
void FailureHintsTest::deniedOnTheWayToTheFolder_data()
{
    // folder is what goes into the folder box, named the path in yt-dlp's message, and hinted
    // tells whether the two belong together.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("hinted");

    const QString temp = QDir::tempPath();
    const QString home = QDir::homePath();
    // For locked/new/sub yt-dlp may fail at locked/new already. A denied parent of the chosen
    // folder has to count like the folder itself.
    QTest::newRow("the first folder yt-dlp could not make")
            << temp + "/locked/new/sub" << temp + "/locked/new" << true;
    QTest::newRow("the folder itself")
            << temp + "/locked/new/sub" << temp + "/locked/new/sub" << true;
    // "new" is the beginning of "newer", so comparing the texts alone would find a match. Whole
    // folder names have to be compared.
    QTest::newRow("a folder beside the way")
            << temp + "/locked/new/sub" << temp + "/locked/newer" << false;
    QTest::newRow("a folder typed from ~") << "~/locked/new" << home + "/locked/new" << true;
    // The other direction: the path named lies below the chosen folder, not above it.
    QTest::newRow("a file in the folder")
            << temp + "/Music" << temp + "/Music/clip.mp4.part" << true;
    // Music-old begins with Music but is a folder of its own, as with newer above.
    QTest::newRow("a folder whose name begins alike")
            << temp + "/Music" << temp + "/Music-old/clip.mp4.part" << false;
    // With /tmp as the temporary folder this names /backup/tmp/Music/clip.mp4.part. The chosen
    // path is in there, but not at the start, so it must not count.
    QTest::newRow("the same names under another folder")
            << temp + "/Music"
            << "/backup" + temp + "/Music/clip.mp4.part" << false;
#ifdef Q_OS_WIN
    // Read from the variable itself, since the expanded text is what yt-dlp would name, and
    // tempPath() may write the same folder in another way.
    const QString tempVariable = QDir::fromNativeSeparators(qEnvironmentVariable("TEMP"));
    QTest::newRow("a folder typed from %TEMP%")
            << "%TEMP%\\locked\\new" << tempVariable + "/locked/new" << true;
    // Both Windows spellings of a variable are tried, %NAME% and $NAME, the second with forward
    // slashes.
    QTest::newRow("a folder typed from $TEMP")
            << "$TEMP/locked/new" << tempVariable + "/locked/new" << true;
#else
    // The message holds the expanded path while the box holds the variable, so the box's text has
    // to be expanded before the two are compared.
    QTest::newRow("a folder typed from $HOME")
            << "$HOME/locked/new" << home + "/locked/new" << true;
#endif
}

void FailureHintsTest::deniedOnTheWayToTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, named);
    QFETCH(bool, hinted);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The error is the same in each row. Just the path changes, so the path alone decides whether
    // a hint is due.
    const QByteArray output = "ERROR: unable to create directory [Errno 13] Permission denied: "
            + quoted(named) + "\n";
    startDownload(window, StandIn::err(output) + " exit:1", folder);
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));

    const QStringList hints = logLinesAfter(parts.log, failureLine);
    if (!hinted) {
        QCOMPARE(hints, QStringList());
        return;
    }
    QCOMPARE(hints.size(), 1);
    QVERIFY2(hints.first().contains(QLatin1String("Choose a folder you may write to")),
             qPrintable(hints.first()));
}

void FailureHintsTest::splitAcrossReads_data()
{
    QTest::addColumn<QByteArray>("output");
    // The number of bytes in the first read. The rest follows once the window has taken that part.
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("hint");

    // The first read ends with "Unsupported U" and the second begins with "RL". Searching each
    // read by itself would find nothing.
    QTest::newRow("in a word") << unsupported << int(unsupported.indexOf("URL") + 1)
                               << "Check the URL";
    // The space goes to the second read, so trimming the parts before they are joined would lose
    // it and give "Error403".
    QTest::newRow("at a space") << forbidden << int(forbidden.indexOf(" 403")) << "Update yt-dlp";
    // The apostrophe is three bytes in UTF-8; the read ends inside it.
    QTest::newRow("inside the apostrophe")
            << notABot << int(notABot.indexOf("\u2019") + 1) << "--cookies-from-browser firefox";
    // Cuts the first "Name or service" after its N, so what has been read so far ends in a single
    // letter of the phrase.
    QTest::newRow("after the first letter")
            << noHost << int(noHost.indexOf("Name or") + 1) << "network connection";
}

void FailureHintsTest::splitAcrossReads()
{
    QFETCH(QByteArray, output);
    QFETCH(int, cut);
    QFETCH(QString, hint);

    TavilonWindow window;
    const WindowParts parts(&window);
    // On stderr this time, as both parts are printed there. It is made before the run so that the
    // first read is counted.
    QSignalSpy reads(window.findChild<QProcess *>(), &QProcess::readyReadStandardError);
    // left(cut) and mid(cut) make up the whole output with no byte lost or doubled, and the wait
    // between them holds back the second part.
    startDownload(window,
                  StandIn::err(output.left(cut)) + " wait:rest " + StandIn::err(output.mid(cut))
                          + " exit:1");
    // The window has read the first part, so it came in a read of its own.
    QTRY_VERIFY(!reads.isEmpty());
    tool->release("rest");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));

    const QStringList hints = logLinesAfter(parts.log, failureLine);
    QCOMPARE(hints.size(), 1);
    QVERIFY2(hints.first().contains(hint), qPrintable(hints.first()));
}

void FailureHintsTest::severalKindsInTableOrder()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    // The network error is printed first and again at the end, with the sign-in request between,
    // on stderr, and an ordinary line on stdout.
    startDownload(window,
                  StandIn::err(noHost) + " " + StandIn::out("[youtube] abc: Downloading\n") + " "
                          + StandIn::err(notABot) + " " + StandIn::err(noHost) + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));

    const QStringList hints = logLinesAfter(parts.log, failureLine);
    // Two hints from three matching messages: the repeated network error counts once.
    QCOMPARE(hints.size(), 2);
    // The cookies hint leads although its message came second, so the order is the table's and not
    // that of the output.
    QVERIFY2(hints.at(0).contains(QLatin1String("--cookies-from-browser")),
             qPrintable(hints.at(0)));
    QVERIFY2(hints.at(1).contains(QLatin1String("network connection")), qPrintable(hints.at(1)));
}

void FailureHintsTest::afterComplete_data()
{
    QTest::addColumn<QByteArray>("output");
    // The beginnings of the hints, in order. An empty list means that a completed run gets no
    // advice.
    QTest::addColumn<QStringList>("hints");

    // yt-dlp only warns, and downloads a lesser format.
    QTest::newRow("no JavaScript runtime")
            << noJavaScript << QStringList("YouTube needs a JavaScript runtime");
    // yt-dlp goes on, and leaves the video and its sound apart.
    QTest::newRow("formats not merged")
            << unmerged
            << QStringList("without ffmpeg, yt-dlp saved the video and its sound as two files");
    // Warnings of a run that got its file need no advice.
    QTest::newRow("a warning of another kind")
            << QByteArray("WARNING: [youtube] abc: Unable to extract uploader id\n")
            << QStringList();
    // Two warnings, one hint: the failed nsig extraction would call for an update after a failure,
    // but the run got its file. The missing JavaScript runtime still matters for the next video.
    QTest::newRow("both") << QByteArray("WARNING: [youtube] abc: nsig extraction failed: You may "
                                        "experience throttling for some formats\n")
                    + noJavaScript
                          << QStringList("YouTube needs a JavaScript runtime");
}

void FailureHintsTest::afterComplete()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, hints);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The plan has no exit step, and the run is expected to count as completed.
    startDownload(window, StandIn::err(output) + " " + StandIn::out("[download] 100%\n"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    const QStringList after = logLinesAfter(parts.log, successLine);
    // The counts are compared before the loop, so that an extra hint fails and at(i) stays in
    // range.
    QCOMPARE(after.size(), hints.size());
    for (int i = 0; i < hints.size(); ++i)
        QVERIFY2(after.at(i).startsWith("Hint: " + hints.at(i)), qPrintable(after.at(i)));
}

void FailureHintsTest::noHintAfterCancel()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    // This wait is never released, so the tool keeps running until the window ends it.
    startDownload(window, StandIn::err(forbidden) + " wait:never");
    // The 403 must have been read before the cancel, or its absence from the advice would prove
    // nothing.
    QTRY_VERIFY(parts.log->toPlainText().contains(QLatin1String("HTTP Error 403")));

    QSignalSpy finished(window.findChild<QProcess *>(), &QProcess::finished);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    // The end of the process is awaited because that is when a hint could still be added. Checking
    // straight after the click might be too early to see it.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    const QStringList log = logParagraphs(parts.log);
    // The cancel line has to be last although the log holds a message that would bring a hint
    // after a failure.
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), cancelLine }));
}

void FailureHintsTest::nextRunStartsAfresh()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, StandIn::err(unsupported) + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // Shows that this message does bring a hint, so its absence in the runs below means something.
    QCOMPARE(logLinesAfter(parts.log, failureLine).size(), 1);

    // What the first run saw, or left unfinished, is no part of the second.
    startDownload(window, StandIn::err("ERROR: Unsupp") + " exit:1");
    // The text of this run has no newline and stops within a word, so the window is left with an
    // unfinished line when the process ends.
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // A hint here could come just from the first run, as "ERROR: Unsupp" matches nothing by
    // itself.
    QCOMPARE(logLinesAfter(parts.log, failureLine), QStringList());
    // Were the unfinished line of the run before still kept, this would complete it to "ERROR:
    // Unsupported URL" and bring a hint.
    startDownload(window, StandIn::err("orted URL\n") + " exit:1");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(logLinesAfter(parts.log, failureLine), QStringList());
}

void FailureHintsTest::toolTextExact_data()
{
    QTest::addColumn<QString>("folder");
    // One whole line of output without its newline. The test adds that when it makes the plan.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");

    const QString videos = QDir::tempPath() + QStringLiteral("/Vidéos");
    // This local hides the function of the same name. It holds the path without quotation marks,
    // and the row that uses it adds them.
    QString quoted = QDir::toNativeSeparators(videos + QStringLiteral("/clip.mp4.part"));
#ifdef Q_OS_WIN
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
#endif
    // Accented letters, a dash, Japanese and curly quotes in one name, so no single ANSI code page
    // could carry it.
    QTest::newRow("title") << QDir::tempPath()
                           << "[download] Destination: "
                    + QDir::toNativeSeparators(QDir::tempPath()
                                               + QStringLiteral("/Café – 日本語 ’live’.mp4"))
                           << "Complete" << QString();
    // The hint depends on the curly apostrophe being decoded, so a wrong character there would
    // also lose the advice.
    QTest::newRow("bot check") << QDir::tempPath() << QString::fromUtf8(notABot.trimmed())
                               << "Failed"
                               << "Hint: the site wants you signed in.";
    // The é must survive both in the message and in the chosen folder, as the hint comes just when
    // the two paths match.
    QTest::newRow("permission, folder with é")
            << videos
            << "ERROR: unable to open for writing: [Errno 13] Permission denied: '" + quoted + "'"
            << "Failed"
            << "Hint: yt-dlp may not write to the output folder.";
}

// yt-dlp.exe writes the ANSI code page into a pipe unless told otherwise:
// what it prints must still reach the log exactly, and the hints that
// read it must still find it.
void FailureHintsTest::toolTextExact()
{
    QFETCH(QString, folder);
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(QString, hint);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The bytes are UTF-8, as yt-dlp writes them when it is given the encoding option.
    tool->setPlan(StandIn::err((line + u'\n').toUtf8())
                  + (status == QLatin1String("Failed") ? " exit:1" : ""));
    clickDownload(&window, 2, folder);
    QTRY_COMPARE(parts.status->text(), status);

#ifdef Q_OS_WIN
    // Only a code page other than UTF-8 shows anything.
    const QString page = tool->recorded("acp").value(0);
    QVERIFY2(page != QLatin1String("65001"), qPrintable(page));
#endif
    const QStringList log = logParagraphs(parts.log);
    // contains() on a list compares whole strings, so one altered character anywhere in the line
    // fails the test.
    QVERIFY2(log.contains(line), qPrintable(log.join(u'\n')));
    // The lines are read after the outcome that belongs to the expected status, since the success
    // and failure lines differ.
    const QStringList hints =
            logLinesAfter(parts.log, status == QLatin1String("Failed") ? failureLine : successLine);
    QCOMPARE(hints.size(), hint.isEmpty() ? 0 : 1);
    if (!hint.isEmpty())
        QVERIFY2(hints.first().startsWith(hint), qPrintable(hints.first()));
}

// yt-dlp's lines as its source words them: cookies.py (the browser's
// store), the YouTube extractor (the session's rate limit, PO tokens, SABR)
// and its HTTP errors.
static const QByteArray dpapiError =
        "ERROR: Failed to decrypt with DPAPI. See  "
        "https://github.com/yt-dlp/yt-dlp/issues/10927  for more info\n";
// Another failure to read the browser's cookies, and the advice is the same as for the decryption
// error above.
static const QByteArray cookieCopyError =
        "ERROR: Could not copy Chrome cookie database. See  "
        "https://github.com/yt-dlp/yt-dlp/issues/7271  for more info\n";
// "The current session" is the part a later row swaps for "Your account", so that text has to stay
// in here.
static const QByteArray sessionRateLimited =
        "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This content isn't available, try again "
        "later. The current session has been rate-limited by YouTube for up to an hour. It is "
        "recommended to use `-t sleep` to add a delay between video requests to avoid exceeding "
        "the rate limit. For more information, refer to  "
        "https://github.com/yt-dlp/yt-dlp/wiki/"
        "Extractors#this-content-isnt-available-try-again-later\n";
// Has the same beginning as the 403 and 404 messages, so the number has to decide.
static const QByteArray tooManyRequests =
        "ERROR: unable to download video data: HTTP Error 429: Too Many Requests\n";
// The text itself mentions HTTP Error 403 although none has happened. After a completed run it
// must therefore bring no hint at all.
static const QByteArray poTokenWarning =
        "WARNING: [youtube] dQw4w9WgXcQ: ios client https formats require a GVS PO Token which was "
        "not provided. They will be skipped as they may yield HTTP Error 403. You can manually "
        "pass a GVS PO Token for this client with --extractor-args "
        "\"youtube:po_token=ios.gvs+XXX\". For more information, refer to  "
        "https://github.com/yt-dlp/yt-dlp/wiki/PO-Token-Guide . To enable these broken formats "
        "anyway, pass --extractor-args \"youtube:formats=missing_pot\"\n";
// Unlike the token warning it names no 403, so the refusal has to come from a message of its own.
static const QByteArray sabrWarning =
        "WARNING: [youtube] dQw4w9WgXcQ: Some web client https formats have been skipped as they "
        "are missing a url. YouTube is forcing SABR streaming for this client. See  "
        "https://github.com/yt-dlp/yt-dlp/issues/12482  for more details\n";

void FailureHintsTest::cookiesRateLimitAndTokens_data()
{
    // A whole plan rather than one text, as some rows print a warning first and an error after it.
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("status");
    // What the one hint begins with, and what it must say; empty: no hint.
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("says");

    const QString cookies =
            QStringLiteral("Hint: yt-dlp could not read the cookies of the browser");
    const QStringList cookieCure = { "--cookies-from-browser firefox", "cookies.txt" };
    const QString rateLimit = QStringLiteral("Hint: the site has had too many requests");
    // Two cures: waiting helps at once, and the option for the configuration file spaces out later
    // requests.
    const QStringList wait = { "Wait, then try again", "--sleep-requests 1.25" };
    const QString tokens = QStringLiteral("Hint: YouTube refused this yt-dlp the video");
#ifdef Q_OS_WIN
    // The log's menu gets both there, whatever yt-dlp.exe ran.
    const QStringList current = { "current yt-dlp, with deno",
                                  "choose Get Current yt-dlp, deno and ffmpeg" };
#else
    // Without the menu's wording, which depends on how this system's yt-dlp was installed. The
    // test for each system checks that.
    const QStringList current = { "current yt-dlp, with deno", "Update yt-dlp" };
#endif
    // Begins with a space because it is added straight after another step. Rows without it let the
    // tool end normally.
    const QString failed = QStringLiteral(" exit:1");

    QTest::newRow("DPAPI") << StandIn::err(dpapiError) + failed << "Failed" << cookies
                           << cookieCure;
    // Older yt-dlp only warned, went on without the cookies and was then
    // asked to sign in: the cookies' hint says it all.
    QTest::newRow("DPAPI warned, then a sign-in")
            << StandIn::err("WARNING: failed to decrypt with DPAPI\n") + " " + StandIn::err(notABot)
                    + failed
            << "Failed" << cookies << cookieCure;
    QTest::newRow("cookie database held")
            << StandIn::err(cookieCopyError) + failed << "Failed" << cookies << cookieCure;
    QTest::newRow("session rate-limited")
            << StandIn::err(sessionRateLimited) + failed << "Failed" << rateLimit << wait;
    // replace() changes the array it is called on, so a copy is made. The message then reads "Your
    // account has been rate-limited" and must give the same hint.
    QTest::newRow("account rate-limited")
            << StandIn::err(QByteArray(sessionRateLimited)
                                    .replace("The current session", "Your account"))
                    + failed
            << "Failed" << rateLimit << wait;
    QTest::newRow("HTTP 429") << StandIn::err(tooManyRequests) + failed << "Failed" << rateLimit
                              << wait;
    // yt-dlp asks for an update here too; the limit is what to heed.
    QTest::newRow("HTTP 429 on a page")
            << StandIn::err("ERROR: [youtube] abc: Unable to download API page: HTTP Error 429: "
                            "Too Many Requests (caused by <HTTPError 429: 'Too Many Requests'>); "
                            "please report this issue on  https://github.com/yt-dlp/yt-dlp/"
                            "issues?q= , filling out the appropriate issue template. Confirm you "
                            "are on the latest version using  yt-dlp -U\n")
                    + failed
            << "Failed" << rateLimit << wait;
    // By itself the 403 would bring the plain update hint. With the token warning before it, the
    // YouTube hint has to take its place and not be added to it.
    QTest::newRow("PO token, then 403")
            << StandIn::err(poTokenWarning) + " " + StandIn::err(forbidden) + failed << "Failed"
            << tokens << current;
    QTest::newRow("SABR, then 403")
            << StandIn::err(sabrWarning) + " " + StandIn::err(forbidden) + failed << "Failed"
            << tokens << current;
    // The warnings alone are no failure: yt-dlp found other formats.
    QTest::newRow("PO token, then complete")
            << StandIn::err(poTokenWarning) << "Complete" << QString() << QStringList();
    // Ends normally, so the status is Complete and the empty hint stands for no advice.
    QTest::newRow("SABR, then complete")
            << StandIn::err(sabrWarning) << "Complete" << QString() << QStringList();
}

// One hint each, in place of the update's that a 403 or yt-dlp's request
// to update would bring.
void FailureHintsTest::cookiesRateLimitAndTokens()
{
    QFETCH(QString, plan);
    QFETCH(QString, status);
    QFETCH(QString, hint);
    QFETCH(QStringList, says);

    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, plan);
    QTRY_COMPARE(parts.status->text(), status);

    const QStringList hints =
            logLinesAfter(parts.log, status == QLatin1String("Failed") ? failureLine : successLine);
    // Exactly one or none. A general hint added beside the special one would make it two.
    QCOMPARE(hints.size(), hint.isEmpty() ? 0 : 1);
    if (hint.isEmpty())
        return;
    QVERIFY2(hints.first().startsWith(hint), qPrintable(hints.first()));
    for (const QString &part : says)
        QVERIFY2(hints.first().contains(part), qPrintable(hints.first() + "\nlacks: " + part));
}

void FailureHintsTest::cookiesRateLimitAndTokensForEachSystem_data()
{
    // The system is a value in the table and not an #ifdef, so a test run on Linux covers the
    // Windows wording and the other way round.
    QTest::addColumn<bool>("windows");
    QTest::addColumn<int>("install");
    // Whether the log's menu can fetch the tools. It decides between advice to use the menu and
    // advice to do it by hand.
    QTest::addColumn<bool>("fetchOffered");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("says");
    // Phrases that belong to another system or another way of installing and would mislead the
    // user here.
    QTest::addColumn<QStringList>("saysNot");

    // The kinds and ways of installing are turned into int to fit the table's columns, and back
    // into their types in the test.
    const int cookies = int(FailureKind::BrowserCookies);
    const int rateLimit = int(FailureKind::RateLimit);
    const int tokens = int(FailureKind::YouTubeTokens);
    const int bundled = int(ToolInstall::Bundled);
    const int system = int(ToolInstall::System);
    const int fetched = int(ToolInstall::Fetched);

    // A bundled yt-dlp has its configuration file beside it in tools, so the hint must name that
    // one and not a place under %APPDATA%.
    QTest::newRow("Windows, cookies: Firefox or a cookies.txt, in the portable config")
            << true << bundled << false << cookies
            << QStringList({ "--cookies-from-browser firefox",
                             "--cookies \"C:\\path\\to\\cookies.txt\"",
                             "C:\\App\\tools\\yt-dlp.conf" })
            << QStringList("%APPDATA%");
    QTest::newRow("Windows, rate limit: a line in the portable config")
            << true << bundled << false << rateLimit
            << QStringList(
                       { "--sleep-requests 1.25", "C:\\App\\tools\\yt-dlp.conf", "up to an hour" })
            << QStringList();
    // Here the file in the home folder is right, so the name yt-dlp.conf must not appear.
    QTest::newRow("Linux, rate limit: the user's config")
            << false << system << true << rateLimit
            << QStringList({ "--sleep-requests 1.25", "~/.config/yt-dlp/config" })
            << QStringList("yt-dlp.conf");
    // No menu entry to fetch the tools, so the hint has to give the update command for the bundled
    // program and say where deno.exe goes.
    QTest::newRow("Windows, tokens: update, and deno.exe into tools")
            << true << bundled << false << tokens
            << QStringList({ "Update yt-dlp", "\"C:\\App\\tools\\yt-dlp.exe\" -U", "deno.exe",
                             "C:\\App\\tools" })
            << QStringList("Debian");
    // The row above with the menu offered: the same installation, but the steps by hand must give
    // way to the menu.
    QTest::newRow("Windows, tokens: the menu fetches both into tools")
            << true << bundled << true << tokens
            << QStringList({ "right-click the log and choose Get Current yt-dlp, deno and ffmpeg",
                             "into the tools folder beside it" })
            << QStringList({ " -U", "deno.exe", "for your user" });
    // Tools that the menu fetched before are updated through it, so the entry is called Update and
    // not Get Current.
    QTest::newRow("Windows, fetched, tokens: the menu updates them")
            << true << fetched << true << tokens
            << QStringList("right-click the log and choose Update yt-dlp, deno and ffmpeg")
            << QStringList({ " -U", "deno.exe" });
    // The system's own yt-dlp is not replaced but joined by a fetched one, so the entry is Get
    // Current, and pipx is not mentioned.
    QTest::newRow("Linux, the system's, tokens: the menu fetches both")
            << false << system << true << tokens
            << QStringList("right-click the log and choose Get Current yt-dlp and deno")
            << QStringList({ "pipx", "~/.local/bin" });
    QTest::newRow("Linux, fetched, tokens: the menu updates both")
            << false << fetched << true << tokens
            << QStringList("right-click the log and choose Update yt-dlp and deno")
            << QStringList({ " -U", "~/.local/bin" });
    // Just fetchOffered differs from the system row two above, and the advice changes from the
    // menu to pipx and a folder in the user's home.
    QTest::newRow("Linux without the fetch, tokens: pipx and deno by hand")
            << false << system << false << tokens << QStringList({ "pipx install", "~/.local/bin" })
            << QStringList("Get Current yt-dlp and deno");
}

void FailureHintsTest::cookiesRateLimitAndTokensForEachSystem()
{
    QFETCH(bool, windows);
    QFETCH(int, install);
    QFETCH(bool, fetchOffered);
    QFETCH(int, kind);
    QFETCH(QStringList, says);
    QFETCH(QStringList, saysNot);

    const ToolInstall how = ToolInstall(install);
    // The tools folder follows the system of the row. The program is the system's yt-dlp at first
    // and is replaced below when the row says bundled.
    HintContext context { windows, windows ? "C:\\App\\tools" : "/opt/tavilon/tools",
                          QStringLiteral("/usr/bin/yt-dlp"), how };
    // For a bundled tool the program has to lie in the tools folder, with the separator and ending
    // of the row's system, as the hint quotes its path.
    if (how == ToolInstall::Bundled)
        context.program = context.toolsFolder + (windows ? "\\yt-dlp.exe" : "/yt-dlp");
    context.fetchOffered = fetchOffered;

    const QString hint = FailureSignatures::hint(FailureKind(kind), context);
    // Upper and lower case count as equal here, so a phrase may stand at the start of a sentence.
    // The phrases that must be absent are compared exactly.
    for (const QString &part : says)
        QVERIFY2(hint.contains(part, Qt::CaseInsensitive), qPrintable(hint + "\nlacks: " + part));
    for (const QString &part : saysNot)
        QVERIFY2(!hint.contains(part), qPrintable(hint + "\nhas: " + part));
}

void FailureHintsTest::formatHintForAudio_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suggested");

    // Even when MP3 was the choice, MP3 is what the hint suggests. The M4A row has the same
    // suggestion, as both ask for sound.
    QTest::newRow("MP3") << 0 << "MP3 (Audio)";
    QTest::newRow("M4A") << 1 << "MP3 (Audio)";
    // The same division for video: Best and 720p are both sent to Best Video + Audio.
    QTest::newRow("Best Video + Audio") << 2 << "Best Video + Audio";
    QTest::newRow("720p") << 3 << "Best Video + Audio";
}

// An audio file is to be had from any video as an MP3; a video, from the
// best the site has.
void FailureHintsTest::formatHintForAudio()
{
    QFETCH(int, format);
    QFETCH(QString, suggested);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The wait keeps the tool running after its error is printed, which leaves time to change the
    // format box before the run ends.
    tool->setPlan(StandIn::err("ERROR: [generic] abc: Requested format is not available. Use "
                               "--list-formats for a list of available formats\n")
                  + " wait:end exit:1");
    clickDownload(&window, format);
    // The box may be changed once the tool runs. It is set to a format of the other kind, 2 for
    // the two audio rows and 0 for the video rows, so reading it at the end would give the wrong
    // suggestion.
    QTRY_VERIFY(tool->started());
    // The format chosen for the run counts, not one chosen while it runs.
    parts.format->setCurrentIndex(format < 2 ? 2 : 0);
    tool->release(QStringLiteral("end"));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));

    const QStringList hints = logLinesAfter(parts.log, failureLine);
    QCOMPARE(hints.size(), 1);
    // startsWith covers the whole sentence up to the suggested format, so the name must follow
    // directly after "for example".
    QVERIFY2(hints.first().startsWith(QLatin1String("Hint: the site does not offer the chosen "
                                                    "format. Pick another Format, for example ")
                                      + suggested),
             qPrintable(hints.first()));
}

// Gives this file its own main function, so it is built as a program apart from the other test.
QTEST_MAIN(FailureHintsTest)
#include "tst_failurehints.moc"
