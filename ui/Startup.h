#pragma once

// The program's start-up, shared by the editor and by anything that must
// start it exactly the same way.

#include <functional>

namespace valdrune::ui {

class TForm1;

// Creates the application and Form1, shows Form1 and runs the event loop
// until the window is closed; returns the loop's exit code. `afterShow`, when
// given, runs once right after Form1 was shown, before the loop starts.
int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow = {});

} // namespace valdrune::ui
