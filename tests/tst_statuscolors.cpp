#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <QImage>
#include <QPalette>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <map>

// The status line and the mode line, as drawn on the window's palette:
// their named colours on a light one, shades that read at 4.5:1 or more
// on a dark one.
class StatusColorsTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachStatus_data();
    void eachStatus();
    void followsPaletteChange_data();
    void followsPaletteChange();

private:
    QScopedPointer<StandIn> tool;
    QTemporaryDir folder;
    QPalette original;
};

namespace {

// Undoes sRGB's gamma for one channel between 0 and 1: a straight line near black, a power curve
// above it. The mode line's 0x66 is 0.4, which gives about 0.133.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(QRgb rgb)
{
    return 0.2126 * linear(qRed(rgb) / 255.0) + 0.7152 * linear(qGreen(rgb) / 255.0)
            + 0.0722 * linear(qBlue(rgb) / 255.0);
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, black and white give 1.05 / 0.05 = 21; the 0.05 also keeps the divisor above zero.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette darkPalette(const QColor &window, const QColor &text)
{
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window.darker(120));
    // Set without a colour group, a role changes for active, inactive and disabled widgets alike,
    // so the window gets the same text whether or not it has the focus.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, text);
    return palette;
}

// What the label draws its text in, once its style sheet applies, and the
// window behind it as drawn: the most common colour there.
struct Drawn
{
    QRgb background;
    QRgb text;
};

// The label must be a descendant of the window and have some area: with no pixels counted there
// would be no most common colour. Text edges are blended with what lies behind them, so the text's
// colour comes from the palette and not from the pixels.
Drawn drawn(QMainWindow &window, QLabel *label)
{
    const QImage image = window.grab(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    }
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first;
    return { background, label->palette().color(label->foregroundRole()).rgb() | 0xff000000 };
}

} // namespace

void StatusColorsTest::initTestCase()
{
    original = QApplication::palette();
}

void StatusColorsTest::init()
{
    clearSettings();
    StandIn::install();
    tool.reset(new StandIn);
}

void StatusColorsTest::cleanup()
{
    // The tests' windows are locals and already gone here, so putting the palette back repaints
    // none of them.
    tool.reset();
    QApplication::setPalette(original);
}

static void addPalettes()
{
    // The second column picks the rule: false asks for the exact named colour, true for contrast
    // and hue.
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << QApplication::style()->standardPalette() << false;
    // Breeze Dark's window and text, as KDE has them.
    QTest::newRow("dark") << darkPalette(QColor(0x31, 0x36, 0x3b), QColor(0xfc, 0xfc, 0xfc))
                          << true;
    QTest::newRow("high-contrast dark") << darkPalette(Qt::black, Qt::white) << true;
}

void StatusColorsTest::eachStatus_data()
{
    addPalettes();
}

// Every status a download shows, and the mode line under the URL.
void StatusColorsTest::eachStatus()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, dark);
    // Set before the window is built, so this covers the colours a window starts with;
    // followsPaletteChange() covers a later switch.
    QApplication::setPalette(palette);
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);

    // A failed check returns from this lambda only: the test counts as failed, but the statuses
    // after it are still run.
    const auto check = [&](QLabel *label, const QString &named) {
        const Drawn seen = drawn(window, label);
        // The style shades the window a little.
        QVERIFY(contrast(seen.background, palette.color(QPalette::Window).rgb()) < 1.1);
        // The palette has a colour even for an empty label, so the checks below would pass with
        // nothing to read.
        QVERIFY(!label->text().isEmpty());
        if (!dark) {
            QCOMPARE(QColor(seen.text).name(), QColor(named).name());
            return;
        }
        // The worse of the two ratios counts, as the drawn background may differ slightly from the
        // palette's window colour.
        const double ratio = std::min(contrast(seen.text, seen.background),
                                      contrast(seen.text, palette.color(QPalette::Window).rgb()));
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 %2 reads at %3:1")
                                    .arg(label->text(), QColor(seen.text).name())
                                    .arg(ratio, 0, 'f', 2)));
        // A shade of the same hue, not another colour.
        const QColor shown(seen.text);
        // Hues are in degrees: blue is 240, so 234 to 246 pass. A grey such as #666 has no hue,
        // and is held to a saturation below 10 of 255 instead.
        if (QColor(named).hslSaturation() > 0)
            QVERIFY(std::abs(shown.hslHue() - QColor(named).hslHue()) <= 6);
        else
            QVERIFY(shown.hslSaturation() < 10);
    };

    // The tool waits for a release that never comes, which holds the status at Downloading...
    // while both labels are checked.
    tool->setPlan(QStringLiteral("wait:go"));
    clickDownload(&window, 1, folder.path());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Downloading..."));
    check(parts.status, QStringLiteral("blue"));
    check(parts.mode, QStringLiteral("#666"));

    // The button that started the run now cancels it. The status is compared without a retry, so
    // it must have changed by the time the click returns.
    QTest::mouseClick(parts.download, Qt::LeftButton);
    QCOMPARE(parts.status->text(), QStringLiteral("Cancelled"));
    check(parts.status, QStringLiteral("orange"));

    tool->setPlan(QString());
    clickDownload(&window, 1, folder.path());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    check(parts.status, QStringLiteral("green"));

    tool->setPlan(QStringLiteral("exit:1"));
    clickDownload(&window, 1, folder.path());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    check(parts.status, QStringLiteral("red"));
}

void StatusColorsTest::followsPaletteChange_data()
{
    // A palette set on the application and one set on the window reach the labels by different
    // routes, and the colours must follow both.
    QTest::addColumn<bool>("wholeApplication");
    QTest::newRow("the application's palette") << true;
    QTest::newRow("the window's own palette") << false;
}

// The system turns dark, or light again, while the window is open.
void StatusColorsTest::followsPaletteChange()
{
    QFETCH(bool, wholeApplication);
    const QPalette light = QApplication::style()->standardPalette();
    const QPalette dark = darkPalette(QColor(0x31, 0x36, 0x3b), QColor(0xfc, 0xfc, 0xfc));
    QApplication::setPalette(light);
    TavilonWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WindowParts parts(&window);
    // A failed run leaves a status that stays put, so only the palette changes what is drawn from
    // here on.
    tool->setPlan(QStringLiteral("exit:1"));
    clickDownload(&window, 1, folder.path());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    QCOMPARE(QColor(drawn(window, parts.status).text), QColor(Qt::red));

    const auto setPalette = [&](const QPalette &palette) {
        if (wholeApplication)
            QApplication::setPalette(palette);
        else
            window.setPalette(palette);
    };
    setPalette(dark);
    // Each retry grabs the window anew, which leaves time for the change to reach the label and
    // its style sheet.
    QTRY_VERIFY(contrast(drawn(window, parts.status).text, dark.color(QPalette::Window).rgb())
                >= 4.5);
    QTRY_VERIFY(contrast(drawn(window, parts.mode).text, dark.color(QPalette::Window).rgb())
                >= 4.5);

    // Going back must restore the exact names, so a colour worked out from the dark shade would
    // fail here.
    setPalette(light);
    QTRY_COMPARE(QColor(drawn(window, parts.status).text), QColor(Qt::red));
    QTRY_COMPARE(QColor(drawn(window, parts.mode).text), QColor(0x66, 0x66, 0x66));
}

QTEST_MAIN(StatusColorsTest)
#include "tst_statuscolors.moc"
