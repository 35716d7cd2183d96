// The lock our programs take around a replace of a save: a file of the save's
// history, locked on every system, held from the start of a SaveTransaction
// to its end, and waited for at most LockWait.

#include "Backup.h"
#include "CoreFixture.h"
#include "SaveData.h"

#include <atomic>
#include <chrono>
#include <filesystem>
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

} // namespace
} // namespace valdrune::test
