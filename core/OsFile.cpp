// OsFile's policy, once for every platform: the order of the steps of a
// durable replace and of a durable create and the checks between them, the
// loop that reads a file whole under the size limit, the wait for a lock and
// the locks this process holds, the checks of a private folder, the removal
// of temporary files left by a killed save, and the test hook asked before
// each step. The system calls it stands on are the primitives of
// OsFilePrimitives.h, in OsFilePosix.cpp or OsFileWindows.cpp; CMake builds
// the one that fits the target.

#include "OsFile.h"

#include "OsFilePrimitives.h"
#include "Reasons.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <utility>

namespace valdrune::os {

namespace {

using detail::Errno;
using detail::File;
using detail::NativePath;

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
            return std::string(reason::NotRegularFile);
        case FileErrc::OwnedByAnotherUser:
            return std::string(reason::OwnedByAnotherUser);
        case FileErrc::SymbolicLink:
            return std::string(reason::SymbolicLink);
        case FileErrc::LockHeldElsewhere:
            return std::string(reason::LockHeldElsewhere);
        }
        return std::string(reason::UnknownCause);
    }
};

// What the test hook says about an operation; no fault when none is set.
Fault AskHook(OsOp op) {
    const FaultHook& hook = Hook();
    return hook ? hook(op) : Fault{};
}

// The failure the test hook asks for at `op`, if it asks for one.
std::error_code Injected(OsOp op) {
    const Fault fault = AskHook(op);
    return fault.kind == Fault::Kind::Fail ? Errno(fault.error) : std::error_code{};
}

// Opens the file at `path` as `open` does (to read it, or to lock it) and
// finds what it is.
std::error_code OpenFile(const std::string& path, std::error_code (*open)(const std::string&, File&),
                         File& file, detail::FileInfo& info) {
    if (std::error_code error = open(path, file)) {
        return error;
    }
    return detail::Describe(file, info);
}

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

// The name of a new temporary file for a save into `folder` by process `pid`.
std::string TempFileName(const std::string& folder, unsigned long pid) {
    return folder + std::string(TempFilePrefix) + std::to_string(pid) + "." + RandomSuffix() + ".tmp";
}

// The process id in a temporary file's name, or 0 when `name` is not one of
// ours.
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

// Removes temporary files of earlier saves in `folder` whose process no
// longer runs: a save that was killed part-way leaves one behind.
void RemoveStaleTempFiles(const std::string& folder) {
    for (const std::string& name : detail::ListFolder(folder)) {
        const unsigned long pid = TempFileOwner(name);
        NativePath stale;
        if (pid > 0 && pid != detail::CurrentProcess() && detail::ProcessGone(pid) &&
            !detail::NativeOf(folder + name, stale)) {
            detail::RemoveFile(stale);
        }
    }
}

// Creates a new temporary file in `folder`, exclusively, under a name no
// other save uses, starting with the metadata of `like` when it replaces a
// file. `op` is what the test hook is asked.
std::error_code MakeTempFile(const std::string& folder, OsOp op, const detail::Metadata* like,
                             detail::NewFileAccess access, NativePath& tempPath, File& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::error_code error =
                detail::NativeOf(TempFileName(folder, detail::CurrentProcess()), tempPath)) {
            return error;
        }
        if (std::error_code error = Injected(op)) {
            return error;
        }
        const std::error_code error = detail::CreateExclusive(tempPath, like, access, temp);
        if (error != std::errc::file_exists) {
            return error;
        }
    }
    return Errno(EEXIST);
}

// Writes every byte, looping over short writes.
std::error_code WriteAll(const File& file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        const Fault fault = AskHook(OsOp::Write);
        if (fault.kind == Fault::Kind::Fail) {
            return Errno(fault.error);
        }
        if (fault.kind == Fault::Kind::ShortWrite) {
            chunk = (chunk + 1) / 2;
        }
        std::size_t written = 0;
        if (std::error_code error = detail::WriteSome(file, bytes.first(chunk), written)) {
            return error;
        }
        if (written == 0) {
            return Errno(EIO);
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

// Flushes the file to disk and closes it, checking both: a failed flush or
// close means the data may not be on disk.
std::error_code FlushAndClose(File& file) {
    if (std::error_code error = Injected(OsOp::Flush)) {
        return error;
    }
    if (std::error_code error = detail::Flush(file)) {
        return error;
    }
    if (std::error_code error = Injected(OsOp::Close)) {
        file.Discard();
        return error;
    }
    return detail::Close(file);
}

// The new file's bytes, on disk in the temporary file, which is closed: the
// steps a replace and a create share up to the rename. A failure removes the
// temporary file.
std::error_code WriteTempFile(const std::string& folder, OsOp create, const detail::Metadata* like,
                              detail::NewFileAccess access, std::span<const std::uint8_t> bytes,
                              NativePath& tempPath) {
    File temp;
    if (std::error_code error = MakeTempFile(folder, create, like, access, tempPath, temp)) {
        return error;
    }
    std::error_code error = WriteAll(temp, bytes);
    if (!error) {
        error = FlushAndClose(temp);
    }
    if (error) {
        temp.Discard();
        detail::RemoveFile(tempPath);
    }
    return error;
}

// Renames `from` as `rename` does, asking the test hook first; a failure
// removes `from`.
std::error_code RenameTempFile(std::error_code (*rename)(const NativePath&, const NativePath&),
                               const NativePath& from, const NativePath& to) {
    std::error_code error = Injected(OsOp::Rename);
    if (!error) {
        error = rename(from, to);
    }
    if (error) {
        detail::RemoveFile(from);
    }
    return error;
}

// A new or renamed name in a folder is only durable once the folder is
// flushed.
std::error_code FlushFolder(const std::string& folder) {
    if (std::error_code error = Injected(OsOp::FlushFolder)) {
        return error;
    }
    return detail::FlushFolder(folder);
}

// The locks this process holds, each with the number of FileLock objects
// that share it, so that a second lock of the same file or save does not wait
// for the first: flock and LockFileEx locks belong to an open file, and a
// second open of the same file would wait for this process's own lock. A
// lock is given back when the last object that shares it goes, whichever
// goes first.
using LockId = std::tuple<bool, std::uint64_t, std::uint64_t, std::string>; // save?, device, index, name
struct HeldLock {
    File file;
    bool save = false;
    int holders = 0;
};
struct HeldLocks {
    std::mutex mutex;
    std::map<LockId, HeldLock> held;
};
HeldLocks& LocksHeld() {
    static HeldLocks locks;
    return locks;
}

// Gives back a lock: a lock file's goes with the file, a save's as its
// platform says.
void GiveBack(HeldLock& lock) noexcept {
    if (lock.save) {
        detail::ReleaseSaveLock(lock.file);
    } else {
        lock.file.Discard();
    }
}

// Takes the lock `file` stands for, or a share of it when this process holds
// it already: tries `tryOnce` until it is taken (`held`), the file system
// turns out to have no locks (nothing is locked, nothing fails) or `wait` is
// over.
std::error_code TakeLock(File file, const LockId& id,
                         std::error_code (*tryOnce)(const File&, detail::LockTry&),
                         std::chrono::milliseconds wait, const std::function<void()>& whileWaiting,
                         bool& held) {
    held = false;
    HeldLocks& locks = LocksHeld();
    {
        const std::lock_guard guard(locks.mutex);
        if (const auto shared = locks.held.find(id); shared != locks.held.end()) {
            ++shared->second.holders;
            held = true;
            return {};
        }
    }
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        detail::LockTry outcome = detail::LockTry::HeldElsewhere;
        if (std::error_code error = tryOnce(file, outcome)) {
            return error;
        }
        if (outcome == detail::LockTry::Taken) {
            break;
        }
        if (outcome == detail::LockTry::NoLocks) {
            return {};
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return FileErrc::LockHeldElsewhere;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    HeldLock taken{std::move(file), std::get<0>(id), 1};
    {
        const std::lock_guard guard(locks.mutex);
        const auto [shared, added] = locks.held.try_emplace(id, std::move(taken));
        if (!added) {
            // Should another thread of this process have recorded the same
            // lock meanwhile, this one shares it and gives its own back.
            ++shared->second.holders;
        }
    }
    GiveBack(taken);
    held = true;
    return {};
}

} // namespace

namespace detail {

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of(PathSeparators);
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

} // namespace detail

bool HasPathSeparator(std::string_view text) noexcept {
    return text.find_first_of(detail::PathSeparators) != std::string_view::npos;
}

bool NamesIgnoreCase() noexcept {
    return detail::NamesIgnoreCase;
}

std::tm LocalTime(std::time_t time) {
    return detail::LocalTime(time);
}

std::optional<std::filesystem::path> UserDataRoot(NoBackupFolder& missing) {
    return detail::UserDataRoot(missing);
}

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

namespace {

// Opens the file at `path` for reading when it is a regular file of at most
// LargestFileLoaded bytes.
std::error_code OpenRegular(const std::string& path, File& file, detail::FileInfo& info) {
    if (std::error_code error = Injected(OsOp::OpenRead)) {
        return error;
    }
    if (std::error_code error = OpenFile(path, detail::OpenForReading, file, info)) {
        return error;
    }
    if (info.kind == detail::FileKind::Folder) {
        return Errno(EISDIR);
    }
    if (info.kind != detail::FileKind::Regular) {
        return FileErrc::NotRegularFile;
    }
    if (info.size > LargestFileLoaded) {
        return Errno(EFBIG);
    }
    return {};
}

// Reads the open regular `file` from its position to its end: at most
// LargestFileLoaded bytes, also when it grows while it is read. `size` is
// its size when it was last looked at.
std::error_code ReadToEnd(const File& file, std::uint64_t size, ByteBuffer& out) {
    if (size > LargestFileLoaded) {
        return Errno(EFBIG);
    }
    // One byte more than the size the file has now, so that a file of the
    // expected size is read with a single call that comes back short.
    const auto expected = static_cast<std::size_t>(size);
    out.resize(expected + 1);
    std::size_t got = 0;
    for (;;) {
        if (std::error_code error = Injected(OsOp::Read)) {
            return error;
        }
        std::size_t n = 0;
        if (std::error_code error = detail::ReadSome(file, std::span(out).subspan(got), n)) {
            return error;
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
            // A short read of a regular file means its end was reached.
            break;
        }
    }
    out.resize(got);
    return {};
}

} // namespace

std::error_code ReadRegularFile(const std::string& path, ByteBuffer& out) {
    File file;
    detail::FileInfo info;
    if (std::error_code error = OpenRegular(path, file, info)) {
        return error;
    }
    return ReadToEnd(file, info.size, out);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    Close();
}

void ReadableFile::Close() noexcept {
    if (handle_ != -1) {
        File(std::exchange(handle_, -1)).Discard();
    }
}

FileHolder ReadableFile::OtherHolder() const {
    if (handle_ == -1) {
        return {};
    }
    // Borrowed for the call; the handle stays this object's.
    File file(handle_);
    FileHolder holder = detail::OtherHolderOf(file);
    file.Release();
    return holder;
}

bool ReadableFile::MayBeHeldThroughRename() noexcept {
    return detail::MayBeHeldThroughRename;
}

std::error_code OpenRegularFile(const std::string& path, ReadableFile& file) {
    file.Close();
    File opened;
    detail::FileInfo info;
    if (std::error_code error = OpenRegular(path, opened, info)) {
        return error;
    }
    file.handle_ = opened.Release();
    return {};
}

std::error_code ReadableFile::ReadAll(ByteBuffer& out) const {
    // Borrowed for the calls; the handle stays this object's.
    File file(handle_);
    detail::FileInfo info;
    std::error_code error = detail::Describe(file, info);
    if (!error) {
        error = detail::Rewind(file);
    }
    if (!error) {
        error = ReadToEnd(file, info.size, out);
    }
    file.Release();
    return error;
}

FileHolder OtherHolder(const std::string& path) {
    return detail::OtherHolderOf(path);
}

FileHolder WaitWhileHeld(const std::string& path, std::chrono::steady_clock::time_point giveUp,
                         const std::function<void()>& whileWaiting) {
    for (;;) {
        FileHolder holder = detail::OtherHolderOf(path);
        if (!holder.found || std::chrono::steady_clock::now() >= giveUp) {
            return holder;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        // Each look goes through the whole process table: not too often.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The steps of a replace: check the target, make the temporary file with the
// target's metadata, write, flush and close it, rename it over the target,
// flush the folder. Each step asks the test hook first.
std::error_code ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes,
                                   bool& replaced, const BeforeRename& beforeRename) {
    replaced = false;
    // Decided before anything is written: a folder, FIFO or device is never
    // replaced (renaming over one would replace the node itself), nor a file
    // the user may not write.
    detail::Target target;
    if (std::error_code error = detail::InspectTarget(path, target)) {
        return error;
    }
    if (target.exists) {
        if (target.kind == detail::FileKind::Folder) {
            return Errno(EISDIR);
        }
        if (target.kind != detail::FileKind::Regular) {
            return FileErrc::NotRegularFile;
        }
        if (std::error_code error = detail::CheckWritable(target)) {
            return error;
        }
    }
    RemoveStaleTempFiles(target.folder);

    NativePath tempPath;
    if (std::error_code error =
            WriteTempFile(target.folder, OsOp::CreateTemp, target.exists ? &target.kept : nullptr,
                          detail::NewFileAccess::Usual, bytes, tempPath)) {
        return error;
    }
    if (beforeRename) {
        if (std::error_code error = beforeRename()) {
            detail::RemoveFile(tempPath);
            return error;
        }
    }
    if (std::error_code error = RenameTempFile(detail::Rename, tempPath, target.path)) {
        return error;
    }
    replaced = true;
    return FlushFolder(target.folder);
}

// The steps of a create: those of a replace, but the name must be free before
// and at the rename, and a folder that cannot be flushed takes the new name
// away again.
std::error_code CreateFileDurably(const std::string& path, std::span<const std::uint8_t> bytes) {
    NativePath native;
    if (std::error_code error = detail::NativeOf(path, native)) {
        return error;
    }
    const std::string folder = detail::FolderOf(path);
    RemoveStaleTempFiles(folder);
    if (detail::NameTaken(native)) {
        return Errno(EEXIST);
    }
    NativePath tempPath;
    if (std::error_code error = WriteTempFile(folder, OsOp::CreateNew, nullptr,
                                              detail::NewFileAccess::Private, bytes, tempPath)) {
        return error;
    }
    if (std::error_code error = RenameTempFile(detail::RenameNoReplace, tempPath, native)) {
        return error;
    }
    if (std::error_code error = FlushFolder(folder)) {
        detail::RemoveFile(native);
        return error;
    }
    return {};
}

std::error_code MakePrivateFolder(const std::string& path, bool followLink) {
    NativePath native;
    if (std::error_code error = detail::NativeOf(path, native)) {
        return error;
    }
    if (std::error_code error = detail::MakeFolder(native)) {
        return error;
    }
    detail::FolderInfo info;
    if (std::error_code error = detail::InspectFolder(native, followLink, info)) {
        return error;
    }
    if (!followLink && info.link) {
        return FileErrc::SymbolicLink;
    }
    if (!info.folder) {
        return Errno(ENOTDIR);
    }
    if (!info.mine) {
        return FileErrc::OwnedByAnotherUser;
    }
    // A folder made by an earlier release, or by hand, may be open to others.
    return detail::RestrictFolder(native);
}

FileLock::FileLock(FileLock&& other) noexcept
    : held_(std::exchange(other.held_, false)), save_(other.save_), device_(other.device_),
      index_(other.index_), name_(std::move(other.name_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        held_ = std::exchange(other.held_, false);
        save_ = other.save_;
        device_ = other.device_;
        index_ = other.index_;
        name_ = std::move(other.name_);
    }
    return *this;
}

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() noexcept {
    if (!std::exchange(held_, false)) {
        return;
    }
    HeldLock last;
    {
        HeldLocks& locks = LocksHeld();
        const std::lock_guard guard(locks.mutex);
        const auto held = locks.held.find(LockId{save_, device_, index_, name_});
        if (held == locks.held.end() || --held->second.holders > 0) {
            return;
        }
        last = std::move(held->second);
        locks.held.erase(held);
    }
    GiveBack(last);
}

std::error_code LockFile(const std::string& path, std::chrono::milliseconds wait,
                         const std::function<void()>& whileWaiting, FileLock& lock) {
    lock = FileLock();
    File file;
    detail::FileInfo info;
    if (std::error_code error = OpenFile(path, detail::OpenLockFile, file, info)) {
        return error;
    }
    if (info.kind != detail::FileKind::Regular) {
        return FileErrc::NotRegularFile;
    }
    const LockId id{false, info.device, info.index, {}};
    if (std::error_code error =
            TakeLock(std::move(file), id, detail::TryLock, wait, whileWaiting, lock.held_)) {
        return error;
    }
    lock.device_ = info.device;
    lock.index_ = info.index;
    return {};
}

std::error_code LockSave(const std::string& path, std::chrono::milliseconds wait,
                         const std::function<void()>& whileWaiting, FileLock& lock) {
    lock = FileLock();
    File file;
    detail::SaveLockKey key;
    if (std::error_code error = detail::OpenSaveLock(path, file, key)) {
        // No save can be written there either; the replace says why.
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
            error == std::errc::permission_denied || error == FileErrc::NotRegularFile) {
            return {};
        }
        return error;
    }
    const LockId id{true, key.device, key.index, key.name};
    if (std::error_code error =
            TakeLock(std::move(file), id, detail::TrySaveLock, wait, whileWaiting, lock.held_)) {
        return error;
    }
    lock.save_ = true;
    lock.device_ = key.device;
    lock.index_ = key.index;
    lock.name_ = std::move(key.name);
    return {};
}

std::string StoredSpelling(const std::string& path) {
    std::string stored;
    if (!detail::StoredPath(path, stored)) {
        return stored;
    }
    // A missing name keeps the spelling it is given; the folder it would be
    // in is looked up in turn.
    const std::string folder = detail::FolderOf(path);
    std::string parent = folder;
    const auto separatorAt = [&](std::size_t i) {
        return parent[i] == '/' || parent[i] == '\\';
    };
    // The separator after a root ("/", "C:\\") stays: it is part of the name.
    while (parent.size() > 1 && separatorAt(parent.size() - 1) && !separatorAt(parent.size() - 2) &&
           parent[parent.size() - 2] != ':') {
        parent.pop_back();
    }
    if (folder.empty() || parent.size() >= path.size()) {
        return path;
    }
    std::string storedParent = StoredSpelling(parent);
    if (storedParent.back() != '/' && storedParent.back() != '\\') {
        storedParent.push_back(folder.back());
    }
    return storedParent + path.substr(folder.size());
}

FaultHook SetFaultHookForTesting(FaultHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

} // namespace valdrune::os
