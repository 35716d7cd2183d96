// OsFile on Windows. The core takes and gives paths as UTF-8; they become
// wide strings only here, at the calls to the system.

#include "OsFile.h"
#include "OsFileDetail.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace valdrune::os {

using detail::AskHook;
using detail::FolderOf;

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
    if (static_cast<std::uint64_t>(size.QuadPart) > LargestFileLoaded) {
        return {EFBIG, std::generic_category()};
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
        if (got > LargestFileLoaded) {
            return {EFBIG, std::generic_category()};
        }
        if (got == out.size()) {
            out.resize(std::min<std::size_t>(out.size() * 2, LargestFileLoaded + 1));
        }
    }
    out.resize(got);
    return {};
}

// Our programs take turns through this lock on POSIX systems only so far; on
// Windows the lock holds nothing, and a save goes ahead as it did before.
FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), device_(other.device_), inode_(other.inode_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        handle_ = std::exchange(other.handle_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() noexcept {
    handle_ = -1;
}

FileLock LockFile(const std::string&) {
    return {};
}

std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes,
                                   bool& replaced) {
    replaced = false;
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
        tempPath = Widen(detail::TempFileName(FolderOf(path), ::GetCurrentProcessId()));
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
    replaced = true;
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

} // namespace valdrune::os
