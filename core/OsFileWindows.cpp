// OsFile on Windows. The core takes and gives paths as UTF-8; they become
// wide strings only here, at the calls to the system (WidePath). A cause is
// the Win32 error code, which reads as the system's own text for it and
// compares equal to the std::errc of its class, for the program's decisions.

#include "OsFile.h"
#include "OsFileDetail.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace valdrune::os {

using detail::AskHook;
using detail::FolderOf;

namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack.
constexpr DWORD DirectoryNotSupported = 336;

// The Win32 codes the program tells apart, each with the errno value of its
// class. The first code of a class stands for the class where the program
// finds a cause itself (a folder where a file must be, a file too large) and
// for the errno values of the test hook. Every other code is of class EIO.
struct CodeClass {
    DWORD code;
    int errnoValue;
};
constexpr CodeClass CodeClasses[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EACCES},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {DirectoryNotSupported, EISDIR},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_NO_UNICODE_TRANSLATION, EINVAL},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_BUSY, EBUSY},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_IO_DEVICE, EIO},
};

// The errno value of the class of a Win32 error.
int ErrnoOf(DWORD code) {
    const auto* row = std::ranges::find(CodeClasses, code, &CodeClass::code);
    return row != std::end(CodeClasses) ? row->errnoValue : EIO;
}

// The Win32 code that stands for the class of an errno value.
DWORD CodeOf(int errnoValue) {
    const auto* row = std::ranges::find(CodeClasses, errnoValue, &CodeClass::errnoValue);
    return row != std::end(CodeClasses) ? row->code : ERROR_IO_DEVICE;
}

std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                          nullptr);
    return utf8;
}

// The system's text for a Win32 code in the user's interface language, as
// UTF-8, without the line break and the final period it ends with (the
// caller's text goes on after it); empty when the system has none.
std::string SystemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned(buffer, &::LocalFree);
    std::wstring_view text(buffer, buffer != nullptr ? length : 0);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // A Chinese text ends with the ideographic full stop.
    if (!text.empty() && (text.back() == L'.' || text.back() == L'\u3002')) {
        text.remove_suffix(1);
    }
    return Narrow(text);
}

// Causes as Win32 codes: the message is the system's text, and a code
// compares equal to the std::errc of its class.
class CauseCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "valdrune-win32"; }
    std::string message(int value) const override {
        const DWORD code = static_cast<DWORD>(value);
        std::string text = SystemText(code);
        // Not every system has a text for every code (wine has none for a
        // file too large); the C runtime's for its class is the next best.
        return text.empty() ? std::generic_category().message(ErrnoOf(code)) : text;
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        return {ErrnoOf(static_cast<DWORD>(value)), std::generic_category()};
    }
};

std::error_code Cause(DWORD code) {
    static const CauseCategory category;
    return {static_cast<int>(code), category};
}

// The cause the program finds itself, or the test hook gives, as the Win32
// code that stands for its class.
std::error_code Errno(int value) {
    return Cause(CodeOf(value));
}

std::error_code LastError() {
    return Cause(::GetLastError());
}

// Asks the test hook about an operation; true means "fail it", with `error`
// set to the hook's errno value.
bool Injected(OsOp op, std::error_code& error) {
    const Fault fault = AskHook(op);
    if (fault.kind == Fault::Kind::Fail) {
        error = Errno(fault.error);
        return true;
    }
    return false;
}

// Paths of this length or more need the \\?\ form: the plain form stops at
// MAX_PATH (260) characters, less room for a file name in a folder.
constexpr std::size_t LongPath = 248;

std::error_code Widen(std::string_view utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) {
        return Cause(ERROR_NO_UNICODE_TRANSLATION);
    }
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), length);
    return {};
}

// The wide form of a UTF-8 path for the system calls. A long path is made
// absolute and given the \\?\ prefix, which lifts the MAX_PATH limit; device
// names such as NUL stay as they are, so that they are found and refused.
std::error_code WidePath(std::string_view utf8, std::wstring& wide) {
    if (utf8.empty()) {
        return Errno(ENOENT);
    }
    if (std::error_code error = Widen(utf8, wide)) {
        return error;
    }
    if (wide.size() < LongPath || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
        return {};
    }
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return LastError();
    }
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return LastError();
    }
    full.resize(length);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
        wide = std::move(full);
    } else if (full.starts_with(L"\\\\")) {
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        wide = L"\\\\?\\" + full;
    }
    return {};
}

// What the failure `code` to find `wide` means: of class ENOTDIR when a
// folder on the way is a file, as POSIX reports it, else the system's own
// cause, of class ENOENT.
std::error_code NotFound(const std::wstring& wide, DWORD code) {
    std::wstring part = wide;
    for (;;) {
        const auto slash = part.find_last_of(L"\\/");
        if (slash == std::wstring::npos || slash == 0) {
            return Cause(code);
        }
        part.resize(slash);
        const DWORD attributes = ::GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Cause(code) : Errno(ENOTDIR);
        }
    }
}

// Whether `wide` names a device (NUL, CON, COM1 ...), which Windows finds in
// every folder: the full path of one is in the \\.\ form.
bool IsDevice(const std::wstring& wide) {
    if (wide.starts_with(L"\\\\.\\")) {
        return true;
    }
    if (wide.starts_with(L"\\\\?\\")) {
        return false;
    }
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH, full.data(), nullptr);
    return length > 0 && length < MAX_PATH && full.starts_with(L"\\\\.\\");
}

std::error_code OpenError(const std::wstring& wide) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
        return NotFound(wide, error);
    }
    return Cause(error);
}

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) noexcept : h_(h == nullptr ? INVALID_HANDLE_VALUE : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) {
            ::CloseHandle(h_);
        }
    }
    bool valid() const noexcept { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return h_; }
    // Gives the handle away; this object then holds none.
    void Release() noexcept { h_ = INVALID_HANDLE_VALUE; }
    // Closes the handle on a path that already failed.
    void Discard() noexcept {
        if (valid()) {
            ::CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE));
        }
    }
    void reset(Handle&& other) noexcept {
        if (valid()) {
            ::CloseHandle(h_);
        }
        h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    // Closes the handle and reports the result.
    std::error_code Close() {
        const HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
        std::error_code error;
        if (Injected(OsOp::Close, error)) {
            ::CloseHandle(h);
            return error;
        }
        return ::CloseHandle(h) ? std::error_code{} : LastError();
    }

private:
    HANDLE h_;
};

// The attributes a replaced file keeps: the ones a user sets on a save.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What a replace needs to know of the file it replaces.
struct Target {
    std::wstring path;  // links resolved
    std::string folder; // UTF-8, for the temporary file's name
    bool exists = false;
    DWORD attributes = 0;
};

// Step 1: decides, before anything is written, whether the target may be
// replaced: a folder or a device (NUL, CON, a pipe) never is, nor a read-only
// file. A symbolic link or junction is followed, so that the file it points
// to is replaced and the link stays.
std::error_code CheckTarget(const std::string& path, Target& target) {
    if (std::error_code error = WidePath(path, target.path)) {
        return error;
    }
    target.folder = FolderOf(path);
    if (IsDevice(target.path)) {
        return FileErrc::NotRegularFile;
    }
    Handle file(::CreateFileW(target.path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return {};
        }
        if (error == ERROR_PATH_NOT_FOUND) {
            // A missing folder fails when the temporary file is made in it; a
            // file on the way is a wrong path right away.
            const std::error_code cause = NotFound(target.path, error);
            return cause == std::errc::not_a_directory ? cause : std::error_code{};
        }
        return Cause(error);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileErrc::NotRegularFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return LastError();
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Errno(EISDIR);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        return Errno(EACCES);
    }
    target.exists = true;
    target.attributes = info.dwFileAttributes & KeptAttributes;
    if (::GetFileAttributesW(target.path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) {
        std::wstring final(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = ::GetFinalPathNameByHandleW(
                file.get(), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
            if (length == 0) {
                return LastError();
            }
            if (length < final.size()) {
                final.resize(length);
                break;
            }
            final.resize(length);
        }
        target.path = std::move(final);
        // The temporary file must be in the real file's folder, or the rename
        // would move it across file systems.
        target.folder = FolderOf(Narrow(target.path));
    }
    return {};
}

// Whether the process with id `pid` has ended. A process that cannot be
// looked at (another user's) counts as running.
bool ProcessEnded(unsigned long pid) {
    if (pid > static_cast<unsigned long>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    Handle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process.valid()) {
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// Removes temporary files of earlier saves in `folder` whose process no
// longer runs: a save that was killed part-way leaves one behind.
void RemoveStaleTempFiles(const std::string& folder) {
    std::wstring pattern;
    if (WidePath(folder + std::string(TempFilePrefix) + "*.tmp", pattern)) {
        return;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring prefix = pattern.substr(0, pattern.find_last_of(L"\\/") + 1);
    do {
        // Our names are ASCII, so each wide character narrows to itself.
        std::string name;
        bool ascii = true;
        for (const wchar_t* c = entry.cFileName; *c != L'\0'; ++c) {
            ascii = ascii && *c < 0x80;
            name.push_back(static_cast<char>(*c));
        }
        const unsigned long pid = ascii ? detail::TempFileOwner(name) : 0;
        if (pid > 0 && pid != ::GetCurrentProcessId() && ProcessEnded(pid)) {
            ::DeleteFileW((prefix + entry.cFileName).c_str());
        }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
}

// Step 2: creates a new temporary file in `folder`, exclusively, under a name
// no other save uses, with the attributes the target had.
// `op` is what the test hook is asked.
std::error_code MakeTempFile(const std::string& folder, OsOp op, DWORD attributes, std::wstring& tempPath,
                             Handle& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::error_code error =
                WidePath(detail::TempFileName(folder, ::GetCurrentProcessId()), tempPath)) {
            return error;
        }
        std::error_code error;
        if (Injected(op, error)) {
            return error;
        }
        Handle h(::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.valid()) {
            temp.reset(std::move(h));
            return {};
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            return OpenError(tempPath);
        }
    }
    return Errno(EEXIST);
}

// Step 3: writes every byte, looping over short writes.
std::error_code WriteAll(const Handle& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const Fault fault = AskHook(OsOp::Write);
        if (fault.kind == Fault::Kind::Fail) {
            return Errno(fault.error);
        }
        if (fault.kind == Fault::Kind::ShortWrite) {
            chunk = (chunk + 1) / 2;
        }
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            return LastError();
        }
        if (written == 0) {
            return Errno(EIO);
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

// Step 4: flushes the file to disk and closes it, checking both.
std::error_code FlushAndClose(Handle& file) {
    std::error_code error;
    if (Injected(OsOp::Flush, error)) {
        return error;
    }
    if (!::FlushFileBuffers(file.get())) {
        return LastError();
    }
    return file.Close();
}

// Step 5: puts the temporary file in the target's place in one step; write
// through, so that the new name is on disk when the call returns. Without
// MOVEFILE_REPLACE_EXISTING it fails when the name is taken, replacing nothing.
std::error_code Rename(const std::wstring& from, const std::wstring& to, DWORD flags) {
    std::error_code error;
    if (Injected(OsOp::Rename, error)) {
        return error;
    }
    if (!::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
        return LastError();
    }
    return {};
}

// Step 6: flushes the folder's entries. The rename was written through
// already, so this is a second line of defence: a folder that cannot be
// opened or flushed (not every file system allows it) is no failure.
std::error_code FlushFolder(const std::string& folder) {
    std::error_code error;
    if (Injected(OsOp::FlushFolder, error)) {
        return error;
    }
    std::wstring wide;
    if (WidePath(folder.empty() ? std::string(".") : folder, wide)) {
        return {};
    }
    Handle dir(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (dir.valid()) {
        ::FlushFileBuffers(dir.get());
        dir.Discard();
    }
    return {};
}

} // namespace

std::error_code ReadRegularFile(const std::string& path, ByteBuffer& out) {
    std::error_code error;
    if (Injected(OsOp::OpenRead, error)) {
        return error;
    }
    std::wstring wide;
    if ((error = WidePath(path, wide))) {
        return error;
    }
    if (IsDevice(wide)) {
        return FileErrc::NotRegularFile;
    }
    // Backup semantics let a folder be opened too, so that it is told apart.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return OpenError(wide);
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileErrc::NotRegularFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return LastError();
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Errno(EISDIR);
    }

    const auto expected = (std::size_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (expected > LargestFileLoaded) {
        return Errno(EFBIG);
    }
    // One byte more than the size the file has now, so that a file of the
    // expected size is read with a single call that comes back short.
    out.resize(expected + 1);
    std::size_t got = 0;
    for (;;) {
        if (Injected(OsOp::Read, error)) {
            return error;
        }
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), out.data() + got, ask, &n, nullptr)) {
            return LastError();
        }
        got += n;
        if (n == 0) {
            break;
        }
        if (got > LargestFileLoaded) {
            return Errno(EFBIG);
        }
        if (got == out.size()) {
            // The file grew since it was measured: make room and go on.
            out.resize(std::min<std::size_t>(out.size() * 2, LargestFileLoaded + 1));
        } else if (got >= expected) {
            break;
        }
    }
    out.resize(got);
    return {};
}

// The files this process holds a FileLock on (volume and file index), so that
// a second lock on the same file does not wait for the first: locks of
// LockFileEx belong to a handle, and a second handle would wait for this
// process's own lock.
std::set<std::pair<std::uint64_t, std::uint64_t>>& LockedFiles() {
    static std::set<std::pair<std::uint64_t, std::uint64_t>> locked;
    return locked;
}

void FileLock::Release() noexcept {
    if (handle_ != -1) {
        LockedFiles().erase({device_, inode_});
        // Closing the handle releases the lock.
        ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
    }
}

std::error_code LockFile(const std::string& path, std::chrono::milliseconds wait,
                         const std::function<void()>& whileWaiting, FileLock& lock) {
    lock = FileLock();
    std::wstring wide;
    if (std::error_code error = WidePath(path, wide)) {
        return error;
    }
    // The lock file is a file of our own beside the copies, never the save:
    // Windows cannot replace a file another handle holds open.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        return OpenError(wide);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return LastError();
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return FileErrc::SymbolicLink;
    }
    const std::pair<std::uint64_t, std::uint64_t> id{
        info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    if (LockedFiles().contains(id)) {
        return {};
    }
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED whole{};
        if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
            break;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
            return {};
        }
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            return Errno(ErrnoOf(error));
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return FileErrc::LockHeldElsewhere;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lock.handle_ = reinterpret_cast<std::intptr_t>(file.get());
    lock.device_ = id.first;
    lock.inode_ = id.second;
    file.Release();
    LockedFiles().insert(id);
    return {};
}

std::error_code MakePrivateFolder(const std::string& path, bool followLink) {
    std::wstring wide;
    if (std::error_code error = WidePath(path, wide)) {
        return error;
    }
    // A new folder takes the access list of its parent, which in the local
    // application data is the user's own.
    if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return OpenError(wide);
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastError();
    }
    if (!followLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return FileErrc::SymbolicLink;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Errno(ENOTDIR);
    }
    return {};
}

std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes,
                                   bool& replaced, const BeforeRename& beforeRename) {
    replaced = false;
    Target target;
    if (std::error_code error = CheckTarget(path, target)) {
        return error;
    }
    RemoveStaleTempFiles(target.folder);

    std::wstring tempPath;
    Handle temp;
    if (std::error_code error =
            MakeTempFile(target.folder, OsOp::CreateTemp, target.attributes, tempPath, temp)) {
        return error;
    }
    // From here on every failure before the rename removes the temporary file.
    auto fail = [&](std::error_code error) {
        temp.Discard();
        ::DeleteFileW(tempPath.c_str());
        return error;
    };
    if (std::error_code error = WriteAll(temp, bytes)) {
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
    if (std::error_code error = Rename(tempPath, target.path, MOVEFILE_REPLACE_EXISTING)) {
        return fail(error);
    }
    replaced = true;
    return FlushFolder(target.folder);
}

std::error_code CreateFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::wstring wide;
    if (std::error_code error = WidePath(path, wide)) {
        return error;
    }
    const std::string folder = FolderOf(path);
    RemoveStaleTempFiles(folder);
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES || IsDevice(wide)) {
        return Errno(EEXIST);
    }
    std::wstring tempPath;
    Handle temp;
    if (std::error_code error = MakeTempFile(folder, OsOp::CreateNew, 0, tempPath, temp)) {
        return error;
    }
    auto fail = [&](std::error_code error) {
        temp.Discard();
        ::DeleteFileW(tempPath.c_str());
        return error;
    };
    if (std::error_code error = WriteAll(temp, bytes)) {
        return fail(error);
    }
    if (std::error_code error = FlushAndClose(temp)) {
        return fail(error);
    }
    // The rename fails, replacing nothing, when the name was taken meanwhile.
    if (std::error_code error = Rename(tempPath, wide, 0)) {
        return fail(error);
    }
    if (std::error_code error = FlushFolder(folder)) {
        ::DeleteFileW(wide.c_str());
        return error;
    }
    return {};
}

} // namespace valdrune::os
