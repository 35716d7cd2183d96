#pragma once

// Before a save replaces an existing file, the file's old bytes are kept as a
// copy in the editor's backup folder, so that no replaced save is ever lost,
// even though the editor asks no question before replacing one.
//
// Each save has a history of its own there: a folder named by the save's file
// name and a hash of its real path ("save.data~0123456789abcdef"), holding a
// record of that path ("save-path": the path, a line feed and the path's
// CRC-32 in 8 hexadecimal digits), the lock our programs take around a
// replace of the save ("lock") and the copies, numbered in the order they were
// made: "<number, at least 10 digits>-<YYYYMMDD>T<HHMMSS>Z-<CRC-32>.bak", the
// time in UTC and the CRC-32 of the copy's bytes in 8 lowercase hexadecimal
// digits. The number alone orders the copies; the time is only shown; the
// CRC-32 tells a copy that lost bytes on disk. Copies that earlier releases
// made in a history carry no CRC-32 ("<number>-<YYYYMMDD>T<HHMMSS>Z.bak") and
// were all made before the first copy that has one; earlier records hold the
// path alone. Copies that earlier releases filed by file name alone
// ("<name>.<YYYYMMDD-HHMMSS>-<NNN>.bak", local time, in the backup folder
// itself) are listed apart and never removed.
//
// A history is only made with its first copy, and nothing a history holds can
// hide a copy or take its place: a record that is damaged or missing is
// written anew, names of any number width are read, and a file under a copy's
// name whose bytes do not match its CRC-32 (or that cannot be one of ours) is
// listed as damaged, never restored without asking, never counted among the
// copies kept nor taken for the oldest, and never removed.

#include "OsFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune {

// What a history keeps, in one place. Besides the oldest copy (the save as
// it was before our programs first replaced it), which is never removed, and
// the copy just made, which is never removed either:
// - the newest 200 copies: more steps back than a player takes, and for a
//   save of a few kilobytes a megabyte or two;
// - at most 256 MiB of them: any file up to 64 MiB can be saved over, and 200
//   copies of that would fill 12.5 GiB.
inline constexpr std::size_t CopiesKept = 200;
inline constexpr std::uintmax_t HistoryBudget = std::uintmax_t{256} << 20;

// A history that cannot be made, read or written; what() says which folder
// and why.
class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The real file a save at `path` is: the absolute path with symbolic links
// resolved, also a link that points to no file yet, and on Windows in the
// letter case the file system keeps, whatever case `path` is typed in.
std::string RealSavePath(const std::string& path);

// Whether a copy's bytes are those it was made with.
enum class CopyState {
    Intact,    // its bytes match the CRC-32 in its name
    Unchecked, // made by an earlier release, which wrote no CRC-32
    Damaged,   // unreadable, not its CRC-32, or a file none of our programs made
};

struct BackupCopy {
    std::uint64_t number = 0; // 0 for a copy filed by name only
    std::string path;
    std::int64_t time = 0; // when the copy was made: seconds since 1970, UTC
    CopyState state = CopyState::Intact;
};

// The CRC-32 (the one of zip and PNG) that a copy's name carries.
std::uint32_t CopyChecksum(std::span<const std::uint8_t> bytes);

// The history of one save in a backup folder.
class SaveHistory {
public:
    // The history of the save whose real path is `realSave`. With `create`,
    // the backup folder's last part and the history are made where missing,
    // and made private to the user (0700) where they exist; a damaged or
    // missing record is written anew. A history that is another user's, or a
    // link, is refused, also without `create`. Throws HistoryError.
    SaveHistory(std::string realSave, const std::string& backupFolder, bool create);

    const std::string& Save() const noexcept { return save_; }
    // The history's folder; "" when it does not exist (only without `create`).
    const std::string& Folder() const noexcept { return folder_; }
    std::string LockPath() const;

    // The copies, newest first, each read to tell its state. Throws
    // HistoryError when the folder cannot be listed.
    std::vector<BackupCopy> Copies() const;

    // Keeps `bytes` as the next copy, whole or not at all and under a name
    // nothing has yet, unless the newest copy holds them already. Returns the
    // copy's path, or "" when none was made. Throws HistoryError.
    std::string Keep(std::span<const std::uint8_t> bytes);

    // Removes the copies beyond CopiesKept and HistoryBudget, oldest first;
    // never the oldest nor the newest. Damaged copies count for nothing and
    // stay.
    void Prune();

    // Removes the history again when this object made it and it still holds
    // no copy, so that a save that kept none (a new file, a failed save)
    // leaves no history behind. Call it with the history's lock held in
    // `lock`, which it lets go of on the way: the record goes under the lock,
    // the lock file and the folder after it (Windows removes no file that is
    // open). A save of ours that takes the lock meanwhile makes the history
    // anew for its copy.
    void RemoveIfUnused(os::FileLock& lock) noexcept;

private:
    std::string save_;
    std::string folder_;
    bool made_ = false; // the folder was made by this object
    // Whether each copy read so far reads whole: a copy is written once and
    // never changed, so one save reads each copy once for its copy and its
    // prune.
    mutable std::map<std::string, bool> whole_;
};

// A history of a save named like another, whose save is no longer where its
// record says: what the player finds after moving a save's folder.
struct OtherHistory {
    std::string folder;
    std::string save; // the path its record names
    std::size_t copies = 0;
};

// The histories in `backupFolder` of saves named `fileName` other than
// `realSave` whose save no longer exists and which hold copies.
std::vector<OtherHistory> HistoriesOfGoneSaves(std::string_view fileName, const std::string& realSave,
                                               const std::string& backupFolder);

// The real path of the save whose history `folder` is, from its record;
// nothing when `folder` holds no record or a damaged one.
std::optional<std::string> HistoryOwner(const std::string& folder);

// The copies that earlier releases kept of files named `fileName`, filed by
// that name alone in `backupFolder`, newest first; they may belong to any
// save of that name.
std::vector<BackupCopy> NameOnlyCopiesOf(std::string_view fileName, const std::string& backupFolder);

// A time as the user's clock shows it: "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::int64_t time);

} // namespace valdrune
