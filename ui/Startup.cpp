#include "Startup.h"

#include "Unit1.h"

#include <QApplication>

namespace valdrune::ui {

int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow) {
    QApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    if (afterShow) {
        afterShow(Form1);
    }
    return QApplication::exec();
}

} // namespace valdrune::ui
