#include "window/logwriter.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

LogWriter::LogWriter(QTextEdit *view) : QObject(view), view(view)
{
    QScrollBar *scroll = view->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { followsEnd = value == scroll->maximum(); });
    // Queued: moving the view while QTextEdit is still laying out a large
    // chunk would make it lay out all of it at once, stalling the window.
    connect(
            scroll, &QScrollBar::rangeChanged, this,
            [this, scroll] {
                if (followsEnd)
                    scroll->setValue(scroll->maximum());
            },
            Qt::QueuedConnection);
}

// QTextEdit::append would render text that looks like HTML, and the tool
// prints video titles. This starts a new paragraph the same way, as plain text.
void LogWriter::append(const QString &text)
{
    // A cursor or selection that touches the end would grow with the text.
    const QTextCursor userCursor = view->textCursor();
    const int anchor = userCursor.anchor();
    const int position = userCursor.position();

    QTextDocument *document = view->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // One edit, one relayout, however many lines the chunk holds.
    cursor.beginEditBlock();
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();

    if (userCursor.anchor() != anchor || userCursor.position() != position)
        restoreUserCursor(anchor, position);
}

// Laid out at once, with the cursor at the start as a cleared log has it.
void LogWriter::showAnew(const QStringList &lines)
{
    view->setPlainText(lines.join(u'\n'));
    // However far the user scrolled up in the last run, this one follows
    // its end, as the first run does.
    followsEnd = true;
}

void LogWriter::restoreUserCursor(int anchor, int position)
{
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // Setting the cursor scrolls to it; the view stays where it was.
    QScrollBar *scroll = view->verticalScrollBar();
    const int value = scroll->value();
    view->setTextCursor(cursor);
    scroll->setValue(value);
}
