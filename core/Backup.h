#pragma once

// Before a save replaces an existing file, the file's old bytes are kept as a
// timestamped copy in the editor's backup folder, so that no replaced save is
// ever lost, even though the editor asks no question before replacing one.

#include <cstddef>
#include <string>
#include <string_view>

namespace valdrune {

// Where the window's copies go; empty keeps none. The window sets it to
// DefaultBackupFolder() at start-up.
inline std::string BackupFolder;

// How many copies are kept for each file name; older ones are removed.
inline constexpr std::size_t BackupsKept = 200;

// Copies the file at `target`, if there is a regular file there, into
// `backupFolder` as "<file name>.<YYYYMMDD-HHMMSS>-<NNN>.bak" under a name no
// earlier copy has, then removes the oldest copies of that file name beyond
// BackupsKept. Returns the copy's path, or "" when there was nothing to keep.
// Throws CreateFileError (for the copy's path) when the copy cannot be made;
// the save must then not go ahead. An empty `backupFolder` keeps no copy.
std::string KeepBackupOf(const std::string& target, const std::string& backupFolder);

// KeepBackupOf into BackupFolder.
std::string KeepBackupOf(const std::string& target);

// The part of a backup's name that stands for `fileName`: the name itself, or
// for a long name a shortened form that leaves room for the time stamp.
std::string BackupStem(std::string_view fileName);

} // namespace valdrune
