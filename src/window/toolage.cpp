#include "tavilonwindow.h"
#include "platform/platformforms.h"
#include "run/failurehints.h"
#include "run/toolversion.h"
#include "window/logwriter.h"

#include <QDateTime>
#include <QTimer>

#include <utility>

// The first frame is where start-up ends: what this posts runs once it is
// complete, and the question runs alongside the user's first steps.
void TavilonWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (toolAgeAsked)
        return;
    toolAgeAsked = true;
    QTimer::singleShot(0, this, &TavilonWindow::askToolAge);
}

// Debian's yt-dlp, years old, is otherwise found out only by failing; a
// yt-dlp of its own age says so in every run, but only after a press on
// Download.
void TavilonWindow::askToolAge()
{
    if (isDownloading)
        return;
    const ToolLookup tool = ToolLookup::native();
    // Told already, by the constructor.
    if (tool.program.isEmpty())
        return;
    toolAgeQuery = new ToolVersionQuery(tool, this);
    connect(toolAgeQuery, &ToolVersionQuery::answered, this,
            [this, program = tool.program](const QString &version) {
                std::exchange(toolAgeQuery, nullptr)->deleteLater();
                if (isOutdatedTool(version, QDateTime::currentDateTimeUtc().date()))
                    logWriter->append(
                            QStringLiteral("Note: this yt-dlp, version %1, is older than 90 "
                                           "days, and sites change often. %2")
                                    .arg(version, currentToolAdvice(HintContext::native(program))));
            });
}

// A run has the tool, and the log, to itself.
void TavilonWindow::stopToolAge()
{
    delete std::exchange(toolAgeQuery, nullptr);
}
