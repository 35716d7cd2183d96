// The save as the disk and the process see it: killed part-way, and the
// temporary files a killed save leaves.

#include "Backup.h"
#include "ChildProcess.h"
#include "CoreFixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

std::size_t TempFileCount(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().starts_with(os::TempFilePrefix);
    }
    return count;
}

#ifdef _WIN32
// A save of Pattern(size, seed) over `target` in a child process.
std::map<std::string, std::string> ChildSave(const std::string& target, std::size_t size, int seed,
                                             const std::string& backups = {}) {
    return {{"VALDRUNE_TEST_CHILD", "save"},
            {"VALDRUNE_TEST_TARGET", target},
            {"VALDRUNE_TEST_SIZE", std::to_string(size)},
            {"VALDRUNE_TEST_SEED", std::to_string(seed)},
            {"VALDRUNE_TEST_BACKUPS", backups}};
}

// How long a child takes from its start to the end of its save: the span to
// spread the kills over, since the start-up comes before the save.
std::chrono::milliseconds ChildSaveTime(const std::map<std::string, std::string>& save) {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(save);
    child.Wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Starts `save` in a child process and kills it, as SIGKILL does, after `delay`.
void KillSaveAfter(std::chrono::milliseconds delay, const std::map<std::string, std::string>& save) {
    ChildProcess child(save);
    ASSERT_TRUE(child.started());
    ::Sleep(static_cast<DWORD>(delay.count()));
    child.Kill();
}
#else
// Runs `save` in a forked child and kills it after `delay`.
void KillSaveAfter(std::chrono::microseconds delay, const std::function<void()>& save) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        save();
        ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay.count()));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}
#endif

// Twelve saves of `newBytes` (Pattern(size, newSeed)) over `target`, each
// killed at a moment drawn by `seed`: on POSIX systems `save` in a forked
// child, killed within `spread` times the time one save takes; on Windows a
// child process of its own that saves into `backups`, killed within its whole
// run, start-up included. Before each, `target` holds `oldBytes` again;
// `afterEach` is called after the saves that time one and after every trial
// (with its number), to check what it left and to clear it away.
void KillSavesAtRandom(const std::string& target, const Bytes& oldBytes, const Bytes& newBytes,
                       [[maybe_unused]] int newSeed, [[maybe_unused]] const std::string& backups,
                       std::mt19937::result_type seed, [[maybe_unused]] double spread,
                       const std::function<void()>& save, const std::function<void(int trial)>& afterEach) {
    // How long one save takes, to spread the kills over it.
    WriteFile(target, oldBytes);
    const auto start = std::chrono::steady_clock::now();
    save();
    const auto saveTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(ReadFile(target), newBytes);
    afterEach(-1);

    std::mt19937 random(seed);
#ifdef _WIN32
    WriteFile(target, oldBytes);
    const auto childSave = ChildSave(target, newBytes.size(), newSeed, backups);
    const auto runTime = ChildSaveTime(childSave);
    ASSERT_EQ(ReadFile(target), newBytes);
    afterEach(-1);
    std::uniform_int_distribution<long long> delay(0, runTime.count() + saveTime.count() / 2000 + 10);
    const auto killOneSave = [&] {
        KillSaveAfter(std::chrono::milliseconds(delay(random)), childSave);
    };
#else
    std::uniform_int_distribution<long> delay(
        0, static_cast<long>(static_cast<double>(saveTime.count()) * spread));
    const auto killOneSave = [&] {
        KillSaveAfter(std::chrono::microseconds(delay(random)), save);
    };
#endif
    for (int trial = 0; trial < 12; ++trial) {
        WriteFile(target, oldBytes);
        ASSERT_NO_FATAL_FAILURE(killOneSave());
        afterEach(trial);
    }
}

// A save killed at any moment leaves the target with its old bytes or its new
// bytes whole; the next save clears the temporary file it left.
TEST_F(CoreTest, SaveKilledAtRandomPointsNeverMixesOldAndNew) {
    constexpr std::size_t Size = 16u << 20;
    const Bytes oldBytes = Pattern(Size, 1);
    const Bytes newBytes = Pattern(Size, 2);
    const std::string target = dir.file("large.data");
    bytes.assign(newBytes.begin(), newBytes.end());

    int sawOld = 0;
    int sawNew = 0;
    KillSavesAtRandom(
        target, oldBytes, newBytes, 2, {}, 12345, 1.5, [&] { Save(target); },
        [&](int trial) {
            if (trial < 0) {
                return;
            }
            const Bytes now = ReadFile(target);
            const bool isOld = now == oldBytes;
            const bool isNew = now == newBytes;
            EXPECT_TRUE(isOld || isNew) << "trial " << trial << ": " << now.size() << " bytes, a mix";
            sawOld += isOld;
            sawNew += isNew;
        });
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);

    bytes.assign({5});
    Save(target);
    EXPECT_EQ(ReadFile(target), Bytes{5});
    EXPECT_EQ(TempFileCount(dir.path()), 0u) << "temporary files of killed saves are cleared";
}

// The same for the copy a save keeps of the file it replaces: a kill while
// the copy is written leaves no copy, or a whole one, under a copy's name.
TEST_F(CoreTest, SaveKilledWhileItKeepsItsCopyLeavesNoTornCopy) {
    constexpr std::size_t Size = 16u << 20;
    const Bytes oldBytes = Pattern(Size, 3);
    const Bytes newBytes = Pattern(Size, 4);
    const std::string target = dir.file("large.data");
    const fs::path backups = dir.path() / "backups";
    backupFolder = Utf8FromPath(backups);
    bytes.assign(newBytes.begin(), newBytes.end());

    KillSavesAtRandom(
        target, oldBytes, newBytes, 4, backupFolder, 54321, 1.0, [&] { Save(target); },
        [&](int trial) {
            if (trial >= 0 && fs::exists(backups)) {
                for (const BackupCopy& copy :
                     SaveHistory(RealSavePath(target), backupFolder, false).Copies()) {
                    EXPECT_TRUE(ReadFile(copy.path) == oldBytes)
                        << "trial " << trial << ": " << copy.path << " is torn";
                }
            }
            fs::remove_all(backups);
        });
}

TEST_F(CoreTest, TempFileOfALiveProcessIsLeftAlone) {
#ifdef _WIN32
    ChildProcess other("wait");
    ASSERT_TRUE(other.started());
    const unsigned long livePid = other.pid();
#else
    const unsigned long livePid = static_cast<unsigned long>(::getppid());
#endif
    const std::string live = dir.file(std::string(os::TempFilePrefix) + std::to_string(livePid) + ".abc.tmp");
    WriteFile(live, Bytes{1});
    // Names that only look like ours, down to a number no process id can be.
    std::vector<std::string> notOurs;
    for (const char* middle : {"notapid.", "99999999999999999999999.x.", "-5.x.", "2147483648.x.", "12"}) {
        notOurs.push_back(dir.file(std::string(os::TempFilePrefix) + middle + "tmp"));
        WriteFile(notOurs.back(), Bytes{1});
    }
    Save(dir.file("x.data"));
    EXPECT_TRUE(fs::exists(live));
    for (const std::string& name : notOurs) {
        EXPECT_TRUE(fs::exists(name)) << name;
    }
}

} // namespace
} // namespace valdrune::test
