// The locks our programs take around a replace of a save: the save's own,
// the same for every path to it and every backup folder, and a file of the
// save's history, which an earlier release takes alone; held from the start
// of a SaveTransaction to its end, and waited for at most LockWait.

#include "Backup.h"
#include "ChildProcess.h"
#include "CoreFixture.h"
#include "SaveData.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;

// Another program's hold of a lock file: an open of its own, which conflicts
// with this process's locks as another process's would.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path) {
#ifdef _WIN32
        handle_ = ::CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                0, nullptr);
#else
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
#endif
    }
    ~ForeignLock() {
#ifdef _WIN32
        ::CloseHandle(handle_);
#else
        ::close(fd_);
#endif
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    // Takes the lock if it is free, without waiting.
    bool TryLock() const {
#ifdef _WIN32
        OVERLAPPED whole{};
        return ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole);
#else
        return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

class LockTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        backupFolder = Utf8FromPath(dir.path() / "backups");
        lockPath = SaveHistory(RealSavePath(samplePath), backupFolder, true).LockPath();
        bytes.assign({1, 2, 3});
    }
    std::string lockPath;
};

TEST_F(LockTest, TheLockIsHeldThroughTheWholeReplaceAndGivenBackAfter) {
    int renames = 0;
    int refusedDuringRenames = 0;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        if (op == os::OsOp::Rename) {
            ++renames;
            refusedDuringRenames += ForeignLock(lockPath).TryLock() ? 0 : 1;
        }
        return os::Fault{};
    });
    Save(samplePath);
    os::SetFaultHookForTesting({});
    EXPECT_EQ(renames, 2) << "the copy's and the save's";
    EXPECT_EQ(refusedDuringRenames, renames) << "another program cannot take the lock meanwhile";
    EXPECT_TRUE(ForeignLock(lockPath).TryLock()) << "the lock is given back";
}

TEST_F(LockTest, ATransactionHoldsTheLockUntilItEndsAlsoAfterAMove) {
    std::optional<SaveTransaction> moved;
    {
        SaveTransaction transaction(samplePath, backupFolder);
        EXPECT_FALSE(ForeignLock(lockPath).TryLock());
        moved.emplace(std::move(transaction));
    }
    EXPECT_FALSE(ForeignLock(lockPath).TryLock()) << "the moved transaction holds it";
    moved->Replace(bytes);
    EXPECT_FALSE(ForeignLock(lockPath).TryLock()) << "held until the transaction ends";
    moved.reset();
    EXPECT_TRUE(ForeignLock(lockPath).TryLock());
    // Released and forgotten: the next transaction of this process locks again.
    const SaveTransaction next(samplePath, backupFolder);
    EXPECT_FALSE(ForeignLock(lockPath).TryLock());
}

TEST_F(LockTest, ASaveWaitsBrieflyThenFailsAndWritesNothing) {
    const ForeignLock other(lockPath);
    ASSERT_TRUE(other.TryLock());
    int waits = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string text =
        ErrorText([&] { WriteSaveFile(samplePath, bytes, backupFolder, [&] { ++waits; }); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(text, "Cannot create file \"" + samplePath + "\". 另一个程序正在使用这个存档");
    EXPECT_EQ(ReadFile(samplePath), sample);
    EXPECT_TRUE(SaveHistory(RealSavePath(samplePath), backupFolder, false).Copies().empty());
    EXPECT_GT(waits, 10) << "the waiting caller was called between the tries";
    EXPECT_GE(waited, LockWait);
}

TEST_F(LockTest, ASaveGoesAheadOnceTheOtherProgramIsDone) {
    std::optional<ForeignLock> other(std::in_place, lockPath);
    ASSERT_TRUE(other->TryLock());
    std::atomic<bool> tried = false;
    std::thread save([&] { WriteSaveFile(samplePath, bytes, backupFolder, [&] { tried = true; }); });
    while (!tried) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Bytes whileWaiting = ReadFile(samplePath);
    other.reset();
    save.join();
    EXPECT_EQ(whileWaiting, sample) << "nothing is replaced while the other holds the lock";
    EXPECT_EQ(ReadFile(samplePath), (Bytes{1, 2, 3}));
}

TEST_F(LockTest, SavesThroughALinkAndDirectlyTakeOneLock) {
#ifdef _WIN32
    GTEST_SKIP() << "no symbolic links through std::filesystem on Windows";
#else
    const std::string link = dir.file("link.data");
    fs::create_symlink(samplePath, link);
    const SaveTransaction direct(samplePath, backupFolder);
    EXPECT_EQ(SaveHistory(RealSavePath(link), backupFolder, false).LockPath(), lockPath);
#endif
}

// Another path to the sample save, each with a backup folder of its own, so
// that only the save's own lock is common to both.
struct OtherPath {
    const char* name;
    friend void PrintTo(const OtherPath& row, std::ostream* out) { *out << row.name; }
    enum class Way { Same, DotDot, SymlinkedFolder } way;
};

class OtherPathTest : public LockTest, public ::testing::WithParamInterface<OtherPath> {
protected:
    // The row's path to the sample save; "" where this system cannot make it.
    std::string OtherPathToSample() const {
        switch (GetParam().way) {
        case OtherPath::Way::Same:
            return samplePath;
        case OtherPath::Way::DotDot:
            fs::create_directory(dir.path() / "sub");
            return Utf8FromPath(dir.path() / "sub" / ".." / "sample.data");
        case OtherPath::Way::SymlinkedFolder:
#ifdef _WIN32
            return {};
#else
            fs::create_directory_symlink(dir.path(), dir.path() / "link");
            return Utf8FromPath(dir.path() / "link" / "sample.data");
#endif
        }
        return {};
    }
    std::string otherBackups = Utf8FromPath(dir.path() / "other backups");
};

// Another program of ours that saves Pattern(64, 9) over `target`, with a
// backup folder of its own: 0 when it saved, 1 when it failed (after
// LockWait, when the save is locked).
int AnotherProgramSaves(const std::string& target, const std::string& backups) {
    ChildProcess child(std::map<std::string, std::string>{{"VALDRUNE_TEST_CHILD", "save"},
                                                          {"VALDRUNE_TEST_TARGET", target},
                                                          {"VALDRUNE_TEST_SIZE", "64"},
                                                          {"VALDRUNE_TEST_SEED", "9"},
                                                          {"VALDRUNE_TEST_BACKUPS", backups}});
    return child.started() ? child.Wait() : -2;
}

TEST_P(OtherPathTest, ASaveInsideALockedEditDoesNotWaitForItself) {
    const std::string other = OtherPathToSample();
    if (other.empty()) {
        GTEST_SKIP() << "no symbolic links through std::filesystem on Windows";
    }
    const SaveTransaction edit(samplePath, backupFolder);
    int waits = 0;
    EXPECT_NO_THROW(WriteSaveFile(other, bytes, otherBackups, [&] { ++waits; }));
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(ReadFile(samplePath), Bytes(bytes.begin(), bytes.end()));
}

// The lock goes with the last transaction that shares it, whichever ends
// first; another program's save waits for it meanwhile and then fails.
TEST_P(OtherPathTest, AnotherProgramWaitsUntilTheLastTransactionSharingTheLockEnds) {
    const std::string other = OtherPathToSample();
    if (other.empty()) {
        GTEST_SKIP() << "no symbolic links through std::filesystem on Windows";
    }
    const std::string thirdBackups = Utf8FromPath(dir.path() / "third backups");
    std::optional<SaveTransaction> first(std::in_place, samplePath, backupFolder);
    std::optional<SaveTransaction> second(std::in_place, other, otherBackups);
    first.reset();
    EXPECT_EQ(AnotherProgramSaves(samplePath, thirdBackups), 1) << "the second transaction holds the lock";
    EXPECT_EQ(ReadFile(samplePath), sample);
    second.reset();
    EXPECT_EQ(AnotherProgramSaves(samplePath, thirdBackups), 0);
    EXPECT_EQ(ReadFile(samplePath), Pattern(64, 9));
}

INSTANTIATE_TEST_SUITE_P(Paths, OtherPathTest,
                         ::testing::Values(OtherPath{"SamePath", OtherPath::Way::Same},
                                           OtherPath{"DotDot", OtherPath::Way::DotDot},
                                           OtherPath{"SymlinkedFolder", OtherPath::Way::SymlinkedFolder}),
                         fixture::RowName{});

// Something planted under the name of a history's lock file is never
// followed: a link is refused and what it points to stays as it was; a hard
// link is locked, which changes nothing in the file.
struct PlantedLock {
    const char* name;
    friend void PrintTo(const PlantedLock& row, std::ostream* out) { *out << row.name; }
    enum class Kind { SymbolicLink, DanglingLink, HardLink } kind;
};

class PlantedLockTest : public LockTest, public ::testing::WithParamInterface<PlantedLock> {};

TEST_P(PlantedLockTest, IsNeverFollowedToAnotherFile) {
    const PlantedLock& row = GetParam();
    const std::string victim = dir.file("victim.data");
    const Bytes victimBytes{7, 7, 7, 7};
    fs::remove(lockPath);
    switch (row.kind) {
    case PlantedLock::Kind::SymbolicLink:
    case PlantedLock::Kind::DanglingLink:
#ifdef _WIN32
        GTEST_SKIP() << "no symbolic links through std::filesystem on Windows";
#else
        if (row.kind == PlantedLock::Kind::SymbolicLink) {
            fixture::WriteFile(victim, victimBytes);
        }
        fs::create_symlink(victim, lockPath);
        break;
#endif
    case PlantedLock::Kind::HardLink:
        fixture::WriteFile(victim, victimBytes);
        fs::create_hard_link(victim, lockPath);
        break;
    }
    const std::string text = ErrorText([&] { Save(samplePath); });
    if (row.kind == PlantedLock::Kind::HardLink) {
        EXPECT_EQ(text, "");
        EXPECT_EQ(ReadFile(samplePath), Bytes(bytes.begin(), bytes.end()));
    } else {
        EXPECT_EQ(text, "Cannot create file \"" + samplePath + "\". 是一个符号链接");
        EXPECT_EQ(ReadFile(samplePath), sample);
        EXPECT_TRUE(SaveHistory(RealSavePath(samplePath), backupFolder, false).Copies().empty());
    }
    if (row.kind == PlantedLock::Kind::DanglingLink) {
        EXPECT_FALSE(fs::exists(victim)) << "nothing is made where the link points";
    } else {
        EXPECT_EQ(ReadFile(victim), victimBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLockTest,
                         ::testing::Values(PlantedLock{"SymbolicLink", PlantedLock::Kind::SymbolicLink},
                                           PlantedLock{"DanglingSymbolicLink",
                                                       PlantedLock::Kind::DanglingLink},
                                           PlantedLock{"HardLink", PlantedLock::Kind::HardLink}),
                         fixture::RowName{});

// Windows finds a file whatever the letter case of its path; one save has one
// real path, in the case the file system keeps, and so one history.
TEST_F(LockTest, OneSaveHasOneRealPathWhateverItsLetterCase) {
#ifndef _WIN32
    GTEST_SKIP() << "letter case tells files apart here";
#else
    const auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    };
    const std::string real = RealSavePath(samplePath);
    EXPECT_EQ(RealSavePath(upper(samplePath)), real);
    EXPECT_NE(real, upper(real)) << "the file system's own case, not the typed one";
    // A save not made yet: its folder in the kept case, its name as typed.
    const std::string typed = upper(Utf8FromPath(dir.path())) + "\\New.Data";
    EXPECT_EQ(RealSavePath(typed), Utf8FromPath(PathFromUtf8(real).parent_path() / "New.Data"));
    Save(upper(samplePath));
    Save(samplePath);
    EXPECT_EQ(SaveHistory(real, backupFolder, false).Copies().size(), 2u) << "both saves in one history";
#endif
}

} // namespace
} // namespace valdrune::test
