/*
 * Restores the window's fields from QSettings and writes them back under the same keys.
 * loadSettings clears isLoadingSettings as its last step; until then saveSettings returns without
 * writing, so a half-filled window cannot replace what was stored. Closing the window also stores
 * its geometry, which saveSettings leaves out.
 */
#include "tavilonwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString organization = QStringLiteral("Kestrum");
const QString application = QStringLiteral("Tavilon");

// A stored index may not fit the list: 7 in a combo of 5 entries leaves the current choice alone,
// as does -1. A value that is no number becomes 0 in toInt and selects the first entry.
void selectStoredIndex(QComboBox *combo, const QVariant &stored)
{
    const int index = stored.toInt();
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
}

} // namespace

void TavilonWindow::loadSettings()
{
    QSettings settings(organization, application);
    outputDirEdit->setText(
            settings.value(QStringLiteral("outputDirectory"),
                           QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                    .toString());
    urlEdit->setText(settings.value(QStringLiteral("lastUrl"), QString()).toString());
    selectStoredIndex(formatCombo, settings.value(QStringLiteral("formatIndex"), 2));
    selectStoredIndex(qualityCombo, settings.value(QStringLiteral("qualityIndex"), 0));
    playlistCheckBox->setChecked(settings.value(QStringLiteral("playlistEnabled"), false).toBool());
    if (settings.contains(QStringLiteral("windowGeometry")))
        restoreGeometry(settings.value(QStringLiteral("windowGeometry")).toByteArray());

    onQualityChanged(formatCombo->currentIndex());
    isLoadingSettings = false;
}

void TavilonWindow::saveSettings()
{
    if (isLoadingSettings)
        return;

    QSettings settings(organization, application);
    settings.setValue(QStringLiteral("outputDirectory"), outputDirEdit->text());
    settings.setValue(QStringLiteral("lastUrl"), urlEdit->text());
    settings.setValue(QStringLiteral("formatIndex"), formatCombo->currentIndex());
    settings.setValue(QStringLiteral("qualityIndex"), qualityCombo->currentIndex());
    settings.setValue(QStringLiteral("playlistEnabled"), playlistCheckBox->isChecked());
    settings.sync();
}

void TavilonWindow::closeEvent(QCloseEvent *event)
{
    // Stored even while isLoadingSettings is still set, when saveSettings below writes nothing.
    QSettings settings(organization, application);
    settings.setValue(QStringLiteral("windowGeometry"), saveGeometry());
    saveSettings();
    event->accept();
}
