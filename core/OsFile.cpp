#include "OsFile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <random>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace valdrune::os {

namespace {

FaultHook& Hook() {
    static FaultHook hook;
    return hook;
}

Fault AskHook(OsOp op) {
    const FaultHook& hook = Hook();
    return hook ? hook(op) : Fault{};
}

class FileCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "valdrune-file"; }
    std::string message(int condition) const override {
        switch (static_cast<FileErrc>(condition)) {
        case FileErrc::NotRegularFile:
            return "Not a regular file";
        }
        return "Unknown error";
    }
};

// Random characters for a temporary file's name; the file is created
// exclusively, so a clash only means another try.
std::string RandomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, digits.size() - 1);
    std::string suffix(10, '0');
    for (char& c : suffix) {
        c = digits[pick(generator)];
    }
    return suffix;
}

// The folder part of a path, with its trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

} // namespace

const std::error_category& FileCategory() noexcept {
    static const FileCategoryImpl category;
    return category;
}

std::error_code make_error_code(FileErrc e) noexcept {
    return {static_cast<int>(e), FileCategory()};
}

const char* OsOpName(OsOp op) noexcept {
    switch (op) {
    case OsOp::OpenRead:
        return "open";
    case OsOp::Read:
        return "read";
    case OsOp::CreateTemp:
        return "create temporary";
    case OsOp::CreateNew:
        return "create";
    case OsOp::Write:
        return "write";
    case OsOp::Flush:
        return "flush";
    case OsOp::Close:
        return "close";
    case OsOp::Rename:
        return "rename";
    case OsOp::FlushFolder:
        return "flush folder";
    }
    return "?";
}

FaultHook SetFaultHookForTesting(FaultHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

#ifndef _WIN32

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

// Writes all of `bytes`, flushes them to disk and closes the file, checking
// each step: a failed flush or close means the data may not be on disk.
std::error_code WriteFlushClose(Descriptor& file, std::span<const std::uint8_t> bytes) {
    if (std::error_code error = WriteAll(file.get(), bytes)) {
        return error;
    }
    if (Injected(OsOp::Flush) || ::fsync(file.get()) != 0) {
        return LastError();
    }
    return file.Close();
}

// A new or renamed name in a folder is only durable once the folder is flushed.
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

// Removes temporary files of earlier saves in `folder` whose process no
// longer runs: a save that was killed part-way leaves one behind.
void RemoveStaleTempFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix(TempFilePrefix);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size());
        long pid = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error != std::errc{} || end == rest.data() || *end != '.') {
            continue;
        }
        if (pid > 0 && pid <= std::numeric_limits<pid_t>::max() && pid != ::getpid() &&
            ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlink((folder + std::string(name)).c_str());
        }
    }
    ::closedir(dir);
}

} // namespace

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
        if (got == out.size()) {
            // The file grew since it was measured: make room and go on.
            out.resize(out.size() * 2);
        } else if (got >= expected) {
            // A short read of a regular file means its end was reached.
            break;
        }
    }
    out.resize(got);
    return {};
}

std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::string target = path;
    if (std::error_code error = ResolveLinks(target)) {
        return error;
    }

    // What the existing target allows, decided before anything is written.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return LastError();
    }
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            return {EISDIR, std::generic_category()};
        }
        if (!S_ISREG(old.st_mode)) {
            // Renaming over a device or FIFO would replace the node itself.
            return FileErrc::NotRegularFile;
        }
        if (::access(target.c_str(), W_OK) != 0) {
            return LastError();
        }
    }

    const std::string folder = FolderOf(target);
    RemoveStaleTempFiles(folder);
    std::string tempPath;
    Descriptor temp;
    for (int attempt = 0; attempt < 100 && temp.get() < 0; ++attempt) {
        tempPath =
            folder + std::string(TempFilePrefix) + std::to_string(::getpid()) + "." + RandomSuffix() + ".tmp";
        if (Injected(OsOp::CreateTemp)) {
            return LastError();
        }
        // A new file gets 0666 less the umask, as a plain create would.
        Descriptor fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return LastError();
        }
        temp.reset(fd.release());
    }
    if (temp.get() < 0) {
        return {EEXIST, std::generic_category()};
    }

    // From here on every failure removes the temporary file.
    auto fail = [&](std::error_code error) {
        ::unlink(tempPath.c_str());
        return error;
    };

    if (exists) {
        // The owner can only be kept by a process allowed to give files away;
        // where it is not, the new file simply belongs to the saving user.
        if (::fchown(temp.get(), old.st_uid, old.st_gid) != 0) {
            (void)::fchown(temp.get(), static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(temp.get(), old.st_mode & 07777) != 0) {
            return fail(LastError());
        }
    }
    if (std::error_code error = WriteFlushClose(temp, bytes)) {
        return fail(error);
    }
    if (Injected(OsOp::Rename) || ::rename(tempPath.c_str(), target.c_str()) != 0) {
        return fail(LastError());
    }
    return FlushFolder(folder);
}

std::error_code CreateFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (Injected(OsOp::CreateNew)) {
        return LastError();
    }
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (file.get() < 0) {
        return LastError();
    }
    if (std::error_code error = WriteFlushClose(file, bytes)) {
        ::unlink(path.c_str());
        return error;
    }
    return FlushFolder(FolderOf(path));
}

#else // _WIN32

namespace {

std::error_code LastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

bool Injected(OsOp op) {
    const Fault fault = AskHook(op);
    if (fault.kind == Fault::Kind::Fail) {
        ::SetLastError(static_cast<DWORD>(fault.error));
        return true;
    }
    return false;
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) noexcept : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
        }
    }
    HANDLE get() const noexcept { return h_; }
    HANDLE release() noexcept { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE h) noexcept {
        if (h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
        }
        h_ = h;
    }
    bool Close() { return ::CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE h_;
};

} // namespace

std::error_code ReadRegularFile(const std::string& path, ByteBuffer& out) {
    if (Injected(OsOp::OpenRead)) {
        return LastError();
    }
    const std::wstring wide = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {ERROR_DIRECTORY, std::system_category()};
    }
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return LastError();
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileErrc::NotRegularFile;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return LastError();
    }
    out.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t got = 0;
    for (;;) {
        if (Injected(OsOp::Read)) {
            return LastError();
        }
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), out.data() + got, ask, &n, nullptr)) {
            return LastError();
        }
        if (n == 0) {
            break;
        }
        got += n;
        if (got == out.size()) {
            out.resize(out.size() * 2);
        }
    }
    out.resize(got);
    return {};
}

std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    const std::wstring target = Widen(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return {ERROR_DIRECTORY, std::system_category()};
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return {ERROR_ACCESS_DENIED, std::system_category()};
        }
    }
    std::wstring tempPath;
    Handle temp;
    for (int attempt = 0; attempt < 100 && temp.get() == INVALID_HANDLE_VALUE; ++attempt) {
        tempPath = Widen(FolderOf(path) + std::string(TempFilePrefix) +
                         std::to_string(::GetCurrentProcessId()) + "." + RandomSuffix() + ".tmp");
        if (Injected(OsOp::CreateTemp)) {
            return LastError();
        }
        Handle h(::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
        if (h.get() == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return LastError();
        }
        temp.reset(h.release());
    }
    if (temp.get() == INVALID_HANDLE_VALUE) {
        return {ERROR_FILE_EXISTS, std::system_category()};
    }
    auto fail = [&](std::error_code error) {
        temp.Close();
        ::DeleteFileW(tempPath.c_str());
        return error;
    };
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const Fault fault = AskHook(OsOp::Write);
        if (fault.kind == Fault::Kind::Fail) {
            return fail({fault.error, std::system_category()});
        }
        if (fault.kind == Fault::Kind::ShortWrite) {
            chunk = (chunk + 1) / 2;
        }
        DWORD written = 0;
        if (!::WriteFile(temp.get(), bytes.data(), chunk, &written, nullptr)) {
            return fail(LastError());
        }
        bytes = bytes.subspan(written);
    }
    if (Injected(OsOp::Flush) || !::FlushFileBuffers(temp.get())) {
        return fail(LastError());
    }
    if (Injected(OsOp::Close) || !temp.Close()) {
        return fail(LastError());
    }
    if (Injected(OsOp::Rename) || !::MoveFileExW(tempPath.c_str(), target.c_str(),
                                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::error_code error = LastError();
        ::DeleteFileW(tempPath.c_str());
        return error;
    }
    return {};
}

std::error_code CreateFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (Injected(OsOp::CreateNew)) {
        return LastError();
    }
    const std::wstring wide = Widen(path);
    Handle file(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_EXISTS ? std::error_code{EEXIST, std::generic_category()}
                                                     : LastError();
    }
    auto fail = [&](std::error_code error) {
        file.Close();
        ::DeleteFileW(wide.c_str());
        return error;
    };
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (Injected(OsOp::Write) || !::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            return fail(LastError());
        }
        bytes = bytes.subspan(written);
    }
    if (Injected(OsOp::Flush) || !::FlushFileBuffers(file.get())) {
        return fail(LastError());
    }
    if (Injected(OsOp::Close) || !file.Close()) {
        const std::error_code error = LastError();
        ::DeleteFileW(wide.c_str());
        return error;
    }
    return {};
}

#endif

} // namespace valdrune::os
