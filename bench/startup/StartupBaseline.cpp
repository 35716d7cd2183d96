// The baseline for the editor's start-up: an empty main window, started and
// ended the same way.

#include "QuitOnceExposed.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.show();
    new valdrune::bench::QuitOnceExposed(window);
    return QApplication::exec();
}
