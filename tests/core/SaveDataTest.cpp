// The stateless layer: a save as bytes in a buffer, loaded and written with
// no module state involved.

#include "SaveData.h"

#include "BackupFolder.h"
#include "CoreFixture.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

// Compares the loaded bytes with the very bytes written, so a lost tail or a changed byte shows.
// An empty file loads as an empty buffer and is no failure.
TEST(LoadSaveFile, ReturnsTheWholeFile) {
    TempDir dir;
    const Bytes sample = fixture::SampleSave();
    WriteFile(dir.file("a.data"), sample);
    EXPECT_EQ(AsBytes(LoadSaveFile(dir.file("a.data"))), sample);

    WriteFile(dir.file("empty.data"), {});
    EXPECT_TRUE(LoadSaveFile(dir.file("empty.data")).empty());
}

TEST(LoadSaveFile, IntoABufferReplacesWhatItHeld) {
    TempDir dir;
    const Bytes small{1, 2, 3};
    WriteFile(dir.file("small.data"), small);
    // Starts far longer than the file, 5000 sevens against 3 bytes. The result has to shrink to 3,
    // or old sevens would follow the loaded bytes.
    ByteBuffer buffer(5000, 7);
    LoadSaveFile(dir.file("small.data"), buffer);
    EXPECT_EQ(AsBytes(buffer), small);
}

// Each refusal names the path in quotes and then the cause, so the text is pinned down to its
// punctuation for a missing file and for a folder.
TEST(LoadSaveFile, FailuresCarryTheOpenText) {
    TempDir dir;
    const std::string missing = dir.file("missing.data");
    EXPECT_EQ(ErrorText([&] { LoadSaveFile(missing); }),
              "Cannot open file \"" + missing + "\". " + CauseText(SystemCause::FileNotFound));
    const std::string folder = dir.file("folder.data");
    // The name exists but is no file. On POSIX systems a plain open for reading can succeed on a
    // folder, so the load has to notice this by itself.
    fs::create_directory(folder);
    EXPECT_EQ(ErrorText([&] { LoadSaveFile(folder); }),
              "Cannot open file \"" + folder + "\". " + CauseText(SystemCause::IsADirectory));
#ifdef _WIN32
    // Windows has no FIFOs in its file system; a device stands in.
    const std::string fifo = "NUL";
#else
    // Opening a FIFO for reading normally waits for a writer, and none comes here. The load has to
    // refuse it, or this test would hang.
    const std::string fifo = dir.file("fifo.data");
    // Stops the test when no FIFO was made: the load would then fail as for a missing file, and
    // the prefix check below would pass for the wrong reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
    // rfind with position 0 can match only at the start, so this is a starts-with check. The cause
    // after the prefix is left open.
    EXPECT_EQ(ErrorText([&] { LoadSaveFile(fifo); }).rfind("Cannot open file \"" + fifo + "\". ", 0), 0u);
}

// A cause is the system's own text for it: the C library's on POSIX systems,
// on Windows the system's for the Win32 code that stands for the class (what
// FormatMessageW answers, not a text of ours).
struct CauseRow {
    const char* name;
    // The errno value that the fault hook makes the open fail with.
    int error;
    unsigned long windowsCode;
};

// Holds no state of its own; it exists to take the fault hook away again after each row.
class CauseTextTest : public ::testing::TestWithParam<CauseRow> {
protected:
    // The hook outlives the test body. Left in place, it would make opens fail in the tests that
    // run later, so it is cleared even when an expectation failed.
    void TearDown() override { os::SetFaultHookForTesting({}); }
};

TEST_P(CauseTextTest, IsTheSystemsOwnText) {
    TempDir dir;
    const std::string path = dir.file("a.data");
    // The file is there with contents, so the failure below can come only from the hook.
    WriteFile(path, Bytes{1, 2, 3});
    const int error = GetParam().error;
    // Faults the open for reading alone; other operations get a default Fault. The lambda holds
    // its own copy of the number, so it doesn't depend on this function's locals.
    os::SetFaultHookForTesting([error](os::OsOp op) {
        return op == os::OsOp::OpenRead ? os::Fault{os::Fault::Kind::Fail, error} : os::Fault{};
    });
    const std::string cause = CauseText(error, GetParam().windowsCode);
    EXPECT_FALSE(cause.empty());
    // The cause ends a one-line message. System texts may come with a final period or a line
    // break, as Windows ones do, and both have to be cut off before use.
    EXPECT_NE(cause.back(), '.');
    EXPECT_EQ(cause.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(ErrorText([&] { LoadSaveFile(path); }), "Cannot open file \"" + path + "\". " + cause);
}

// Each row pairs an errno value with the Win32 code of the same class, such as EACCES with 5.
// GoogleTest requires unique parameter names of letters, digits and underscores, hence names
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTextTest,
    ::testing::Values(CauseRow{"NotFound", ENOENT, 2}, CauseRow{"Denied", EACCES, 5},
                      CauseRow{"NameTooLong", ENAMETOOLONG, 206}, CauseRow{"OutOfMemory", ENOMEM, 8},
                      CauseRow{"OtherDevice", EXDEV, 17}, CauseRow{"Busy", EBUSY, 170},
                      CauseRow{"LinkLoop", ELOOP, 1921}, CauseRow{"DiskFull", ENOSPC, 112},
                      CauseRow{"TooLarge", EFBIG, 223}, CauseRow{"InputOutput", EIO, 1117}),
    fixture::RowName{});

// The returned string is the path of the backup. The target then holds the new bytes and the
// backup the bytes that stood there before.
TEST(WriteSaveFile, ReturnsTheCopyOfTheReplacedFile) {
    TempDir dir;
    const std::string target = dir.file("save.data");
    const std::string backups = dir.file("backups");
    const Bytes old = fixture::SampleSave();
    WriteFile(target, old);
    const Bytes next{9, 8, 7};

    const std::string copy = WriteSaveFile(target, next, backups);
    EXPECT_EQ(ReadFile(target), next);
    // The checks below take the path apart and read the file, which makes sense only when there is
    // one.
    ASSERT_FALSE(copy.empty());
    // The copy lies two levels down: the backup folder, then a folder whose name starts with the
    // save's file name and a tilde, then the copy itself.
    EXPECT_EQ(fs::path(copy).parent_path().parent_path(), fs::path(backups));
    EXPECT_TRUE(fs::path(copy).parent_path().filename().string().starts_with("save.data~"));
    EXPECT_EQ(ReadFile(copy), old);

    // A second save makes a second copy, of the bytes it replaced.
    const std::string second = WriteSaveFile(target, old, backups);
    // Differing paths show that the second save did not reuse the first copy's file. The target
    // held {9, 8, 7} by then, so that is what the second copy holds.
    EXPECT_NE(second, copy);
    EXPECT_EQ(ReadFile(second), next);
}

// Two separate reasons for no copy: first there is no earlier file to keep, then there is one but
// the backup folder is the empty string. The save itself succeeds both times.
TEST(WriteSaveFile, MakesNoCopyWithoutAFileOrAFolder) {
    TempDir dir;
    const Bytes bytes{1, 2};
    EXPECT_EQ(WriteSaveFile(dir.file("new.data"), bytes, dir.file("backups")), "");
    EXPECT_EQ(ReadFile(dir.file("new.data")), bytes);
    // An empty return value alone could hide a copy made without being reported, so the history of
    // this save is asked as well.
    EXPECT_TRUE(SaveHistory(RealSavePath(dir.file("new.data")), dir.file("backups"), false).Copies().empty());

    // The file exists since the first write, so here the empty folder name is what prevents the
    // copy.
    EXPECT_EQ(WriteSaveFile(dir.file("new.data"), Bytes{3}, ""), "");
    EXPECT_EQ(ReadFile(dir.file("new.data")), Bytes{3});
}

TEST(WriteSaveFile, AFailureCarriesTheCreateText) {
    TempDir dir;
    // The folder above the file is missing, so nothing can be created. The message has to name the
    // target as the caller gave it, with the path cause and not the file cause.
    const std::string target = dir.file("no folder") + "/save.data";
    EXPECT_EQ(ErrorText([&] { WriteSaveFile(target, Bytes{1}, ""); }),
              "Cannot create file \"" + target + "\". " + CauseText(SystemCause::PathNotFound));
}

TEST(ReadByte, ReadsInsideAndZeroOutside) {
    const Bytes bytes{10, 11, 12};
    EXPECT_EQ(ReadByte(bytes, 1), 11);
    EXPECT_EQ(ReadByte(bytes, 2), 12);
    // Offset 0 counts as outside although the buffer holds a 10 there. Valid offsets run from 1 to
    // size - 1, here 1 and 2.
    EXPECT_EQ(ReadByte(bytes, 0), 0);
    EXPECT_EQ(ReadByte(bytes, -1), 0);
    EXPECT_EQ(ReadByte(bytes, 3), 0);
    EXPECT_EQ(ReadByte(bytes, std::numeric_limits<std::int64_t>::max()), 0);
    // An offset past the signed 32-bit range never wraps onto a byte inside.
    EXPECT_EQ(ReadByte(bytes, (std::int64_t{1} << 32) + 1), 0);
}

TEST(WriteByte, GrowsWithZerosAndNeverWritesOffsetZero) {
    ByteBuffer bytes{5};
    // Refused although byte 0 exists; the next check shows that the 5 stays.
    EXPECT_FALSE(WriteByte(bytes, 0, 1));
    EXPECT_EQ(AsBytes(bytes), Bytes{5});
    // The buffer has one byte, so writing offset 3 grows it to four. The gap at 1 and 2 is filled
    // with zeros, and a later write into the gap keeps the size.
    EXPECT_TRUE(WriteByte(bytes, 3, 9));
    EXPECT_EQ(AsBytes(bytes), (Bytes{5, 0, 0, 9}));
    EXPECT_TRUE(WriteByte(bytes, 1, 4));
    EXPECT_EQ(AsBytes(bytes), (Bytes{5, 4, 0, 9}));
}

// Reads every sample character's fields back through its slot's record base, then writes one field
// and checks it from two sides.
TEST(Fields, ReadAndWriteInTheRecordOfASlot) {
    const Bytes sample = fixture::SampleSave();
    ByteBuffer bytes(sample.begin(), sample.end());
    for (const auto& c : fixture::SampleCharacters()) {
        const std::int64_t base = RecordBaseForSlot(c.slot);
        EXPECT_EQ(ReadField(bytes, base, Field::CharacterId), c.characterId) << "slot " << c.slot;
        // Skill fields count from one and the array from zero, so Skill4 is skills[3].
        EXPECT_EQ(ReadField(bytes, base, Field::Skill4), c.skills[3]) << "slot " << c.slot;
    }
    EXPECT_TRUE(WriteField(bytes, RecordBaseForSlot(4), Field::Level, 77));
    // Looks at the raw byte too. If reading and writing shared the same wrong offset, the read
    // below would still agree with the write.
    EXPECT_EQ(bytes[fixture::OffsetInSlot(4, 354)], 77);
    EXPECT_EQ(ReadField(bytes, RecordBaseForSlot(4), Field::Level), 77);
}

// Offsets outside 1..65535 write nothing, however far out they lie.
struct OutOfRangeWrite {
    const char* name;
    std::int64_t recordBase;
};

class OutOfRangeWriteTest : public ::testing::TestWithParam<OutOfRangeWrite> {};

// The same base goes through all three ways of writing a record. Comparing the whole buffer also
// catches growth, since a refused write may not change the size either.
TEST_P(OutOfRangeWriteTest, WritesNothing) {
    const Bytes sample = fixture::SampleSave();
    ByteBuffer bytes(sample.begin(), sample.end());
    EXPECT_FALSE(WriteField(bytes, GetParam().recordBase, Field::LifeA, 1));
    EXPECT_FALSE(ApplyStatsPreset(bytes, GetParam().recordBase));
    EXPECT_FALSE(WriteSkill(bytes, GetParam().recordBase, 1, 1));
    EXPECT_EQ(AsBytes(bytes), sample);
}

// From base 65536 on, a positive field offset leads past 65535. The low 16 and the low 32 bits of
// 1 << 32 are all zero, so a narrowed base would land in the first record. Adding a positive
// offset to the largest value would overflow, so the range has to be judged without forming that
// sum.
INSTANTIATE_TEST_SUITE_P(Bases, OutOfRangeWriteTest,
                         ::testing::Values(OutOfRangeWrite{"Negative", -RecordStride * 100},
                                           OutOfRangeWrite{"PastTheWriteRange", 65536},
                                           OutOfRangeWrite{"WrapsTo16Bits", std::int64_t{1} << 32},
                                           OutOfRangeWrite{"Largest",
                                                           std::numeric_limits<std::int64_t>::max()}),
                         fixture::RowName{});

// Compares the whole save, so a preset byte that strayed into a neighbouring slot would show.
TEST(ApplyStatsPreset, WritesThePresetIntoTheSlotOnly) {
    const Bytes sample = fixture::SampleSave();
    ByteBuffer bytes(sample.begin(), sample.end());
    EXPECT_TRUE(ApplyStatsPreset(bytes, RecordBaseForSlot(3)));
    EXPECT_EQ(AsBytes(bytes), fixture::WithPreset(sample, 3));
}

TEST(ApplyStatsPreset, GrowsASaveTooShortForTheSlot) {
    // 100 bytes are fewer than the 399 that slot 0 needs. The buffer has to grow, and the bytes it
    // already held have to stay apart from those the preset sets.
    ByteBuffer bytes(100, 1);
    EXPECT_TRUE(ApplyStatsPreset(bytes, RecordBaseForSlot(0)));
    EXPECT_EQ(AsBytes(bytes), fixture::WithPreset(Bytes(100, 1), 0));
}

TEST(WriteSkill, WritesTheKthSkillOfTheSlot) {
    const Bytes sample = fixture::SampleSave();
    ByteBuffer bytes(sample.begin(), sample.end());
    for (int k = 1; k <= 4; ++k) {
        // Writes 11, 12, 13 and 14, all different, so two swapped skills would be noticed.
        EXPECT_TRUE(WriteSkill(bytes, RecordBaseForSlot(2), k, static_cast<std::uint8_t>(10 + k)));
    }
    // k runs from 1 to 4. The skills lie at 395 to 398 of a record, so k = 0 would hit byte 394,
    // and k = 5 would hit 399, just past the record's end.
    EXPECT_FALSE(WriteSkill(bytes, RecordBaseForSlot(2), 0, 1));
    EXPECT_FALSE(WriteSkill(bytes, RecordBaseForSlot(2), 5, 1));
    // Built from raw offsets after the calls, so it also proves that the two refused writes left
    // no trace.
    Bytes expected = sample;
    for (int k = 1; k <= 4; ++k) {
        expected[fixture::OffsetInSlot(2, 394 + k)] = static_cast<std::uint8_t>(10 + k);
    }
    EXPECT_EQ(AsBytes(bytes), expected);
}

// A slot counts once the last byte of its record is inside. Slot 0 needs 399 bytes and slot 100
// needs 6999, which is 6600 more, or 66 for each slot. Hence 398 bytes hold none, 399 hold one,
// 465 hold two, and 6998 miss the last slot by one byte.
TEST(SlotsHeld, CountsTheSlotsWhoseRecordEndsInside) {
    EXPECT_EQ(SizeToHold(0), 399);
    EXPECT_EQ(SizeToHold(100), 6999);
    EXPECT_EQ(SlotsHeld(0), 0);
    EXPECT_EQ(SlotsHeld(398), 0);
    EXPECT_EQ(SlotsHeld(399), 1);
    EXPECT_EQ(SlotsHeld(399 + 66), 2);
    EXPECT_EQ(SlotsHeld(6998), 100);
    EXPECT_EQ(SlotsHeld(6999), 101);
    EXPECT_EQ(SlotsHeld(fixture::FullSaveSize), 101);
}

TEST(ShownText, ATableTextOrTheNumber) {
    EXPECT_EQ(ShownSkill(0), "空");
    EXPECT_EQ(ShownSkill(23), "造化弄人");
    // The table ends at 23; from 24 on, the id itself is shown in decimal.
    EXPECT_EQ(ShownSkill(24), "24");
    EXPECT_EQ(ShownSkill(255), "255");
    EXPECT_EQ(ShownName(0), "未登陆人物");
    EXPECT_EQ(ShownClass(0), "不详");
    EXPECT_EQ(ShownName(16), "Halvie");
    EXPECT_EQ(ShownClass(16), "魔/杖");
    EXPECT_EQ(ShownName(21), "21");
    // An id past the roster shows its number once, as the name, while the class stays empty.
    EXPECT_EQ(ShownClass(21), "");
}

TEST(LifeText, BothValuesWithABarBetween) {
    // Plain decimal without padding, the form ParseLifeText takes apart again.
    EXPECT_EQ(LifeText(255, 255), "255|255");
    EXPECT_EQ(LifeText(0, 7), "0|7");
}

TEST(ParseByteText, DecimalDigitsForOneByte) {
    EXPECT_EQ(ParseByteText("0"), std::uint8_t{0});
    EXPECT_EQ(ParseByteText("255"), std::uint8_t{255});
    // Leading zeros are accepted, so the value decides and not the number of digits.
    EXPECT_EQ(ParseByteText("000255"), std::uint8_t{255});
    EXPECT_EQ(ParseByteText("256"), std::nullopt);
    // Too large even for 64 bits. A parser that let its sum wrap around could end up with a small
    // value and accept it.
    EXPECT_EQ(ParseByteText("99999999999999999999"), std::nullopt);
    // Only ASCII digits count: no sign, space, exponent or hex prefix. The last text is a
    // full-width digit, which is several bytes in UTF-8, none of them an ASCII digit.
    for (const char* text : {"", "-0", "+1", " 1", "1 ", "1e2", "0x10", "１"}) {
        EXPECT_EQ(ParseByteText(text), std::nullopt) << text;
    }
}

// A life text parses back to its two bytes; anything else is no life text.
struct LifeCase {
    const char* name;
    // GoogleTest finds this through the argument's type and prints the row's name in messages;
    // otherwise it would dump the object's raw bytes.
    friend void PrintTo(const LifeCase& row, std::ostream* out) { *out << row.name; }
    std::string text;
    // The two bytes in the order of the text, or nullopt when the text has to be refused.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> parsed;
};

class ParseLifeTextTest : public ::testing::TestWithParam<LifeCase> {};

TEST_P(ParseLifeTextTest, GivesBothBytesOrNothing) {
    EXPECT_EQ(ParseLifeText(GetParam().text), GetParam().parsed);
}

// Each half follows the rules for one byte, so 007 is 7 while 256, a sign, a space or an empty
// half spoils the whole text. Exactly one bar is needed: "200" and "1|2|3" both give nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLifeTextTest,
    ::testing::Values(LifeCase{"AsShown", "101|110", std::pair<std::uint8_t, std::uint8_t>{101, 110}},
                      LifeCase{"Extremes", "0|255", std::pair<std::uint8_t, std::uint8_t>{0, 255}},
                      LifeCase{"LeadingZeros", "007|010", std::pair<std::uint8_t, std::uint8_t>{7, 10}},
                      LifeCase{"OneValue", "200", std::nullopt},
                      LifeCase{"BeyondAByte", "256|1", std::nullopt},
                      LifeCase{"Negative", "-1|1", std::nullopt}, LifeCase{"Spaces", "1 | 1", std::nullopt},
                      LifeCase{"EmptyHalf", "1|", std::nullopt},
                      LifeCase{"ThreeValues", "1|2|3", std::nullopt}, LifeCase{"Empty", "", std::nullopt}),
    fixture::RowName{});

// Both life fields carry the same caption. FieldLabel gives the caption in the window's language,
// FieldName the field's English identifier.
TEST(FieldLabels, NameEveryFieldAsTheWindowCaptionsIt) {
    EXPECT_EQ(FieldLabel(Field::LifeA), "生命");
    EXPECT_EQ(FieldLabel(Field::LifeB), "生命");
    EXPECT_EQ(FieldLabel(Field::Strength), "力");
    EXPECT_EQ(FieldLabel(Field::Action), "行动");
    EXPECT_EQ(FieldLabel(Field::CharacterId), "人物");
    EXPECT_EQ(FieldLabel(Field::Skill4), "特技四");
    EXPECT_EQ(FieldName(Field::Resistance), "Resistance");
    // The character and the skills hold ids; a level is a plain number.
    EXPECT_TRUE(IsIdField(Field::CharacterId));
    EXPECT_TRUE(IsIdField(Field::Skill1));
    EXPECT_FALSE(IsIdField(Field::Level));
}

// The environment a row sets before the backup folder is asked for; nullopt
// unsets the variable.
struct FolderRule {
    const char* name;
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    // The folder that DefaultBackupFolder has to give under these two variables.
    std::optional<std::string> expected;
};

// Tests here change the environment of the whole process, so the fixture remembers both variables
// before each test and puts them back after it.
class BackupFolderTest : public ::testing::TestWithParam<FolderRule> {
protected:
    void SetUp() override { saved_ = {Get("XDG_DATA_HOME"), Get("HOME")}; }
    void TearDown() override {
        Put("XDG_DATA_HOME", saved_.first);
        Put("HOME", saved_.second);
    }
    // UTF-8 in and out; on Windows through the wide environment, which
    // holds every name.
    static std::optional<std::string> Get(const char* name) {
#ifdef _WIN32
        const wchar_t* value = ::_wgetenv(PathFromUtf8(name).wstring().c_str());
        return value ? std::optional<std::string>(Utf8FromPath(fs::path(value))) : std::nullopt;
#else
        // The pointer from getenv may become invalid when the variable changes, so the value is
        // copied at once. Optional keeps an unset variable apart from an empty one.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
#endif
    }
    // Passing nullopt removes the variable. On Windows an empty value removes it as well, so the
    // two cases are the same there.
    static void Put(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
        ::_wputenv_s(PathFromUtf8(name).wstring().c_str(),
                     value ? PathFromUtf8(*value).wstring().c_str() : L"");
#else
        // The final 1 replaces a value that is already set; with 0, setenv would leave the old
        // one.
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
#endif
    }

private:
    // XDG_DATA_HOME first, HOME second, as they were before the test.
    std::pair<std::optional<std::string>, std::optional<std::string>> saved_;
};

TEST_P(BackupFolderTest, FollowsTheDataHome) {
#ifdef _WIN32
    // Skipping returns from the test body at once, so the lines below don't run there.
    GTEST_SKIP() << "Windows has no XDG data home; its rule, LOCALAPPDATA, is tested by UnderLocalAppData";
#endif
    Put("XDG_DATA_HOME", GetParam().dataHome);
    Put("HOME", GetParam().home);
    EXPECT_EQ(DefaultBackupFolder(), GetParam().expected);
}

// An absolute data home wins, and its trailing slash is not doubled. A relative, unset or empty
// one is passed over, and the folder comes from HOME with .local/share below it.
INSTANTIATE_TEST_SUITE_P(
    Environments, BackupFolderTest,
    ::testing::Values(
        FolderRule{"Absolute", "/srv/player data", "/home/p", "/srv/player data/valdrune-editor/backups"},
        FolderRule{"TrailingSlash", "/srv/data/", "/home/p", "/srv/data/valdrune-editor/backups"},
        FolderRule{"RelativeIsIgnored", "relative/data", "/home/p",
                   "/home/p/.local/share/valdrune-editor/backups"},
        FolderRule{"Unset", std::nullopt, "/home/p", "/home/p/.local/share/valdrune-editor/backups"},
        FolderRule{"Empty", "", "/home/p", "/home/p/.local/share/valdrune-editor/backups"}),
    fixture::RowName{});

// A save that must keep a copy is given the folder it names, and without one
// fails with the reason of the cause: both programs word it from here.
TEST_F(BackupFolderTest, RequireBackupFolderGivesTheFolderOrTheCause) {
    // A folder that is named comes back as it is.
    EXPECT_EQ(RequireBackupFolder("/srv/backups"), "/srv/backups");
#ifndef _WIN32
    Put("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(RequireBackupFolder(), "/srv/data/valdrune-editor/backups");
#endif

    // Turns the outcome into a pair that can be compared: the cause, if the error carries one, and
    // its text. Other exceptions pass through and fail the test.
    const auto failure = [](auto&& require) -> std::pair<std::optional<NoBackupFolder>, std::string> {
        try {
            require();
        } catch (const NoBackupFolderError& none) {
            return {none.Why(), none.what()};
        }
        // Matches no expected text, so a call that does not throw fails with a readable message.
        return {std::nullopt, "no failure"};
    };
    // A folder exists, but the save was given none.
    EXPECT_EQ(failure([] { RequireBackupFolder(std::string()); }),
              std::pair(std::optional<NoBackupFolder>(), std::string("找不到备份文件夹")));
#ifdef _WIN32
    // The fixture saves only XDG_DATA_HOME and HOME, so this variable is put back by hand below.
    const std::optional<std::string> saved = Get("LOCALAPPDATA");
    Put("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(failure([] { RequireBackupFolder(); }),
              std::pair(std::optional(NoBackupFolder::NoLocalAppData),
                        std::string("找不到备份文件夹：LOCALAPPDATA 未设置")));
    Put("LOCALAPPDATA", saved);
#else
    // With the data home unset, HOME is consulted next, and a relative path there is its own cause
    // instead of a base for a folder.
    Put("XDG_DATA_HOME", std::nullopt);
    Put("HOME", "relative/home");
    EXPECT_EQ(failure([] { RequireBackupFolder(); }),
              std::pair(std::optional(NoBackupFolder::RelativeHome),
                        std::string("找不到备份文件夹：HOME 不是绝对路径")));
    // Gives the same text for the same environment without throwing.
    EXPECT_EQ(BackupFolderProblem(), "找不到备份文件夹：HOME 不是绝对路径");
#endif
    // The text is asked for directly: by its own words, this cause also needs a user database
    // without a home folder, which unsetting HOME cannot bring about.
    EXPECT_EQ(NoBackupFolderReason(NoBackupFolder::NoHome),
              "找不到备份文件夹：没有主文件夹（HOME 未设置或为空，用户数据库中也没有）");
}

#ifdef _WIN32
// Runs without a parameter although the fixture can take one, so GetParam must not be called here.
TEST_F(BackupFolderTest, UnderLocalAppData) {
    const std::optional<std::string> saved = Get("LOCALAPPDATA");
    // The letters outside ASCII and the space check that the path survives the way through the
    // wide environment and back to UTF-8.
    Put("LOCALAPPDATA", "C:\\Users\\玩家 一\\AppData\\Local");
    EXPECT_EQ(DefaultBackupFolder(), "C:\\Users\\玩家 一\\AppData\\Local\\valdrune-editor\\backups");
    Put("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(DefaultBackupFolder(), std::nullopt);
    Put("LOCALAPPDATA", saved);
}
#endif

} // namespace
} // namespace valdrune::test
