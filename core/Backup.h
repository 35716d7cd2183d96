#pragma once

// Before a save replaces an existing file, the file's old bytes are kept as a
// copy in the editor's backup folder, so that no replaced save is ever lost,
// even though the editor asks no question before replacing one.
//
// Each save has a history of its own there: a folder named by the save's file
// name and a hash of its real path ("save.data~0123456789abcdef"), holding a
// record of that path ("save-path"), the lock our programs take around a
// replace of the save ("lock") and the copies, numbered in the order they were
// made: "<number, 10 digits>-<YYYYMMDD>T<HHMMSS>Z.bak", the time in UTC. The
// number alone orders the copies; the time is only shown. Copies that earlier
// releases filed by file name alone ("<name>.<YYYYMMDD-HHMMSS>-<NNN>.bak",
// local time, in the backup folder itself) are listed apart and never removed.

#include <cstddef>
#include <cstdint>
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

struct BackupCopy {
    std::uint64_t number = 0; // 0 for a copy filed by name only
    std::string path;
    std::int64_t time = 0; // when the copy was made: seconds since 1970, UTC
};

// The history of one save in a backup folder.
class SaveHistory {
public:
    // The history of the save whose real path is `realSave`. With `create`,
    // the backup folder's last part and the history are made where missing,
    // private to the user; a history that is another user's, or a link, is
    // refused. Throws HistoryError.
    SaveHistory(std::string realSave, const std::string& backupFolder, bool create);

    const std::string& Save() const noexcept { return save_; }
    // The history's folder; "" when it does not exist (only without `create`).
    const std::string& Folder() const noexcept { return folder_; }
    std::string LockPath() const;

    // The copies, newest first. Throws HistoryError when the folder cannot
    // be listed.
    std::vector<BackupCopy> Copies() const;

    // Keeps `bytes` as the next copy, whole or not at all and under a name
    // nothing has yet, unless the newest copy holds them already. Returns the
    // copy's path, or "" when none was made. Throws HistoryError.
    std::string Keep(std::span<const std::uint8_t> bytes);

    // Removes the copies beyond CopiesKept and HistoryBudget, oldest first;
    // never the oldest nor the newest.
    void Prune();

private:
    std::string save_;
    std::string folder_;
};

// The real path of the save whose history `folder` is, from its record;
// nothing when `folder` holds no record.
std::optional<std::string> HistoryOwner(const std::string& folder);

// The copies that earlier releases kept of files named `fileName`, filed by
// that name alone in `backupFolder`, newest first; they may belong to any
// save of that name.
std::vector<BackupCopy> NameOnlyCopiesOf(std::string_view fileName, const std::string& backupFolder);

// A time as the user's clock shows it: "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::int64_t time);

} // namespace valdrune
