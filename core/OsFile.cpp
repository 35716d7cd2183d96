// The platform-free half of OsFile: the error category, the test hook, the
// names of temporary files and the moves of a FileLock. The system calls are
// in OsFilePosix.cpp and OsFileWindows.cpp; CMake builds the one that fits
// the target.

#include "OsFile.h"

#include "OsFileDetail.h"

#include <charconv>
#include <random>
#include <utility>

namespace valdrune::os {

namespace {

FaultHook& Hook() {
    static FaultHook hook;
    return hook;
}

class FileCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "valdrune-file"; }
    std::string message(int condition) const override {
        switch (static_cast<FileErrc>(condition)) {
        case FileErrc::NotRegularFile:
            return "Not a regular file";
        case FileErrc::OwnedByAnotherUser:
            return "Owned by another user";
        case FileErrc::SymbolicLink:
            return "Is a symbolic link";
        case FileErrc::LockHeldElsewhere:
            return "Another program is using this save";
        }
        return "Unknown error";
    }
};

} // namespace

namespace detail {

Fault AskHook(OsOp op) {
    const FaultHook& hook = Hook();
    return hook ? hook(op) : Fault{};
}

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

std::string TempFileName(const std::string& folder, unsigned long pid) {
    return folder + std::string(TempFilePrefix) + std::to_string(pid) + "." + RandomSuffix() + ".tmp";
}

unsigned long TempFileOwner(std::string_view name) {
    if (!name.starts_with(TempFilePrefix) || !name.ends_with(".tmp")) {
        return 0;
    }
    const std::string_view rest = name.substr(TempFilePrefix.size());
    unsigned long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc{} || end == rest.data() || *end != '.') {
        return 0;
    }
    return pid;
}

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

} // namespace detail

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

// The platform files hold Release and LockFile, which take and give back the
// lock itself.
FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), device_(other.device_), inode_(other.inode_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, -1);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

FileLock::~FileLock() {
    Release();
}

FaultHook SetFaultHookForTesting(FaultHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

} // namespace valdrune::os
