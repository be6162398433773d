#include "tavilonwindow.h"
#include "platform/settingsstore.h"
#include "window/logwriter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>

namespace {

void selectStoredIndex(QComboBox *combo, const QVariant &stored)
{
    const int index = stored.toInt();
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

// The usual minimum does not fit every screen: 1280x1024 at 200 % is
// 640x512. Where it does not, the screen's available size, less the frame
// once it is known, caps it, and a window stored on a larger screen comes
// back whole onto this one.
void fitToScreen(QWidget *window, const QSize &usualMinimum)
{
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = window->screen();
    const QRect available = screen->availableGeometry();
    const QRect inner = window->geometry();
    QRect outer = window->frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    window->setMinimumSize(usualMinimum.boundedTo(available.size().shrunkBy(frame)));

    if (available.contains(outer))
        return;
    outer.setSize(outer.size().boundedTo(available.size()));
    outer.moveLeft(qBound(available.left(), outer.left(), available.right() - outer.width() + 1));
    outer.moveTop(qBound(available.top(), outer.top(), available.bottom() - outer.height() + 1));
    window->setGeometry(outer.marginsRemoved(frame));
}

} // namespace

void TavilonWindow::loadSettings()
{
    const auto settings = openSettings();
    // Shown as the system spells it: C:\Users\... on Windows. A stored
    // folder stays as the user left it; either form works there.
    const QString downloads = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    outputDirEdit->setText(
            settings->value(QStringLiteral("outputDirectory"), downloads).toString());
    urlEdit->setText(settings->value(QStringLiteral("lastUrl"), QString()).toString());
    selectStoredIndex(formatCombo, settings->value(QStringLiteral("formatIndex"), 2));
    selectStoredIndex(qualityCombo, settings->value(QStringLiteral("qualityIndex"), 0));
    playlistCheckBox->setChecked(
            settings->value(QStringLiteral("playlistEnabled"), false).toBool());
    // Capped first, so that Qt may shrink a stored geometry to this screen.
    fitToScreen(this, usualMinimumSize);
    if (settings->contains(QStringLiteral("windowGeometry"))) {
        restoreGeometry(settings->value(QStringLiteral("windowGeometry")).toByteArray());
        fitToScreen(this, usualMinimumSize);
    }

    onQualityChanged(formatCombo->currentIndex());
    isLoadingSettings = false;
    if (!SettingsStore::note().isEmpty())
        logWriter->append(SettingsStore::note());
}

void TavilonWindow::saveSettings()
{
    if (isLoadingSettings)
        return;

    const auto settings = openSettings();
    settings->setValue(QStringLiteral("outputDirectory"), outputDirEdit->text());
    settings->setValue(QStringLiteral("lastUrl"), urlEdit->text());
    settings->setValue(QStringLiteral("formatIndex"), formatCombo->currentIndex());
    settings->setValue(QStringLiteral("qualityIndex"), qualityCombo->currentIndex());
    settings->setValue(QStringLiteral("playlistEnabled"), playlistCheckBox->isChecked());
    settings->sync();
}

// Only a shown window knows its frame. Shown again from the taskbar, it
// stays where the user put it.
void TavilonWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        fitToScreen(this, usualMinimumSize);
}

void TavilonWindow::closeEvent(QCloseEvent *event)
{
    const auto settings = openSettings();
    settings->setValue(QStringLiteral("windowGeometry"), saveGeometry());
    saveSettings();
    // Nothing of the window's outlives it.
    stopToolAge();
    event->accept();
}
