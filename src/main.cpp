#include "tavilonwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TavilonWindow window;
    window.show();
    return app.exec();
}
