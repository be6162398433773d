/*
 * Runs a tool with --version and judges its age by the date in a version. Construction starts the
 * process; its end or its failure to start releases guard and folder, then signals the first
 * output line, or a null string on failure.
 */
#include "run/toolversion.h"
#include "platform/platformforms.h"
#include "platform/runfolder.h"

#include <QProcess>
#include <QRegularExpression>

#include <utility>

QDate toolReleaseDate(const QString &version)
{
    // As yt-dlp splits its own version: at dots and dashes.
    const QStringList parts = version.trimmed().split(QRegularExpression(QStringLiteral("[-.]")));
    if (parts.size() < 3)
        return QDate();
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return QDate();
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    return date.isValid() ? date : QDate();
}

bool isOutdatedTool(const QString &version, const QDate &todayUtc)
{
    const QDate released = toolReleaseDate(version);
    // A release exactly 90 days old still passes, one of 91 days is outdated; a version without a
    // readable date never is.
    return released.isValid() && released < todayUtc.addDays(-90);
}

ToolVersionQuery::ToolVersionQuery(const ToolLookup &tool, QObject *parent)
    : QObject(parent), process(new QProcess(this)), folder(RunFolder::create(parent))
{
    process->setProcessEnvironment(folder ? folder->environment(tool.environment)
                                          : tool.environment);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        const QString line =
                QString::fromUtf8(process->readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
        release();
        emit answered(status == QProcess::NormalExit && exitCode == 0 ? line : QString());
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash also brings finished, which answers; answering here too would signal twice.
        if (error != QProcess::FailedToStart)
            return;
        release();
        emit answered(QString());
    });
    guard.arm(process);
    process->start(tool.program, { QStringLiteral("--version") });
    guard.started(process);
}

ToolVersionQuery::~ToolVersionQuery()
{
    // Otherwise the wait below could run the finished handler and signal from an object being
    // destroyed.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        guard.stop(process);
        process->kill();
        process->waitForFinished(5000);
    }
    release();
}

// The folder goes once the tool's whole tree has let go of it.
void ToolVersionQuery::release()
{
    guard.release();
    // The exchange leaves null, so the destructor's call after an answer does not finish the
    // folder twice.
    if (RunFolder *ended = std::exchange(folder, nullptr))
        ended->finish();
}
