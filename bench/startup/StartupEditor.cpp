// The editor's start-up, exactly as the program runs it, ended as soon as
// its window's first frame is painted.

#include "FirstPaint.h"
#include "Startup.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    return valdrune::ui::RunEditor(
        argc, argv, [](valdrune::ui::TForm1& form) { new valdrune::bench::ReportFirstPaint(form); });
}
