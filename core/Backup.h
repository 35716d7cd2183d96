#pragma once

// Before a save replaces an existing file, the file's old bytes are kept as a
// timestamped copy in the editor's backup folder, so that no replaced save is
// ever lost, even though the editor asks no question before replacing one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune {

// How many copies are kept for each file name; older ones are removed.
inline constexpr std::size_t BackupsKept = 200;

// Copies the file at `target`, if there is a regular file there, into
// `backupFolder` as "<file name>.<YYYYMMDD-HHMMSS>-<NNN>.bak" under a name no
// earlier copy has; the copy appears whole or not at all. No copy is made
// when the newest copy of that file name already holds the same bytes, and
// none when `backupFolder` is empty. Returns the path of the copy it made, or
// "" when it made none. Throws CreateFileError (for the copy's path) when the
// copy cannot be made; the save must then not go ahead. Old copies are not
// removed here: see PruneBackupsOf.
std::string KeepBackupOf(const std::string& target, const std::string& backupFolder);

// Removes a copy that KeepBackupOf made for a save that then failed before it
// replaced anything: the target still holds those bytes, and the copy would
// only push an older one out. "" does nothing.
void DiscardBackup(const std::string& copy);

// Removes the oldest copies of `target`'s file name beyond BackupsKept; a save
// does this once it has replaced the target, never before.
void PruneBackupsOf(const std::string& target, const std::string& backupFolder);

// The paths of the copies of `target`'s file name in `backupFolder`, newest
// first.
std::vector<std::string> BackupsOf(const std::string& target, const std::string& backupFolder);

// The local time a copy was made, "YYYY-MM-DD HH:MM:SS", read from the copy's
// name; "" for a name that is not a copy's.
std::string BackupTimeOf(std::string_view copyPath);

// The part of a backup's name that stands for `fileName`: the name itself, or
// for a long name a shortened form that leaves room for the time stamp.
std::string BackupStem(std::string_view fileName);

} // namespace valdrune
