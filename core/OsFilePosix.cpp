// The primitives of OsFile on POSIX systems: each a thin wrapper of the
// system calls. The policy over them is in OsFile.cpp.

#include "OsFilePrimitives.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace valdrune::os::detail {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

int Fd(const File& file) {
    return static_cast<int>(file.Native());
}

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Regular;
    }
    return S_ISDIR(mode) ? FileKind::Folder : FileKind::Other;
}

// One read or write: `call` moves some bytes and returns how many, or -1;
// it is made again when a signal interrupted it before it moved any.
template <typename Call> std::error_code Transfer(const Call& call, std::size_t& moved) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) {
            moved = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) {
            return LastError();
        }
    }
}

// Follows symbolic links until the path names no link, so that a save onto a
// link replaces the file it points to. A dangling link resolves to the path
// it points to, where a plain create would have made the file.
std::error_code ResolveLinks(std::string& path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            return errno == ENOENT ? std::error_code{} : LastError();
        }
        if (!S_ISLNK(st.st_mode)) {
            return {};
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return LastError();
        }
        target.resize(static_cast<std::size_t>(length));
        path = (!target.empty() && target.front() == '/') ? target : FolderOf(path) + target;
    }
    return {ELOOP, std::generic_category()};
}

// The digits of a name in /proc that is a process, as a number; 0 otherwise.
pid_t ProcessOfName(const char* name) {
    pid_t pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || pid > std::numeric_limits<pid_t>::max() / 10) {
            return 0;
        }
        pid = static_cast<pid_t>(pid * 10 + (*c - '0'));
    }
    return pid;
}

// The first line of a small file, without its line break; "" when it cannot
// be read.
std::string FirstLine(const std::string& path) {
    const File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    std::uint8_t buffer[256];
    std::size_t got = 0;
    if (!file.IsOpen() || ReadSome(file, buffer, got)) {
        return {};
    }
    std::string line(reinterpret_cast<const char*>(buffer), got);
    return line.substr(0, line.find('\n'));
}

// The name of the program that runs as process `pid`: the file name of its
// executable, or the name the process gave itself where that is not the
// start of it (a game under a compatibility layer names itself after the
// Windows program it runs, while its executable is the layer's loader). The
// system keeps only the first 15 bytes of the process's own name. Control
// characters become "?": the name is shown to the player.
std::string ProgramOf(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    const std::string own = FirstLine(process + "/comm");
    std::string executable(4096, '\0');
    const ssize_t length = ::readlink((process + "/exe").c_str(), executable.data(), executable.size());
    executable.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    constexpr std::string_view Deleted = " (deleted)";
    if (executable.ends_with(Deleted)) {
        executable.resize(executable.size() - Deleted.size());
    }
    executable = executable.substr(executable.find_last_of('/') + 1);
    std::string name = own.empty() || executable.starts_with(own) ? executable : own;
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return name;
}

// A process other than this one with an open descriptor on the file
// `device`/`inode`, from the process table: each /proc/<pid>/fd/<n> leads to
// the file the descriptor is open on. Another user's descriptors cannot be
// looked at and count as none.
FileHolder HolderOf(dev_t device, ino_t inode) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return {};
    }
    const pid_t self = ::getpid();
    FileHolder holder;
    while (!holder.found) {
        const dirent* entry = ::readdir(processes);
        if (entry == nullptr) {
            break;
        }
        const pid_t pid = ProcessOfName(entry->d_name);
        if (pid <= 0 || pid == self) {
            continue;
        }
        const std::string folder = "/proc/" + std::string(entry->d_name) + "/fd/";
        DIR* descriptors = ::opendir(folder.c_str());
        if (descriptors == nullptr) {
            continue;
        }
        while (const dirent* fd = ::readdir(descriptors)) {
            struct stat st {};
            if (fd->d_name[0] != '.' && ::fstatat(::dirfd(descriptors), fd->d_name, &st, 0) == 0 &&
                st.st_dev == device && st.st_ino == inode) {
                holder = {true, ProgramOf(pid)};
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return holder;
}

} // namespace

void File::Discard() noexcept {
    if (IsOpen()) {
        ::close(static_cast<int>(Release()));
    }
}

std::error_code Errno(int value) {
    return {value, std::generic_category()};
}

std::error_code NativeOf(const std::string& path, NativePath& native) {
    native = path;
    return {};
}

std::error_code OpenForReading(const std::string& path, File& file) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it has no
    // effect on a regular file.
    file = File(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return file.IsOpen() ? std::error_code{} : LastError();
}

std::error_code Describe(const File& file, FileInfo& info) {
    struct stat st {};
    if (::fstat(Fd(file), &st) != 0) {
        return LastError();
    }
    info = {KindOf(st.st_mode), static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

std::error_code ReadSome(const File& file, std::span<std::uint8_t> into, std::size_t& got) {
    return Transfer([&] { return ::read(Fd(file), into.data(), into.size()); }, got);
}

std::error_code Rewind(const File& file) {
    return ::lseek(Fd(file), 0, SEEK_SET) == 0 ? std::error_code{} : LastError();
}

const bool MayBeHeldThroughRename = true;

FileHolder OtherHolderOf(const File& file) {
    struct stat st {};
    return ::fstat(Fd(file), &st) == 0 ? HolderOf(st.st_dev, st.st_ino) : FileHolder{};
}

FileHolder OtherHolderOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? HolderOf(st.st_dev, st.st_ino)
                                                                 : FileHolder{};
}

std::error_code InspectTarget(const std::string& path, Target& target) {
    target.path = path;
    if (std::error_code error = ResolveLinks(target.path)) {
        return error;
    }
    target.folder = FolderOf(target.path);
    struct stat st {};
    target.exists = ::stat(target.path.c_str(), &st) == 0;
    if (!target.exists) {
        return errno == ENOENT ? std::error_code{} : LastError();
    }
    target.kind = KindOf(st.st_mode);
    target.kept = {st.st_mode, st.st_uid, st.st_gid};
    return {};
}

std::error_code CheckWritable(const Target& target) {
    return ::access(target.path.c_str(), W_OK) == 0 ? std::error_code{} : LastError();
}

// The owner can only be kept by a process allowed to give files away; where
// it is not, the new file belongs to the saving user, in the old group if the
// user is a member of it.
std::error_code CreateExclusive(const NativePath& native, const Metadata* like, NewFileAccess access,
                                File& file) {
    // The mode is given less the umask, as a plain create's.
    const mode_t mode = access == NewFileAccess::Private ? 0600 : 0666;
    File created(::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (!created.IsOpen()) {
        return LastError();
    }
    if (like != nullptr) {
        if (::fchown(Fd(created), like->owner, like->group) != 0 &&
            ::fchown(Fd(created), static_cast<uid_t>(-1), like->group) != 0) {
            // Keeping the group is a courtesy, not a condition of the save.
        }
        if (::fchmod(Fd(created), like->mode & 07777) != 0) {
            const std::error_code error = LastError();
            created.Discard();
            ::unlink(native.c_str());
            return error;
        }
    }
    file = std::move(created);
    return {};
}

std::error_code WriteSome(const File& file, std::span<const std::uint8_t> bytes, std::size_t& written) {
    return Transfer([&] { return ::write(Fd(file), bytes.data(), bytes.size()); }, written);
}

std::error_code Flush(const File& file) {
    return ::fsync(Fd(file)) == 0 ? std::error_code{} : LastError();
}

std::error_code Close(File& file) {
    if (::close(static_cast<int>(file.Release())) != 0 && errno != EINTR) {
        return LastError();
    }
    return {};
}

std::error_code Rename(const NativePath& from, const NativePath& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : LastError();
}

// Where the file system cannot rename without replacing, a hard link does
// the same; where it has no hard links either, the name is checked first,
// which only another process creating the same name at the same moment could
// get past.
std::error_code RenameNoReplace(const NativePath& from, const NativePath& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError();
    }
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        return LastError();
    }
    if (NameTaken(to)) {
        return {EEXIST, std::generic_category()};
    }
    return Rename(from, to);
}

std::error_code FlushFolder(const std::string& folder) {
    const File dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot flush a folder; that is no reason to fail.
    if (dir.IsOpen() && ::fsync(Fd(dir)) != 0 && errno != EINVAL && errno != EROFS) {
        return LastError();
    }
    return {};
}

void RemoveFile(const NativePath& native) {
    ::unlink(native.c_str());
}

bool NameTaken(const NativePath& native) {
    struct stat st {};
    return ::lstat(native.c_str(), &st) == 0;
}

std::error_code MakeFolder(const NativePath& native) {
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) {
        return LastError();
    }
    return {};
}

std::error_code InspectFolder(const NativePath& native, bool followLink, FolderInfo& info) {
    struct stat st {};
    if ((followLink ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st)) != 0) {
        return LastError();
    }
    info = {S_ISLNK(st.st_mode) != 0, S_ISDIR(st.st_mode) != 0, st.st_uid == ::geteuid()};
    return {};
}

std::error_code RestrictFolder(const NativePath& native) {
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        return LastError();
    }
    // The owner's own bits stay as they are: a folder is never opened up.
    if ((st.st_mode & 07077) != 0 && ::chmod(native.c_str(), st.st_mode & 0700) != 0) {
        return LastError();
    }
    return {};
}

std::error_code OpenLockFile(const std::string& path, File& file) {
    file = File(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (file.IsOpen()) {
        return {};
    }
    return errno == ELOOP ? std::error_code(FileErrc::SymbolicLink) : LastError();
}

std::error_code TryLock(const File& file, LockTry& outcome) {
    if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) {
        outcome = LockTry::Taken;
    } else if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF) {
        // EBADF: NFS makes flock a byte-range lock, which it refuses to hold
        // for writing on a folder, opened read-only.
        outcome = LockTry::NoLocks;
    } else if (errno == EWOULDBLOCK || errno == EINTR) {
        outcome = LockTry::HeldElsewhere;
    } else {
        return LastError();
    }
    return {};
}

std::error_code OpenSaveLock(const std::string& path, File& lock, SaveLockKey& key) {
    // The folder a save replaces its file in: the one of the file that every
    // link on the save's name leads to, as the replace finds it.
    std::string real = path;
    if (std::error_code error = ResolveLinks(real)) {
        return error;
    }
    const std::string folder = FolderOf(real);
    // Read-only is all a folder can be opened as, and all flock needs.
    File opened(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.IsOpen()) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(Fd(opened), &st) != 0) {
        return LastError();
    }
    // The whole folder is locked, whatever the save's name: flock cannot
    // lock a part of a folder, and saves in one folder taking turns costs
    // them a few milliseconds.
    key = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), {}};
    lock = std::move(opened);
    return {};
}

std::error_code TrySaveLock(const File& lock, LockTry& outcome) {
    return TryLock(lock, outcome);
}

void ReleaseSaveLock(File& lock) noexcept {
    // Closing the folder gives its lock back.
    lock.Discard();
}

std::error_code StoredPath(const std::string& path, std::string& stored) {
    stored = path;
    return {};
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

unsigned long CurrentProcess() {
    return static_cast<unsigned long>(::getpid());
}

bool ProcessGone(unsigned long pid) {
    return pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) &&
           ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

const std::string_view PathSeparators = "/";

const bool NamesIgnoreCase = false;

std::tm LocalTime(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

namespace {

std::optional<std::filesystem::path> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

// A relative HOME would put the data wherever the program was started, where
// nobody finds it again: it is no home.
std::optional<std::filesystem::path> HomeFolder() {
    if (auto home = Environment("HOME")) {
        return home->is_absolute() ? home : std::nullopt;
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> UserDataRoot(NoBackupFolder& missing) {
#if defined(__APPLE__)
    if (auto home = HomeFolder()) {
        return *home / "Library" / "Application Support";
    }
#else
    // A relative XDG_DATA_HOME is to be ignored: it would make the folder
    // depend on where the program was started.
    if (auto xdg = Environment("XDG_DATA_HOME"); xdg && xdg->is_absolute()) {
        return xdg;
    }
    if (auto home = HomeFolder()) {
        return *home / ".local" / "share";
    }
#endif
    missing = Environment("HOME") ? NoBackupFolder::RelativeHome : NoBackupFolder::NoHome;
    return std::nullopt;
}

} // namespace valdrune::os::detail
