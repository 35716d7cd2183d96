#pragma once

// Where the editor and the command-line companion keep the copies of the
// saves they replace. Both programs ask here, so they always agree, whatever
// either program's file is called.

#include <optional>
#include <string>
#include <string_view>

namespace valdrune {

// The editor program's name; its per-user data folder is named after it.
inline constexpr std::string_view EditorName = "valdrune-editor";

// The per-user backup folder, "<data>/valdrune-editor/backups", where <data>
// is $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; on
// Windows the local application data folder (%LOCALAPPDATA%); on macOS
// ~/Library/Application Support. Nothing when that folder cannot be found
// (no home folder: HOME unset or empty and none in the user database, or a
// HOME that is not an absolute path; no LOCALAPPDATA).
std::optional<std::string> DefaultBackupFolder();

// Why DefaultBackupFolder() finds no folder.
enum class NoBackupFolder {
    NoLocalAppData, // Windows: LOCALAPPDATA is not set
    RelativeHome,   // HOME is set but not an absolute path
    NoHome,         // HOME is unset or empty, and the user database has none
};

// Why DefaultBackupFolder() finds no folder; nothing when it finds one. Each
// program words the reason in its own language: the window through
// BackupFolderProblem(), valdrune-save in its own messages.
std::optional<NoBackupFolder> BackupFolderMissing();

// BackupFolderMissing() as the cause of a failed save; "" when there is a
// folder.
std::string BackupFolderProblem();

} // namespace valdrune
