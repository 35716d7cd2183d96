// The primitives of OsFile on Windows: each a thin wrapper of the system
// calls; the policy over them is in OsFile.cpp. The core takes and gives
// paths as UTF-8; they become wide strings only here, at the calls to the
// system (WidePath). A cause is the Win32 error code, which reads as the
// system's own text for it and compares equal to the std::errc of its class,
// for the program's decisions.

#include "OsFilePrimitives.h"
#include "Reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

namespace valdrune::os::detail {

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
        // file too large); ours for its class is the next best, as the C
        // runtime's is English whatever the user's language.
        return text.empty() ? std::string(reason::OfErrnoClass(ErrnoOf(code))) : text;
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        return {ErrnoOf(static_cast<DWORD>(value)), std::generic_category()};
    }
};

std::error_code Cause(DWORD code) {
    static const CauseCategory category;
    return {static_cast<int>(code), category};
}

std::error_code LastError() {
    return Cause(::GetLastError());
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

HANDLE Native(const File& file) {
    return reinterpret_cast<HANDLE>(file.Native());
}

File Opened(HANDLE handle) {
    return File(reinterpret_cast<std::intptr_t>(handle));
}

// The attributes a replaced file keeps: the ones a user sets on a save.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What the open `file` is, and its attributes (none for a file not on disk).
std::error_code Query(const File& file, FileInfo& info, DWORD& attributes) {
    info = {};
    attributes = 0;
    if (::GetFileType(Native(file)) != FILE_TYPE_DISK) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(Native(file), &data)) {
        return LastError();
    }
    attributes = data.dwFileAttributes;
    info.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
    info.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info.device = data.dwVolumeSerialNumber;
    info.index = (std::uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    return {};
}

// How much of `size` bytes one ReadFile or WriteFile is asked to move.
DWORD MostMoved(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

// One ReadFile or WriteFile, which `call` makes, setting how many bytes it
// moved.
template <typename Call> std::error_code Transfer(const Call& call, std::size_t& moved) {
    DWORD n = 0;
    if (!call(&n)) {
        return LastError();
    }
    moved = n;
    return {};
}

// The path of the open `file` with every link and junction on it resolved.
std::error_code FinalPath(const File& file, std::wstring& path) {
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            Native(file), final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return LastError();
        }
        if (length < final.size()) {
            final.resize(length);
            path = std::move(final);
            return {};
        }
        final.resize(length);
    }
}

// The file name of the program that runs as process `pid`; "" when it
// cannot be looked at.
std::string ProgramOf(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    const File owned = Opened(process);
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process, 0, image.data(), &length)) {
        return {};
    }
    image.resize(length);
    return Narrow(std::wstring_view(image).substr(image.find_last_of(L"\\/") + 1));
}

// The program of a process other than this one that the system lists as a
// user of the file `native` (the Restart Manager); "" when it lists none,
// as wine does.
std::string ProgramUsing(const std::wstring& native) {
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1]{};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) {
        return {};
    }
    std::string program;
    LPCWSTR files[] = {native.c_str()};
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> users;
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT needed = 0;
            UINT count = static_cast<UINT>(users.size());
            DWORD reasons = 0;
            const DWORD result =
                ::RmGetList(session, &needed, &count, users.empty() ? nullptr : users.data(), &reasons);
            if (result == ERROR_MORE_DATA) {
                users.resize(needed);
                continue;
            }
            users.resize(result == ERROR_SUCCESS ? count : 0);
            break;
        }
        for (const RM_PROCESS_INFO& user : users) {
            if (user.Process.dwProcessId != ::GetCurrentProcessId()) {
                program = ProgramOf(user.Process.dwProcessId);
                if (program.empty()) {
                    program = Narrow(user.strAppName);
                }
                break;
            }
        }
    }
    ::RmEndSession(session);
    return program;
}

} // namespace

void File::Discard() noexcept {
    if (IsOpen()) {
        ::CloseHandle(reinterpret_cast<HANDLE>(Release()));
    }
}

// The Win32 code that stands for the class of `value`: the cause the program
// finds itself, or the test hook gives.
std::error_code Errno(int value) {
    return Cause(CodeOf(value));
}

std::error_code NativeOf(const std::string& path, NativePath& native) {
    return WidePath(path, native);
}

std::error_code OpenForReading(const std::string& path, File& file) {
    NativePath native;
    if (std::error_code error = WidePath(path, native)) {
        return error;
    }
    if (IsDevice(native)) {
        return FileErrc::NotRegularFile;
    }
    // Backup semantics let a folder be opened too, so that it is told apart.
    file = Opened(::CreateFileW(native.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsOpen() ? std::error_code{} : OpenError(native);
}

std::error_code Describe(const File& file, FileInfo& info) {
    DWORD attributes = 0;
    return Query(file, info, attributes);
}

std::error_code ReadSome(const File& file, std::span<std::uint8_t> into, std::size_t& got) {
    return Transfer(
        [&](DWORD* n) { return ::ReadFile(Native(file), into.data(), MostMoved(into.size()), n, nullptr); },
        got);
}

std::error_code Rewind(const File& file) {
    return ::SetFilePointerEx(Native(file), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ? std::error_code{}
                                                                                  : LastError();
}

const bool MayBeHeldThroughRename = false;

// A file cannot be held through a rename here (MayBeHeldThroughRename), so
// nobody can be writing a replaced one.
FileHolder OtherHolderOf(const File&) {
    return {};
}

// An open that shares nothing fails with a sharing violation while any other
// handle reads, writes or deletes the file; this process holds none of the
// save at the moments it is asked.
FileHolder OtherHolderOf(const std::string& path) {
    NativePath native;
    if (WidePath(path, native) || IsDevice(native)) {
        return {};
    }
    const HANDLE opened = ::CreateFileW(native.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
        Opened(opened).Discard();
        return {};
    }
    if (::GetLastError() != ERROR_SHARING_VIOLATION) {
        return {};
    }
    return {true, ProgramUsing(native)};
}

// A symbolic link or junction is followed, so that the file it points to is
// replaced and the link stays. A device (NUL, CON, a pipe) is something that
// is not a regular file, found without opening it.
std::error_code InspectTarget(const std::string& path, Target& target) {
    if (std::error_code error = WidePath(path, target.path)) {
        return error;
    }
    target.folder = FolderOf(path);
    if (IsDevice(target.path)) {
        target.exists = true;
        target.kind = FileKind::Other;
        return {};
    }
    const File file = Opened(::CreateFileW(target.path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsOpen()) {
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
    FileInfo info;
    DWORD attributes = 0;
    if (std::error_code error = Query(file, info, attributes)) {
        return error;
    }
    target.exists = true;
    target.kind = info.kind;
    target.kept.attributes = attributes;
    if (info.kind == FileKind::Regular &&
        (::GetFileAttributesW(target.path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (std::error_code error = FinalPath(file, target.path)) {
            return error;
        }
        // The temporary file must be in the real file's folder, or the rename
        // would move it across file systems.
        target.folder = FolderOf(Narrow(target.path));
    }
    return {};
}

std::error_code CheckWritable(const Target& target) {
    return (target.kept.attributes & FILE_ATTRIBUTE_READONLY) ? Errno(EACCES) : std::error_code{};
}

// The new file takes the access list of its folder, whatever `access` says;
// in the local application data that is the user's own.
std::error_code CreateExclusive(const NativePath& native, const Metadata* like, NewFileAccess /*access*/,
                                File& file) {
    const DWORD attributes = like != nullptr ? like->attributes & KeptAttributes : 0;
    file = Opened(::CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsOpen()) {
        return {};
    }
    return ::GetLastError() == ERROR_FILE_EXISTS ? Cause(ERROR_FILE_EXISTS) : OpenError(native);
}

std::error_code WriteSome(const File& file, std::span<const std::uint8_t> bytes, std::size_t& written) {
    return Transfer(
        [&](DWORD* n) {
            return ::WriteFile(Native(file), bytes.data(), MostMoved(bytes.size()), n, nullptr);
        },
        written);
}

std::error_code Flush(const File& file) {
    return ::FlushFileBuffers(Native(file)) ? std::error_code{} : LastError();
}

std::error_code Close(File& file) {
    return ::CloseHandle(reinterpret_cast<HANDLE>(file.Release())) ? std::error_code{} : LastError();
}

// Written through, so that the new name is on disk when the call returns.
std::error_code Rename(const NativePath& from, const NativePath& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return LastError();
    }
    return {};
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken,
// replacing nothing.
std::error_code RenameNoReplace(const NativePath& from, const NativePath& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return LastError();
    }
    return {};
}

// The rename was written through already, so this is a second line of
// defence: a folder that cannot be opened or flushed (not every file system
// allows it) is no failure.
std::error_code FlushFolder(const std::string& folder) {
    std::wstring wide;
    if (WidePath(folder.empty() ? std::string(".") : folder, wide)) {
        return {};
    }
    const File dir = Opened(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (dir.IsOpen()) {
        ::FlushFileBuffers(Native(dir));
    }
    return {};
}

void RemoveFile(const NativePath& native) {
    ::DeleteFileW(native.c_str());
}

bool NameTaken(const NativePath& native) {
    return ::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES || IsDevice(native);
}

// A new folder takes the access list of its parent, which in the local
// application data is the user's own.
std::error_code MakeFolder(const NativePath& native) {
    if (!::CreateDirectoryW(native.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return OpenError(native);
    }
    return {};
}

// The owner is not looked at: the folder's access list, inherited from the
// user's local application data, is what keeps it private.
std::error_code InspectFolder(const NativePath& native, bool /*followLink*/, FolderInfo& info) {
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastError();
    }
    info = {(attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            true};
    return {};
}

std::error_code RestrictFolder(const NativePath& /*native*/) {
    return {};
}

// The lock file is a file of our own beside the copies, never the save:
// Windows cannot replace a file another handle holds open.
std::error_code OpenLockFile(const std::string& path, File& file) {
    NativePath native;
    if (std::error_code error = WidePath(path, native)) {
        return error;
    }
    file = Opened(::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsOpen()) {
        return OpenError(native);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Native(file), &info)) {
        return LastError();
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return FileErrc::SymbolicLink;
    }
    return {};
}

std::error_code TryLock(const File& file, LockTry& outcome) {
    OVERLAPPED whole{};
    if (::LockFileEx(Native(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        outcome = LockTry::Taken;
        return {};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        outcome = LockTry::NoLocks;
    } else if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        outcome = LockTry::HeldElsewhere;
    } else {
        return Errno(ErrnoOf(error));
    }
    return {};
}

std::error_code OpenSaveLock(const std::string& path, File& lock, SaveLockKey& key) {
    NativePath native;
    if (std::error_code error = WidePath(path, native)) {
        return error;
    }
    // A device is not opened here (a pipe's server would see a client); the
    // replace refuses it.
    if (IsDevice(native)) {
        return FileErrc::NotRegularFile;
    }
    // An existing save is found through every link and junction, in the
    // folder where the replace renames over it; a new one where it will be.
    const File save = Opened(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring final;
    if (save.IsOpen() && !FinalPath(save, final)) {
        native = std::move(final);
    }
    const auto slash = native.find_last_of(L"\\/");
    // A root keeps its separator ("C:\\"); another folder is opened without.
    const std::wstring folder = slash == std::wstring::npos               ? std::wstring(L".")
                                : slash == 0 || native[slash - 1] == L':' ? native.substr(0, slash + 1)
                                                                          : native.substr(0, slash);
    std::wstring name = slash == std::wstring::npos ? native : native.substr(slash + 1);
    const File dir = Opened(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!dir.IsOpen()) {
        return OpenError(folder);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Native(dir), &info)) {
        return LastError();
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Errno(ENOTDIR);
    }
    // Names are told apart as the file system does, without regard to case.
    if (!name.empty()) {
        const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                           static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr, 0);
        std::wstring upper(static_cast<std::size_t>(std::max(length, 0)), L'\0');
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()),
                        upper.data(), length, nullptr, nullptr, 0);
        name = std::move(upper);
    }
    key.device = info.dwVolumeSerialNumber;
    key.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    key.name = Narrow(name);
    // A name of the session's namespace, which is the same for every
    // program of the user's session whatever its environment; a file name
    // is longer than a mutex's name may be, so it goes in as a hash.
    std::uint64_t hash = 14695981039346656037u;
    for (const wchar_t c : name) {
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211u;
    }
    wchar_t mutexName[96];
    std::swprintf(mutexName, std::size(mutexName), L"Local\\valdrune-save-%08lx-%016llx-%016llx",
                  static_cast<unsigned long>(key.device), static_cast<unsigned long long>(key.index),
                  static_cast<unsigned long long>(hash));
    lock = Opened(::CreateMutexW(nullptr, FALSE, mutexName));
    return lock.IsOpen() ? std::error_code{} : LastError();
}

// A mutex left by a program that ended while it held it is taken as free:
// that program's save either renamed its file into place or did not.
std::error_code TrySaveLock(const File& lock, LockTry& outcome) {
    switch (::WaitForSingleObject(Native(lock), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        outcome = LockTry::Taken;
        return {};
    case WAIT_TIMEOUT:
        outcome = LockTry::HeldElsewhere;
        return {};
    default:
        return LastError();
    }
}

// A mutex belongs to the thread that took it, which gives it back here: our
// programs take and give back a save's lock in one thread.
void ReleaseSaveLock(File& lock) noexcept {
    if (lock.IsOpen()) {
        ::ReleaseMutex(Native(lock));
        lock.Discard();
    }
}

std::error_code StoredPath(const std::string& path, std::string& stored) {
    NativePath native;
    if (std::error_code error = WidePath(path, native)) {
        return error;
    }
    const File file = Opened(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsOpen()) {
        return OpenError(native);
    }
    std::wstring final;
    if (std::error_code error = FinalPath(file, final)) {
        return error;
    }
    // The \\?\ form only where the path needs it, as the program's own paths.
    if (final.starts_with(L"\\\\?\\UNC\\")) {
        final = L"\\\\" + final.substr(8);
    } else if (final.starts_with(L"\\\\?\\") && final.size() >= 6 && final[5] == L':') {
        final = final.substr(4);
    }
    stored = Narrow(final);
    return {};
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::wstring pattern;
    if (WidePath(folder + "*", pattern)) {
        return names;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(Narrow(entry.cFileName));
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return names;
}

unsigned long CurrentProcess() {
    return ::GetCurrentProcessId();
}

bool ProcessGone(unsigned long pid) {
    if (pid > static_cast<unsigned long>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    const File owned = Opened(process);
    return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

const std::string_view PathSeparators = "/\\";

const bool NamesIgnoreCase = true;

std::tm LocalTime(std::time_t time) {
    std::tm local{};
    ::localtime_s(&local, &time);
    return local;
}

// Read as UTF-16: the narrow environment is in the ANSI code page, which
// cannot spell every user's folder.
std::optional<std::filesystem::path> UserDataRoot(NoBackupFolder& missing) {
    const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA");
    if (value == nullptr || *value == L'\0') {
        missing = NoBackupFolder::NoLocalAppData;
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace valdrune::os::detail
