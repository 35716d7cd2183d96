// Two programs editing the same save at once: an in-place edit holds the
// save's lock from its load to its replace, waits while another holds it
// (through any path to the save, with any backup folder), and refuses to
// replace a save that a program without the lock changed since it was
// loaded.

#include "Backup.h"
#include "CliHarness.h"
#include "SaveData.h"
#include "Utf8Path.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

// Skill 1 of slot 0, and the id of 行云流水.
constexpr std::size_t Skill1OfSlot0 = 395;
constexpr std::uint8_t FlowingClouds = 3;

// This test's process, as one of our programs, edits the save through its
// own path while valdrune-save edits it through the row's, each with a
// backup folder of its own or both with the same one. The edit that comes
// second waits for the first and makes its change on top: no edit is lost.
struct TwoPaths {
    const char* name;
    friend void PrintTo(const TwoPaths& row, std::ostream* out) { *out << row.name; }
    enum class Way { Same, DotDot, SymlinkedFolder, BindMount, LetterCase } way;
    bool otherDataFolder;
};

class TwoPathsTest : public CliTest, public ::testing::WithParamInterface<TwoPaths> {
protected:
    ~TwoPathsTest() override {
#ifndef _WIN32
        if (!mounted.empty()) {
            ::umount2(mounted.c_str(), MNT_DETACH);
        }
#endif
    }
    // The row's path to the sample save; "" with the reason in `skip` where
    // this system or this user cannot make it.
    std::string OtherPathToSample() {
        switch (GetParam().way) {
        case TwoPaths::Way::Same:
            return samplePath;
        case TwoPaths::Way::DotDot:
            fs::create_directory(dir.path() / "sub");
            return Utf8FromPath(dir.path() / "sub" / ".." / "sample.data");
        case TwoPaths::Way::SymlinkedFolder:
#ifdef _WIN32
            skip = "no symbolic links through std::filesystem on Windows";
            return {};
#else
            fs::create_directory_symlink(dir.path(), dir.path() / "link");
            return Utf8FromPath(dir.path() / "link" / "sample.data");
#endif
        case TwoPaths::Way::BindMount:
#ifdef _WIN32
            skip = "no bind mounts on Windows";
            return {};
#else
        {
            // In a mount namespace of this test's own, which valdrune-save
            // inherits, so that the mount is seen nowhere else.
            const fs::path mountPoint = dir.path() / "mnt";
            fs::create_directory(mountPoint);
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(dir.path().c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                skip = "this user may not mount: " + std::generic_category().message(errno);
                return {};
            }
            mounted = Utf8FromPath(mountPoint);
            return Utf8FromPath(mountPoint / "sample.data");
        }
#endif
        case TwoPaths::Way::LetterCase:
#ifdef _WIN32
        {
            std::string upper = samplePath;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            return upper;
        }
#else
            skip = "letter case tells files apart here";
            return {};
#endif
        }
        return {};
    }
    std::string skip;
    std::string mounted;
};

TEST_P(TwoPathsTest, TakeOneLockAndLoseNoEdit) {
    const TwoPaths& row = GetParam();
    const std::string other = OtherPathToSample();
    if (other.empty()) {
        GTEST_SKIP() << skip;
    }
    CliEnvironment otherEnvironment = environment;
    if (row.otherDataFolder) {
        otherEnvironment.xdgDataHome = dir.file("other data");
    }
    std::optional<SaveTransaction> held(std::in_place, samplePath, Utf8FromPath(BackupFolder()));
    std::atomic<bool> done = false;
    CliResult result;
    std::thread edit([&] {
        result = RunCli({"skills", other, "--slot", "0", "--set", "1=行云流水", "--in-place"},
                        otherEnvironment, capture.path());
        done = true;
    });
    // Held for a third of what valdrune-save waits, which leaves it time for
    // this process's replace under load, or until valdrune-save is done
    // without waiting.
    const auto until = std::chrono::steady_clock::now() + LockWait / 3;
    while (!done && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool doneMeanwhile = done;
    const Bytes ours = WithPreset(sample, 4);
    const ByteBuffer loaded(sample.begin(), sample.end());
    bool oursReplaced = true;
    try {
        held->Replace(ours, &loaded);
    } catch (const SaveChangedError&) {
        oursReplaced = false;
    }
    held.reset();
    edit.join();

    EXPECT_FALSE(doneMeanwhile) << "valdrune-save did not wait for the lock";
    EXPECT_TRUE(oursReplaced) << "valdrune-save wrote the save while this process held the lock";
    ASSERT_EQ(result.status, 0) << result.err;
    Bytes expected = ours;
    expected[Skill1OfSlot0] = FlowingClouds;
    EXPECT_EQ(fixture::ReadFile(samplePath), expected) << "both edits are in the save";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TwoPathsTest,
    ::testing::Values(TwoPaths{"SamePathOtherDataFolder", TwoPaths::Way::Same, true},
                      TwoPaths{"DotDotOtherDataFolder", TwoPaths::Way::DotDot, true},
                      TwoPaths{"SymlinkedFolderOtherDataFolder", TwoPaths::Way::SymlinkedFolder, true},
                      TwoPaths{"BindMount", TwoPaths::Way::BindMount, false},
                      TwoPaths{"BindMountOtherDataFolder", TwoPaths::Way::BindMount, true},
                      TwoPaths{"LetterCase", TwoPaths::Way::LetterCase, false},
                      TwoPaths{"LetterCaseOtherDataFolder", TwoPaths::Way::LetterCase, true}),
    fixture::RowName{});

#ifndef _WIN32
// Another of our programs holds the lock of the save's history.
int HoldLockOf(const std::string& save, const fs::path& backupFolder) {
    const std::string lock = SaveHistory(RealSavePath(save), Utf8FromPath(backupFolder), true).LockPath();
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0 ? held : -1;
}

TEST_F(CliTest, InPlaceEditWaitsForTheLockAndKeepsTheChangeMadeMeanwhile) {
    const int held = HoldLockOf(samplePath, BackupFolder());
    ASSERT_GE(held, 0);
    CliResult result;
    std::thread edit([&] {
        result = RunProcess({"skills", samplePath, "--slot", "0", "--set", "1=行云流水", "--in-place"});
    });
    // The other program's save: a new file renamed into place, then the lock goes.
    const Bytes other = WithPreset(sample, 4);
    fixture::WriteFile(dir.file("other.tmp"), other);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::rename(dir.file("other.tmp"), samplePath);
    ::close(held);
    edit.join();

    ASSERT_EQ(result.status, 0) << result.err;
    Bytes expected = other;
    expected[Skill1OfSlot0] = FlowingClouds;
    EXPECT_EQ(fixture::ReadFile(samplePath), expected) << "both edits are in the save";
}

TEST_F(CliTest, EditOfASaveAnotherProgramKeepsBusyFailsAfterAWhileAndWritesNothing) {
    const int held = HoldLockOf(samplePath, BackupFolder());
    ASSERT_GE(held, 0);
    const CliResult result = RunProcess({"preset", samplePath, "--slot", "0", "--in-place"});
    ::close(held);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Cannot create file \"" + samplePath + "\". 另一个程序正在使用这个存档\n");
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_TRUE(Backups().empty());
}

// The game writes the save at the n-th time valdrune-save opens it, for n
// from 1 on. Before the load, the edit goes on top of the game's change;
// after it, the edit is refused and nothing is written.
TEST_F(CliTest, SaveChangedByAProgramWithoutTheLockIsNotReplaced) {
    const std::string mark = dir.file("changed");
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    bool refused = false;
    for (int n = 1; n <= 8 && !refused; ++n) {
        SCOPED_TRACE("change at open " + std::to_string(n));
        fixture::WriteFile(samplePath, sample);
        fs::remove_all(BackupFolder());
        fs::remove(mark);
        CliEnvironment changing = environment;
        changing.extra = {"LD_PRELOAD=" VALDRUNE_CHANGE_ON_OPEN, "VALDRUNE_TEST_CHANGE=" + samplePath,
                          "VALDRUNE_TEST_CHANGE_AT=" + std::to_string(n), "VALDRUNE_TEST_CHANGE_MARK=" + mark,
                          // The sanitizers' runtime wants to be the first library loaded.
                          "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                              ":verify_asan_link_order=0"};
        const CliResult result =
            RunCli({"skills", samplePath, "--slot", "0", "--set", "1=行云流水", "--in-place"}, changing,
                   capture.path());
        ASSERT_TRUE(fs::exists(mark)) << "the change was never made";
        Bytes changed = sample;
        changed[1000] = 0x5A;
        if (result.status == 0) {
            Bytes expected = changed;
            expected[Skill1OfSlot0] = FlowingClouds;
            EXPECT_EQ(fixture::ReadFile(samplePath), expected) << "the edit went on top of the change";
            continue;
        }
        refused = true;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "存档“" + samplePath +
                                  "”在读入之后被别的程序改过；为了不丢掉那边的改动，这次什么也没有写。"
                                  "请重新运行这条命令。\n");
        EXPECT_EQ(fixture::ReadFile(samplePath), changed) << "the change is kept, nothing was written";
        EXPECT_TRUE(Backups().empty());
        EXPECT_GE(n, 2) << "the load comes first";
    }
}

// The game changes the save at the n-th time an in-place edit or restore
// opens it, or at the n-th time it flushes a file (its copy, the temporary
// file, their folders), for every n: a byte written, or the file cut short by
// one byte. Until the load the command goes on top of the change; from then
// on, up to the check right before the rename, it is refused and writes
// nothing, also when the change only shortens the file; after the rename the
// change lands on the new save.
struct LateChange {
    const char* name;
    friend void PrintTo(const LateChange& row, std::ostream* out) { *out << row.name; }
    bool restore;  // else an edit
    bool truncate; // else a byte written
    bool onFlush;  // else on an open of the save
};

class LateChangeTest : public CliTest, public ::testing::WithParamInterface<LateChange> {};

TEST_P(LateChangeTest, IsNeverReplacedUnseen) {
    const LateChange& row = GetParam();
    const std::string mark = dir.file("changed");
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const auto changedFrom = [&](Bytes bytes) {
        if (row.truncate) {
            bytes.pop_back();
        } else {
            bytes[1000] = 0x5A;
        }
        return bytes;
    };
    // The state the command starts from, and for a restore a copy of the sample.
    const Bytes start = WithPreset(sample, 4);
    // What the command writes.
    Bytes done = sample;
    if (!row.restore) {
        done = start;
        done[Skill1OfSlot0] = FlowingClouds;
    }
    bool refused = false;
    bool changed = true;
    for (int n = 1; n <= 12 && changed; ++n) {
        SCOPED_TRACE(std::string(row.onFlush ? "change at flush " : "change at open ") + std::to_string(n));
        fixture::WriteFile(samplePath, sample);
        fs::remove_all(BackupFolder());
        fs::remove(mark);
        if (row.restore) {
            ASSERT_EQ(RunProcess({"preset", samplePath, "--slot", "4", "--in-place"}).status, 0);
        } else {
            fixture::WriteFile(samplePath, start);
        }
        const auto before = Backups();
        CliEnvironment changing = environment;
        changing.extra = {"LD_PRELOAD=" VALDRUNE_CHANGE_ON_OPEN, "VALDRUNE_TEST_CHANGE=" + samplePath,
                          "VALDRUNE_TEST_CHANGE_AT=" + std::to_string(n), "VALDRUNE_TEST_CHANGE_MARK=" + mark,
                          "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                              ":verify_asan_link_order=0"};
        if (row.truncate) {
            changing.extra.push_back("VALDRUNE_TEST_CHANGE_TRUNCATE_TO=" + std::to_string(start.size() - 1));
        }
        if (row.onFlush) {
            changing.extra.push_back("VALDRUNE_TEST_CHANGE_ON_FLUSH=1");
        }
        const std::vector<std::string> args =
            row.restore ? std::vector<std::string>{"restore", samplePath, "--from", "1", "--in-place"}
                        : std::vector<std::string>{"skills", samplePath,   "--slot",    "0",
                                                   "--set",  "1=行云流水", "--in-place"};
        const CliResult result = RunCli(args, changing, capture.path());
        changed = fs::exists(mark);
        if (!changed) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_GE(n, 3) << "the change was never made";
            EXPECT_TRUE(refused);
            break;
        }
        const Bytes gameWrote = changedFrom(start);
        if (result.status == 1) {
            refused = true;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "存档“" + samplePath +
                                      "”在读入之后被别的程序改过；为了不丢掉那边的改动，这次什么也没有写。"
                                      "请重新运行这条命令。\n");
            EXPECT_EQ(fixture::ReadFile(samplePath), gameWrote) << "the change is kept, nothing was written";
            EXPECT_EQ(Backups(), before);
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.err;
        if (fixture::ReadFile(samplePath) == changedFrom(done)) {
            continue; // the change came after the rename
        }
        EXPECT_FALSE(refused) << "a change after the load went unseen";
        if (row.restore) {
            EXPECT_EQ(fixture::ReadFile(samplePath), sample);
            const auto after = Backups();
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(fixture::ReadFile(BackupFolder() / after.back()), gameWrote)
                << "the change is in a copy";
        } else {
            Bytes expected = gameWrote;
            expected[Skill1OfSlot0] = FlowingClouds;
            EXPECT_EQ(fixture::ReadFile(samplePath), expected) << "the edit went on top of the change";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LateChangeTest,
                         ::testing::Values(LateChange{"EditByteWrittenAtAnOpen", false, false, false},
                                           LateChange{"EditCutShortAtAnOpen", false, true, false},
                                           LateChange{"EditByteWrittenAtAFlush", false, false, true},
                                           LateChange{"EditCutShortAtAFlush", false, true, true},
                                           LateChange{"RestoreByteWrittenAtAnOpen", true, false, false},
                                           LateChange{"RestoreCutShortAtAnOpen", true, true, false},
                                           LateChange{"RestoreByteWrittenAtAFlush", true, false, true},
                                           LateChange{"RestoreCutShortAtAFlush", true, true, true}),
                         fixture::RowName{});

// The same for an edit into another file that exists (--output): a program
// that takes no lock writes that file at the n-th flush, for every n. Up to
// the check right before the rename its bytes are what the rename replaces,
// and they are kept as a copy beside the copy of the bytes the edit found;
// after the rename the change lands on the new file.
TEST_F(CliTest, AnOutputChangedBetweenItsCopyAndTheRenameIsKeptAsACopy) {
    const std::string mark = dir.file("changed");
    const std::string out = dir.file("out.data");
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const Bytes found = WithPreset(sample, 7);
    Bytes gameWrote = found;
    gameWrote[1000] = 0x5A;
    const Bytes done = WithPreset(sample, 4);
    bool keptBesideTheFirstCopy = false;
    bool changed = true;
    for (int n = 1; n <= 12 && changed; ++n) {
        SCOPED_TRACE("change at flush " + std::to_string(n));
        fixture::WriteFile(out, found);
        fs::remove_all(BackupFolder());
        fs::remove(mark);
        CliEnvironment changing = environment;
        changing.extra = {"LD_PRELOAD=" VALDRUNE_CHANGE_ON_OPEN,
                          "VALDRUNE_TEST_CHANGE=" + out,
                          "VALDRUNE_TEST_CHANGE_AT=" + std::to_string(n),
                          "VALDRUNE_TEST_CHANGE_MARK=" + mark,
                          "VALDRUNE_TEST_CHANGE_ON_FLUSH=1",
                          "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                              ":verify_asan_link_order=0"};
        const CliResult result =
            RunCli({"preset", samplePath, "--slot", "4", "--output", out}, changing, capture.path());
        changed = fs::exists(mark);
        ASSERT_EQ(result.status, 0) << result.err;
        Bytes doneOverTheChange = done;
        doneOverTheChange[1000] = 0x5A;
        const Bytes now = fixture::ReadFile(out);
        if (changed && now == doneOverTheChange) {
            continue; // the change came after the rename
        }
        EXPECT_EQ(now, done);
        std::vector<Bytes> kept;
        for (const std::string& copy : Backups()) {
            kept.push_back(fixture::ReadFile(BackupFolder() / copy));
        }
        if (!changed) {
            EXPECT_EQ(kept, std::vector<Bytes>{found});
            break;
        }
        EXPECT_NE(std::find(kept.begin(), kept.end(), gameWrote), kept.end()) << "the change is in a copy";
        keptBesideTheFirstCopy = keptBesideTheFirstCopy || kept == std::vector<Bytes>{found, gameWrote};
    }
    EXPECT_TRUE(keptBesideTheFirstCopy) << "no change came between the copy and the rename";
}
#endif

} // namespace
} // namespace valdrune::test
