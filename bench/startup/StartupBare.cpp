// The least a Qt window costs: an empty main window, started and ended the
// same way as the editor.

#include "FirstPaint.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.show();
    new valdrune::bench::ReportFirstPaint(window);
    return QApplication::exec();
}
