#include "tavilonwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

void TavilonWindow::updateModeLabel()
{
    const QString url = urlEdit->text();
    if (url.isEmpty()) {
        modeLabel->clear();
        return;
    }

    const bool playlistUrl =
            url.contains(QLatin1String("list=")) || url.contains(QLatin1String("/playlist"));
    if (!playlistUrl)
        modeLabel->setText(QStringLiteral("Mode: Single video download"));
    else if (playlistCheckBox->isChecked())
        modeLabel->setText(QStringLiteral("Mode: Full playlist download"));
    else
        modeLabel->setText(QStringLiteral("Mode: Single file download (playlist ignored)"));
}

void TavilonWindow::onUrlChanged()
{
    updateModeLabel();
}

// Enter in the URL or the folder field starts the download as the button
// does; it never cancels one, as a second press of the button would.
void TavilonWindow::onReturnPressed()
{
    if (!isDownloading)
        startDownload();
}

void TavilonWindow::onQualityChanged(int index)
{
    Q_UNUSED(index);
    const QString formatKey = formatCombo->currentData().toString();
    qualityCombo->setEnabled(formatKey == QLatin1String("mp3")
                             || formatKey == QLatin1String("m4a"));
    saveSettings();
}

void TavilonWindow::onBrowseClicked()
{
    // Where the download would go: "~/Videos" as typed names no folder.
    const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select Output Directory"), outputFolder().absolute(),
            QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;

    // The chooser answers with '/' on Windows too.
    outputDirEdit->setText(QDir::toNativeSeparators(folder));
    saveSettings();
}
