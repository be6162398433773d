// The tool's output in the log: both its channels, in order, as lines
// however the reads cut them, and a log that follows its end unless the
// user looks elsewhere.

#include "tavilonwindow.h"
#include "testsupport.h"

#include <QScrollBar>
#include <QTextBlock>

// Drives a TavilonWindow through downloads whose tool plays a scripted plan, then judges the
// outcome by the log's paragraphs, its scroll bar and its selection. A plan is a row of steps
// parted by spaces: text on one of the two channels, or a "wait:" step that holds the tool until
// the test releases that name. Between a wait and its release the log can be checked or the view
// moved while the run still goes on. The tests count on the log's shape: two paragraphs before the
// output, and two after it once a run has succeeded.
class RunOutputTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void bothChannelsInOrder();
    // Qt Test pairs this with outputChunks by its name and runs that test once for each row added
    // here.
    void outputChunks_data();
    void outputChunks();
    void longLineShowsAsItComes();
    void logFollowsTheEnd();
    void nextRunFollowsTheEnd_data();
    void nextRunFollowsTheEnd();
    void selectionSurvivesOutput();

private:
    void startDownload(TavilonWindow &window, const QString &plan, int format = 1);
};

static const QString successLine = QStringLiteral("✓ Download completed successfully!");

void RunOutputTest::startDownload(TavilonWindow &window, const QString &plan, int format)
{
    // The plan has to be in place before the click, which starts the run that plays it.
    tool->setPlan(plan);
    clickDownload(&window, format);
}

// For "first" and 100 this gives "first 0" to "first 99", each with its line end, so a test that
// sees "first 99" in the log knows the whole block has come.
static QString numberedLines(const QString &name, int count)
{
    QString lines;
    for (int i = 0; i < count; ++i)
        lines += QStringLiteral("%1 %2\n").arg(name).arg(i);
    return lines;
}

// Two channels carry no order between them, so each next line is released when the one before it
// already shows in the log. Without the waits, "two" on the error channel could rightly arrive
// before "one".
void RunOutputTest::bothChannelsInOrder()
{
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window,
                  QStringList({ StandIn::out("one\n"), "wait:two", StandIn::err("two\n"),
                                "wait:three", StandIn::out("three\nfour\n") })
                          .join(u' '));
    QTRY_VERIFY(logParagraphs(parts.log).contains("one"));
    tool->release("two");
    QTRY_VERIFY(logParagraphs(parts.log).contains("two"));
    tool->release("three");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(logParagraphs(parts.log).mid(2, 4), QStringList({ "one", "two", "three", "four" }));
}

void RunOutputTest::outputChunks_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QStringList>("paragraphs");

    const QByteArray title = "Tëst vidéo — 日本語 ☃\n";
    // The index counts bytes: the character takes three in UTF-8, so the first read ends with one
    // of them and the second starts with the other two. Decoding each read by itself would spoil
    // the character.
    const int cut = title.indexOf("日") + 1;
    QTest::newRow("character split across reads")
            << title.left(cut) << title.mid(cut)
            << QStringList(QStringLiteral("Tëst vidéo — 日本語 ☃"));
    // The second read ends without a line break, yet its "[download] 1" must still be shown when
    // the run ends.
    QTest::newRow("line split across reads")
            << QByteArray("[download] Desti") << QByteArray("nation: clip.m4a\n[download] 1")
            << QStringList({ "[download] Destination: clip.m4a", "[download] 1" });
    // The break ends the line already begun and must not add a blank paragraph after it.
    QTest::newRow("line break in a read of its own")
            << QByteArray("line") << QByteArray("\n") << QStringList({ "line" });
    QTest::newRow("HTML-like text stays text")
            << QByteArray("<b>bold?</b> tail\n") << QByteArray("a &amp; b <br> c\n")
            << QStringList({ "<b>bold?</b> tail", "a &amp; b <br> c" });
    // The line of three spaces shrinks to a blank paragraph, while the two spaces left unfinished
    // at the end give none.
    QTest::newRow("indentation kept, trailing spaces dropped")
            << QByteArray("Traceback (most recent call last):\n  File \"x.py\", line 1  \n")
            << QByteArray("\t  main()\t\n   \n  ")
            << QStringList({ "Traceback (most recent call last):", "  File \"x.py\", line 1",
                             "\t  main()", "" });
    QTest::newRow("blank lines kept") << QByteArray("\none\n\n") << QByteArray("two\n")
                                      << QStringList({ "", "one", "", "two" });
    // The CR that ends the first read and the LF that starts the second are one break; counted
    // apart, they would put a blank line between "two" and "three".
    QTest::newRow("CR LF, split across reads")
            << QByteArray("one\r\ntwo\r") << QByteArray("\nthree\r\n")
            << QStringList({ "one", "two", "three" });
    QTest::newRow("progress ended by CR alone")
            << QByteArray("[download]  10.0%\r[download]  20.0%\r")
            << QByteArray("[download] 100.0%\r\r\n")
            << QStringList({ "[download]  10.0%", "[download]  20.0%", "[download] 100.0%" });
    // A terminal's cursor is at the line's start already: no blank line.
    QTest::newRow("LF, then a lone CR in the next read")
            << QByteArray("one\n") << QByteArray("\rtwo\n\r\r\n\rthree\n")
            << QStringList({ "one", "two", "", "three" });
    // Three bytes make one break here. The second such group in a row, after "two", has no text
    // before it and so gives the one blank line.
    QTest::newRow("Windows' text mode: CR CR LF, split across reads")
            << QByteArray("one\r") << QByteArray("\r\ntwo\r\r\n\r\r\nthree\r\r\n")
            << QStringList({ "one", "two", "", "three" });
    QTest::newRow("CR first") << QByteArray("\r") << QByteArray("\rone\n")
                              << QStringList({ "one" });
    // The log lays out a line with nowhere to wrap in a time that grows
    // with the square of its length: it gets such a line in pieces.
    QTest::newRow("too long for one paragraph")
            << QByteArray(1200, 'x') << QByteArray("\n")
            << QStringList({ QString(512, u'x'), QString(512, u'x'), QString(176, u'x') });
    // 512 characters hold 102 words of five, 510 in all, with no room for another. The 300 words
    // fall into 102, 102 and 96; the inner pieces keep their last space, and the line's own end
    // drops it.
    QTest::newRow("too long, cut after a word")
            << QByteArray("word ").repeated(300) << QByteArray("\n")
            << QStringList({ QStringLiteral("word ").repeated(102),
                             QStringLiteral("word ").repeated(102),
                             QStringLiteral("word ").repeated(95) + QStringLiteral("word") });
    // The emoji takes two UTF-16 units, the 512th and 513th of the line. A cut at 512 would part
    // them, so the first piece stops at 511.
    QTest::newRow("too long, a character kept whole")
            << QByteArray(511, 'x') + "\xf0\x9f\x98\x80" << QByteArray("yz\n")
            << QStringList({ QString(511, u'x'), QStringLiteral("\U0001F600yz") });
}

void RunOutputTest::outputChunks()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, paragraphs);

    TavilonWindow window;
    const WindowParts parts(&window);
    // The spy is made before the run starts, so that the first read cannot slip past it.
    const QScopedPointer<QSignalSpy> reads(spyOnReads(window));
    startDownload(window, StandIn::out(first) + " wait:second " + StandIn::out(second));
    // Waits for a read and not for text in the log: a first chunk such as a lone CR leaves no
    // paragraph to look for.
    QTRY_VERIFY(!reads->isEmpty());
    tool->release("second");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    // The command line and the empty line, the tool's lines, then the
    // empty line and the outcome: what the last read left unfinished is
    // the run's last line of output.
    const QStringList log = logParagraphs(parts.log);
    QCOMPARE(log.mid(2, log.size() - 4), paragraphs);
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), successLine }));
    // Had the log taken "<b>" as markup, the bold weight would turn up in its HTML.
    QVERIFY(!parts.log->toHtml().contains(QLatin1String("font-weight:700")));
}

// Output that never ends its line still shows while it comes, and all of
// it, in pieces the log lays out without holding up the window.
void RunOutputTest::longLineShowsAsItComes()
{
    const int length = 40000;
    TavilonWindow window;
    const WindowParts parts(&window);
    startDownload(window, QStringLiteral("line:%1 wait:end").arg(length));
    // Two paragraphs come before the output, so more than three means that at least two pieces
    // show while the line is still going on.
    QTRY_VERIFY(logParagraphs(parts.log).size() > 3);
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    QString letters;
    // The alphabet over and over, not one letter repeated, so that a piece lost, doubled or out of
    // place shows in the comparison.
    for (int i = 0; i < length; ++i)
        letters += QChar(u'a' + i % 26);
    const QStringList log = logParagraphs(parts.log);
    const QStringList pieces = log.mid(2, log.size() - 4);
    QCOMPARE(pieces.join(QString()), letters);
    for (const QString &piece : pieces)
        QVERIFY2(piece.size() <= 512, qPrintable(QString::number(piece.size())));
    QCOMPARE(log.mid(log.size() - 2), QStringList({ QString(), successLine }));
}

void RunOutputTest::logFollowsTheEnd()
{
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    QScrollBar *scroll = parts.log->verticalScrollBar();
    startDownload(window,
                  QStringList({ StandIn::out(numberedLines("first", 100).toUtf8()), "wait:second",
                                StandIn::out(numberedLines("second", 100).toUtf8()), "wait:third",
                                StandIn::out(numberedLines("third", 100).toUtf8()), "wait:end" })
                          .join(u' '));

    QTRY_VERIFY(logParagraphs(parts.log).contains("first 99"));
    QVERIFY(scroll->maximum() > 0);
    QTRY_COMPARE(scroll->value(), scroll->maximum());

    // Scrolled up to read: the view stays where the user put it.
    const int firstMaximum = scroll->maximum();
    scroll->setValue(0);
    tool->release("second");
    QTRY_VERIFY(logParagraphs(parts.log).contains("second 99"));
    // The range must have grown before the position is checked; otherwise the 0 could be read
    // before the new lines had any chance to move the view.
    QTRY_VERIFY(scroll->maximum() > firstMaximum);
    QCOMPARE(scroll->value(), 0);

    // Back at the end: it follows again, the program's own lines too.
    scroll->setValue(scroll->maximum());
    tool->release("third");
    QTRY_VERIFY(logParagraphs(parts.log).contains("third 99"));
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QTRY_COMPARE(scroll->value(), scroll->maximum());
}

void RunOutputTest::nextRunFollowsTheEnd_data()
{
    QTest::addColumn<bool>("toTop");

    QTest::newRow("scrolled to the top") << true;
    QTest::newRow("scrolled up a little") << false;
}

// Scrolled up while one run went on, the next run's log still follows
// its end, to the outcome line.
void RunOutputTest::nextRunFollowsTheEnd()
{
    QFETCH(bool, toTop);

    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    QScrollBar *scroll = parts.log->verticalScrollBar();
    startDownload(window, StandIn::out(numberedLines("first", 100).toUtf8()) + " wait:end");
    QTRY_VERIFY(logParagraphs(parts.log).contains("first 99"));
    // With no range yet, the value set next would be clamped to 0, and the view would not be
    // scrolled up from anything.
    QTRY_VERIFY(scroll->maximum() > 0);
    scroll->setValue(toTop ? 0 : scroll->maximum() - 3 * scroll->singleStep());
    tool->release("end");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));

    startDownload(window, StandIn::out(numberedLines("second", 100).toUtf8()));
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // Without a range, value and maximum would both be 0 and the next check would pass for
    // nothing.
    QTRY_VERIFY(scroll->maximum() > 0);
    QTRY_COMPARE(scroll->value(), scroll->maximum());
    // And stays there once what the window had pending, its layout and
    // repaint, has run.
    QCoreApplication::processEvents();
    // Compared once, without retries, which would hide a view that drifts off and comes back.
    QCOMPARE(scroll->value(), scroll->maximum());
}

void RunOutputTest::selectionSurvivesOutput()
{
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    startDownload(window,
                  StandIn::err("ERROR: copy me\n") + " wait:more "
                          + StandIn::out(numberedLines("more", 50).toUtf8()));
    QTRY_VERIFY(logParagraphs(parts.log).contains("ERROR: copy me"));

    // Block 2 is the first line of output, after the two paragraphs that open the log.
    QTextCursor selection(parts.log->document()->findBlockByNumber(2));
    selection.select(QTextCursor::BlockUnderCursor);
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    parts.log->setTextCursor(selection);
    const QString selected = parts.log->textCursor().selectedText();
    const int anchor = parts.log->textCursor().anchor();
    const int position = parts.log->textCursor().position();
    // Qt's block selection takes in the separator before the block as well, so the text is looked
    // for inside the selection, not compared whole.
    QVERIFY(selected.contains(QLatin1String("ERROR: copy me")));

    tool->release("more");
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // An insert through the widget's own cursor would replace the selected text. Anchor and
    // position are compared too, since equal text would not show that the selection's two ends had
    // changed places.
    QCOMPARE(parts.log->textCursor().selectedText(), selected);
    QCOMPARE(parts.log->textCursor().anchor(), anchor);
    QCOMPARE(parts.log->textCursor().position(), position);
}

QTEST_MAIN(RunOutputTest)
#include "tst_runoutput.moc"
