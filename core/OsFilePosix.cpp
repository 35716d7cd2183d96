// OsFile on POSIX systems.

#include "OsFile.h"
#include "OsFileDetail.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace valdrune::os {

using detail::AskHook;
using detail::FolderOf;

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Asks the test hook about an operation; true means "fail it", with errno set.
bool Injected(OsOp op) {
    const Fault fault = AskHook(op);
    if (fault.kind == Fault::Kind::Fail) {
        errno = fault.error;
        return true;
    }
    return false;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd) noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes the descriptor and reports the result; a failed close can mean
    // that written data never reached the disk.
    std::error_code Close() {
        const int fd = std::exchange(fd_, -1);
        if (Injected(OsOp::Close)) {
            const std::error_code error = LastError();
            ::close(fd);
            return error;
        }
        if (::close(fd) != 0 && errno != EINTR) {
            return LastError();
        }
        return {};
    }

private:
    int fd_;
};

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

// What a replace needs to know of the file it replaces.
struct Target {
    std::string path; // symbolic links resolved
    bool exists = false;
    struct stat old {};
};

// Step 1: decides, before anything is written, whether the target may be
// replaced: a folder, FIFO or device never is (renaming over one would
// replace the node itself), nor a file the user may not write.
std::error_code CheckTarget(const std::string& path, Target& target) {
    target.path = path;
    if (std::error_code error = ResolveLinks(target.path)) {
        return error;
    }
    target.exists = ::stat(target.path.c_str(), &target.old) == 0;
    if (!target.exists) {
        return errno == ENOENT ? std::error_code{} : LastError();
    }
    if (S_ISDIR(target.old.st_mode)) {
        return {EISDIR, std::generic_category()};
    }
    if (!S_ISREG(target.old.st_mode)) {
        return FileErrc::NotRegularFile;
    }
    if (::access(target.path.c_str(), W_OK) != 0) {
        return LastError();
    }
    return {};
}

// Removes temporary files of earlier saves in `folder` whose process no
// longer runs: a save that was killed part-way leaves one behind.
void RemoveStaleTempFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const unsigned long pid = detail::TempFileOwner(name);
        if (pid > 0 && pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) &&
            static_cast<pid_t>(pid) != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH) {
            ::unlink((folder + std::string(name)).c_str());
        }
    }
    ::closedir(dir);
}

// Step 2: creates a new temporary file in `folder`, exclusively, under a name
// no other save uses.
// `op` is what the test hook is asked; `mode` is given less the umask.
std::error_code MakeTempFile(const std::string& folder, OsOp op, mode_t mode, std::string& tempPath,
                             Descriptor& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = detail::TempFileName(folder, static_cast<unsigned long>(::getpid()));
        if (Injected(op)) {
            return LastError();
        }
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            temp.reset(fd);
            return {};
        }
        if (errno != EEXIST) {
            return LastError();
        }
    }
    return {EEXIST, std::generic_category()};
}

// Step 3: gives the temporary file the old target's permission bits, and its
// owner and group where the process may. The owner can only be kept by a
// process allowed to give files away; where it is not, the new file belongs
// to the saving user, in the old group if the user is a member of it.
std::error_code CopyModeAndOwner(const Descriptor& temp, const struct stat& old) {
    if (::fchown(temp.get(), old.st_uid, old.st_gid) != 0 &&
        ::fchown(temp.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Keeping the group is a courtesy, not a condition of the save.
    }
    if (::fchmod(temp.get(), old.st_mode & 07777) != 0) {
        return LastError();
    }
    return {};
}

// Step 4: writes every byte, looping over short writes.
std::error_code WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        const Fault fault = AskHook(OsOp::Write);
        if (fault.kind == Fault::Kind::Fail) {
            return {fault.error, std::generic_category()};
        }
        if (fault.kind == Fault::Kind::ShortWrite) {
            chunk = (chunk + 1) / 2;
        }
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (written == 0) {
            return {EIO, std::generic_category()};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// Step 5: flushes the file to disk and closes it, checking both: a failed
// flush or close means the data may not be on disk.
std::error_code FlushAndClose(Descriptor& file) {
    if (Injected(OsOp::Flush) || ::fsync(file.get()) != 0) {
        return LastError();
    }
    return file.Close();
}

// Step 6: puts the temporary file in the target's place in one step.
std::error_code Rename(const std::string& from, const std::string& to) {
    if (Injected(OsOp::Rename) || ::rename(from.c_str(), to.c_str()) != 0) {
        return LastError();
    }
    return {};
}

// Step 6 of a new file: gives the temporary file its name, failing with
// EEXIST when something has that name already, so that no file is ever
// replaced. Where the file system cannot rename without replacing, a hard
// link does the same; where it has no hard links either, the name is checked
// first, which only another process creating the same name at the same
// moment could get past.
std::error_code RenameNoReplace(const std::string& from, const std::string& to) {
    if (Injected(OsOp::Rename)) {
        return LastError();
    }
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
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        return {EEXIST, std::generic_category()};
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return LastError();
    }
    return {};
}

// Step 7: a new or renamed name in a folder is only durable once the folder
// is flushed.
std::error_code FlushFolder(const std::string& folder) {
    if (Injected(OsOp::FlushFolder)) {
        return LastError();
    }
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot flush a folder; that is no reason to fail.
    if (dir.get() >= 0 && ::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return LastError();
    }
    return {};
}

// The files this process holds a FileLock on, so that a second lock on the
// same file does not wait for the first: flock locks are per open file, and a
// second open of the same file would wait for this process's own lock.
std::set<std::pair<std::uint64_t, std::uint64_t>>& LockedFiles() {
    static std::set<std::pair<std::uint64_t, std::uint64_t>> locked;
    return locked;
}

} // namespace

void FileLock::Release() noexcept {
    if (handle_ != -1) {
        LockedFiles().erase({device_, inode_});
        // Closing the descriptor releases the lock.
        ::close(static_cast<int>(std::exchange(handle_, -1)));
    }
}

std::error_code LockFile(const std::string& path, std::chrono::milliseconds wait,
                         const std::function<void()>& whileWaiting, FileLock& lock) {
    lock = FileLock();
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) {
        return errno == ELOOP ? std::error_code(FileErrc::SymbolicLink) : LastError();
    }
    if (!S_ISREG(opened.st_mode)) {
        return FileErrc::NotRegularFile;
    }
    const std::pair<std::uint64_t, std::uint64_t> id{opened.st_dev, opened.st_ino};
    if (LockedFiles().contains(id)) {
        return {};
    }
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
            return {};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return LastError();
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return FileErrc::LockHeldElsewhere;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lock.handle_ = file.release();
    lock.device_ = id.first;
    lock.inode_ = id.second;
    LockedFiles().insert(id);
    return {};
}

std::error_code MakePrivateFolder(const std::string& path, bool followLink) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return LastError();
    }
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        return LastError();
    }
    if (S_ISLNK(st.st_mode)) {
        return FileErrc::SymbolicLink;
    }
    if (!S_ISDIR(st.st_mode)) {
        return {ENOTDIR, std::generic_category()};
    }
    if (st.st_uid != ::geteuid()) {
        return FileErrc::OwnedByAnotherUser;
    }
    return {};
}

std::error_code ReadRegularFile(const std::string& path, ByteBuffer& out) {
    if (Injected(OsOp::OpenRead)) {
        return LastError();
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it has no
    // effect on a regular file.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return LastError();
    }
    if (S_ISDIR(st.st_mode)) {
        return {EISDIR, std::generic_category()};
    }
    if (!S_ISREG(st.st_mode)) {
        return FileErrc::NotRegularFile;
    }
    if (static_cast<std::uint64_t>(st.st_size) > LargestFileLoaded) {
        return {EFBIG, std::generic_category()};
    }

    // One byte more than the size the file has now, so that a file of the
    // expected size is read with a single call that comes back short.
    const auto expected = static_cast<std::size_t>(st.st_size);
    out.resize(expected + 1);
    std::size_t got = 0;
    for (;;) {
        if (Injected(OsOp::Read)) {
            return LastError();
        }
        const ssize_t n = ::read(file.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        got += static_cast<std::size_t>(n);
        if (n == 0) {
            break;
        }
        if (got > LargestFileLoaded) {
            return {EFBIG, std::generic_category()};
        }
        if (got == out.size()) {
            // The file grew since it was measured: make room and go on.
            out.resize(std::min<std::size_t>(out.size() * 2, LargestFileLoaded + 1));
        } else if (got >= expected) {
            // A short read of a regular file means its end was reached.
            break;
        }
    }
    out.resize(got);
    return {};
}

std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes,
                                   bool& replaced, const BeforeRename& beforeRename) {
    replaced = false;
    Target target;
    if (std::error_code error = CheckTarget(path, target)) {
        return error;
    }
    const std::string folder = FolderOf(target.path);
    RemoveStaleTempFiles(folder);

    std::string tempPath;
    Descriptor temp;
    // A new file gets 0666 less the umask, as a plain create would.
    if (std::error_code error = MakeTempFile(folder, OsOp::CreateTemp, 0666, tempPath, temp)) {
        return error;
    }
    // From here on every failure before the rename removes the temporary file.
    auto fail = [&](std::error_code error) {
        ::unlink(tempPath.c_str());
        return error;
    };
    if (target.exists) {
        if (std::error_code error = CopyModeAndOwner(temp, target.old)) {
            return fail(error);
        }
    }
    if (std::error_code error = WriteAll(temp.get(), bytes)) {
        return fail(error);
    }
    if (std::error_code error = FlushAndClose(temp)) {
        return fail(error);
    }
    if (beforeRename) {
        if (std::error_code error = beforeRename()) {
            return fail(error);
        }
    }
    if (std::error_code error = Rename(tempPath, target.path)) {
        return fail(error);
    }
    replaced = true;
    return FlushFolder(folder);
}

std::error_code CreateFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::string folder = FolderOf(path);
    RemoveStaleTempFiles(folder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        return {EEXIST, std::generic_category()};
    }
    std::string tempPath;
    Descriptor temp;
    if (std::error_code error = MakeTempFile(folder, OsOp::CreateNew, 0600, tempPath, temp)) {
        return error;
    }
    auto fail = [&](std::error_code error) {
        ::unlink(tempPath.c_str());
        return error;
    };
    if (std::error_code error = WriteAll(temp.get(), bytes)) {
        return fail(error);
    }
    if (std::error_code error = FlushAndClose(temp)) {
        return fail(error);
    }
    if (std::error_code error = RenameNoReplace(tempPath, path)) {
        return fail(error);
    }
    if (std::error_code error = FlushFolder(folder)) {
        ::unlink(path.c_str());
        return error;
    }
    return {};
}

} // namespace valdrune::os
