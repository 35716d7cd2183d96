#pragma once

// The primitives that OsFile.cpp builds its policy on: each is one thin call
// (or a few) to the operating system, with no order of steps and no check
// that belongs to the policy. OsFilePosix.cpp and OsFileWindows.cpp each
// define all of them; CMake builds the one that fits the target. Not part of
// the core's interface.
//
// A primitive returns the system's cause as the platform reports causes: an
// errno value on POSIX, a Win32 code on Windows (whose message is the
// system's own text and which compares equal to the std::errc of its class).
// None of them asks the test hook: the policy does, right before the call.

#include "OsFile.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace valdrune::os::detail {

#ifdef _WIN32
// A path as the system calls take it: wide, with the \\?\ prefix where long.
using NativePath = std::wstring;
// What a replaced file keeps of the old one: its attributes.
struct Metadata {
    std::uint32_t attributes = 0;
};
#else
// A path as the system calls take it: the bytes of the UTF-8 one.
using NativePath = std::string;
// What a replaced file keeps of the old one: its permission bits, and its
// owner and group where the process may set them.
struct Metadata {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};
#endif

// An open file or folder, closed when the object goes away (without a word
// on whether the close worked: Close says that).
class File {
public:
    File() noexcept = default;
    explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
    File(File&& other) noexcept : handle_(other.Release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Discard();
            handle_ = other.Release();
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Discard(); }

    bool IsOpen() const noexcept { return handle_ != -1; }
    // The descriptor (POSIX) or handle (Windows).
    std::intptr_t Native() const noexcept { return handle_; }
    // Gives the file away; this object then holds none.
    std::intptr_t Release() noexcept { return std::exchange(handle_, -1); }
    // Closes the file, on a path that has failed already or where the result
    // does not matter.
    void Discard() noexcept;

private:
    std::intptr_t handle_ = -1;
};

enum class FileKind { Regular, Folder, Other };

// What an open file is.
struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    // Device and inode (POSIX), volume and file index (Windows): the same
    // pair for every path to one file.
    std::uint64_t device = 0;
    std::uint64_t index = 0;
};

// The file a replace is aimed at.
struct Target {
    NativePath path;    // every link resolved: the file to replace
    std::string folder; // the folder of that file, UTF-8, with its separator
    bool exists = false;
    FileKind kind = FileKind::Other; // when it exists
    Metadata kept;                   // when it exists
};

// How a new file that replaces none is made: as the system makes a new file
// (on POSIX 0666 less the umask), or private to the user (0600).
enum class NewFileAccess { Usual, Private };

// The outcome of one try at a lock.
enum class LockTry { Taken, HeldElsewhere, NoLocks };

// The folder part of a path, with its trailing separator ("" for a bare
// name); one for both platforms, in OsFile.cpp.
std::string FolderOf(const std::string& path);
// The characters that separate the names of a path: "/" on POSIX, "/\\" on
// Windows.
extern const std::string_view PathSeparators;
// Whether names that differ only in the case of ASCII letters are one name
// (os::NamesIgnoreCase).
extern const bool NamesIgnoreCase;
// `time` in this process's time zone, by the C library's thread-safe call.
std::tm LocalTime(std::time_t time);
// os::UserDataRoot, by this platform's rule.
std::optional<std::filesystem::path> UserDataRoot(NoBackupFolder& missing);

// The cause of the errno class `value`, as this platform reports causes.
std::error_code Errno(int value);
// The native form of a UTF-8 path.
std::error_code NativeOf(const std::string& path, NativePath& native);

// Opens the file at the UTF-8 `path` for reading, without waiting for a
// FIFO's writer; a device (Windows' NUL, CON ...) is refused with
// NotRegularFile unopened. It takes the UTF-8 path, as OpenLockFile does,
// because every field read of the window opens the save: POSIX opens it as it
// is, with no copy of the path.
std::error_code OpenForReading(const std::string& path, File& file);
// What the open `file` is.
std::error_code Describe(const File& file, FileInfo& info);
// Reads at most `into.size()` bytes, fewer at the end; `got` is 0 there.
std::error_code ReadSome(const File& file, std::span<std::uint8_t> into, std::size_t& got);
// Moves the open `file`'s position back to its first byte.
std::error_code Rewind(const File& file);
// Whether a file this process holds open may be replaced by a rename: a
// POSIX system replaces the name and leaves the open file readable; Windows
// refuses the rename while the file is open.
extern const bool MayBeHeldThroughRename;

// A process other than this one that has the open `file` open too, or, by
// name, the file at `path`; nothing found where the system cannot tell.
FileHolder OtherHolderOf(const File& file);
FileHolder OtherHolderOf(const std::string& path);

// Finds what `path` names once every link on it is followed: whether there
// is something, what it is and what a new file in its place would keep. A
// missing file is no failure; a path through a file is.
std::error_code InspectTarget(const std::string& path, Target& target);
// Whether this user may write the existing target.
std::error_code CheckWritable(const Target& target);

// Creates the new file `native`, failing with the EEXIST class when the name
// is taken. It starts with the metadata of `like`, the file it will replace,
// when there is one, else it is made as `access` says.
std::error_code CreateExclusive(const NativePath& native, const Metadata* like, NewFileAccess access,
                                File& file);
// Writes at most `bytes.size()` bytes; `written` is how many were.
std::error_code WriteSome(const File& file, std::span<const std::uint8_t> bytes, std::size_t& written);
// Flushes the file's data to disk.
std::error_code Flush(const File& file);
// Closes the file and reports the result; a failed close can mean that
// written data never reached the disk.
std::error_code Close(File& file);
// Puts `from` in the place of `to` in one step, replacing what was there.
std::error_code Rename(const NativePath& from, const NativePath& to);
// Gives `from` the name `to`, failing with the EEXIST class when something
// has that name, so that nothing is ever replaced.
std::error_code RenameNoReplace(const NativePath& from, const NativePath& to);
// Flushes the entries of `folder` (UTF-8, "" for the working folder) to
// disk. A folder that cannot be flushed is no failure where the file system
// does not allow it.
std::error_code FlushFolder(const std::string& folder);
// Removes a file, on a path that has failed already.
void RemoveFile(const NativePath& native);
// Whether something (a link, a device too) has the name `native`.
bool NameTaken(const NativePath& native);

// Makes the folder `native`, private to the user where the system lets a
// folder be made so; one that exists already is no failure.
std::error_code MakeFolder(const NativePath& native);
// What is at a folder's path: whether it is a link, a folder, and one of this
// user's. With `followLink` POSIX looks at what a link points to; Windows
// looks at the link itself either way, whose attributes say folder for a
// junction or a link to a folder.
struct FolderInfo {
    bool link = false;
    bool folder = false;
    bool mine = false;
};
std::error_code InspectFolder(const NativePath& native, bool followLink, FolderInfo& info);
// Takes every permission from group and others on a folder of the user's
// that exists already (0700 on POSIX, the owner's bits as they were);
// nothing on Windows, whose folders
// inherit the access list of the user's own data.
std::error_code RestrictFolder(const NativePath& native);

// Opens the file at the UTF-8 `path` to lock it, creating it (private to the
// user) when it is missing, never through a link: SymbolicLink.
std::error_code OpenLockFile(const std::string& path, File& file);
// Tries once, without waiting, to lock the whole open file for writing.
std::error_code TryLock(const File& file, LockTry& outcome);

// What a save's lock is known by in this process: the same for every path
// that reaches the save.
struct SaveLockKey {
    std::uint64_t device = 0; // of the save's folder
    std::uint64_t index = 0;
    std::string name; // the save's name as the lock tells names apart
};

// Opens what the save at the UTF-8 `path` is locked by, once every link on
// the path and on the save's own name is followed: on POSIX the save's folder
// (its inode is the same whatever the path to it, and it exists also before
// the save does), on Windows a named mutex of the session, named by the
// folder's volume and file index and the save's name in capitals. A missing
// folder fails as the system says (of class ENOENT or ENOTDIR).
std::error_code OpenSaveLock(const std::string& path, File& lock, SaveLockKey& key);
// Tries once, without waiting, to take the save's lock opened by OpenSaveLock.
std::error_code TrySaveLock(const File& lock, LockTry& outcome);
// Gives back the save's lock that TrySaveLock took, and closes it.
void ReleaseSaveLock(File& lock) noexcept;

// The path of the existing file or folder at the UTF-8 `path` as the file
// system keeps it: on Windows with every link resolved and each name in the
// letter case it was created with, whatever case `path` has (of class ENOENT
// when nothing is there); POSIX file systems keep the spelling they are
// given, so there it is `path`, and no failure.
std::error_code StoredPath(const std::string& path, std::string& stored);

// The UTF-8 names in `folder` ("" for the working folder); none when it
// cannot be read.
std::vector<std::string> ListFolder(const std::string& folder);
// This process's id, as the temporary files name it.
unsigned long CurrentProcess();
// Whether the process `pid` is known to have ended; one that cannot be looked
// at (another user's) counts as running.
bool ProcessGone(unsigned long pid);

} // namespace valdrune::os::detail
