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

// Sets up the application before any window exists: names it
// ("valdrune-editor", which the window system and Qt's own settings go by,
// also when the program file is renamed) and loads Qt's own texts (the
// buttons of the boxes, the file dialogs, the edit fields' context menus) in
// Simplified Chinese, as the whole window is, whatever the locale: Qt's
// translation qtbase_zh_CN, on Linux from the system's Qt translations
// (Debian's qt6-translations-l10n), on Windows from the program's own
// resources, where the build put the same file. Without it Qt's texts stay
// English and the program runs on.
void SetUpApplication();

// Creates the application, sets it up (SetUpApplication), creates Form1,
// which points the backups at DefaultBackupFolder once it first needs them,
// shows it, opens the save it was
// given, if any, as Open does, and runs the event loop until the window is
// closed; returns the loop's exit code. On Windows it holds the named mutex
// Local\valdrune-editor.running meanwhile, by which the installer and the
// uninstaller know that the editor runs. `afterShow`, when given, runs once
// right after that, before the loop starts.
int RunEditor(int argc, char** argv, const std::function<void(TForm1&)>& afterShow = {});

} // namespace valdrune::ui
