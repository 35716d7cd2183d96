#pragma once

// Where the editor and the command-line companion keep the copies of the
// saves they replace. Both programs ask here, so they always agree, whatever
// either program's file is called.

#include "OsFile.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace valdrune {

// The editor program's name; its per-user data folder is named after it.
inline constexpr std::string_view EditorName = "valdrune-editor";

// The per-user backup folder, "<data>/valdrune-editor/backups", where <data>
// is the folder of the per-user data of applications (os::UserDataRoot:
// $XDG_DATA_HOME or ~/.local/share, %LOCALAPPDATA% on Windows). Nothing when
// that folder cannot be found.
std::optional<std::string> DefaultBackupFolder();

// Why DefaultBackupFolder() finds no folder.
using os::NoBackupFolder;

// Why DefaultBackupFolder() finds no folder; nothing when it finds one.
std::optional<NoBackupFolder> BackupFolderMissing();

// The reason, in Reasons.h, that a save which must keep a copy gives when
// there is no backup folder for the cause `why`; for no cause, the folder
// was found but never given to the save.
std::string_view NoBackupFolderReason(std::optional<NoBackupFolder> why);

// NoBackupFolderReason(BackupFolderMissing()) for a failed save; "" when
// there is a folder.
std::string BackupFolderProblem();

// No backup folder for a save that must keep a copy; what() is its reason.
class NoBackupFolderError : public std::runtime_error {
public:
    explicit NoBackupFolderError(std::optional<NoBackupFolder> why);
    // The cause; nothing when a folder exists but the save was given none.
    std::optional<NoBackupFolder> Why() const noexcept { return why_; }

private:
    std::optional<NoBackupFolder> why_;
};

// The folder a save keeps the copy of the file it replaces in: `folder`,
// which the window settles once and the companion takes from
// DefaultBackupFolder() at every call. No copy, no save: an empty `folder`
// throws NoBackupFolderError with the cause BackupFolderMissing() gives.
std::string RequireBackupFolder(const std::string& folder = DefaultBackupFolder().value_or(std::string()));

} // namespace valdrune
