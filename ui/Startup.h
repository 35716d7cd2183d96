#pragma once

// The program's start-up, shared by the editor and by anything that must
// start it exactly the same way.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace valdrune::ui {

class TForm1;

// The editor's per-user folder for the copies of replaced saves, the core's
// DefaultBackupFolder() (~/.local/share/valdrune-editor/backups on Linux), or
// empty when there is none.
QString DefaultBackupFolder();

// The save the program was given to open: the first of its arguments after
// the program's own name (Qt's options taken out), made absolute; nothing
// when it was given none. A file manager's 打开方式, a file dropped onto the
// program or its shortcut, and `valdrune-editor SAVE` all pass it so.
std::optional<QString> SaveGivenAtStart(const QStringList& arguments);

// Creates the application, names it, points the backups at DefaultBackupFolder,
// creates Form1, shows it, opens the save it was given, if any, as Open does,
// and runs the event loop until the window is closed; returns the loop's exit
// code. `afterShow`, when given, runs once right after that, before the loop
// starts.
int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow = {});

} // namespace valdrune::ui
