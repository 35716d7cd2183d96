/*
 * Checks what a save keeps of the file it replaces: numbered copies in a history folder of the
 * save's own, which is limited in number and size. A test writes bytes to a file in a temporary
 * folder, replaces it with Save or a SaveTransaction, and reads the history back through
 * SaveHistory or straight from the disk. The fixture shares the target, the backup folder and the
 * bytes to be written next, so the order of the saves decides what each copy holds. Faults come
 * from a hook called at each file operation; the first CreateTemp marks where the copy ends and
 * the replace begins.
 */
#include "Backup.h"

#include "ChildProcess.h"
#include "CoreFixture.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

class BackupTest : public CoreTest {
protected:
    // The base class comes first, since the folder used below belongs to it. Nothing creates the
    // backup folder here: some tests need its name free, and the first save that keeps a copy
    // makes it. Afterwards the target holds 1 2 3 4 and the next Save writes 9 9 9, so copy 1
    // holds 1 2 3 4.
    void SetUp() override {
        CoreTest::SetUp();
        backups = dir.path() / "backups";
        backupFolder = Utf8FromPath(backups);
        target = dir.file("target.data");
        WriteFile(target, oldBytes);
        bytes.assign({9, 9, 9});
    }
    // The history of `save`; "" while it has none.
    fs::path HistoryOf(const std::string& save) const {
        // The last argument, false, opens the history without making one, so asking for it changes
        // nothing on disk. RealSavePath comes first so that each spelling of a path leads to the
        // same history.
        return PathFromUtf8(SaveHistory(RealSavePath(save), backupFolder, false).Folder());
    }
    // The names of the copies in the target's history, oldest first.
    std::vector<std::string> Copies() const { return CopiesOf(target); }
    std::vector<std::string> CopiesOf(const std::string& save) const {
        std::vector<std::string> names;
        for (const BackupCopy& copy : SaveHistory(RealSavePath(save), backupFolder, false).Copies()) {
            // Copies() lists the newest first. Putting each name at the front turns 3, 2, 1 into
            // 1, 2, 3, so front() is the oldest copy in the tests and back() the newest.
            names.insert(names.begin(), Utf8FromPath(PathFromUtf8(copy.path).filename()));
        }
        return names;
    }
    fs::path History() const { return HistoryOf(target); }
    // A copy made by hand in the target's history, numbered `number`, with
    // the CRC-32 of its bytes in its name.
    void PutCopy(std::uint64_t number, const Bytes& content, const char* stamp = "20000101T000000Z") {
        // Opened with true, which makes the history folder when the save has none yet; History()
        // below would otherwise be empty.
        const SaveHistory made(RealSavePath(target), backupFolder, true);
        char name[64];
        // The same form as a real copy's name: number 2 gives "0000000002-20000101T000000Z-",
        // eight hex digits and ".bak". Ten digits is the least width, so 10000000002 is written in
        // full with eleven. The casts fit the arguments to the format on every platform.
        std::snprintf(name, sizeof name, "%010llu-%s-%08x.bak", static_cast<unsigned long long>(number),
                      stamp, static_cast<unsigned>(CopyChecksum(content)));
        WriteFile(History() / name, content);
    }
    // A copy as an earlier release named it: no CRC-32.
    void PutEarlierCopy(const std::string& number, const Bytes& content) {
        // Makes the history as PutCopy does, so this also works before the first Save.
        const SaveHistory made(RealSavePath(target), backupFolder, true);
        // The number is text here, so the caller decides how many digits the name has.
        WriteFile(History() / (number + "-20000101T000000Z.bak"), content);
    }
    // The state of each copy in the target's history, oldest first.
    std::vector<CopyState> States() const {
        std::vector<CopyState> states;
        for (const BackupCopy& copy : SaveHistory(RealSavePath(target), backupFolder, false).Copies()) {
            // Reversed like the names in CopiesOf, so state i belongs to Copies()[i].
            states.insert(states.begin(), copy.state);
        }
        return states;
    }

    // The same folder as backupFolder, kept as a path for the file system calls.
    fs::path backups;
    std::string target;
    // What the target holds before the first Save, and so what copy 1 holds in most tests.
    Bytes oldBytes{1, 2, 3, 4};
};

// Number, time in UTC and CRC-32, each of fixed width. The name of an earlier release, which has
// no CRC-32, does not match.
const std::regex CopyName(R"(\d{10}-\d{8}T\d{6}Z-[0-9a-f]{8}\.bak)");

// Eight digits with leading zeros, as in a copy's name: 0x2a becomes "0000002a". Without the
// padding a small checksum would not match.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// What the file save-path holds: the save's path, a newline, the CRC-32 of the path without that
// newline, and a newline. The checksum is what tells a cut or overwritten record from a whole one.
std::string RecordOf(const std::string& save) {
    return save + "\n" +
           Hex(CopyChecksum(std::span(reinterpret_cast<const std::uint8_t*>(save.data()), save.size()))) +
           "\n";
}

TEST_F(BackupTest, ReplacingAFileKeepsItsOldBytesInTheSavesHistory) {
    Save(target);
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], CopyName)) << copies[0];
    EXPECT_TRUE(copies[0].starts_with("0000000001-")) << copies[0];
    EXPECT_TRUE(copies[0].ends_with("-" + Hex(CopyChecksum(oldBytes)) + ".bak")) << copies[0];
    // The well-known check value of CRC-32, the sum of the digits 1 to 9 as text. The other checks
    // use CopyChecksum on both sides and would not notice if the algorithm changed.
    EXPECT_EQ(Hex(CopyChecksum(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'})), "cbf43926");
    EXPECT_EQ(ReadFile(History() / copies[0]), oldBytes);
    // The folder's name is the file's name, a tilde and sixteen hex digits. The readable part is
    // for people; the digits keep saves of the same name apart.
    EXPECT_TRUE(
        std::regex_match(Utf8FromPath(History().filename()), std::regex(R"(target\.data~[0-9a-f]{16})")))
        << History();
    const Bytes record = ReadFile(History() / "save-path");
    // The record is compared byte for byte, and the next line reads it back through HistoryOwner,
    // so writer and reader are checked against each other.
    EXPECT_EQ(std::string(record.begin(), record.end()), RecordOf(RealSavePath(target)));
    EXPECT_EQ(HistoryOwner(Utf8FromPath(History())), RealSavePath(target));
}

TEST_F(BackupTest, NewFileNeedsNoCopy) {
    // There are no old bytes to keep when the file did not exist before.
    Save(dir.file("new.data"));
    EXPECT_TRUE(CopiesOf(dir.file("new.data")).empty());
}

TEST_F(BackupTest, NoFolderSetKeepsNoCopy) {
    // An empty folder setting switches the copies off, and then the backup folder must not even be
    // created.
    backupFolder.clear();
    Save(target);
    EXPECT_FALSE(fs::exists(backups));
}

#ifndef _WIN32
TEST_F(BackupTest, HistoriesAndCopiesArePrivateToTheUser) {
    ::umask(0);
    // With the umask at 0 nothing is masked away, so the private modes checked below must be asked
    // for by the code. The umask belongs to the whole process and is set again before the checks.
    Save(target);
    ::umask(022);
    EXPECT_EQ(fs::status(backups).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(History()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(History() / Copies()[0]).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST_F(BackupTest, TwoSavesOfOneNameKeepHistoriesOfTheirOwn) {
    const std::string a = Utf8FromPath(dir.path() / "profile1" / "save.data");
    const std::string b = Utf8FromPath(dir.path() / "profile2" / "save.data");
    fs::create_directories(dir.path() / "profile1");
    fs::create_directories(dir.path() / "profile2");
    WriteFile(a, Bytes{100});
    WriteFile(b, Bytes{200});
    // Each save keeps what the one before it wrote: the five copies hold 100 to 104, and the file
    // itself ends with 105.
    for (int i = 1; i <= 5; ++i) {
        bytes.assign({static_cast<std::uint8_t>(100 + i)});
        Save(a);
    }
    // 210 saves make 210 copies, the first of the byte 200 and the rest of 1 to 209. The limit
    // leaves copy 1 and the newest 200, so copies 2 to 10 go. None of this may touch the five
    // copies of the other save.
    for (int i = 1; i <= 210; ++i) {
        bytes.assign({static_cast<std::uint8_t>(i)});
        Save(b);
    }
    EXPECT_NE(HistoryOf(a), HistoryOf(b));
    const auto copiesOfA = CopiesOf(a);
    ASSERT_EQ(copiesOfA.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ReadFile(HistoryOf(a) / copiesOfA[i]), Bytes{static_cast<std::uint8_t>(100 + i)});
    }
    EXPECT_EQ(CopiesOf(b).size(), 201u) << "the oldest and the newest 200";
    EXPECT_EQ(ReadFile(HistoryOf(b) / CopiesOf(b).front()), Bytes{200}) << "the oldest stays";
}

#ifndef _WIN32
TEST_F(BackupTest, ASaveThroughALinkSharesTheHistoryOfTheFile) {
    const std::string link = dir.file("link.data");
    fs::create_symlink(target, link);
    // The save goes through the link to the file: the target now holds 9 9 9, which the second
    // save keeps as copy 2 in the same history.
    Save(link);
    bytes.assign({5});
    Save(target);
    EXPECT_EQ(HistoryOf(link), History());
    EXPECT_EQ(Copies().size(), 2u);
    EXPECT_EQ(RealSavePath(link), RealSavePath(target));
    // The path goes through a folder that this test does not create, so it must be resolved
    // without needing that folder to exist.
    EXPECT_EQ(RealSavePath(dir.file("./sub/../target.data")), RealSavePath(target));
}
#endif

TEST_F(BackupTest, AHashCollisionIsDetectedAndGetsAHistoryOfItsOwn) {
    Save(target);
    const fs::path first = History();
    // Another save's whole record under the name this save's hash gives.
    const std::string other = RecordOf("/other");
    // The record must be whole, with its checksum. A damaged one would still count as this save's
    // own, as DamagedRecordTest shows, and no second history would start.
    WriteFile(first / "save-path", Bytes(other.begin(), other.end()));
    bytes.assign({4});
    Save(target);
    EXPECT_EQ(Utf8FromPath(History()), Utf8FromPath(first) + "-2");
    // Only the copy made after the collision is listed; copy 1 lies in the first folder, which now
    // belongs to the other save.
    EXPECT_EQ(Copies().size(), 1u);
    EXPECT_EQ(ReadFile(History() / Copies()[0]), (Bytes{9, 9, 9}));
    EXPECT_EQ(HistoryOwner(Utf8FromPath(first)), "/other") << "the other history is left alone";
}

TEST_F(BackupTest, CopiesAreNumberedAndTheClockDecidesNothing) {
    // Copies made while the clock was far ahead, then the clock set back.
    Save(target); // copy 1
    // The stamps lie in the year 2099, later than that of the copy the next Save makes.
    PutCopy(2, Bytes{2}, "20991231T235959Z");
    PutCopy(3, Bytes{3}, "20991231T235959Z");
    bytes.assign({8});
    // Differs from the newest copy, which holds 3, so the next Save has something to keep.
    WriteFile(target, Bytes{7});
    Save(target);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_TRUE(copies.back().starts_with("0000000004-")) << copies.back();
    EXPECT_EQ(ReadFile(History() / copies.back()), Bytes{7});
    const auto listed = SaveHistory(RealSavePath(target), backupFolder, false).Copies();
    // Sorted by time, the two copies of 2099 would stand in front and the newest bytes would be
    // hidden behind them.
    EXPECT_EQ(listed.front().number, 4u) << "newest first, by number";
    EXPECT_LT(listed.front().time, listed[1].time) << "its time is earlier, and that changes nothing";
}

TEST_F(BackupTest, RetentionKeepsTheOldestTheNewestAndTheNewest200) {
    Save(target); // copy 1
    // With the first Save this gives copies 1 to 205. The Save below adds 206; the newest 200 are
    // then 7 to 206, the oldest stays beside them, and 2 to 6 go, which leaves 201.
    for (std::uint64_t n = 2; n <= 205; ++n) {
        PutCopy(n, Bytes{static_cast<std::uint8_t>(n)});
    }
    // A file whose name is not a copy's, to show that pruning leaves it alone.
    WriteFile(History() / "notes.txt", Bytes{0});
    WriteFile(target, Bytes{1, 1});
    Save(target);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 201u);
    EXPECT_TRUE(copies.front().starts_with("0000000001-")) << "the oldest, the save before its first replace";
    EXPECT_EQ(ReadFile(History() / copies.front()), oldBytes);
    EXPECT_TRUE(copies[1].starts_with("0000000007-")) << copies[1];
    EXPECT_TRUE(copies.back().starts_with("0000000206-")) << copies.back();
    EXPECT_EQ(ReadFile(History() / copies.back()), (Bytes{1, 1})) << "the copy just made";
    EXPECT_TRUE(fs::exists(History() / "notes.txt")) << "files that are no copies stay";
}

// The copies but the oldest fill HistoryBudget exactly, or one byte more:
// copies 2 to 5 of about 64 MiB (sparse files of zeros), then the save's own
// copy 6 of 9 9 9.
struct BudgetCase {
    const char* name;
    friend void PrintTo(const BudgetCase& row, std::ostream* out) { *out << row.name; }
    std::uintmax_t over; // bytes beyond the budget
    // The ten-digit numbers of the copies expected on disk, in ascending order as the test sorts
    // them.
    std::vector<std::string> kept;
};

class HistoryBudgetTest : public BackupTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(HistoryBudgetTest, KeepsTheNewestCopiesThatFit) {
    Save(target); // copy 1, the oldest, which the budget leaves out; the target holds 9 9 9
    const std::uintmax_t quarter = HistoryBudget / 4;
    // Copies 2 to 4 take three quarters, copy 5 a quarter less 3 bytes, and copy 6 the 3 bytes of
    // 9 9 9. Together that is exactly the budget, plus the row's extra bytes, which may be at most
    // 3 because the checksum below covers no more than a quarter of zeros.
    const std::uintmax_t last = quarter - 3 + GetParam().over;
    const Bytes zeros(quarter, 0);
    // The names need the right checksums: a copy whose CRC-32 does not match counts as damaged and
    // would take no part in the limits.
    const std::uint32_t quarterCheck = CopyChecksum(zeros);
    const std::uint32_t lastCheck = CopyChecksum(std::span(zeros).first(last));
    for (std::uint64_t n = 2; n <= 5; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%010llu-20000101T000000Z-%08x.bak",
                      static_cast<unsigned long long>(n),
                      static_cast<unsigned>(n == 5 ? lastCheck : quarterCheck));
        WriteFile(History() / name, Bytes{});
        // Growing an empty file fills it with zeros, so the content matches the checksum without
        // writing 64 MiB for each copy.
        fs::resize_file(History() / name, n == 5 ? last : quarter);
    }
    bytes.assign({7});
    Save(target); // copy 6, of 9 9 9
    std::vector<std::string> kept;
    // Reads the folder itself, so a file that was pruned from the listing but not from the disk
    // would show.
    for (const fs::directory_entry& entry : fs::directory_iterator(History())) {
        const std::string name = Utf8FromPath(entry.path().filename());
        if (name.ends_with(".bak")) {
            kept.push_back(name.substr(0, 10));
        }
    }
    // A directory is read in no particular order. The numbers all have ten digits here, so sorting
    // them as text sorts them by value.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HistoryBudgetTest,
    ::testing::Values(
        BudgetCase{"FilledExactly",
                   0,
                   {"0000000001", "0000000002", "0000000003", "0000000004", "0000000005", "0000000006"}},
        BudgetCase{"OneByteOver", 1, {"0000000001", "0000000003", "0000000004", "0000000005", "0000000006"}}),
    fixture::RowName{});

TEST_F(BackupTest, QuickSuccessiveSavesNeverOverwriteACopy) {
    // The three saves can fall within one second and then share the time in their names; the
    // number keeps the names apart.
    Save(target); // copy of 1 2 3 4
    bytes.assign({8});
    Save(target); // copy of 9 9 9
    // Writes 8 over 8, but still makes a copy, because the newest copy holds 9 9 9 and not what
    // the target holds.
    Save(target); // copy of 8
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(ReadFile(History() / copies[0]), oldBytes);
    EXPECT_EQ(ReadFile(History() / copies[1]), (Bytes{9, 9, 9}));
    EXPECT_EQ(ReadFile(History() / copies[2]), (Bytes{8}));
}

TEST_F(BackupTest, FailedCopyStopsTheSaveAndNamesTheSave) {
    WriteFile(backups, Bytes{0}); // the backup folder's name is taken by a file
    // The message goes from the outside in: the save that failed, the backup folder that could not
    // be used, and the system's cause.
    EXPECT_EQ(ErrorText([&] { Save(target); }), "Cannot create file \"" + target +
                                                    "\". 无法保留副本：无法使用备份文件夹“" + backupFolder +
                                                    "”：" + CauseText(SystemCause::NotADirectory));
    // Without a copy the old bytes exist only in the target, so the save must stop before
    // replacing it.
    EXPECT_EQ(ReadFile(target), oldBytes);
}

TEST_F(BackupTest, EveryFailingStepOfTheCopyStopsTheSave) {
    Save(target); // makes the history, whose record is a step of its own
    // Bytes that no copy holds, so the recorded run below really makes a copy.
    WriteFile(target, Bytes{4, 4});
    std::vector<os::OsOp> steps;
    // A dry run that lets each step succeed and only records the order, so the loop follows the
    // steps as they are instead of a list kept by hand.
    os::SetFaultHookForTesting([&](os::OsOp op) {
        steps.push_back(op);
        return os::Fault{};
    });
    Save(target);
    // The steps before the first CreateTemp belong to the copy. The check below makes sure that
    // there are some, since the loop would otherwise pass without testing anything.
    const auto copyEnds = std::find(steps.begin(), steps.end(), os::OsOp::CreateTemp) - steps.begin();
    ASSERT_GT(copyEnds, 2);

    for (std::ptrdiff_t failAt = 0; failAt < copyEnds; ++failAt) {
        // A failed read of the record or of the newest copy costs only a
        // second look or one copy more.
        const os::OsOp op = steps[static_cast<std::size_t>(failAt)];
        if (op == os::OsOp::OpenRead || op == os::OsOp::Read) {
            continue;
        }
        SCOPED_TRACE("failing " + std::string(os::OsOpName(steps[static_cast<std::size_t>(failAt)])));
        // Each round is set up as the recorded run was, with a history holding one copy and 4 4 in
        // the target, so that the step numbered failAt is the same operation as before.
        fs::remove_all(backups);
        WriteFile(target, oldBytes);
        Save(target);
        WriteFile(target, Bytes{4, 4});
        const auto before = Copies();
        std::ptrdiff_t call = 0;
        // Only one call fails, chosen by its place in the order, so an operation that occurs
        // several times is tested at each of its places.
        os::SetFaultHookForTesting([&](os::OsOp) {
            return call++ == failAt ? os::Fault{os::Fault::Kind::Fail, ENOSPC} : os::Fault{};
        });
        const std::string text = ErrorText([&] { Save(target); });
        // Removed before the checks, whose own reading of the history would otherwise go on
        // through the hook.
        os::SetFaultHookForTesting({});
        EXPECT_TRUE(text.starts_with("Cannot create file \"" + target + "\". ")) << text;
        EXPECT_TRUE(text.ends_with(CauseText(SystemCause::DiskFull))) << text;
        EXPECT_EQ(ReadFile(target), (Bytes{4, 4}));
        EXPECT_EQ(Copies(), before) << "a copy is whole or absent";
    }
}

TEST_F(BackupTest, LongAndOddNamesGiveAHistoryNameThatIsText) {
    const std::string name = "存" + std::string(246, 'x') + ".data"; // 254 bytes
    const std::string path = dir.file(name);
    WriteFile(path, oldBytes);
    Save(path);
    const std::string history = Utf8FromPath(HistoryOf(path).filename());
    // 255 bytes is the usual limit for one name in a folder. The file name already has 254, and
    // the history adds a tilde and sixteen digits, so the name has to be shortened.
    EXPECT_LE(history.size(), 255u);
    EXPECT_TRUE(history.starts_with("存xxx")) << history;
    ASSERT_EQ(CopiesOf(path).size(), 1u);
    EXPECT_EQ(ReadFile(HistoryOf(path) / CopiesOf(path)[0]), oldBytes);
#ifndef _WIN32
    // Cut at the boundary of a character, never inside one.
    // (The file name gives the first 64 bytes of the history's name.)
    const std::string cut = std::string(63, 'k') + "存" + ".data";
    WriteFile(dir.file(cut), oldBytes);
    Save(dir.file(cut));
    EXPECT_EQ(Utf8FromPath(HistoryOf(dir.file(cut)).filename()).substr(0, 64), std::string(63, 'k') + "~");
    // Bytes that are not UTF-8 and control characters stand as "_", so that
    // two such names still have distinct histories of text.
    for (const std::string odd : {"\xff.data", "\xfe.data", "a\nb.data"}) {
        WriteFile(dir.file(odd), oldBytes);
        Save(dir.file(odd));
    }
    // Both odd bytes show as "_", so the two folders differ only in the digits after the tilde,
    // which the next line relies on.
    EXPECT_TRUE(Utf8FromPath(HistoryOf(dir.file("\xff.data")).filename()).starts_with("_.data~"));
    EXPECT_NE(HistoryOf(dir.file("\xff.data")), HistoryOf(dir.file("\xfe.data")));
    EXPECT_TRUE(Utf8FromPath(HistoryOf(dir.file("a\nb.data")).filename()).starts_with("a_b.data~"));
#endif
}

// The history's name takes at most 64 bytes of the file name, cut after the
// last whole character that fits.
struct CutCase {
    const char* name;
    friend void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }
    std::string fileName;
    // The part of the history's name before the tilde.
    std::string stem;
};

class HistoryNameCutTest : public BackupTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(HistoryNameCutTest, NeverInsideACharacter) {
    const std::string path = dir.file(GetParam().fileName);
    WriteFile(path, oldBytes);
    Save(path);
    const std::string history = Utf8FromPath(HistoryOf(path).filename());
    // Compared up to the first tilde, so no file name in the table may contain one.
    EXPECT_EQ(history.substr(0, history.find('~')), GetParam().stem);
}

// The numbers count bytes. 61 letters and a character of three bytes make 64 and fit; 62 and three
// make 65, so the character goes and 62 letters stay. Likewise 60 and four fit, while 63 and four
// do not. The name of Chinese characters keeps 21 of them, 63 bytes, since one more would make 66.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryNameCutTest,
    ::testing::Values(
        CutCase{"ThreeBytesEndingAtTheLimit", std::string(61, 'k') + "存.data", std::string(61, 'k') + "存"},
        CutCase{"ThreeBytesOneOver", std::string(62, 'k') + "存.data", std::string(62, 'k')},
        CutCase{"ThreeBytesTwoOver", std::string(63, 'k') + "存.data", std::string(63, 'k')},
        CutCase{"FourBytesEndingAtTheLimit", std::string(60, 'k') + "\xF0\x9F\x98\x80.data",
                std::string(60, 'k') + "\xF0\x9F\x98\x80"},
        CutCase{"FourBytesThreeOver", std::string(63, 'k') + "\xF0\x9F\x98\x80.data", std::string(63, 'k')},
        CutCase{
            "OnlyChinese",
            "存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档存档.data",
            "存档存档存档存档存档存档存档存档存档存档存"}),
    fixture::RowName{});

TEST_F(BackupTest, SavingTheSameBytesAgainMakesNoNewCopy) {
    Save(target); // copy of 1 2 3 4
    // The target holds 9 9 9 both before and after this save. The newest copy was still 1 2 3 4,
    // so one more copy is needed here and none in the loop.
    Save(target); // copy of 9 9 9, which the target now holds
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Save(target), "") << "the newest copy holds these bytes already";
    }
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(ReadFile(History() / copies[0]), oldBytes);
    EXPECT_EQ(ReadFile(History() / copies[1]), (Bytes{9, 9, 9}));
}

// A fault in one step of the replace that follows the copy.
struct ReplaceFault {
    const char* name;
    friend void PrintTo(const ReplaceFault& row, std::ostream* out) { *out << row.name; }
    os::OsOp op;
    // True only for the folder's flush, the one step that comes after the rename.
    bool replaced; // whether the target holds the new bytes afterwards
};

class FailedReplaceTest : public BackupTest, public ::testing::WithParamInterface<ReplaceFault> {
protected:
    // Makes one step of the replace fail and leaves the copy alone. The copy writes, flushes and
    // closes files too, so without the flag the fault would strike there and the replace would not
    // be reached.
    void FailReplaceAt(os::OsOp failing) {
        // The copy's own steps come first; the replace begins with its temporary file.
        os::SetFaultHookForTesting([failing, inReplace = false](os::OsOp op) mutable {
            // The flag lives in the lambda and stays set from the first CreateTemp on. It is
            // updated before the test below, so CreateTemp itself can be the failing step.
            inReplace = inReplace || op == os::OsOp::CreateTemp;
            return inReplace && op == failing ? os::Fault{os::Fault::Kind::Fail, EIO} : os::Fault{};
        });
    }
};

TEST_P(FailedReplaceTest, CopyIsKeptOnlyWhenTheTargetChanged) {
    FailReplaceAt(GetParam().op);
    // Used directly instead of Save, because the transaction is asked afterwards why the result
    // may not be durable.
    SaveTransaction transaction(target, backupFolder);
    const std::string text = ErrorText([&] { transaction.Replace(bytes); });
    const std::string cause = CauseText(SystemCause::InputOutput);
    const auto copies = Copies();
    if (GetParam().replaced) {
        // Only the folder's flush failed: the save is done, and says why its
        // new name may not survive a power cut.
        EXPECT_EQ(text, "");
        // No exception, yet the cause is not lost: the caller can still warn the user.
        EXPECT_EQ(transaction.NotDurableCause(), cause);
        EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
        ASSERT_EQ(copies.size(), 1u) << "the old bytes live on only in the copy";
        EXPECT_EQ(ReadFile(History() / copies[0]), oldBytes);
    } else {
        EXPECT_EQ(text, "Cannot create file \"" + target + "\". " + cause);
        EXPECT_EQ(ReadFile(target), oldBytes);
        // A failed replace takes back the copy it had just made; otherwise each failed attempt
        // would use up a place in the history.
        EXPECT_TRUE(copies.empty()) << "the target still holds what the copy held";
    }
}

// In the first five rows the rename has not taken place, so the target must still hold its old
// bytes. FlushFolder follows the rename, when the new bytes are already in place and the old ones
// exist only in the copy.
INSTANTIATE_TEST_SUITE_P(Steps, FailedReplaceTest,
                         ::testing::Values(ReplaceFault{"CreateTemp", os::OsOp::CreateTemp, false},
                                           ReplaceFault{"Write", os::OsOp::Write, false},
                                           ReplaceFault{"Flush", os::OsOp::Flush, false},
                                           ReplaceFault{"Close", os::OsOp::Close, false},
                                           ReplaceFault{"Rename", os::OsOp::Rename, false},
                                           ReplaceFault{"FlushFolder", os::OsOp::FlushFolder, true}),
                         fixture::RowName{});

// A program that takes no lock writes the save after the copy was made, so
// that an edit based on the old bytes is refused, and writes it again while
// the refused edit looks at the file a last time: the refused edit leaves no
// copy, whatever the file holds by then.
TEST_F(BackupTest, ARefusedEditLeavesNoCopyWhileAnotherProgramKeepsWriting) {
    // The bytes the edit started from. Replace compares them with the file and refuses when they
    // differ.
    const ByteBuffer loaded(oldBytes.begin(), oldBytes.end());
    // -1 means that the copy is not finished yet, so reads made for the copy are not counted.
    int readsSinceTheCopy = -1;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        if (op == os::OsOp::CreateTemp) {
            // At this moment the copy of 1 2 3 4 is complete and the replace has only begun, so
            // the comparison that follows finds 5 5.
            WriteFile(target, Bytes{5, 5});
            readsSinceTheCopy = 0;
        } else if (op == os::OsOp::OpenRead && readsSinceTheCopy >= 0 && ++readsSinceTheCopy == 2) {
            WriteFile(target, Bytes{6, 6, 6});
        }
        return os::Fault{};
    });
    SaveTransaction transaction(target, backupFolder);
    EXPECT_THROW(transaction.Replace(bytes, &loaded), SaveChangedError);
    os::SetFaultHookForTesting({});
    const Bytes left = ReadFile(target);
    // Both are accepted because the second write depends on how often the code opens the file. The
    // edit's own 9 9 9 must not be there.
    EXPECT_TRUE(left == (Bytes{5, 5}) || left == (Bytes{6, 6, 6})) << "nothing was written";
    EXPECT_TRUE(Copies().empty());
}

// The reason an edit gives when the save changed since the edit loaded it;
// valdrune-save shows a fuller message of its own for it, any other caller
// this text.
TEST_F(BackupTest, AnEditOfBytesTheSaveNoLongerHoldsSaysWhy) {
    const ByteBuffer loaded(oldBytes.begin(), oldBytes.end());
    // Changed before the transaction begins, so the difference is there at the first look.
    WriteFile(target, Bytes{5, 5});
    SaveTransaction transaction(target, backupFolder);
    std::string text;
    try {
        transaction.Replace(bytes, &loaded);
    } catch (const SaveChangedError& error) {
        // Stays empty if nothing is thrown, and the comparison below then fails.
        text = error.what();
    }
    EXPECT_EQ(text, "Cannot create file \"" + target + "\". 加载后已被另一个程序修改");
    // The other program's bytes win: a refused edit must not overwrite them.
    EXPECT_EQ(ReadFile(target), (Bytes{5, 5}));
}

#ifndef _WIN32
// A program that takes no lock (cp, the game) opens the save right before
// the rename, so that it writes into the file the rename replaces, which no
// name reaches afterwards. Windows refuses such a rename while the file is
// open. Its bytes are kept as a copy once they stop changing, whether they
// arrive before the save is over or a moment later.
struct LateWriter {
    const char* name;
    friend void PrintTo(const LateWriter& row, std::ostream* out) { *out << row.name; }
    std::chrono::milliseconds after; // from the truncation to the write; 0: before the save ends
};

class LateWriteTest : public BackupTest, public ::testing::WithParamInterface<LateWriter> {};

TEST_P(LateWriteTest, BytesWrittenIntoTheReplacedFileAreKeptAsACopy) {
    const Bytes outside{7, 7, 7, 7, 7};
    const std::chrono::milliseconds after = GetParam().after;
    int fd = -1;
    bool wrote = false;
    std::thread writer;
    // Closes the descriptor but leaves its number in fd, so the hook does not take the file for
    // unopened and open it a second time.
    const auto write = [&] {
        wrote = ::write(fd, outside.data(), outside.size()) == static_cast<ssize_t>(outside.size());
        ::close(fd);
    };
    bool inReplace = false; // the replace's own steps, not those of the copy made before it
    os::SetFaultHookForTesting([&](os::OsOp op) {
        // Needed because the hook also sees the steps of the copy; the file must be opened at the
        // rename of the replace itself.
        inReplace = inReplace || op == os::OsOp::CreateTemp;
        if (inReplace && op == os::OsOp::Rename && fd < 0) {
            // As cp opens a file: truncated, in place.
            fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (after.count() > 0) {
                // Opens now and writes later from another thread, so the save goes on, and may
                // return, while the file is empty.
                writer = std::thread([&] {
                    std::this_thread::sleep_for(after);
                    write();
                });
            }
        } else if (inReplace && op == os::OsOp::FlushFolder && fd >= 0 && after.count() == 0 && !wrote) {
            // Runs on the thread of the save, after the rename and before the save returns. The
            // descriptor still leads to the old file, so these bytes do not appear in the target.
            write();
        }
        return os::Fault{};
    });
    Save(target);
    os::SetFaultHookForTesting({});
    if (writer.joinable()) {
        // The join comes before wrote is read, since the thread sets it without a lock, and before
        // the variables the thread refers to go out of scope.
        writer.join();
    }
    ASSERT_TRUE(wrote);
    EXPECT_EQ(ReadFile(target), Bytes(bytes.begin(), bytes.end()));
    std::vector<Bytes> kept;
    for (const std::string& name : Copies()) {
        kept.push_back(ReadFile(History() / name));
    }
    // Two copies: the bytes from before the save and those written late. The empty state between
    // truncation and write must not be kept as a copy.
    EXPECT_EQ(kept, (std::vector<Bytes>{oldBytes, outside})) << "oldest first";
}

INSTANTIATE_TEST_SUITE_P(Moments, LateWriteTest,
                         ::testing::Values(LateWriter{"BeforeTheSaveEnds", std::chrono::milliseconds(0)},
                                           LateWriter{"AMomentAfter", std::chrono::milliseconds(3)}),
                         fixture::RowName{});
#endif

TEST_F(BackupTest, FailedSavesNeverPushOutTheCopyOfAnEarlierState) {
    Save(target); // copy 1
    // Copies 2 to 201. The Save below adds 202, and the limit leaves copy 1 and 3 to 202, which is
    // 201 in all and a full history.
    for (std::uint64_t n = 2; n <= 201; ++n) {
        PutCopy(n, Bytes{0});
    }
    WriteFile(target, oldBytes);
    Save(target); // copy 202: 1 2 3 4
    const auto good = Copies();
    ASSERT_EQ(good.size(), 201u);

    bytes.assign({7, 7});
    // From the first CreateTemp on, each Rename fails.
    os::SetFaultHookForTesting([inReplace = false](os::OsOp op) mutable {
        inReplace = inReplace || op == os::OsOp::CreateTemp;
        return inReplace && op == os::OsOp::Rename ? os::Fault{os::Fault::Kind::Fail, EROFS} : os::Fault{};
    });
    // As many failures as there are copies. If each one added a copy and pushed out an older one,
    // almost nothing of the earlier states would be left.
    for (int i = 0; i < 201; ++i) {
        EXPECT_FALSE(ErrorText([&] { Save(target); }).empty());
    }
    os::SetFaultHookForTesting({});
    EXPECT_EQ(Copies(), good) << "not one copy was added or removed";
}

TEST_F(BackupTest, ReadOnlyTargetInAWritableFolderKeepsEveryCopy) {
    Save(target); // copy of 1 2 3 4; the target holds 9 9 9
    const auto good = Copies();
    bytes.assign({6});
    ::chmod(target.c_str(), 0444);
    // The permission bits do not hold back root, so the folder is handed to an ordinary user and
    // the save runs as that user.
    GiveToTestUser(dir.path());
    for (int i = 0; i < 3; ++i) {
        // The copy of 9 9 9 is made each time and removed again.
        EXPECT_EQ(ErrorTextAsUser([&] { Save(target); }),
                  "Cannot create file \"" + target + "\". " + CauseText(SystemCause::AccessDenied));
        EXPECT_EQ(Copies(), good);
    }
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
}

// A copy that cannot be written whole leaves nothing under a copy's name and,
// once the save in the same process is over, no temporary file either.
TEST_F(BackupTest, FailedCopyLeavesNoTornCopy) {
    // The steps a copy can fail at, each tried alone. The fault strikes at the first step of its
    // kind, without waiting for the replace as FailReplaceAt does.
    for (const os::OsOp failing : {os::OsOp::CreateNew, os::OsOp::Write, os::OsOp::Flush, os::OsOp::Close,
                                   os::OsOp::Rename, os::OsOp::FlushFolder}) {
        SCOPED_TRACE(os::OsOpName(failing));
        os::SetFaultHookForTesting([failing](os::OsOp op) {
            return op == failing ? os::Fault{os::Fault::Kind::Fail, ENOSPC} : os::Fault{};
        });
        EXPECT_FALSE(ErrorText([&] { Save(target); }).empty());
        EXPECT_EQ(ReadFile(target), oldBytes);
        EXPECT_TRUE(Copies().empty());
    }
}

TEST_F(BackupTest, LeftoverTemporaryCopiesAreRemoved) {
    Save(target);
    WriteFile(target, oldBytes);
    // Removes the only copy, so that the Save below makes a new one and works in the history
    // again.
    fs::remove(History() / Copies()[0]);
    // A save killed while it wrote its copy: its process is gone.
#ifdef _WIN32
    ChildProcess ended("exit");
    ASSERT_TRUE(ended.started());
    ended.Wait();
    const unsigned long child = ended.pid();
#else
    // The child ends at once and is waited for, which gives a process number that no running
    // process has.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
#endif
    // The name carries the number of the process that made the file, which is how a leftover can
    // be told from the file of a save still running.
    const fs::path leftover =
        History() / (std::string(os::TempFilePrefix) + std::to_string(child) + ".half.tmp");
    WriteFile(leftover, Bytes{1, 2});
    Save(target);
    EXPECT_FALSE(fs::exists(leftover));
    // The leftover was neither listed nor turned into a copy; the one copy is the new one.
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(ReadFile(History() / Copies()[0]), oldBytes);
}

TEST_F(BackupTest, CopiesAreListedNewestFirst) {
    Save(target);
    bytes.assign({8});
    Save(target);
    const auto listed = SaveHistory(RealSavePath(target), backupFolder, false).Copies();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(ReadFile(listed[0].path), (Bytes{9, 9, 9}));
    EXPECT_EQ(ReadFile(listed[1].path), oldBytes);
    EXPECT_EQ(listed[0].number, 2u);
    // A save without a history gives an empty list and not an error.
    EXPECT_TRUE(SaveHistory(RealSavePath(dir.file("other.data")), backupFolder, false).Copies().empty());
}

TEST_F(BackupTest, CopiesFiledByNameOnlyAreListedApartAndNeverRemoved) {
    fs::create_directories(backups);
    // These lie in the backup folder itself and not in a history, and their names carry no number
    // and no checksum. The last two test the match: a longer name that ends the same way, and one
    // that differs in a single letter.
    WriteFile(backups / "target.data.20000101-000000-000.bak", Bytes{1});
    WriteFile(backups / "target.data.20000101-000001-000.bak", Bytes{2});
    WriteFile(backups / "xtarget.data.20000101-000000-000.bak", Bytes{3});
    WriteFile(backups / "target.datb.20000101-000000-000.bak", Bytes{4}); // same length, other name
    // 205 saves, enough for the limit to remove copies from the history; the files beside it must
    // stay.
    for (std::uint64_t n = 1; n <= 205; ++n) {
        bytes.assign({static_cast<std::uint8_t>(n)});
        Save(target);
    }
    const auto old = NameOnlyCopiesOf("target.data", backupFolder);
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(ReadFile(old[0].path), Bytes{2}) << "newest first";
    // 0 stands for no number, since the numbers of real copies start at 1.
    EXPECT_EQ(old[0].number, 0u);
    // The time comes from the name and is read as local time, unlike the UTC stamps in a history.
    EXPECT_EQ(LocalTimeText(old[1].time), "2000-01-01 00:00:00");
    EXPECT_TRUE(fs::exists(backups / "target.datb.20000101-000000-000.bak"));
}

#ifndef _WIN32
TEST_F(BackupTest, ALinkPlantedUnderACopysNameIsPassedOver) {
    Save(target); // copy 1
    WriteFile(target, Bytes{5});
    const fs::path victim = dir.path() / "victim";
    WriteFile(victim, Bytes{6});
    // Links under every name copy 2 could take in the next seconds.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The save may run a little later than this loop, so the names for five seconds are taken in
    // advance.
    for (int s = 0; s < 5; ++s) {
        const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        char name[64];
        // With the CRC-32 of the byte 5 added below, this is exactly the name copy 2 would have.
        std::strftime(name, sizeof name, "0000000002-%Y%m%dT%H%M%SZ-", &utc);
        fs::create_symlink(victim, History() / (name + Hex(CopyChecksum(Bytes{5})) + ".bak"));
    }
    Save(target);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 2u);
    // The taken number is skipped, and the copy gets the next one under a name that was free.
    EXPECT_TRUE(copies[1].starts_with("0000000003-")) << copies[1];
    EXPECT_EQ(ReadFile(History() / copies[1]), Bytes{5});
    EXPECT_EQ(ReadFile(victim), Bytes{6}) << "nothing was written through a link";
}

TEST_F(BackupTest, AHistoryThatIsALinkOrAnotherUsersIsRefused) {
    Save(target);
    const fs::path history = History();
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::rename(history, elsewhere);
    // The link leads to the genuine history with its whole record, and is refused all the same:
    // what counts is that the folder itself is a link.
    fs::create_symlink(elsewhere, history);
    WriteFile(target, oldBytes);
    EXPECT_EQ(ErrorText([&] { Save(target); }), "Cannot create file \"" + target +
                                                    "\". 无法保留副本：无法使用备份文件夹“" +
                                                    Utf8FromPath(history) + "”：是一个符号链接");
    EXPECT_EQ(ReadFile(target), oldBytes);
    fs::remove(history);
    fs::rename(elsewhere, history);
    // Only root can give a folder to somebody else, so this part is left out for an ordinary user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(history.c_str(), UnprivilegedUser, UnprivilegedUser), 0);
        EXPECT_EQ(ErrorText([&] { Save(target); }), "Cannot create file \"" + target +
                                                        "\". 无法保留副本：无法使用备份文件夹“" +
                                                        Utf8FromPath(history) + "”：属于另一个用户");
        EXPECT_EQ(ReadFile(target), oldBytes);
    }
}

TEST_F(BackupTest, AHistoryThatCannotBeListedStopsTheSave) {
    Save(target);
    WriteFile(target, oldBytes);
    ::chmod(History().c_str(), 0333);
    // Mode 0333 lets the owner enter and create files but not list them. Root could list the
    // folder anyway, hence the other user.
    GiveToTestUser(dir.path());
    EXPECT_EQ(ErrorTextAsUser([&] { Save(target); }), "Cannot create file \"" + target +
                                                          "\". 无法保留副本：无法列出备份文件夹“" +
                                                          Utf8FromPath(History()) + "”：Permission denied");
    ::chmod(History().c_str(), 0700);
    // Without the list the copies and their numbers are not known, so the save stops and leaves
    // the target as it was.
    EXPECT_EQ(ReadFile(target), oldBytes);
}
#endif

TEST_F(BackupTest, TargetTooLargeToKeepIsNotReplaced) {
    // One byte more than may be loaded. Growing the file by its size alone avoids writing that
    // much data.
    fs::resize_file(target, os::LargestFileLoaded + 1);
    EXPECT_EQ(ErrorText([&] { Save(target); }),
              "Cannot create file \"" + target + "\". " + CauseText(SystemCause::FileTooLarge));
    EXPECT_EQ(fs::file_size(target), os::LargestFileLoaded + 1);
    EXPECT_TRUE(Copies().empty());
}

TEST_F(BackupTest, FolderAsTargetStillFailsAsTheSave) {
    const std::string folder = dir.file("folder.data");
    fs::create_directory(folder);
    // The message says that the target is a folder, as it would with no copies in play, instead of
    // reporting a failed copy.
    EXPECT_EQ(ErrorText([&] { Save(folder); }),
              "Cannot create file \"" + folder + "\". " + CauseText(SystemCause::IsADirectory));
    EXPECT_TRUE(CopiesOf(folder).empty());
}

// A record that lost its bytes, or never got them, names no other save: the
// history is still this save's, every copy stays listed, and the next save
// writes the record anew and keeps its copy there.
struct RecordDamage {
    const char* name;
    friend void PrintTo(const RecordDamage& row, std::ostream* out) { *out << row.name; }
    // Gets the path of the record and its full text, so a row can cut the text, replace it or
    // remove the file.
    std::function<void(const fs::path& record, const std::string& whole)> damage;
};

class DamagedRecordTest : public BackupTest, public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedRecordTest, LeavesEveryCopyListedAndIsWrittenAnew) {
    // The copies hold 1 2 3 4, then 1, then 2; the target ends with 3, which becomes copy 4 below.
    for (std::uint8_t n = 1; n <= 3; ++n) {
        bytes.assign({n});
        Save(target);
    }
    const fs::path history = History();
    const fs::path record = history / "save-path";
    const std::string whole = RecordOf(RealSavePath(target));
    GetParam().damage(record, whole);
    EXPECT_EQ(History(), history);
    EXPECT_EQ(Copies().size(), 3u);
    // The owner cannot be read from the record any more, but the folder's name still leads from
    // the save to its history.
    EXPECT_EQ(HistoryOwner(Utf8FromPath(history)), std::nullopt);

    bytes.assign({4});
    Save(target);
    EXPECT_EQ(History(), history);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_TRUE(copies.back().starts_with("0000000004-")) << copies.back();
    // The save has restored the record whole, checksum included.
    EXPECT_EQ(ReadFile(record), Bytes(whole.begin(), whole.end()));
    EXPECT_FALSE(fs::exists(Utf8FromPath(history) + "-2")) << "no second history";
}

// In TruncatedBeforeItsCheck the path lacks its last character and everything behind it, which
// looks like a record of an earlier release, a path alone, but names another file. AFolder puts a
// directory where the record should be, so writing the record anew has to remove that first.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRecordTest,
    ::testing::Values(
        RecordDamage{"Truncated",
                     [](const fs::path& record, const std::string& whole) {
                         WriteFile(record, Bytes(whole.begin(), whole.begin() + 10));
                     }},
        RecordDamage{"TruncatedBeforeItsCheck",
                     [](const fs::path& record, const std::string& whole) {
                         const Bytes path(whole.begin(),
                                          whole.begin() + static_cast<std::ptrdiff_t>(whole.find('\n')) - 1);
                         WriteFile(record, path);
                     }},
        RecordDamage{"Empty",
                     [](const fs::path& record, const std::string&) {
                         WriteFile(record, Bytes{});
                     }},
        RecordDamage{"RandomBytes",
                     [](const fs::path& record, const std::string&) {
                         WriteFile(record, Bytes{0x8f, 0x00, 0xff, 0x13, 0x37, '\n', 0xc3, 0x28});
                     }},
        RecordDamage{"AFolder",
                     [](const fs::path& record, const std::string&) {
                         fs::remove(record);
                         fs::create_directory(record);
                     }},
        RecordDamage{"Missing",
                     [](const fs::path& record, const std::string&) {
                         fs::remove(record);
                     }}),
    fixture::RowName{});

// An earlier release started a second history when the record of the first
// was damaged: the first is the save's again, and the next save takes the
// copies of the second into it, after its own.
TEST_F(BackupTest, ASecondHistoryThatADamagedRecordStartedIsTakenBack) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        bytes.assign({n});
        Save(target);
    }
    const fs::path first = History();
    // Emptied, this is the damage that once led to a second history.
    WriteFile(first / "save-path", Bytes{});
    const fs::path second = Utf8FromPath(first) + "-2";
    fs::create_directory(second);
    const std::string save = RealSavePath(target);
    // The path alone, as an earlier release wrote it, which makes the second folder a history of
    // this same save.
    WriteFile(second / "save-path", Bytes(save.begin(), save.end()));
    WriteFile(second / "lock", Bytes{});
    WriteFile(second / "0000000001-20000101T000000Z.bak", Bytes{7});
    EXPECT_EQ(History(), first);
    // Looking does not move anything: the copy in the second folder joins only when a save is
    // made.
    EXPECT_EQ(Copies().size(), 3u);

    WriteFile(target, Bytes{8});
    Save(target);
    const auto copies = Copies();
    // Three copies of its own, one taken over, and one of the byte 8.
    ASSERT_EQ(copies.size(), 5u);
    // The copy was number 1 in its old folder and goes on as 4, behind the three that are here. It
    // keeps its time and gains a checksum, as the dash after the Z shows.
    EXPECT_TRUE(copies[3].starts_with("0000000004-20000101T000000Z-")) << copies[3];
    EXPECT_EQ(ReadFile(first / copies[3]), Bytes{7});
    EXPECT_EQ(ReadFile(first / copies[4]), Bytes{8});
    EXPECT_EQ(States(), std::vector<CopyState>(5, CopyState::Intact));
    // Removed once its copy has been taken over, so the save has one history again.
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(BackupTest, ARecordOfAnEarlierReleaseIsTheSavesOwn) {
    Save(target);
    const std::string save = RealSavePath(target);
    WriteFile(History() / "save-path", Bytes(save.begin(), save.end())); // the path alone
    // A record without a checksum is accepted when it holds the full path, so histories of that
    // release stay in use.
    EXPECT_EQ(HistoryOwner(Utf8FromPath(History())), save);
    bytes.assign({4});
    Save(target);
    EXPECT_EQ(Copies().size(), 2u);
    EXPECT_FALSE(fs::exists(Utf8FromPath(History()) + "-2"));
}

TEST_F(BackupTest, ACopyThatLostBytesIsDamagedAndCountsForNothing) {
    Save(target); // copy 1 of 1 2 3 4
    bytes.assign({8});
    Save(target); // copy 2 of 9 9 9
    const fs::path first = History() / Copies()[0];
    // Two of four bytes are gone, so the content no longer fits the CRC-32 in the name.
    fs::resize_file(first, 2);
    EXPECT_EQ(States(), (std::vector<CopyState>{CopyState::Damaged, CopyState::Intact}));
    // 201 more copies: copy 2 is now the oldest that is whole, and stays.
    for (std::uint64_t n = 3; n <= 202; ++n) {
        PutCopy(n, Bytes{static_cast<std::uint8_t>(n), 1});
    }
    Save(target);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 202u) << "the damaged copy, the oldest whole one and the newest 200";
    EXPECT_EQ(copies[0], Utf8FromPath(first.filename())) << "a damaged copy is never removed";
    EXPECT_TRUE(copies[1].starts_with("0000000002-")) << copies[1];
    EXPECT_EQ(ReadFile(History() / copies[1]), (Bytes{9, 9, 9}));
}

// Files that none of our programs made, under names like a copy's: each is
// listed as damaged, takes no number from the copies, and neither protects
// itself as the oldest nor pushes the real oldest out.
struct Planted {
    const char* name;
    friend void PrintTo(const Planted& row, std::ostream* out) { *out << row.name; }
    std::string file;
};

class PlantedFileTest : public BackupTest, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedFileTest, HidesNothingAndProtectsNothing) {
    for (std::uint8_t n = 1; n <= 3; ++n) {
        bytes.assign({n});
        Save(target);
    }
    const fs::path planted = History() / GetParam().file;
    // Written after three real copies, so a number taken from it would show in the copies that
    // follow.
    WriteFile(planted, Bytes{6, 6});
    // With copy 204 from the Save below, the newest 200 are 5 to 204. Copy 1 stays as the oldest
    // and 2 to 4 go; the planted file makes 202.
    for (std::uint64_t n = 4; n <= 203; ++n) {
        PutCopy(n, Bytes{static_cast<std::uint8_t>(n), 2});
    }
    WriteFile(target, Bytes{5, 5, 5});
    Save(target); // copy 204
    const auto listed = SaveHistory(RealSavePath(target), backupFolder, false).Copies();
    ASSERT_EQ(listed.size(), 202u) << "the planted file, the oldest and the newest 200";
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const BackupCopy& c) { return c.path == Utf8FromPath(planted); });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->state, CopyState::Damaged);
    // Damaged entries are skipped, because a planted file with a huge number may be listed before
    // the real copies.
    const auto newest = std::find_if(listed.begin(), listed.end(),
                                     [](const BackupCopy& c) { return c.state != CopyState::Damaged; });
    EXPECT_EQ(newest->number, 204u) << "numbered on from the copies";
    EXPECT_EQ(ReadFile(newest->path), (Bytes{5, 5, 5}));
    // Searched from the back, where a planted file with the number 0 may stand behind the real
    // oldest.
    const auto oldest = std::find_if(listed.rbegin(), listed.rend(),
                                     [](const BackupCopy& c) { return c.state != CopyState::Damaged; });
    EXPECT_EQ(oldest->number, 1u);
    EXPECT_EQ(ReadFile(oldest->path), oldBytes) << "the real original stays";
}

// In NumberZeroRightCheck the checksum fits the content and only the number is wrong, since copies
// start at 1. The number in TwentyDigits is 2 to the power 64 less 2, close to the end of a 64-bit
// counter, so numbering on from it would soon run out.
INSTANTIATE_TEST_SUITE_P(
    Files, PlantedFileTest,
    ::testing::Values(Planted{"LargestTenDigitsNoCheck", "9999999999-20000101T000000Z.bak"},
                      Planted{"LargestTenDigitsWrongCheck", "9999999999-20000101T000000Z-00000000.bak"},
                      Planted{"NumberZeroNoCheck", "0000000000-20000101T000000Z.bak"},
                      Planted{"NumberZeroRightCheck",
                              "0000000000-20000101T000000Z-" + Hex(CopyChecksum(Bytes{6, 6})) + ".bak"},
                      Planted{"TwentyDigits", "18446744073709551614-20000101T000000Z-00000000.bak"}),
    fixture::RowName{});

TEST_F(BackupTest, CopiesOfAnEarlierReleaseStayListedRestorableAndTheOldest) {
    // An earlier release wrote no CRC-32, and after a file named 9999999999
    // went on with 11 digits.
    PutEarlierCopy("0000000001", oldBytes);
    // The content does not matter here, but the copy must give way in the end, while copy 1 beside
    // it stays.
    PutEarlierCopy("0000000002", Bytes{2});
    PutEarlierCopy("10000000000", Bytes{3});
    WriteFile(target, Bytes{4});
    // Without a checksum nothing can be said about the bytes, so the state is neither Intact nor
    // Damaged, and the copies stay in use.
    EXPECT_EQ(States(), std::vector<CopyState>(3, CopyState::Unchecked));
    bytes.assign({0, 3});
    Save(target); // copy 10000000001, the first with a CRC-32
    // Goes on with eleven digits up to 10000000204, and the Save below adds 10000000205. The cast
    // keeps the low byte of the number, which is 2 for 10000000002.
    for (std::uint64_t n = 10000000002; n <= 10000000204; ++n) {
        PutCopy(n, Bytes{static_cast<std::uint8_t>(n), 3});
    }
    Save(target);
    const auto listed = SaveHistory(RealSavePath(target), backupFolder, false).Copies();
    ASSERT_EQ(listed.size(), 201u);
    // An unchecked copy may hold the place of the oldest, unlike a damaged one.
    EXPECT_EQ(listed.back().number, 1u) << "the real oldest keeps its place";
    EXPECT_EQ(listed.back().state, CopyState::Unchecked);
    EXPECT_EQ(ReadFile(listed.back().path), oldBytes);
    // The numbers are compared by value. Compared as text, "10000000205" would come before
    // "9999999999".
    EXPECT_EQ(listed.front().number, 10000000205u);
    EXPECT_TRUE(Copies().back().starts_with("10000000205-")) << Copies().back();
}

TEST_F(BackupTest, SavingAgainAfterPruningLeftAGapNumbersOn) {
    Save(target); // copy 1
    for (std::uint64_t n = 2; n <= 205; ++n) {
        PutCopy(n, Bytes{static_cast<std::uint8_t>(n)});
    }
    WriteFile(target, Bytes{1, 1});
    Save(target); // copy 206; 2 to 6 go
    ASSERT_TRUE(Copies()[1].starts_with("0000000007-")) << Copies()[1];
    WriteFile(target, Bytes{2, 2});
    // The new number follows the highest one and not the count: 201 copies are left, but the next
    // is 207. The newest 200 are then 8 to 207.
    Save(target); // copy 207; 7 goes
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 201u);
    EXPECT_TRUE(copies[0].starts_with("0000000001-"));
    EXPECT_TRUE(copies[1].starts_with("0000000008-")) << copies[1];
    EXPECT_TRUE(copies.back().starts_with("0000000207-")) << copies.back();
    EXPECT_EQ(ReadFile(History() / copies.back()), (Bytes{2, 2}));
}

TEST_F(BackupTest, ASaveThatKeepsNoCopyLeavesNoHistory) {
    Save(dir.file("new.data"));
    EXPECT_EQ(HistoryOf(dir.file("new.data")), fs::path());
    // The folder is missing, so this save fails, and a failed save must not leave an empty history
    // behind.
    EXPECT_FALSE(ErrorText([&] { Save(dir.file("no such folder/new.data")); }).empty());
    EXPECT_EQ(HistoryOf(dir.file("no such folder/new.data")), fs::path());
    EXPECT_TRUE(fs::is_empty(backups)) << "nothing but the backup folder itself";
    // A history that holds copies stays, whatever a later save does.
    Save(target);
    const fs::path history = History();
    // With the file gone the next save has nothing to copy, as for a new file, but the history
    // already holds a copy and so must stay.
    fs::remove(target);
    Save(target);
    EXPECT_TRUE(fs::exists(history / "save-path"));
    EXPECT_EQ(Copies().size(), 1u);
}

TEST_F(BackupTest, AHistoryOfAMovedSaveIsFoundByItsName) {
    const std::string before = Utf8FromPath(dir.path() / "old place" / "target.data");
    const std::string after = Utf8FromPath(dir.path() / "new place" / "target.data");
    fs::create_directories(dir.path() / "old place");
    WriteFile(before, oldBytes);
    Save(before);
    // A save of another name in the same backup folder, which must not turn up in the search
    // below.
    WriteFile(dir.file("other.data"), oldBytes);
    Save(dir.file("other.data"));
    // The whole folder moves, so the path in the record no longer leads to a file.
    fs::rename(dir.path() / "old place", dir.path() / "new place");
    // Looks for histories by file name, leaving out the history of the save given as second
    // argument and those whose save still exists. The two checks at the end try these exceptions
    // one by one.
    const auto found = HistoriesOfGoneSaves("target.data", RealSavePath(after), backupFolder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].save, RealSavePath(before));
    EXPECT_EQ(found[0].copies, 1u);
    EXPECT_EQ(fs::path(PathFromUtf8(found[0].folder)), HistoryOf(before));
    EXPECT_TRUE(HistoriesOfGoneSaves("target.data", RealSavePath(before), backupFolder).empty())
        << "the save's own history is no other";
    // With a file at the old path again, that history has an owner and is no longer offered to the
    // moved save.
    fs::create_directories(dir.path() / "old place");
    WriteFile(before, oldBytes);
    EXPECT_TRUE(HistoriesOfGoneSaves("target.data", RealSavePath(after), backupFolder).empty())
        << "its save is there";
}

#ifdef _WIN32
// Names ignore letter case here: every spelling of the save is the one save,
// with the one history.
TEST_F(BackupTest, EverySpellingOfASaveSharesItsHistory) {
    // Only the file name is in capitals; the folder stays as it is.
    const std::string upper = Utf8FromPath(PathFromUtf8(target).parent_path() / "TARGET.DATA");
    Save(upper);
    bytes.assign({5});
    Save(target);
    EXPECT_EQ(HistoryOf(upper), History());
    // Both spellings list the same two copies, one from each save.
    EXPECT_EQ(CopiesOf(upper).size(), 2u);
    EXPECT_EQ(Copies().size(), 2u);
}
#endif

#ifndef _WIN32
TEST_F(BackupTest, AFileNameHoldingAnEncodedSurrogateNamesAHistoryOfText) {
    // U+D800 as UTF-8 would write it, which no valid UTF-8 holds.
    const std::string path = dir.file("a\xED\xA0\x80.data");
    WriteFile(path, oldBytes);
    Save(path);
    const std::string history = Utf8FromPath(HistoryOf(path).filename());
    // Each of the three bytes becomes an underscore of its own, because together they are no valid
    // character.
    EXPECT_EQ(history.substr(0, history.find('~')), "a___.data");
    ASSERT_EQ(CopiesOf(path).size(), 1u);
    EXPECT_EQ(ReadFile(HistoryOf(path) / CopiesOf(path)[0]), oldBytes);
    // A file really named with three underscores gives the same readable part but other digits
    // after the tilde, so it has no history here.
    EXPECT_TRUE(CopiesOf(dir.file("a___.data")).empty()) << "nor is it the history of the name it shows";
}

TEST_F(BackupTest, FoldersOpenToOthersAreMadePrivate) {
    Save(target);
    ::chmod(History().c_str(), 0755);
    ::chmod(backups.c_str(), 0777);
    // New bytes, so that the Save has a copy to make and opens both folders again.
    WriteFile(target, Bytes{5});
    Save(target);
    // The save has set the modes back to the owner alone, though both folders existed already and
    // had been opened up.
    EXPECT_EQ(fs::status(backups).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(History()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(Copies().size(), 2u);
}

TEST_F(BackupTest, AHistoryThatIsALinkIsRefusedAlsoForReading) {
    Save(target);
    const fs::path history = History();
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::rename(history, elsewhere);
    fs::create_symlink(elsewhere, history);
    try {
        // Opened for reading only. The constructor itself must throw, before any copy could be
        // listed through the link.
        SaveHistory(RealSavePath(target), backupFolder, false);
        ADD_FAILURE() << "a linked history was read";
    } catch (const HistoryError& error) {
        // The reason stands alone here: no save is under way, so the message does not name a file
        // that could not be created.
        EXPECT_EQ(std::string(error.what()),
                  "无法使用备份文件夹“" + Utf8FromPath(history) + "”：是一个符号链接");
    }
}
#endif

} // namespace
} // namespace valdrune::test
