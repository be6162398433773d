#include "platform/singleinstance.h"

#include <QApplication>
#include <QWidget>

void SingleInstance::bringForward(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    // A dialog open over the window is where the user left off.
    QWidget *front = QApplication::activeModalWidget();
    if (!front)
        front = window;
    front->raise();
    front->activateWindow();
}
