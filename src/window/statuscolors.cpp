#include "tavilonwindow.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {

// WCAG 2's relative luminance and contrast ratio.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
            + 0.0722 * linear(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Small text needs 4.5:1 to be read.
constexpr double readableContrast = 4.5;

// Light text on a dark window, whatever the style or the system calls it.
bool isDark(const QPalette &palette)
{
    return luminance(palette.color(QPalette::Window))
            < luminance(palette.color(QPalette::WindowText));
}

// The same hue and saturation, only as much lighter as it takes.
QColor lightenedUntilReadable(QColor color, const QColor &background)
{
    const float hue = std::max(color.hslHueF(), 0.0f); // grey has none
    const float saturation = color.hslSaturationF();
    for (int lightness = int(color.lightnessF() * 100);
         contrast(color, background) < readableContrast && lightness < 100;) {
        ++lightness;
        color = QColor::fromHslF(hue, saturation, lightness / 100.0f);
        // As the style sheet gets it: eight bits a channel.
        color = QColor(color.name());
    }
    return color;
}

} // namespace

// The status line and the mode line keep their named colours on a light
// palette; those read at 1.4:1 to 2.4:1 on a dark one.
QString TavilonWindow::readableColor(const QString &named) const
{
    const QPalette window = palette();
    if (!isDark(window))
        return named;
    return lightenedUntilReadable(QColor(named), window.color(QPalette::Window)).name();
}

void TavilonWindow::showStatusColors()
{
    statusLabel->setStyleSheet(statusColor.isEmpty()
                                       ? QStringLiteral("font-weight: bold;")
                                       : QStringLiteral("color: %1; font-weight: bold;")
                                                 .arg(readableColor(statusColor)));
    modeLabel->setStyleSheet(QStringLiteral("color: %1; font-style: italic;")
                                     .arg(readableColor(QStringLiteral("#666"))));
}

void TavilonWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        showStatusColors();
}
