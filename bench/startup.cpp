// Starts, shows one window and says so on stdout as soon as the event loop
// runs, then quits. Built twice: with Tavilon's window, and with a bare
// window to compare against.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

#ifdef BARE_WINDOW
using Window = QMainWindow;
#else
#include "tavilonwindow.h"
using Window = TavilonWindow;
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window;
#ifdef BARE_WINDOW
    window.setCentralWidget(new QLineEdit(&window));
#endif
    window.show();
    QTimer::singleShot(0, &app, [&app] {
        std::puts("shown");
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
