#pragma once

// The program's start-up, shared by the editor and by anything that must
// start it exactly the same way.

#include <QString>
#include <functional>

namespace valdrune::ui {

class TForm1;

// The editor's per-user folder for the copies of replaced saves, the core's
// DefaultBackupFolder() (~/.local/share/valdrune-editor/backups on Linux), or
// empty when there is none.
QString DefaultBackupFolder();

// Creates the application, names it, points the backups at DefaultBackupFolder,
// creates Form1, shows it and runs the event loop until the window is closed;
// returns the loop's exit code. `afterShow`, when given, runs once right
// after Form1 was shown, before the loop starts.
int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow = {});

} // namespace valdrune::ui
