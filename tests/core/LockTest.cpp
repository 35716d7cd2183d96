// The advisory lock our programs take around a replace of a save.

#ifdef _WIN32
#include <gtest/gtest.h>

// The lock is flock on POSIX systems. On Windows, a handle held open on the
// save makes the rename that replaces it fail unless the rename has POSIX
// semantics, so the lock waits for a form that keeps every save working.
TEST(FileLock, NotTakenOnWindowsYet) {
    GTEST_SKIP() << "the save's lock is taken on POSIX systems only so far";
}
#else
#include "CoreFixture.h"
#include "SaveData.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

// Another program's hold of the lock: its own open of the file.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        ::fstat(fd_, &st);
        inode = st.st_ino;
    }
    ~ForeignLock() { Release(); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    // Tries the lock without waiting.
    bool TryLock() const { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
    bool Lock() const { return ::flock(fd_, LOCK_EX) == 0; }
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    std::uint64_t inode = 0;

private:
    int fd_;
};

TEST_F(CoreTest, LockIsTakenAndReleased) {
    {
        const SaveLock lock = LockSaveFile(samplePath);
        EXPECT_TRUE(lock.Held());
        EXPECT_FALSE(ForeignLock(samplePath).TryLock()) << "another program must wait";
        const SaveLock inner = LockSaveFile(samplePath);
        EXPECT_FALSE(inner.Held()) << "this process does not wait for itself";
    }
    EXPECT_TRUE(ForeignLock(samplePath).TryLock());
}

TEST_F(CoreTest, NothingToLockWhereThereIsNoRegularFile) {
    EXPECT_FALSE(LockSaveFile(dir.file("missing.data")).Held());
    EXPECT_FALSE(LockSaveFile(dir.path().string()).Held());
}

TEST_F(CoreTest, SaveWaitsWhileAnotherProgramHoldsTheLock) {
    ForeignLock other(samplePath);
    ASSERT_TRUE(other.Lock());
    bytes.assign({1, 2, 3});
    std::thread save([&] { Save(samplePath); });
    const bool waited = fixture::AwaitLockWaiter(other.inode);
    const Bytes whileWaiting = ReadFile(samplePath);
    other.Release();
    save.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(whileWaiting, sample) << "nothing is replaced while the other holds the lock";
    EXPECT_EQ(ReadFile(samplePath), (Bytes{1, 2, 3}));
}

TEST_F(CoreTest, LockWaitedForMovesToTheFileThatReplacedTheLockedOne) {
    ForeignLock other(samplePath);
    ASSERT_TRUE(other.Lock());
    bool held = false;
    bool heldOnTheNewFile = false;
    std::thread waiter([&] {
        const SaveLock lock = LockSaveFile(samplePath);
        held = lock.Held();
        heldOnTheNewFile = !ForeignLock(samplePath).TryLock();
    });
    ASSERT_TRUE(fixture::AwaitLockWaiter(other.inode));
    WriteFile(dir.file("new.tmp"), Bytes{7});
    fs::rename(dir.file("new.tmp"), samplePath);
    other.Release();
    waiter.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(heldOnTheNewFile);
}

} // namespace
} // namespace valdrune::test
#endif
