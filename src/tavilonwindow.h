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
class QShowEvent;
class QTextEdit;
QT_END_NAMESPACE

class TaskbarProgress;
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
    void setupUi();
    void loadSettings();
    void saveSettings();
    QStringList buildArguments();
    void updateModeLabel();
    void onReturnPressed();

    void startDownload();
    bool beginRun(ToolRun::Kind kind, const QString &status, const QStringList &opening,
                  const QString &outputFolder = QString());
    void showRunOpening();
    void showLogAnew(const QStringList &lines);
    void startTool(const ToolLookup &tool, const QStringList &arguments);
    void cancelRun();
    void stopTool();
    void endRun(bool failed = false);
    void showRunProgress();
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
    QString toolFetchOffer() const;
    void confirmToolFetch();
    void startToolFetch();
    void reportToolFetch(const QString &failure);
    void stopToolFetch();
    void reportRun(int exitCode, QProcess::ExitStatus exitStatus);
    QString toolUpdateAdvice() const;
    QString toolOutputFolder() const;
    QString outputFolderVariableLeft(const QString &folder,
                                     const QProcessEnvironment &toolEnvironment) const;
    QString outputFolder() const;
    void openOutputFolder();
    void showAbout();
    QString aboutText(const QString &program, const QString &toolVersion) const;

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
    // What ends the tool's whole tree with the run, or with Tavilon.
    ToolGuard guard;
    // The run's progress on the taskbar button or in the dock.
    TaskbarProgress *taskbarProgress;
    // A run has started and has not finished or been cancelled: the button
    // cancels it. Updates of the tool are runs too.
    bool isDownloading;
    bool isLoadingSettings;

    // The last run started, until the next one starts.
    ToolRun run;
    // While Tavilon fetches its own tools, the program that fetches them.
    QProcess *fetchRun = nullptr;
    // The log keeps to its end until the user scrolls away from it.
    bool logFollowsEnd;
    // Where it fits on the screen; smaller screens cap it.
    static constexpr QSize usualMinimumSize { 700, 550 };
};

#endif // TAVILONWINDOW_H
