#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

// Ctrl+C in a terminal, a logout or a plain `kill` close the window as the
// user would: the settings are saved and the download is stopped. For as
// long as the window lives; then they are taken as before. Only on Unix
// (terminationsignals_unix.cpp); on Windows it does nothing.
void closeOnTerminationSignals(QWidget *window);

#endif // TERMINATIONSIGNALS_H
