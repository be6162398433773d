#ifndef TAVILONWINDOW_H
#define TAVILONWINDOW_H

#include "failurehints.h"

#include <QMainWindow>
#include <QProcess>
#include <QStringDecoder>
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
    void setupUi();
    void loadSettings();
    void saveSettings();
    QStringList buildArguments();
    void updateModeLabel();

    void startDownload();
    bool beginRun(const QString &status, const QStringList &arguments);
    void startTool(const ToolLookup &tool, const QStringList &arguments);
    void cancelDownload();
    void stopTool();
    void releaseRun();
    void reportStartFailure(const QString &reason);
    void showStatus(const QString &text, const QString &color);
    void appendLog(const QString &text);
    void restoreUserCursor(int anchor, int position);
    void appendToolOutput(QStringDecoder &decoder, const QByteArray &bytes);

    void showLogMenu(const QPoint &position);
    bool canUpdateTool() const;
    void startToolUpdate();
    void finishToolUpdate(int exitCode, QProcess::ExitStatus exitStatus);
    void removeReplacedTool(const QString &program);
    QString toolUpdateAdvice() const;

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
    bool isDownloading;
    bool isLoadingSettings;
    // The run going now is yt-dlp updating itself, not a download.
    bool isUpdatingTool;

    // A character split across two reads must still decode, so each
    // channel keeps its own decoder state for the length of a run.
    QStringDecoder stdoutDecoder;
    QStringDecoder stderrDecoder;
    // Known failures in the tool's output, for the hints after the outcome.
    FailureSignatures failureSignatures;
    // The log keeps to its end until the user scrolls away from it.
    bool logFollowsEnd;
    // Where it fits on the screen; smaller screens cap it.
    static constexpr QSize usualMinimumSize { 700, 550 };
};

#endif // TAVILONWINDOW_H
