#ifndef TOOLVERSION_H
#define TOOLVERSION_H

#include "platform/toolguard.h"

#include <QDate>
#include <QObject>
#include <QString>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

class RunFolder;
struct ToolLookup;

// yt-dlp's versions are the dates of its releases: 2023.03.04, and with a
// further part for a second release that day or a nightly build,
// 2025.04.30.1. Null when the version is no date.
QDate toolReleaseDate(const QString &version);
// yt-dlp's own rule for its "older than 90 days" warning: released more
// than 90 days before today, in UTC. A version that is no date is not.
bool isOutdatedTool(const QString &version, const QDate &todayUtc);

// Asks a yt-dlp its version, started as a download starts it: in a run
// folder of its own, where a one-file build unpacks itself, and guarded,
// so that nothing it started outlives the question.
class ToolVersionQuery : public QObject
{
    Q_OBJECT

public:
    ToolVersionQuery(const ToolLookup &tool, QObject *parent);
    // Unanswered: the tool and all it started end now.
    ~ToolVersionQuery() override;

signals:
    // Its first line; empty when it gave none.
    void answered(const QString &version);

private:
    void release();

    QProcess *process;
    ToolGuard guard;
    RunFolder *folder;
};

#endif // TOOLVERSION_H
