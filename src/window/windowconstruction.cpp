/*
 * Builds the main window, ties it to the one QProcess that runs the tool, and ends both in order.
 * Construction creates the widgets and the log writer first, then connects the process's signals,
 * then loads the settings, so that the log exists before a message can be written to it. After
 * that, user input reaches the window's slots and, through change signals, saveSettings, while the
 * tool's output and end arrive by the process's signals. Destruction ends the version query and
 * the tool while the widgets still exist, and cuts the process's signals last.
 */
#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "platform/runfolder.h"
#include "platform/taskbarprogress.h"
#include "run/toolinstall.h"
#include "window/logwriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

// isLoadingSettings is true before the first widget exists, and still true when setupUi calls
// slots by hand and when loadSettings begins.
TavilonWindow::TavilonWindow(QWidget *parent)
    : QMainWindow(parent),
      process(new QProcess(this)),
      taskbarProgress(new TaskbarProgress(this)),
      isDownloading(false),
      isLoadingSettings(true)
{
    setupUi();

    connect(process, &QProcess::readyReadStandardOutput, this, &TavilonWindow::onProcessOutput);
    connect(process, &QProcess::readyReadStandardError, this, &TavilonWindow::onProcessError);
    connect(process, &QProcess::finished, this, &TavilonWindow::onProcessFinished);
    // The state falls back to NotRunning after a normal end, a crash and a failed start alike, so
    // releaseRun is tied to this signal rather than to finished, which a failed start does not
    // send.
    connect(process, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            releaseRun();
    });
    // Without this a tool that cannot be started would leave the window
    // "Downloading..." forever: no finished signal follows a failed start.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash arrives here too, as QProcess::Crashed, but finished follows it; passing it on
        // would report the same end twice.
        if (error == QProcess::FailedToStart)
            reportStartFailure(process->errorString());
    });

    loadSettings();
    RunFolder::removeAbandoned();

    // Told at start, rather than only after a press on Download (which
    // looks again, in case it has been installed since).
    if (ToolLookup::native().program.isEmpty()) {
        logWriter->append(
                QStringLiteral("yt-dlp was not found. ")
                + toolAdvice(PlatformForms::native(), QCoreApplication::applicationDirPath()));
    }
}

TavilonWindow::~TavilonWindow()
{
    // The query is a child of the window: left alone it would outlive this body, its answer still
    // connected to a handler that writes to the log. With no query under way this deletes a null
    // pointer, which does nothing.
    stopToolAge();
    if (process->state() != QProcess::NotRunning) {
        stopTool();
        // Blocks for at most 30 seconds. If the tool ends in that time, finished is emitted from
        // inside this call, so onProcessFinished still runs with the log and labels in place.
        process->waitForFinished(30000);
    }
    // Closing the window ends the run, whether or not the tool's end came.
    if (isDownloading)
        endRun();
    // A tool stuck past that wait may still report to ~QProcess, which
    // runs when the widgets it would write to are already gone.
    process->disconnect(this);
}

// Each input gets its contents before its change signals are connected, so filling in the defaults
// calls neither saveSettings nor a slot. Connect first, and every default would count as a change
// by the user.
void TavilonWindow::setupUi()
{
    setWindowTitle(QStringLiteral("Tavilon - By Kestrum"));
    setMinimumSize(usualMinimumSize);

    // Takes no arguments, so one lambda serves signals that carry a text, an index or a bool. Each
    // connection names the input itself as context and so ends with it; being direct, the save has
    // run before the call that changed the input returns.
    const auto save = [this] { saveSettings(); };

    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *mainLayout = new QVBoxLayout(central);
    mainLayout->setSpacing(10);
    mainLayout->setContentsMargins(15, 15, 15, 15);

    auto *urlGroup = new QGroupBox(QStringLiteral("Video URL"), this);
    auto *urlLayout = new QVBoxLayout(urlGroup);
    urlEdit = new QLineEdit(this);
    urlEdit->setPlaceholderText(QStringLiteral("Paste YouTube URL here..."));
    connect(urlEdit, &QLineEdit::textChanged, this, &TavilonWindow::onUrlChanged);
    connect(urlEdit, &QLineEdit::textChanged, urlEdit, save, Qt::DirectConnection);
    connect(urlEdit, &QLineEdit::returnPressed, this, &TavilonWindow::onReturnPressed);
    urlLayout->addWidget(urlEdit);
    modeLabel = new QLabel(this);
    // Holds until showStatusColors, below, sets the same rule for the actual palette. On a black
    // window with white text, #666 reads at about 3.7:1, short of 4.5:1, and becomes #757575, at
    // about 4.6:1.
    modeLabel->setStyleSheet(QStringLiteral("color: #666; font-style: italic;"));
    urlLayout->addWidget(modeLabel);
    mainLayout->addWidget(urlGroup);

    auto *dirGroup = new QGroupBox(QStringLiteral("Output Directory"), this);
    auto *dirLayout = new QHBoxLayout(dirGroup);
    outputDirEdit = new QLineEdit(this);
    // The folder comes with forward slashes: on Windows D:/Videos is shown as D:\Videos, elsewhere
    // it stays as it is. If Qt can't determine a download folder, the field starts empty.
    outputDirEdit->setText(QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    connect(outputDirEdit, &QLineEdit::textChanged, outputDirEdit, save, Qt::DirectConnection);
    connect(outputDirEdit, &QLineEdit::returnPressed, this, &TavilonWindow::onReturnPressed);
    dirLayout->addWidget(outputDirEdit);
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    connect(browseButton, &QPushButton::clicked, this, &TavilonWindow::onBrowseClicked);
    dirLayout->addWidget(browseButton);
    mainLayout->addWidget(dirGroup);

    auto *formatGroup = new QGroupBox(QStringLiteral("Format Options"), this);
    auto *formatLayout = new QHBoxLayout(formatGroup);
    auto *formatLabel = new QLabel(QStringLiteral("Format:"), this);
    formatLayout->addWidget(formatLabel);
    formatCombo = new QComboBox(this);
    // Screen readers announce the combo by its label.
    formatLabel->setBuddy(formatCombo);
    // The first item added to an empty combo becomes the current one, so the format starts as
    // "mp3". The second string is the item's data, which code can read without depending on the
    // wording shown.
    formatCombo->addItem(QIcon(), QStringLiteral("MP3 (Audio)"), QStringLiteral("mp3"));
    formatCombo->addItem(QIcon(), QStringLiteral("M4A (Audio)"), QStringLiteral("m4a"));
    formatCombo->addItem(QIcon(), QStringLiteral("Best Video + Audio"),
                         QStringLiteral("bestvideo+bestaudio"));
    formatCombo->addItem(QIcon(), QStringLiteral("720p Video"), QStringLiteral("720p"));
    formatCombo->addItem(QIcon(), QStringLiteral("1080p Video"), QStringLiteral("1080p"));
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &TavilonWindow::onQualityChanged);
    formatLayout->addWidget(formatCombo);
    formatLayout->addSpacing(20);
    auto *qualityLabel = new QLabel(QStringLiteral("Audio Quality:"), this);
    formatLayout->addWidget(qualityLabel);
    qualityCombo = new QComboBox(this);
    qualityLabel->setBuddy(qualityCombo);
    qualityCombo->addItem(QIcon(), QStringLiteral("Best"), QStringLiteral("0"));
    qualityCombo->addItem(QIcon(), QStringLiteral("High (192k)"), QStringLiteral("192"));
    qualityCombo->addItem(QIcon(), QStringLiteral("Medium (128k)"), QStringLiteral("128"));
    qualityCombo->addItem(QIcon(), QStringLiteral("Low (64k)"), QStringLiteral("64"));
    connect(qualityCombo, &QComboBox::currentIndexChanged, qualityCombo, save,
            Qt::DirectConnection);
    formatLayout->addWidget(qualityCombo);
    formatLayout->addSpacing(20);
    playlistCheckBox = new QCheckBox(QStringLiteral("Download entire playlist"), this);
    playlistCheckBox->setChecked(false);
    connect(playlistCheckBox, &QCheckBox::toggled, this, &TavilonWindow::updateModeLabel);
    // Slots run in the order they were connected: the mode label is updated first, then the
    // settings are saved.
    connect(playlistCheckBox, &QCheckBox::toggled, playlistCheckBox, save, Qt::DirectConnection);
    formatLayout->addWidget(playlistCheckBox);
    formatLayout->addStretch(0);
    mainLayout->addWidget(formatGroup);

    auto *buttonLayout = new QHBoxLayout;
    downloadButton = new QPushButton(QStringLiteral("Download"), this);
    downloadButton->setMinimumHeight(40);
    downloadButton->setStyleSheet(
            QStringLiteral("QPushButton { font-size: 14px; font-weight: bold; }"));
    connect(downloadButton, &QPushButton::clicked, this, &TavilonWindow::onDownloadClicked);
    buttonLayout->addWidget(downloadButton, 1);
    mainLayout->addLayout(buttonLayout);

    statusLabel = new QLabel(this);
    statusLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    mainLayout->addWidget(statusLabel);

    auto *logGroup = new QGroupBox(QStringLiteral("Output Log"), this);
    auto *logLayout = new QVBoxLayout(logGroup);
    logView = new QTextEdit(this);
    logView->setReadOnly(true);
    // Nothing in a read-only log is ever undone; an undo history would only
    // keep a second copy of everything the tool prints.
    logView->setUndoRedoEnabled(false);
    QFont logFont(QStringLiteral("Monospace"), 9);
    // Where no font answers to that family, still pick a fixed-width one.
    logFont.setStyleHint(QFont::TypeWriter);
    logView->setFont(logFont);
    // The standard menu, Copy and Select All, with the folder and the
    // update added.
    logView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(logView, &QWidget::customContextMenuRequested, this, &TavilonWindow::showLogMenu);
    logLayout->addWidget(logView);
    logWriter = new LogWriter(logView);
    // The only stretch factor in this column, so the log takes the extra height when the window
    // grows.
    mainLayout->addWidget(logGroup, 1);

    // Lighter, where the palette is dark.
    showStatusColors();
    updateModeLabel();
    // Index 0 became current before the signal was connected, so the slot has not yet run for it.
    // It is called by hand here, once both combos exist.
    onQualityChanged(0);
}
