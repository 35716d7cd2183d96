// The editor program: starts the application with its one window.

#include "Startup.h"

int main(int argc, char** argv) {
    return valdrune::ui::RunEditor(argc, argv);
}
