/*
 * Runs whole downloads through the application window with the real yt-dlp, ffmpeg and ffprobe,
 * then checks the files written, the streams in them and the text of the log. The media is made
 * once and served by one local HTTP server that the cases share, while each case gets a new
 * window, an empty output folder and cleared settings. Cases call download(), which sets the
 * controls, clicks and waits for the run's end, then look at the folder and the log. The two
 * cancel cases set the controls themselves, as they must act in mid-run.
 */
#include "platform/runfolder.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

// Tavilon against the real yt-dlp and ffmpeg, found on PATH as a user has
// them, downloading media that this test makes and serves on 127.0.0.1.
class EndToEndTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls a static initMain before it constructs the application object, so the
    // isolation is in place before the window or any setting is touched.
    static void initMain() { isolateFromUser(); }

private slots:
    void initTestCase();
    // Qt Test calls this before each data row too, not just once per function, so rows never see
    // each other's files.
    void init();
    void cleanupTestCase();

    // Qt Test pairs a slot with its _data slot by name and runs it once per row. Rename both
    // together, or QFETCH finds no table.
    void mp3_data();
    void mp3();
    void m4a();
    void m4aFromVideo();
    void bestVideoIsMerged();
    void height_data();
    void height();
    void wholePlaylist();
    void singleVideo_data();
    void singleVideo();
    void folderNamedLikeATemplate();
    void folderFromVariables_data();
    void folderFromVariables();
    void unreachableUrl();
    void forbiddenGivesUpdateHint();
    void deadLink_data();
    void deadLink();
    void cancelDuringDownload();
    void cancelDuringConversion();
    void mp3AfterVideo_data();
    void mp3AfterVideo();

private:
    QString url(const QString &path) const;
    QString download(const QString &path, int format, int quality = 0, bool playlist = false,
                     const QString &folder = QString());
    QStringList writtenFiles() const;
    QStringList linesAfterOutcome() const;

    // Both the folder the fixture script fills and the root of the HTTP server. Members are
    // destroyed in reverse order, so it outlasts the server that reads from it.
    QTemporaryDir fixtures;
    QProcess server;
    // Stays 0 until initTestCase has read the server's banner, so url() gives nothing usable
    // before that.
    int port = 0;
    // Declared before window, so that the window and its process are destroyed before the folder
    // they write to.
    QScopedPointer<QTemporaryDir> output;
    QScopedPointer<TavilonWindow> window;
};

// These values are indexes into the window's format box, since download() hands them to
// setCurrentIndex: Mp3 is 0, BestVideo 2, Video1080 4. Their order has to follow the box's.
enum Format { Mp3, M4a, BestVideo, Video720, Video1080 };
// In milliseconds. It bounds each wait on the tool, so a run that hangs ends as a failed
// comparison.
static const int downloadTimeout = 90000;

// Gives the file's streams in the order ffprobe lists them. A probe that cannot start, times out
// or prints no JSON gives an empty array, which is why callers compare the count or the kinds of
// streams as well as their values.
static QJsonArray probeStreams(const QString &file)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                { "-v", "error", "-show_entries", "stream=codec_type,codec_name,height,bit_rate",
                  "-of", "json", file });
    if (!probe.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput())
            .object()
            .value("streams")
            .toArray();
}

// The ffmpeg child of the tool that works on a file in the folder; the tool
// also runs ffmpeg briefly to ask for its version, which does not count.
static qint64 converterOf(qint64 tool, const QString &folder)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : pids) {
        // Names that are not numbers, such as self or sys, convert to 0 and are skipped below. So
        // is a process that exits between the listing and the opening of its cmdline.
        const qint64 pid = name.toLongLong();
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = statFields(pid);
        // The kernel separates the arguments with NUL bytes. Splitting an empty command line still
        // gives one empty item, so first() below has something to return.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        // Field 0 is used as the state letter and field 1 as the parent's process number. State Z
        // is a child that has ended but was not collected yet, which must not pass for a converter
        // at work. The size is tested first so that both indexes exist.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toLongLong() == tool
            && arguments.first().endsWith("ffmpeg")
            && arguments.join(' ').contains(QFile::encodeName(folder)))
            return pid;
    }
    return 0;
}

void EndToEndTest::initTestCase()
{
    // QFAIL returns from this slot, and a failed initTestCase keeps Qt Test from running the
    // cases. A missing tool thus gives one message that names it, not a puzzling failure in each
    // case.
    for (const QString tool : { "yt-dlp", "ffmpeg", "ffprobe", "python3" }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QFAIL(qPrintable(tool
                             + " was not found on PATH; install it (apt-get install yt-dlp ffmpeg "
                               "python3)"));
    }
    // A proxy in the environment must not carry loopback traffic elsewhere.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");

    QProcess make;
    make.start(QStringLiteral(FIXTURE_SCRIPT), { fixtures.path() });
    // waitForFinished is also false when the script could not be started, so this message can
    // stand for that as well.
    QVERIFY2(make.waitForFinished(120000), "making the fixtures took too long");
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());

    server.setProgram(QStringLiteral("python3"));
    // With -u Python does not hold back its banner, as it otherwise would when writing to a pipe,
    // and the wait below would time out. The last argument, 0, lets the system choose a free port,
    // so test runs side by side do not collide; the banner is then the one place to learn the
    // number.
    server.setArguments({ "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                          fixtures.path(), "0" });
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    QVERIFY(server.waitForStarted());
    // The wait keeps the event loop turning, which is what moves the server's output into the
    // buffer canReadLine looks at.
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QByteArray banner = server.readLine();
    const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("127\\.0\\.0\\.1 port (\\d+)"))
                    .match(QString::fromUtf8(banner));
    QVERIFY2(match.hasMatch(), banner.constData());
    port = match.captured(1).toInt();
}

void EndToEndTest::init()
{
    // Cleared before the window is built, so that its constructor finds no settings left by an
    // earlier case.
    clearSettings();
    output.reset(new QTemporaryDir);
    window.reset(new TavilonWindow);
}

void EndToEndTest::cleanupTestCase()
{
    // The window goes first, so that no download of it is still reading from the server when that
    // stops.
    window.reset();
    server.terminate();
    // terminate asks and kill forces. The second wait collects the process, since destroying a
    // QProcess whose process still runs prints a warning.
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
}

QString EndToEndTest::url(const QString &path) const
{
    // The path goes in last, so a percent sign in it is not taken for a place marker. It is given
    // without a leading slash.
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path);
}

// Returns the status text at the end of the run, or a sentence saying what did not end. Callers
// compare the result with the expected status, so a hang shows its reason in the failure message.
// An empty folder stands for the case's own output folder.
QString EndToEndTest::download(const QString &path, int format, int quality, bool playlist,
                               const QString &folder)
{
    const WindowParts parts(window.get());
    parts.url->setText(path.startsWith(QLatin1String("http")) ? path : url(path));
    parts.folder->setText(folder.isEmpty() ? output->path() : folder);
    parts.format->setCurrentIndex(format);
    parts.quality->setCurrentIndex(quality);
    parts.playlist->setChecked(playlist);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    // The button serves both to start and to cancel, and it reads Download again once the run is
    // over. qWaitFor tests the condition at once, so this relies on the click having changed the
    // text before mouseClick returned.
    if (!QTest::qWaitFor([&] { return parts.download->text() == QLatin1String("Download"); },
                         downloadTimeout))
        return QStringLiteral("still running after %1 ms").arg(downloadTimeout);
    // Printed for a run that is meant to fail as well, so such output in a passing test is no sign
    // of trouble.
    if (parts.status->text() != QLatin1String("Complete"))
        qWarning().noquote() << parts.log->toPlainText();
    // The temporary folder yt-dlp was given goes with the run.
    if (!QTest::qWaitFor([] {
            // Hidden entries count too: a leftover dot file keeps the folder from being empty and
            // makes the wait run out.
            return QDir(RunFolder::rootPath())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty();
        }))
        return QStringLiteral("the run's temporary folder stayed");
    return parts.status->text();
}

QStringList EndToEndTest::writtenFiles() const
{
    // Partial files such as clip.mp4.part are listed, but subfolders and hidden files are not. The
    // order is by name, so callers may compare with a fixed list.
    return QDir(output->path()).entryList(QDir::Files, QDir::Name);
}

// The lines after the run's outcome line.
QStringList EndToEndTest::linesAfterOutcome() const
{
    const QStringList lines = WindowParts(window.get()).log->toPlainText().split(u'\n');
    // Searched from the end, so that with two runs in the log the later one counts. If the outcome
    // is the last line, mid() gives an empty list, which is how callers check that a run left no
    // notes.
    for (qsizetype at = lines.size() - 1; at >= 0; --at) {
        if (lines.at(at).startsWith(QStringLiteral("✓ Download"))
            || lines.at(at).startsWith(QStringLiteral("✗ Download"))
            || lines.at(at).startsWith(QLatin1String("--- Download cancelled")))
            return lines.mid(at + 1);
    }
    // A line of text, not an empty list, as an empty list would pass for a run without notes.
    return { QStringLiteral("no outcome line") };
}

void EndToEndTest::mp3_data()
{
    QTest::addColumn<int>("quality");
    // In bits per second: the second row picks quality index 1 and expects 192000. For Best it is
    // 0, which makes the test skip the comparison, as no fixed rate is promised there.
    QTest::addColumn<int>("bitRate");

    QTest::newRow("Best") << 0 << 0;
    QTest::newRow("192k") << 1 << 192000;
    QTest::newRow("128k") << 2 << 128000;
    QTest::newRow("64k") << 3 << 64000;
}

// The page's title has non-ASCII letters: they must reach the file name
// and the log intact.
void EndToEndTest::mp3()
{
    QFETCH(int, quality);
    QFETCH(int, bitRate);

    QCOMPARE(download(QStringLiteral("title.html"), Mp3, quality), QStringLiteral("Complete"));
    const QString title = QStringLiteral("Tëst vidéo — 日本語 ☃");
    const QStringList files = writtenFiles();
    // One file means that neither the source video nor a partial file was left beside the MP3.
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(title) && files.first().endsWith(QLatin1String(".mp3")),
             qPrintable(files.first()));
    // The first line of the log is the command that was run, which is why its end is compared with
    // the options and the URL. The -- before the URL ends the options, so the URL cannot be read
    // as one.
    const QString log = WindowParts(window.get()).log->toPlainText();
    QVERIFY(log.contains(title));
    // This yt-dlp takes the encoding option every run passes.
    QVERIFY2(log.section(u'\n', 0, 0)
                     .endsWith(QLatin1String(" --newline --encoding utf-8 -- ")
                               + url(QStringLiteral("title.html"))),
             qPrintable(log));
    // yt-dlp deleted the video it downloaded for the MP3, which needs no note.
    QCOMPARE(linesAfterOutcome(), QStringList());

    const QJsonArray streams = probeStreams(output->filePath(files.first()));
    // A cover picture would count as a second stream, so one stream means sound alone.
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams.at(0)["codec_name"].toString(), QStringLiteral("mp3"));
    // ffprobe writes bit_rate as a JSON string, so toInt on the value itself would give 0. The
    // height, by contrast, is a JSON number.
    if (bitRate)
        QCOMPARE(streams.at(0)["bit_rate"].toString().toInt(), bitRate);
}

void EndToEndTest::m4a()
{
    // Quality index 3 is the 64k of the MP3 rows. The M4A run must complete and hold AAC with it
    // set as well.
    QCOMPARE(download(QStringLiteral("dash/manifest.mpd"), M4a, 3), QStringLiteral("Complete"));
    const QStringList files = writtenFiles();
    QCOMPARE(files, QStringList("manifest.m4a"));
    const QJsonArray streams = probeStreams(output->filePath(files.first()));
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams.at(0)["codec_name"].toString(), QStringLiteral("aac"));
}

// A site of combined formats only, a plain video file here: its sound, as
// it is in the video, in an .m4a file, and the video yt-dlp took it from
// gone as its own.
void EndToEndTest::m4aFromVideo()
{
    QCOMPARE(download(QStringLiteral("progressive.mp4"), M4a), QStringLiteral("Complete"));
    QCOMPARE(writtenFiles(), QStringList("progressive.m4a"));
    const QJsonArray streams = probeStreams(output->filePath(QStringLiteral("progressive.m4a")));
    QCOMPARE(streams.size(), 1);
    QCOMPARE(streams.at(0)["codec_type"].toString(), QStringLiteral("audio"));
    QCOMPARE(streams.at(0)["codec_name"].toString(), QStringLiteral("aac"));
    // No note here, because this same run downloaded the video it then deleted. In mp3AfterVideo
    // an earlier run had left the video, and the log has to mention it.
    QCOMPARE(linesAfterOutcome(), QStringList());
}

void EndToEndTest::bestVideoIsMerged()
{
    QCOMPARE(download(QStringLiteral("dash/manifest.mpd"), BestVideo), QStringLiteral("Complete"));
    // The manifest offers picture and sound apart, so a single .mp4 shows that they were merged
    // and that the two parts were removed afterwards.
    QCOMPARE(writtenFiles(), QStringList("manifest.mp4"));
    const QJsonArray streams = probeStreams(output->filePath(QStringLiteral("manifest.mp4")));
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams.at(0)["codec_type"].toString(), QStringLiteral("video"));
    QCOMPARE(streams.at(0)["height"].toInt(), 1080);
    QCOMPARE(streams.at(1)["codec_type"].toString(), QStringLiteral("audio"));
}

void EndToEndTest::height_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("height");

    // Qt Test requires a value's type to equal its column's, hence the casts from the enum to int.
    QTest::newRow("DASH 720p") << "dash/manifest.mpd" << int(Video720) << 720;
    QTest::newRow("DASH 1080p") << "dash/manifest.mpd" << int(Video1080) << 1080;
    QTest::newRow("HLS 720p") << "hls/master.m3u8" << int(Video720) << 720;
    QTest::newRow("HLS 1080p") << "hls/master.m3u8" << int(Video1080) << 1080;
    // A plain file, whose height yt-dlp does not know.
    QTest::newRow("a video file, 720p") << "progressive.mp4" << int(Video720) << 240;
    // Both rows expect the same 240, the height of the file as served: the format picks among what
    // is offered and does not scale it, and an unknown height must not rule the file out.
    QTest::newRow("a video file, 1080p") << "progressive.mp4" << int(Video1080) << 240;
}

void EndToEndTest::height()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    QFETCH(int, height);

    QCOMPARE(download(path, format), QStringLiteral("Complete"));
    const QStringList files = writtenFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(QLatin1String(".mp4")));
    const QJsonArray streams = probeStreams(output->filePath(files.first()));
    QStringList kinds;
    for (const QJsonValue &stream : streams) {
        kinds << stream["codec_type"].toString();
        if (kinds.last() == QLatin1String("video"))
            QCOMPARE(stream["height"].toInt(), height);
    }
    // Sorted so that the streams may come in either order. The comparison still demands exactly
    // one of each kind.
    kinds.sort();
    QCOMPARE(kinds, QStringList({ "audio", "video" }));
}

void EndToEndTest::wholePlaylist()
{
    // The quality is spelled out just to reach the playlist argument behind it.
    QCOMPARE(download(QStringLiteral("playlist.html"), BestVideo, 0, true),
             QStringLiteral("Complete"));
    QCOMPARE(writtenFiles(),
             QStringList({ "Three clips (1).mp4", "Three clips (2).mp4", "Three clips (3).mp4" }));
}

void EndToEndTest::singleVideo_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("a page of three videos")
            << "playlist.html" << QStringList("Three clips (1).mp4");
    // The local server drops the query when it looks for the file, so this is the same clip under
    // a URL that looks like a playlist entry.
    QTest::newRow("a video whose URL names a playlist")
            << "progressive.mp4?v=1&list=PL1" << QStringList("progressive.mp4");
}

// With the playlist box unchecked, one file, whatever yt-dlp takes the URL for.
void EndToEndTest::singleVideo()
{
    QFETCH(QString, path);
    QFETCH(QStringList, files);

    QCOMPARE(download(path, BestVideo), QStringLiteral("Complete"));
    QCOMPARE(writtenFiles(), files);
}

void EndToEndTest::folderNamedLikeATemplate()
{
    // yt-dlp reads %(id)s in an output path as a field to fill in and treats a lone percent sign
    // as special. Left as it is, the name would turn into another folder's.
    const QString name = QStringLiteral("a%(id)s 50%");
    QVERIFY(QDir(output->path()).mkdir(name));
    QCOMPARE(download(QStringLiteral("dash/manifest.mpd"), M4a, 0, false, output->filePath(name)),
             QStringLiteral("Complete"));
    QCOMPARE(QDir(output->filePath(name)).entryList(QDir::Files), QStringList("manifest.m4a"));
    // A name that had been expanded would show up here as a second entry beside the folder made
    // above.
    QCOMPARE(QDir(output->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList(name));
}

void EndToEndTest::folderFromVariables_data()
{
    QTest::addColumn<QString>("folder");

    // Both spellings reach the folder box as typed, and the subfolder keep does not exist until
    // the run makes it.
    QTest::newRow("$TMPDIR") << "$TMPDIR/keep";
    QTest::newRow("${TMPDIR}") << "${TMPDIR}/keep";
}

// yt-dlp's own TMPDIR is the run's folder, which goes with the run: the
// folder is the one the user's TMPDIR names.
void EndToEndTest::folderFromVariables()
{
    QFETCH(QString, folder);

    const QByteArray temporary = qgetenv("TMPDIR");
    // qgetenv gives an empty array for an unset variable and for an empty one, so whether it was
    // set is kept apart.
    const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
    // QCOMPARE returns from the function when it fails. The guard restores TMPDIR on that way out
    // too, so later cases are not affected.
    const auto restore = qScopeGuard([&] {
        if (hadTemporary)
            qputenv("TMPDIR", temporary);
        else
            qunsetenv("TMPDIR");
    });
    qputenv("TMPDIR", QFile::encodeName(output->path()));

    QCOMPARE(download(QStringLiteral("dash/manifest.mpd"), M4a, 0, false, folder),
             QStringLiteral("Complete"));
    QCOMPARE(QDir(output->filePath(QStringLiteral("keep"))).entryList(QDir::Files),
             QStringList("manifest.m4a"));
}

void EndToEndTest::unreachableUrl()
{
    const quint16 closedPort = closedLoopbackPort();
    QVERIFY(closedPort != 0);

    const QString status =
            download(QStringLiteral("http://127.0.0.1:%1/gone.mp4").arg(closedPort), BestVideo);
    QCOMPARE(status, QStringLiteral("Failed"));
    const QString log = WindowParts(window.get()).log->toPlainText();
    // The hint is compared to the very end of the log, so a second hint or a note after it would
    // fail the test.
    QVERIFY2(log.contains(QLatin1String("ERROR:")), qPrintable(log));
    // Refused, as a site that is down or a proxy that is gone would be.
    QVERIFY2(log.endsWith(QStringLiteral("✗ Download failed or was cancelled\nHint: the site could "
                                         "not be reached. Check the network connection, then "
                                         "the proxy if one is set: a --proxy line in yt-dlp's "
                                         "configuration file, or else the http_proxy and "
                                         "https_proxy environment variables. Then try again.")),
             qPrintable(log));
    QVERIFY(writtenFiles().isEmpty());
}

// A site that refuses yt-dlp, as one does whose pages changed since this
// yt-dlp was made: the advice names the update for the yt-dlp that ran.
void EndToEndTest::forbiddenGivesUpdateHint()
{
    // This server answers on the test's own event loop, which download() keeps turning while it
    // waits. A blocking wait there would leave yt-dlp without an answer.
    QTcpServer forbidding;
    QVERIFY(forbidding.listen(QHostAddress::LocalHost));
    connect(&forbidding, &QTcpServer::newConnection, &forbidding, [&forbidding] {
        // One signal may stand for several waiting connections, so the loop takes all that are
        // pending.
        while (QTcpSocket *socket = forbidding.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    const QString status = download(
            QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(forbidding.serverPort()), BestVideo);
    QCOMPARE(status, QStringLiteral("Failed"));
    const QString log = WindowParts(window.get()).log->toPlainText();
    QVERIFY2(log.contains(QLatin1String("HTTP Error 403")), qPrintable(log));
    const QStringList lines = log.split(u'\n');
    const qsizetype outcome =
            lines.lastIndexOf(QStringLiteral("✗ Download failed or was cancelled"));
    QVERIFY2(outcome > 0, qPrintable(log));
    // The outcome line must be followed by one line and no more: with the outcome at index 7 the
    // hint is at 8 and the size is 9.
    QCOMPARE(lines.size(), outcome + 2);
    const QString hint = lines.last();
    QVERIFY2(hint.startsWith(QLatin1String("Hint: this yt-dlp may be too old")), qPrintable(hint));
    const QString program = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    // The wording is checked further just for a yt-dlp in /usr/bin. For one installed elsewhere
    // the beginning of the hint has to do.
    if (program.startsWith(QLatin1String("/usr/bin/")))
        QVERIFY2(hint.contains(QLatin1String("A current yt-dlp on Linux")), qPrintable(hint));
    QVERIFY(writtenFiles().isEmpty());
}

void EndToEndTest::deadLink_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("a page not there") << "gone.mp4" << false << QStringList();
    // The run counts as Failed although its first clip was saved, and that clip must stay.
    QTest::newRow("a playlist's second item not there")
            << "partly.html" << true << QStringList("Two clips (1).mp4");
}

// yt-dlp asks for an update after a 404 too; the advice is about the URL.
void EndToEndTest::deadLink()
{
    QFETCH(QString, path);
    QFETCH(bool, playlist);
    QFETCH(QStringList, files);

    QCOMPARE(download(path, BestVideo, 0, playlist), QStringLiteral("Failed"));
    const QString log = WindowParts(window.get()).log->toPlainText();
    QVERIFY2(log.contains(QLatin1String("HTTP Error 404")), qPrintable(log));
    const QStringList hints = linesAfterOutcome();
    QCOMPARE(hints.size(), 1);
    QVERIFY2(hints.first().startsWith(
                     QLatin1String("Hint: the site says there is nothing at this address")),
             qPrintable(hints.first()));
    QCOMPARE(writtenFiles(), files);
}

// A download stalled halfway, as over a slow link: the part written so far
// stays for a new Download to resume, and the log names it.
void EndToEndTest::cancelDuringDownload()
{
    QFile clip(fixtures.filePath(QStringLiteral("progressive.mp4")));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    // Declared before the server, so it outlives the handlers that hold a reference to it.
    const QByteArray body = clip.readAll();
    QTcpServer stalling;
    QVERIFY(stalling.listen(QHostAddress::LocalHost));
    connect(&stalling, &QTcpServer::newConnection, &stalling, [&stalling, &body] {
        while (QTcpSocket *socket = stalling.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &body] {
                socket->readAll();
                // The header announces the whole length but half the body follows, and the
                // connection stays open: of 1000 bytes, 500 arrive and yt-dlp keeps waiting for
                // the rest.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n"
                              + body.left(body.size() / 2));
            });
        }
    });

    const WindowParts parts(window.get());
    parts.url->setText(QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(stalling.serverPort()));
    parts.folder->setText(output->path());
    parts.format->setCurrentIndex(BestVideo);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    // A progress line shows that data has arrived, so there is a part file to keep. A cancel
    // before that would leave nothing to name.
    QTRY_VERIFY_WITH_TIMEOUT(parts.log->toPlainText().contains(QLatin1String("% of")),
                             downloadTimeout);

    QTest::mouseClick(parts.download, Qt::LeftButton);
    const QString part = output->filePath(QStringLiteral("clip.mp4.part"));
    // Compared without waiting: the outcome and the note must be in the log by the time the click
    // returns.
    QCOMPARE(linesAfterOutcome(),
             QStringList("Left unfinished: " + part
                         + ". Download the same URL into the same folder again, and yt-dlp "
                           "resumes it where the site allows."));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(window->findChild<QProcess *>()->processId()), 10000);
    QCOMPARE(writtenFiles(), QStringList("clip.mp4.part"));
}

void EndToEndTest::cancelDuringConversion()
{
    const WindowParts parts(window.get());
    parts.url->setText(url(QStringLiteral("long.m4a")));
    parts.folder->setText(output->path());
    parts.format->setCurrentIndex(Mp3);
    parts.quality->setCurrentIndex(1);
    QTest::mouseClick(parts.download, Qt::LeftButton);

    // Kept in a variable, as processId() is 0 once the process has ended, and the number is needed
    // after the cancel.
    const qint64 tool = window->findChild<QProcess *>()->processId();
    QVERIFY(tool > 0);
    qint64 ffmpeg = 0;
    // The condition also stores the process number it finds, for the check that this ffmpeg ends.
    QVERIFY2(QTest::qWaitFor([&] { return (ffmpeg = converterOf(tool, output->path())) > 0; },
                             downloadTimeout),
             "the tool never started converting");

    // yt-dlp names the file before it starts ffmpeg on it.
    QTRY_VERIFY(parts.log->toPlainText().contains(QLatin1String("[ExtractAudio] Destination:")));
    const QString mp3 = output->filePath(QStringLiteral("long.mp3"));
    // A new QFileInfo on each try reads the size afresh. The cancel has to come when some of the
    // MP3 is written, or there would be nothing to remove.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(mp3).size() > 0, downloadTimeout);
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(tool), 10000);
    // Ending yt-dlp alone would leave its ffmpeg child writing to the MP3, so the child is checked
    // by its own number.
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(ffmpeg), 10000);
    // Checked again after the processes are gone, as their end must not turn the status into
    // Failed.
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    QTRY_VERIFY(QDir(RunFolder::rootPath())
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());

    // The MP3 so far would be taken for finished by a new Download; it
    // goes, and the source stays for that Download to convert again.
    const QString source = output->filePath(QStringLiteral("long.m4a"));
    QCOMPARE(linesAfterOutcome(),
             QStringList("Removed " + mp3
                         + ": converting stopped midway, and a new Download would have taken it "
                           "for finished. It converts again from "
                         + source + ", which yt-dlp kept."));
    QCOMPARE(writtenFiles(), QStringList("long.m4a"));
    // The second run has to reuse the kept source and write the MP3 from its start. The log lines
    // checked below show both steps.
    QCOMPARE(download(QStringLiteral("long.m4a"), Mp3, 1), QStringLiteral("Complete"));
    const QString log = WindowParts(window.get()).log->toPlainText();
    QVERIFY2(log.contains(source + QStringLiteral(" has already been downloaded")),
             qPrintable(log));
    QVERIFY2(log.contains("[ExtractAudio] Destination: " + mp3), qPrintable(log));
    // yt-dlp deleted the source the cancelled run downloaded, as one run
    // would have: no file of the user's.
    QCOMPARE(linesAfterOutcome(), QStringList());
    QCOMPARE(writtenFiles(), QStringList("long.mp3"));
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", mp3 });
    QVERIFY(probe.waitForFinished(30000));
    // With csv=p=0 ffprobe prints the bare number of seconds. Output that is no number converts to
    // 0 and fails as well.
    QVERIFY2(probe.readAllStandardOutput().trimmed().toDouble() > 1190, "the MP3 is cut short");
}

void EndToEndTest::mp3AfterVideo_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("as yt-dlp comes") << QString() << QStringList("progressive.mp3");
    QTest::newRow("-k in its configuration file")
            << "-k\n"
            << QStringList({ "progressive.mp3", "progressive.mp4" });
}

// yt-dlp takes the video downloaded before for the MP3's source, converts
// it and deletes it; the log says so, and the README's -k keeps it.
void EndToEndTest::mp3AfterVideo()
{
    QFETCH(QString, config);
    QFETCH(QStringList, files);

    QFile configFile(QDir::homePath() + QStringLiteral("/.config/yt-dlp/config"));
    if (!config.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(configFile).path()));
        QVERIFY(configFile.open(QIODevice::WriteOnly));
        configFile.write(config.toUtf8());
        configFile.close();
    }
    // Removes the file on each way out, so that -k does not carry over into another case. In the
    // first row there is no file, and remove() just returns false.
    const auto removeConfig = qScopeGuard([&configFile] { configFile.remove(); });

    QCOMPARE(download(QStringLiteral("progressive.mp4"), BestVideo), QStringLiteral("Complete"));
    QCOMPARE(writtenFiles(), QStringList("progressive.mp4"));
    QCOMPARE(download(QStringLiteral("progressive.mp4"), Mp3), QStringLiteral("Complete"));
    QCOMPARE(writtenFiles(), files);

    const QString video = output->filePath(QStringLiteral("progressive.mp4"));
    const QStringList notes = linesAfterOutcome();
    // With -k the video is still there, so there is no deletion to report and the checks of the
    // note do not apply.
    if (files.contains(QLatin1String("progressive.mp4"))) {
        QCOMPARE(notes, QStringList());
        return;
    }
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().startsWith("Note: yt-dlp deleted " + video), qPrintable(notes.first()));
    QVERIFY2(notes.first().contains(QLatin1String("-k")), qPrintable(notes.first()));
}

// The class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included after it.
QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
