#pragma once

// The few operating-system calls the save image needs beyond the standard
// library: loading a regular file whole, and replacing a file durably.
// OsFile.cpp holds the policy of each, once for every platform: the order of
// the steps, the checks between them, the size limit, the wait for a lock.
// It stands on the small primitives of OsFilePrimitives.h (open, describe,
// read some, create exclusively, write some, flush, close, rename, flush a
// folder, try a lock ...), which OsFilePosix.cpp and OsFileWindows.cpp each
// define with their system's calls; CMake builds the one that fits. A new
// system call goes into a primitive of both files; a new step or check goes
// into OsFile.cpp.

#include "ByteBuffer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace valdrune::os {

// Causes that the operating system has no error number for; their texts are
// the reasons of the same names in Reasons.h.
enum class FileErrc {
    NotRegularFile = 1,
    OwnedByAnotherUser,
    SymbolicLink,
    LockHeldElsewhere,
};
const std::error_category& FileCategory() noexcept;
std::error_code make_error_code(FileErrc e) noexcept;

// The largest file ReadRegularFile loads: a save is a few kilobytes, and
// every field read loads it whole, so a huge file is refused with EFBIG
// ("File too large") before anything is read.
inline constexpr std::uint64_t LargestFileLoaded = std::uint64_t{64} << 20;

// Replaces `out` with the whole content of the regular file at `path`.
// On failure `out` is left in an unspecified but valid state and the cause
// is returned; the caller keeps its own copy until the load succeeded.
// Directories, FIFOs, sockets and devices are refused without reading them,
// so that a FIFO cannot block the program and /dev/zero cannot fill memory,
// and so is a file larger than LargestFileLoaded, also one that grows past it
// while it is read.
std::error_code ReadRegularFile(const std::string& path, ByteBuffer& out);

// Another process than this one that has a file open: whether there is one,
// and the name of its program where the system tells it ("" where it does
// not). A program that holds the save open may write it at any moment, also
// after a rename has replaced it, into a file that no name reaches.
struct FileHolder {
    bool found = false;
    std::string program;
};

// A regular file held open for reading, closed when the object goes away.
// A save holds the file it replaces this way through the rename where the
// system allows it (MayBeHeldThroughRename): a program that takes no lock
// may have opened that file before the rename and write into it after, and
// its bytes then go to a file that no name reaches any more; only a handle
// held from before the rename can still read them.
class ReadableFile {
public:
    ReadableFile() noexcept = default;
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    bool IsOpen() const noexcept { return handle_ != -1; }
    // Reads the file whole from its first byte, as ReadRegularFile does.
    std::error_code ReadAll(ByteBuffer& out) const;
    void Close() noexcept;
    // Another process that has this same file open, through any name or
    // none; nothing found where the system cannot tell.
    FileHolder OtherHolder() const;

    // Whether a file held open may be replaced by a rename: on POSIX
    // systems the rename replaces the name and the held file stays readable;
    // Windows refuses the rename while any program holds the file open, so
    // nothing can write into a replaced file there and none is held.
    static bool MayBeHeldThroughRename() noexcept;

private:
    friend std::error_code OpenRegularFile(const std::string& path, ReadableFile& file);
    std::intptr_t handle_ = -1; // a descriptor or handle
};

// Opens the regular file at `path` for reading, with ReadRegularFile's
// refusals; ReadRegularFile is this and a ReadAll.
std::error_code OpenRegularFile(const std::string& path, ReadableFile& file);

// Another process that has the file at `path` open, as it is now; nothing
// found where the system cannot tell (another user's processes on Linux) or
// the file is missing. On Linux the process table says it and names the
// program; on Windows an open that shares nothing fails while any other
// program has the file open, and the system's list of the file's users names
// it where the system keeps one.
FileHolder OtherHolder(const std::string& path);

// Waits while another process has the file at `path` open, looking again
// every few milliseconds and calling `whileWaiting` (when set) between looks,
// until `giveUp`. Returns the holder still there then; found is false as soon
// as none is.
FileHolder WaitWhileHeld(const std::string& path, std::chrono::steady_clock::time_point giveUp,
                         const std::function<void()>& whileWaiting);

// Replaces the file at `path` with `bytes` so that, whatever fails and
// whenever the process dies, the file holds either its old bytes or the new
// ones, never a mix: the bytes go into a new temporary file in the same
// folder, which is flushed to disk and then renamed over the target. An
// existing target keeps its permission bits (and its owner and group where
// the process may set them); a symbolic link is followed, so the file it
// points to is replaced and the link stays. On a failure before the rename no
// temporary file is left, the target is untouched and `replaced` is false.
// `replaced` turns true with the rename: the target then holds the new bytes,
// and an error returned after it (the folder could not be flushed) means only
// that the rename may not survive a power cut. `beforeRename`, when set, runs
// once the new bytes are on disk, right before the rename; an error it returns
// fails the replace as any step's would.
using BeforeRename = std::function<std::error_code()>;
std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes,
                                   bool& replaced, const BeforeRename& beforeRename = {});

// Writes `bytes` into a new file at `path`, flushed to disk, so that the name
// appears with the whole content or not at all: the bytes go into a temporary
// file in the same folder first, which takes the name only once it is flushed.
// Fails with EEXIST, touching nothing, when something already has that name;
// any failure leaves neither the file nor a temporary one.
std::error_code CreateFileDurably(const std::string& path, std::span<const std::uint8_t> bytes);

// Makes the folder `path` private to the user (0700), where it does not
// exist yet and where it does; its parent must exist. An existing one is
// accepted only when it is a folder of this user's, and, unless `followLink`,
// not a symbolic link: SymbolicLink or OwnedByAnotherUser otherwise.
std::error_code MakePrivateFolder(const std::string& path, bool followLink);

// An advisory lock, held from LockFile or LockSave until the object goes
// away. Our own programs take it around every replace of a save, so that one
// waits for the other instead of overwriting its change; a program that takes
// no lock is not stopped by it. A lock this process holds already is not
// taken a second time: the second object shares it, so that a save inside a
// locked edit does not wait for itself, and the lock is given back when the
// last object that shares it goes.
class FileLock {
public:
    FileLock() noexcept = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool Held() const noexcept { return held_; }

private:
    friend std::error_code LockFile(const std::string& path, std::chrono::milliseconds wait,
                                    const std::function<void()>& whileWaiting, FileLock& lock);
    friend std::error_code LockSave(const std::string& path, std::chrono::milliseconds wait,
                                    const std::function<void()>& whileWaiting, FileLock& lock);
    void Release() noexcept;

    // Which of this process's locks it shares (see OsFile.cpp).
    bool held_ = false;
    bool save_ = false; // a save's lock, else a lock file's
    std::uint64_t device_ = 0;
    std::uint64_t index_ = 0;
    std::string name_;
};

// Locks the file at `path` for writing, creating it (private to the user,
// never through a symbolic link) when it is missing. While another process
// holds the lock it tries again every few milliseconds, calling
// `whileWaiting` (when set) between tries, for at most `wait`; then it fails
// with LockHeldElsewhere and `lock` holds nothing. On a file system without
// locks nothing is locked and nothing fails: the lock only makes our programs
// take turns.
std::error_code LockFile(const std::string& path, std::chrono::milliseconds wait,
                         const std::function<void()>& whileWaiting, FileLock& lock);

// Locks the save at `path` for writing, waiting as LockFile does. The lock
// hangs on what the save is, not on how `path` spells it: every path that
// reaches the save's name in its folder (through links, "..", a bind mount,
// another letter case where the file system ignores case) takes the same
// lock, whichever backup folder the program uses; on POSIX systems it is the
// save's folder, so saves in one folder take turns. Nothing is locked, and
// nothing fails, where the folder cannot be opened (missing or unreadable)
// or the save is a device, as the replace itself then says why it cannot
// write there, or where the file system has no locks.
std::error_code LockSave(const std::string& path, std::chrono::milliseconds wait,
                         const std::function<void()>& whileWaiting, FileLock& lock);

// The path of the file or folder at `path` as the file system keeps it, for
// one spelling of one file: on Windows each existing name on it in the case
// it was created with (links resolved), whatever case `path` is typed in, and
// a missing last part as given; elsewhere `path` itself.
std::string StoredSpelling(const std::string& path);

// Whether `text` holds a separator of a path's names: '/' everywhere, and
// '\\' too on Windows. The one rule for it; FolderOf splits at the same.
bool HasPathSeparator(std::string_view text) noexcept;

// Whether the file system takes two names that differ only in the case of
// ASCII letters for one name, as Windows' do.
bool NamesIgnoreCase() noexcept;

// `time` in this process's time zone.
std::tm LocalTime(std::time_t time);

// Why there is no folder for the per-user data of applications, so that no
// backup folder can be found (BackupFolder.h).
enum class NoBackupFolder {
    NoLocalAppData, // Windows: LOCALAPPDATA is not set
    RelativeHome,   // HOME is set but not an absolute path
    NoHome,         // HOME is unset or empty, and the user database has none
};

// The folder that holds the per-user data folders of applications:
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; on macOS
// ~/Library/Application Support; on Windows %LOCALAPPDATA%, read as UTF-16.
// Nothing when there is none (a relative HOME is no home: it would put the
// data wherever the program was started), and `missing` says why.
std::optional<std::filesystem::path> UserDataRoot(NoBackupFolder& missing);

// The prefix of the temporary files that ReplaceFileDurably and
// CreateFileDurably create:
// ".valdrune-save.<process id>.<random>.tmp". A save also removes such files
// in its folder whose process is gone, left by a save that was killed.
inline constexpr std::string_view TempFilePrefix = ".valdrune-save.";

// A fault-injection seam for tests. Before each step of the functions above
// that calls the operating system, the policy asks the hook, if one is set;
// the hook can let the call go ahead, make it fail with an error number, or
// (for a write) make it write fewer bytes than asked. The steps and their
// order are the same on every platform.
enum class OsOp { OpenRead, Read, CreateTemp, CreateNew, Write, Flush, Close, Rename, FlushFolder };
const char* OsOpName(OsOp op) noexcept;

struct Fault {
    enum class Kind { None, Fail, ShortWrite };
    Kind kind = Kind::None;
    int error = 0; // an errno value, for Kind::Fail
};
using FaultHook = std::function<Fault(OsOp)>;

// Sets the hook; an empty hook removes it. Returns the previous hook.
FaultHook SetFaultHookForTesting(FaultHook hook);

} // namespace valdrune::os

template <> struct std::is_error_code_enum<valdrune::os::FileErrc> : std::true_type {};
