/*
 * Replays yt-dlp output through DownloadProgress and checks the fraction and the indeterminate
 * flag it reports. Captures come from Qt resources, are cut at a chosen line if need be, and go to
 * note() in their order. The state builds up from line to line, so each test row starts with a new
 * DownloadProgress. One test follows whole captures to see that the fraction does not fall; the
 * last two pass joined lines and lines written by hand.
 */
#include "run/downloadprogress.h"

#include <QFile>
#include <QTest>

// yt-dlp's lines, as real runs wrote them (tests/fixtures/progress), and
// how far each says the download has come.
class DownloadProgressTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data twin by name and runs it once for each row, so the two
    // must be renamed together.
    void fraction_data();
    void fraction();
    void neverGoesBack_data();
    void neverGoesBack();
    void linesInOneChunk();
    void fragmentsBoundEstimate();
};

static QStringList captured(const QString &name)
{
    QFile file(QStringLiteral(":/progress/%1.txt").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("no fixture ") + name };
    // Skipping empty parts keeps a final newline from adding an empty last line.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The lines of a capture up to the given occurrence of a text, that line
// included; all of them for an empty text.
static QStringList upTo(const QStringList &lines, const QString &text, int occurrence)
{
    // The occurrence is ignored here; rows that replay a whole capture pass 1 just to fill the
    // column.
    if (text.isEmpty())
        return lines;
    int seen = 0;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        // Counts lines, not hits: a line holding the text twice counts once. Occurrences start at
        // 1, and the && keeps lines without the text from being counted.
        if (lines.at(at).contains(text) && ++seen == occurrence)
            return lines.mid(0, at + 1);
    }
    // Too few matches give this one line, not the whole capture, so a mistyped text is not taken
    // for a finished run.
    return { QStringLiteral("no line with ") + text };
}

void DownloadProgressTest::fraction_data()
{
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QString>("until");
    QTest::addColumn<int>("occurrence");
    // Rows must stream this exact type: 1 / 3.0 is a double, while 1 / 3 would be the int 0.
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("indeterminate");

    QTest::newRow("single, formats chosen") << "single"
                                            << "[info]" << 1 << 0.0 << true;
    QTest::newRow("single, a third") << "single"
                                     << "35.6%" << 1 << 0.356 << false;
    QTest::newRow("single, done") << "single"
                                  << "" << 1 << 1.0 << false;

    QTest::newRow("playlist, second item begun")
            << "playlist"
            << "Downloading item 2 of 3" << 1 << 1 / 3.0 << false;
    // An earlier line has the same percentage, hence the second occurrence. One item done and
    // 0.735 of the next, out of three, make about 0.578.
    QTest::newRow("playlist, second item three quarters")
            << "playlist"
            << "73.5%" << 2 << (1 + 0.735) / 3 << false;
    QTest::newRow("playlist, done") << "playlist"
                                    << "" << 1 << 1.0 << false;
    // Converting adds nothing to the fraction: two of three items are downloaded, and only the
    // flag changes.
    QTest::newRow("mp3 playlist, second item converting")
            << "playlist-mp3"
            << "[ExtractAudio]" << 2 << 2 / 3.0 << true;
    QTest::newRow("mp3 playlist, done") << "playlist-mp3"
                                        << "" << 1 << 1.0 << true;

    // The video, then the audio, each half of the item; the fragments
    // counted bound the estimated size.
    QTest::newRow("merge, video's first fragment") << "merge"
                                                   << "(frag 1/2)" << 1 << 0.25 << false;
    // Taken alone, 1.9% of the first half would be 0.0095; the one fragment of two already counted
    // holds it at 0.25.
    QTest::newRow("merge, video's estimate falls back") << "merge"
                                                        << "1.9% of" << 1 << 0.25 << false;
    QTest::newRow("merge, video done") << "merge"
                                       << "100% of" << 1 << 0.5 << false;
    // The second such line belongs to the audio: (1 + 2/2) / 2 is 1.0.
    QTest::newRow("merge, audio's last fragment") << "merge"
                                                  << "(frag 2/2)" << 2 << 1.0 << false;
    QTest::newRow("merge, merging") << "merge"
                                    << "[Merger]" << 1 << 1.0 << true;
    QTest::newRow("merged file found") << "merged-already"
                                       << "" << 1 << 1.0 << false;
    QTest::newRow("video found, audio to come") << "parts-found"
                                                << "f2.mp4 has already" << 1 << 0.5 << false;
    QTest::newRow("both found, merging") << "parts-found"
                                         << "[Merger]" << 1 << 1.0 << true;

    QTest::newRow("mp3, downloading") << "mp3"
                                      << "73.5%" << 1 << 0.735 << false;
    QTest::newRow("mp3, converting") << "mp3"
                                     << "[ExtractAudio]" << 1 << 1.0 << true;

    QTest::newRow("unknown size") << "unknown-size"
                                  << "3.00KiB at" << 1 << 0.0 << true;
    QTest::newRow("unknown size, done") << "unknown-size"
                                        << "" << 1 << 1.0 << false;

    // The video is the first half, so 22.4% counts as 0.224 / 2.
    QTest::newRow("hls, video's fragment") << "hls"
                                           << "22.4%" << 1 << 0.112 << false;
    QTest::newRow("hls, audio's first fragment") << "hls"
                                                 << "41.7%" << 1 << (1 + 0.417) / 2 << false;
    QTest::newRow("hls, audio's estimate rises past its fragments")
            << "hls"
            << "100.0% of ~  18.73KiB" << 1 << 1.0 << false;

    QTest::newRow("already downloaded") << "already-downloaded"
                                        << "has already" << 1 << 1.0 << false;

    // The server broke off; yt-dlp's retry starts the file anew.
    QTest::newRow("failure, before") << "failure"
                                     << "50.0%" << 1 << 0.5 << false;
    // The whole capture ends at the 0.5 reached before the retry: starting anew does not lower it,
    // nor does the end of the output raise it to 1.
    QTest::newRow("failure, retried from the start") << "failure"
                                                     << "" << 1 << 0.5 << false;
    QTest::newRow("playlist whose second item fails") << "playlist-failure"
                                                      << "" << 1 << 0.5 << false;
}

void DownloadProgressTest::fraction()
{
    QFETCH(QString, capture);
    QFETCH(QString, until);
    QFETCH(int, occurrence);
    QFETCH(double, fraction);
    QFETCH(bool, indeterminate);

    DownloadProgress progress;
    for (const QString &line : upTo(captured(capture), until, occurrence))
        progress.note(line);
    // A fixed tolerance, since QCOMPARE compares doubles relative to their size, which is too
    // strict for rounded thirds and for an expected 0.
    QVERIFY2(qAbs(progress.fraction() - fraction) < 1e-6,
             qPrintable(QString::number(progress.fraction())));
    QCOMPARE(progress.isIndeterminate(), indeterminate);
}

void DownloadProgressTest::neverGoesBack_data()
{
    QTest::addColumn<QString>("capture");
    // Holds each capture that fraction_data() uses; a new one has to be added here too.
    for (const char *name :
         { "single", "playlist", "playlist-mp3", "merge", "merged-already", "parts-found", "mp3",
           "unknown-size", "hls", "already-downloaded", "failure", "playlist-failure" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void DownloadProgressTest::neverGoesBack()
{
    QFETCH(QString, capture);

    DownloadProgress progress;
    double last = 0;
    for (const QString &line : captured(capture)) {
        progress.note(line);
        // Equal values pass, as many lines move nothing. The message names the line after which
        // the check failed.
        QVERIFY2(progress.fraction() >= last && progress.fraction() <= 1,
                 qPrintable(QStringLiteral("%1 after %2").arg(progress.fraction()).arg(line)));
        last = progress.fraction();
    }
}

// A read brings many lines at once, joined as the window passes them.
void DownloadProgressTest::linesInOneChunk()
{
    DownloadProgress progress;
    // The third 35.6% falls in the third item, so one note() call must take in two finished items
    // and 0.356 of another, about 0.785.
    progress.note(
            upTo(captured(QStringLiteral("playlist")), QStringLiteral("35.6%"), 3).join(u'\n'));
    QVERIFY2(qAbs(progress.fraction() - (2 + 0.356) / 3) < 1e-6,
             qPrintable(QString::number(progress.fraction())));
}

// Early fragments may be small, and the size estimated from them far off:
// one fragment of a hundred is no more than two hundredths, whatever the
// percentage says, and the estimate's fall later does not pull it back.
void DownloadProgressTest::fragmentsBoundEstimate()
{
    DownloadProgress progress;
    progress.note(QStringLiteral(
            "[download]  95.0% of ~   10.00KiB at    1.00MiB/s ETA 00:00 (frag 1/100)"));
    QVERIFY2(qAbs(progress.fraction() - 0.02) < 1e-6,
             qPrintable(QString::number(progress.fraction())));
    // Here the count lifts the value: 5% alone would be below the 0.02 already reached, but 50 of
    // 100 fragments make 0.5.
    progress.note(QStringLiteral(
            "[download]   5.0% of ~  900.00MiB at    1.00MiB/s ETA 09:00 (frag 50/100)"));
    QVERIFY2(qAbs(progress.fraction() - 0.5) < 1e-6,
             qPrintable(QString::number(progress.fraction())));
}

QTEST_MAIN(DownloadProgressTest)
#include "tst_downloadprogress.moc"
