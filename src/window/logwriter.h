#ifndef LOGWRITER_H
#define LOGWRITER_H

#include <QObject>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QTextEdit;
QT_END_NAMESPACE

// All that Tavilon writes into its log goes through this. New text is
// followed the way a terminal does: only while the view is at the end,
// without touching the user's cursor or selection.
class LogWriter : public QObject
{
    Q_OBJECT

public:
    // Goes with the view.
    explicit LogWriter(QTextEdit *view);

    // A new paragraph of plain text; line breaks in it start more.
    void append(const QString &text);
    // The log cleared and refilled, one paragraph for each line.
    void showAnew(const QStringList &lines);

private:
    void restoreUserCursor(int anchor, int position);

    QTextEdit *view;
    // The log keeps to its end until the user scrolls away from it.
    bool followsEnd = true;
};

#endif // LOGWRITER_H
