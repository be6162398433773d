#include "platform/platformforms.h"
#include "platform/toolguard.h"
#include "tavilonwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace {

// The tool asked for its version. The one-file release of yt-dlp answers
// from a child of its own, which a kill of the tool alone would leave
// running, so the question has a guard of its own: however it ends (the
// box closed, or the window and the box with it), all of the tool ends.
class VersionQuestion : public QProcess
{
public:
    explicit VersionQuestion(QObject *parent) : QProcess(parent)
    {
        connect(this, &QProcess::finished, this, [this] { guard.release(); });
    }
    ~VersionQuestion() override
    {
        guard.stop(this);
        waitForFinished(1000);
    }

    void ask(const QString &program)
    {
        guard.arm(this);
        start(program, { QStringLiteral("--version") });
        guard.started(this);
    }

private:
    ToolGuard guard;
};

} // namespace

// The yt-dlp shown is the one a download would start now; its version is
// asked in the background, as a release yt-dlp.exe takes seconds to start.
void TavilonWindow::showAbout()
{
    const ToolLookup tool = ToolLookup::native();
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Tavilon"),
                                aboutText(tool.program, QString()), QMessageBox::Close, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
    if (tool.program.isEmpty())
        return;

    // The box owns the question: closed first, it ends the tool with it.
    // Queued, the answer never reaches a box that is being destroyed, as
    // it is while its end of the tool reports the tool's end.
    auto *asking = new VersionQuestion(box);
    asking->setProcessEnvironment(tool.environment);
    asking->setStandardInputFile(QProcess::nullDevice());
    connect(
            asking, &QProcess::finished, box,
            [this, box, asking, program = tool.program](int exitCode, QProcess::ExitStatus status) {
                const QString answer =
                        QString::fromUtf8(asking->readAllStandardOutput()).section(u'\n', 0, 0);
                const bool answered = status == QProcess::NormalExit && exitCode == 0
                        && !answer.trimmed().isEmpty();
                box->setText(aboutText(
                        program, answered ? answer.trimmed() : QStringLiteral("it gave none")));
            },
            Qt::QueuedConnection);
    connect(
            asking, &QProcess::errorOccurred, box,
            [this, box, program = tool.program](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    box->setText(aboutText(program, QStringLiteral("it could not be started")));
            },
            Qt::QueuedConnection);
    asking->ask(tool.program);
}

QString TavilonWindow::aboutText(const QString &program, const QString &toolVersion) const
{
    const QString applicationDir = QCoreApplication::applicationDirPath();
    QStringList lines = { QStringLiteral("Tavilon %1").arg(QStringLiteral(TAVILON_VERSION)),
                          QStringLiteral("Downloads videos, or their audio, with yt-dlp."),
                          QString() };
    if (program.isEmpty()) {
        lines << QStringLiteral("yt-dlp: none found");
    } else {
        lines << QStringLiteral("yt-dlp: %1").arg(QDir::toNativeSeparators(program))
              << QStringLiteral("yt-dlp version: %1")
                         .arg(toolVersion.isEmpty() ? QStringLiteral("asking...") : toolVersion);
    }
    lines << QStringLiteral("Qt: %1").arg(QString::fromLatin1(qVersion()))
          << QStringLiteral("Licences: %1")
                     .arg(PlatformForms::native().licencesPlace(applicationDir));
    return lines.join(u'\n');
}
