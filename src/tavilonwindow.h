#ifndef TAVILONWINDOW_H
#define TAVILONWINDOW_H

#include "platform/toolguard.h"
#include "run/toolrun.h"

#include <QMainWindow>
#include <QProcess>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QPaintEvent;
class QShowEvent;
class QTextEdit;
QT_END_NAMESPACE

class LogWriter;
class TaskbarProgress;
class ToolVersionQuery;
struct ToolLookup;

class TavilonWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TavilonWindow(QWidget *parent = nullptr);
    ~TavilonWindow() override;

    // A URL from outside, the command line's or a later start's: into the
    // field, without starting.
    void takeUrl(const QString &url);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void onDownloadClicked();
    void onBrowseClicked();
    void onProcessOutput();
    void onProcessError();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onQualityChanged(int index);
    void onUrlChanged();

private:
    void setupUi();
    void loadSettings();
    void saveSettings();
    QStringList buildArguments(bool ffmpeg);
    void updateModeLabel();
    void onReturnPressed();

    // What sets one kind of run apart; every run takes the same way from
    // its start to its release. Each kind's is defined beside its start.
    struct RunKind
    {
        QString starting; // the status while it runs
        QString cancelled; // the log's line on Cancel
        // The log's line when the system refused to start the program.
        QString (TavilonWindow::*refused)(const QString &reason) const = nullptr;
        // The outcome, once the program has ended of itself.
        void (TavilonWindow::*report)(int exitCode, QProcess::ExitStatus exitStatus) = nullptr;
        // After the whole tree has ended, given the program that ran.
        void (TavilonWindow::*treeEnded)(const QString &program) = nullptr;
        // Its standard output tells how far it has come.
        bool showsProgress = false;
        // It stops, and cleans up after itself, once its input closes;
        // killed, it would leave its unfinished files.
        bool endsWithInput = false;
        // Its error output is the failure it reports, not lines for the log.
        bool errorOutputIsFailure = false;
    };
    static const RunKind downloadKind;
    static const RunKind updateKind;
    static const RunKind fetchKind;

    void startDownload();
    bool beginRun(const RunKind &kind, const QStringList &opening,
                  const OutputFolder &outputFolder = OutputFolder());
    void showRunOpening();
    void startTool(const ToolLookup &tool, const QStringList &arguments);
    void cancelRun();
    void stopTool();
    void endRun(bool failed = false);
    void showRunProgress();
    void appendUnfinishedLines();
    void releaseRun();
    void reportStartFailure(const QString &reason);
    QString toolRefused(const QString &reason) const;
    void reportDownload(int exitCode, QProcess::ExitStatus exitStatus);
    void showStatus(const QString &text, const QString &color);
    void showStatusColors();
    QString readableColor(const QString &named) const;
    void appendToolLines(QProcess::ProcessChannel channel, const QString &lines);

    void showLogMenu(const QPoint &position);
    bool canUpdateTool() const;
    void startToolUpdate();
    void reportToolUpdate(int exitCode, QProcess::ExitStatus exitStatus);
    void removeReplacedTool(const QString &program);
    QString toolFetchOffer() const;
    bool toolUpdatesItself() const;
    void confirmToolFetch();
    void startToolFetch();
    QString fetchRefused(const QString &reason) const;
    void reportToolFetch(int exitCode, QProcess::ExitStatus exitStatus);
    QString toolUpdateAdvice() const;
    OutputFolder outputFolder() const;
    void openOutputFolder();
    void showAbout();
    QString aboutText(const QString &program, const QString &toolVersion) const;
    void askToolAge();
    void stopToolAge();

    QLineEdit *urlEdit;
    QLineEdit *outputDirEdit;
    QComboBox *formatCombo;
    QComboBox *qualityCombo;
    QCheckBox *playlistCheckBox;
    QPushButton *downloadButton;
    QPushButton *browseButton;
    QTextEdit *logView;
    // What Tavilon writes into logView goes through it.
    LogWriter *logWriter;
    QLabel *modeLabel;
    QLabel *statusLabel;
    QProcess *process;
    // What ends the tool's whole tree with the run, or with Tavilon.
    ToolGuard guard;
    // The run's progress on the taskbar button or in the dock.
    TaskbarProgress *taskbarProgress;
    // A run has started and has not finished or been cancelled: the button
    // cancels it. Updates of the tool are runs too.
    bool isDownloading;
    bool isLoadingSettings;
    // The status line's colour by its name; a dark palette shows it lighter.
    QString statusColor;

    // The last run started, and its kind, until the next one starts.
    ToolRun run;
    const RunKind *runKind = &downloadKind;
    // The yt-dlp's version, asked once the window is first shown, unless a
    // run comes first.
    ToolVersionQuery *toolAgeQuery = nullptr;
    bool toolAgeAsked = false;
    // Where it fits on the screen; smaller screens cap it.
    static constexpr QSize usualMinimumSize { 700, 550 };
};

#endif // TAVILONWINDOW_H
