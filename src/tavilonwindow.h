#ifndef TAVILONWINDOW_H
#define TAVILONWINDOW_H

#include "failurehints.h"
#include "outputlines.h"
#include "runfiles.h"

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
class QShowEvent;
class QTextEdit;
QT_END_NAMESPACE

class RunFolder;
struct ToolLookup;

class TavilonWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TavilonWindow(QWidget *parent = nullptr);
    ~TavilonWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onDownloadClicked();
    void onBrowseClicked();
    void onProcessOutput();
    void onProcessError();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onQualityChanged(int index);
    void onUrlChanged();

private:
    // What the button's next press ends, and what the tool's exit reports.
    enum class RunState { Idle, Downloading, UpdatingTool };

    void setupUi();
    void loadSettings();
    void saveSettings();
    QStringList buildArguments();
    void updateModeLabel();
    void onReturnPressed();

    void startDownload();
    bool beginRun(RunState state, const QString &status, const QStringList &arguments);
    void startTool(const ToolLookup &tool, const QStringList &arguments);
    void cancelRun();
    void stopTool();
    void endRun();
    void appendUnfinishedLines();
    void releaseRun();
    void reportStartFailure(const QString &reason);
    void reportDownload(int exitCode, QProcess::ExitStatus exitStatus);
    void showStatus(const QString &text, const QString &color);
    void appendLog(const QString &text);
    void restoreUserCursor(int anchor, int position);
    void appendToolLines(QProcess::ProcessChannel channel, const QString &lines);

    void showLogMenu(const QPoint &position);
    bool canUpdateTool() const;
    void startToolUpdate();
    void reportToolUpdate(int exitCode, QProcess::ExitStatus exitStatus);
    void removeReplacedTool(const QString &program);
    QString toolUpdateAdvice() const;
    QString toolOutputFolder() const;
    QString outputFolder() const;
    void openOutputFolder();

    QLineEdit *urlEdit;
    QLineEdit *outputDirEdit;
    QComboBox *formatCombo;
    QComboBox *qualityCombo;
    QCheckBox *playlistCheckBox;
    QPushButton *downloadButton;
    QPushButton *browseButton;
    QTextEdit *logView;
    QLabel *modeLabel;
    QLabel *statusLabel;
    QProcess *process;
    // The temporary folder of the run going now, until its tree has ended.
    RunFolder *runFolder;
    RunState runState;
    bool isLoadingSettings;

    // The tool's two channels, each whole lines for the length of a run.
    OutputLines stdoutLines;
    OutputLines stderrLines;
    // Known failures in the tool's output, for the hints after the outcome.
    FailureSignatures failureSignatures;
    // What yt-dlp was writing, for the log of a run that stopped midway.
    RunFiles runFiles;
    // The log keeps to its end until the user scrolls away from it.
    bool logFollowsEnd;
    // Where it fits on the screen; smaller screens cap it.
    static constexpr QSize usualMinimumSize { 700, 550 };
};

#endif // TAVILONWINDOW_H
