// list and show: what they print for the sample save, for short saves and
// for saves that cannot be read.

#include "CliHarness.h"
#include "RecordLayout.h"

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

// The sample save as list prints it: the window's attribute order (力 魔 技
// 速 守 抗 运, then 行动), ids outside the tables as numbers, and the columns
// lined up for a terminal where each Chinese character is two columns wide.
const std::string SampleList = "槽位  姓名     职业   等级     生命  力  魔  技  速  守  抗  运  行动  "
                               "特技一    特技二    特技三    特技四\n"
                               "   0  Tavrin   剑       12  120|130  20   5   9  14  11   3   7     6  "
                               "二连击    破甲      空        空\n"
                               "   1  Pirra    杖        9    80|85   6  18   8  10   4  15  12     5  "
                               "圣者之风  空        空        空\n"
                               "   2  Halvie   魔/杖    15    95|99   8  25  10  13   7  21   9     6  集中  "
                               "    统帅      行云流水  造化弄人\n"
                               "   4  Nalia    弓       20  101|110  17   4  19  22   9   6  16     7  必杀  "
                               "    先制攻击  夹击      女士杀手\n"
                               "   7  25                 3      1|2   4   5   9   6   8  11  10     7  30    "
                               "    连舞      255       铁臂\n"
                               "  50  Straddo  斧       40  200|210  40   2  14  18  33  12   8     5  暴走  "
                               "    铁臂      格挡      加倍奉还\n"
                               " 100  Vossk    杖        7    60|66   3  21   6   8   5  17  19     4  "
                               "黑寡妇    空        亢奋      一击脱离\n";

// The save is read back and compared with its original bytes, so a list that changed the file
// would fail even if its output were right.
TEST_F(CliTest, ListShowsEveryOccupiedSlot) {
    const CliResult result = Run({"list", samplePath});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, SampleList);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
}

TEST_F(CliTest, ListAllShowsEmptySlotsToo) {
    const CliResult result = Run({"list", samplePath, "--all"});
    ASSERT_EQ(result.status, 0);
    std::vector<std::string> lines;
    // Splits the output at newlines. Setting `at` to end + 1 steps over the newline, so the one
    // that closes the last row ends the loop instead of adding an empty line.
    for (std::size_t at = 0; at < result.out.size();) {
        const std::size_t end = result.out.find('\n', at);
        lines.push_back(result.out.substr(at, end - at));
        at = end + 1;
    }
    // One header and 101 slots make 102 lines. The header is lines[0], so slot n stands in lines[n
    // + 1]: slot 3 in lines[4], slot 100 in lines[101]. The assertion stops the test before those
    // indexes could run past the end.
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[4],
              "   3  未登陆人物  不详      0      0|0   0   0   0   0   0   0   0     0  空        空        "
              "空        空");
    EXPECT_TRUE(lines[101].starts_with(" 100  Vossk"));
}

// A save with no occupied slot is listed successfully, with the header and a hint on stdout. That
// differs from a file too small for even slot 0, which exits with 1 further down.
TEST_F(CliTest, ListOfASaveWithoutCharactersSaysSo) {
    const std::string empty = Put("empty.data", fixture::BuildSave({}));
    const CliResult result = Run({"list", empty});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        result.out,
        "槽位  姓名  职业  等级  生命  力  魔  技  速  守  抗  运  行动  特技一  特技二  特技三  特技四\n"
        "（没有人物；用 --all 也列出空槽位）\n");
}

TEST_F(CliTest, ListJsonHoldsEveryFieldOfEverySlot) {
    const CliResult result = Run({"list", samplePath, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json root = ParseJson(result.out);
    EXPECT_EQ(root.at("file").get<std::string>(), samplePath);
    EXPECT_EQ(root.at("size").get<std::int64_t>(), 8192);
    // Counts the slots that fit in the file, not the occupied ones: slot 100 needs 6999 bytes,
    // which 8192 covers, so 101 are held although `slots` lists seven.
    EXPECT_EQ(root.at("slotsHeld").get<std::int64_t>(), 101);
    const Json& slots = root.at("slots");
    // The loop below walks both lists with one index, so their lengths must agree first. The index
    // is a position in the list, not a slot number: position 3 is slot 4 and position 4 is slot 7.
    ASSERT_EQ(slots.size(), fixture::SampleCharacters().size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const fixture::Character& c = fixture::SampleCharacters()[i];
        const Json& s = slots.at(i);
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        // Comparing whole vectors checks the order of the names as well as their presence, and an
        // additional key fails too.
        EXPECT_EQ(Keys(s), (std::vector<std::string>{"slot", "characterId", "name", "class", "level", "lifeA",
                                                     "lifeB", "strength", "magic", "technique", "speed",
                                                     "defence", "resistance", "luck", "action", "skills"}));
        EXPECT_EQ(s.at("slot").get<std::int64_t>(), c.slot);
        EXPECT_EQ(s.at("characterId").get<std::int64_t>(), c.characterId);
        EXPECT_EQ(s.at("level").get<std::int64_t>(), c.level);
        EXPECT_EQ(s.at("lifeA").get<std::int64_t>(), c.lifeA);
        EXPECT_EQ(s.at("lifeB").get<std::int64_t>(), c.lifeB);
        EXPECT_EQ(s.at("strength").get<std::int64_t>(), c.strength);
        EXPECT_EQ(s.at("magic").get<std::int64_t>(), c.magic);
        EXPECT_EQ(s.at("technique").get<std::int64_t>(), c.technique);
        EXPECT_EQ(s.at("speed").get<std::int64_t>(), c.speed);
        EXPECT_EQ(s.at("defence").get<std::int64_t>(), c.defence);
        EXPECT_EQ(s.at("resistance").get<std::int64_t>(), c.resistance);
        EXPECT_EQ(s.at("luck").get<std::int64_t>(), c.luck);
        EXPECT_EQ(s.at("action").get<std::int64_t>(), c.action);
        ASSERT_EQ(s.at("skills").size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(s.at("skills").at(k).at("id").get<std::int64_t>(), c.skills[k]);
        }
    }
    EXPECT_EQ(slots.at(2).at("name").get<std::string>(), "Halvie");
    EXPECT_EQ(slots.at(2).at("class").get<std::string>(), "魔/杖");
    EXPECT_EQ(slots.at(2).at("skills").at(3).at("text").get<std::string>(), "造化弄人");
    // Slot 7 holds ids that no table knows: no name, no class, no text.
    EXPECT_TRUE(slots.at(4).at("name").is_null());
    // Where the printed table falls back to the number itself, such as 25 or 30, the JSON gives
    // null here and leaves the number to `characterId` or `id`.
    EXPECT_TRUE(slots.at(4).at("class").is_null());
    EXPECT_TRUE(slots.at(4).at("skills").at(0).at("text").is_null());
    EXPECT_EQ(slots.at(4).at("skills").at(1).at("text").get<std::string>(), "连舞");
    EXPECT_TRUE(slots.at(4).at("skills").at(2).at("text").is_null());
}

// With --all no slot is skipped, so position 3 is slot 3, an empty one; without it that position
// belongs to slot 4. The options stand before the path here, and the command must accept that
// order too.
TEST_F(CliTest, ListJsonAllHas101Slots) {
    const CliResult result = Run({"list", "--all", "--json", samplePath});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json root = ParseJson(result.out);
    ASSERT_EQ(root.at("slots").size(), 101u);
    EXPECT_EQ(root.at("slots").at(3).at("name").get<std::string>(), "未登陆人物");
    EXPECT_EQ(root.at("slots").at(3).at("class").get<std::string>(), "不详");
    EXPECT_EQ(root.at("slots").at(3).at("skills").at(0).at("text").get<std::string>(), "空");
}

// A slot is held when its record up to Skill4 (offset 398 + 66 × slot) lies
// inside the file.
struct ShortCase {
    const char* name;
    // GoogleTest calls this to print the parameter in its messages; for a struct without a printer
    // it would dump the raw bytes. Being a friend defined in the class, it is found through the
    // argument's type.
    friend void PrintTo(const ShortCase& row, std::ostream* out) { *out << row.name; }
    std::size_t size;
    // The number of slots that fit, counted from slot 0: the largest n with 399 + 66 × n ≤ size,
    // plus one. For 3000 bytes, slot 39 needs 2973 and slot 40 needs 3039, so 40 slots are held.
    int slotsHeld;
    // Starts after the quoted path, which is not known until the test runs; the test adds the
    // opening words, the path and the final newline. An empty note means that stderr must be empty
    // as well.
    std::string note; // the whole of stderr
};

class ShortSaveTest : public CliTest, public ::testing::WithParamInterface<ShortCase> {};

// A short save is still listed with status 0. The note about it goes to stderr, so that stdout
// remains JSON a program can parse.
TEST_P(ShortSaveTest, ListShowsTheHeldSlotsAndSaysWhichThoseAre) {
    const std::string path =
        Put("short.data", fixture::BuildSave(fixture::SampleCharacters(), GetParam().size));
    const CliResult result = Run({"list", path, "--all", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    const Json root = ParseJson(result.out);
    EXPECT_EQ(root.at("slotsHeld").get<std::int64_t>(), GetParam().slotsHeld);
    ASSERT_EQ(root.at("slots").size(), static_cast<std::size_t>(GetParam().slotsHeld));
    EXPECT_EQ(root.at("slots").back().at("slot").get<std::int64_t>(), GetParam().slotsHeld - 1);
    const std::string note =
        GetParam().note.empty() ? "" : "注意：存档“" + path + "”" + GetParam().note + "\n";
    EXPECT_EQ(result.err, note);
}

TEST_P(ShortSaveTest, ShowAndEditsRefuseTheFirstSlotNotHeld) {
    const std::string path =
        Put("short.data", fixture::BuildSave(fixture::SampleCharacters(), GetParam().size));
    const int slot = GetParam().slotsHeld;
    // Slots count from 0, so slotsHeld is also the number of the first slot not held. When all 101
    // are held that would be 101, past the last slot, so this row checks that slot 100 can be
    // shown and stops.
    if (slot > 100) {
        EXPECT_EQ(Run({"show", path, "100"}).status, 0) << "every slot is held";
        return;
    }
    // The size asked for is one more than the offset of the slot's last byte. Slot 1 ends at
    // offset 398 + 66 = 464, so it needs 465 bytes and a file of 464 is refused.
    const std::string message = "存档“" + path + "”只有 " + std::to_string(GetParam().size) +
                                " 字节，装不下槽位 " + std::to_string(slot) + "（需要至少 " +
                                std::to_string(399 + 66 * slot) + " 字节）。\n";
    const std::string out = dir.file("out.data");
    // One command that reads, one that would create a new file and one that would rewrite the
    // save. All three must give the same message and status, whatever they would have done with
    // the slot.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show", path, std::to_string(slot)},
             {"preset", path, "--slot", std::to_string(slot), "--output", out},
             {"skills", path, "--slot", std::to_string(slot), "--set", "1=必杀", "--in-place"}}) {
        SCOPED_TRACE(args[0]);
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message);
    }
    // Checked once after all three commands: no output file, a save equal to a fresh build from
    // the same inputs, and no backup, so the in-place edit was refused without leaving a copy
    // behind.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(fixture::ReadFile(path), fixture::BuildSave(fixture::SampleCharacters(), GetParam().size));
    EXPECT_TRUE(Backups().empty());
    if (slot > 0) {
        const CliResult result = Run({"show", path, std::to_string(slot - 1)});
        EXPECT_EQ(result.status, 0) << "the slot before is held: " << result.err;
    }
}

// The sizes lie on both sides of a boundary: 464 holds slot 0 alone, and 465 = 399 + 66 adds slot
// 1; 6998 stops at slot 99, and 6999 = 399 + 66 × 100 holds every slot and so expects no note.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ShortSaveTest,
    ::testing::Values(ShortCase{"OnlySlot0", 399, 1, "只有 399 字节，只含槽位 0。"},
                      ShortCase{"OneByteShortOfSlot1", 464, 1, "只有 464 字节，只含槽位 0。"},
                      ShortCase{"ExactlySlot1", 465, 2, "只有 465 字节，只含槽位 0–1。"},
                      ShortCase{"ThreeThousandBytes", 3000, 40, "只有 3000 字节，只含槽位 0–39。"},
                      ShortCase{"OneByteShortOfSlot100", 6998, 100, "只有 6998 字节，只含槽位 0–99。"},
                      ShortCase{"ExactlyAllSlots", 6999, 101, ""}),
    fixture::RowName{});

// Covers the empty file and the size one byte below what slot 0 needs. With no slot to list, the
// command prints no header and fails, unlike the short saves above.
TEST_F(CliTest, ListOfAFileHoldingNoSlotIsAnError) {
    for (std::size_t size : {std::size_t{0}, std::size_t{398}}) {
        const std::string path = Put("tiny.data", Bytes(size, 7));
        const CliResult result = Run({"list", path});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "存档“" + path + "”只有 " + std::to_string(size) +
                                  " 字节，不含任何完整的槽位（槽位 0 需要至少 399 字节）。\n");
    }
}

// On Linux, /dev/full can be opened but fails every write as a full disk would. The command
// therefore does its work normally and meets the error when its output is written.
TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    environment.stdoutTo = "/dev/full";
    // Having read the saves without trouble is not enough for success. diff reports the lost
    // output as 2, the status it also gives for a save it cannot read, while list and show use 1.
    for (const auto& [args, status] :
         std::vector<std::pair<std::vector<std::string>, int>>{{{"list", samplePath}, 1},
                                                               {{"show", samplePath, "0", "--json"}, 1},
                                                               {{"diff", samplePath, samplePath}, 2}}) {
        SCOPED_TRACE(args[0]);
        const CliResult result = RunProcess(args);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.err, "无法写到标准输出。\n");
    }
}

// show: every field with its offset in the file.
struct ShowCase {
    const char* name;
    friend void PrintTo(const ShowCase& row, std::ostream* out) { *out << row.name; }
    int slot;
};

class ShowSlotTest : public CliTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowSlotTest, JsonGivesEveryFieldAtItsOffset) {
    const int slot = GetParam().slot;
    const CliResult result = Run({"show", samplePath, std::to_string(slot), "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json root = ParseJson(result.out);
    EXPECT_EQ(root.at("slot").get<std::int64_t>(), slot);
    EXPECT_EQ(root.at("recordOffset").get<std::int64_t>(), 351 + 66 * slot);
    // Every row of the core's field table, in its order; CharacterRecordTest
    // pins the table's offsets to the format.
    const Json& fields = root.at("fields");
    ASSERT_EQ(fields.size(), Fields.size());
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const std::string name(Fields[i].name);
        // The field's enum value is its offset in slot 0, and OffsetInSlot moves it to the slot
        // under test. Level is at 354 in slot 0, so in slot 2 it is at 354 + 2 × 66 = 486.
        const std::size_t offset = fixture::OffsetInSlot(slot, static_cast<int>(Fields[i].field));
        EXPECT_EQ(fields.at(i).at("field").get<std::string>(), name);
        EXPECT_EQ(fields.at(i).at("offset").get<std::int64_t>(), static_cast<std::int64_t>(offset)) << name;
        EXPECT_EQ(fields.at(i).at("value").get<std::int64_t>(), sample[offset]) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, ShowSlotTest,
                         ::testing::Values(ShowCase{"First", 0}, ShowCase{"Empty", 3},
                                           ShowCase{"OutsideTables", 7}, ShowCase{"Middle", 50},
                                           ShowCase{"Last", 100}),
                         fixture::RowName{});

// Rows follow the offsets in the file, not the attribute order of list: Speed at 489 comes before
// Technique at 492. Offsets without a field, such as 484, get no row. An id is printed as its
// number followed by its text.
TEST_F(CliTest, ShowPrintsOffsetsValuesAndTexts) {
    const CliResult result = Run({"show", samplePath, "2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "存档“" + samplePath +
                              "”，槽位 2（记录从偏移 483 开始）\n"
                              "人物：Halvie（魔/杖）\n"
                              "\n"
                              "字段         含义    偏移  值\n"
                              "LifeA        生命     483  95\n"
                              "LifeB        生命     485  99\n"
                              "Level        等级     486  15\n"
                              "Strength     力       487  8\n"
                              "Magic        魔       488  25\n"
                              "Speed        速       489  13\n"
                              "Action       行动     490  6\n"
                              "Defence      守       491  7\n"
                              "Technique    技       492  10\n"
                              "Luck         运       493  9\n"
                              "Resistance   抗       494  21\n"
                              "CharacterId  人物     497  16 Halvie（魔/杖）\n"
                              "Skill1       特技一   527  19 集中\n"
                              "Skill2       特技二   528  12 统帅\n"
                              "Skill3       特技三   529  3 行云流水\n"
                              "Skill4       特技四   530  23 造化弄人\n");
}

TEST_F(CliTest, ShowMarksIdsOutsideTheTables) {
    const CliResult result = Run({"show", samplePath, "7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("人物：25\n"), std::string::npos);
    EXPECT_NE(result.out.find("CharacterId  人物     827  25（表中没有）\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Skill1       特技一   857  30（表中没有）\n"), std::string::npos);
    EXPECT_NE(result.out.find("Skill3       特技三   859  255（表中没有）\n"), std::string::npos);

    const Json root = ParseJson(Run({"show", samplePath, "7", "--json"}).out);
    // Finds a field's row by name, so the checks do not depend on its position. The written return
    // type keeps the result a reference into `root`; a deduced one would copy the row.
    const auto field = [&](std::string_view name) -> const Json& {
        for (const Json& f : root.at("fields")) {
            if (f.at("field").get<std::string>() == name) {
                return f;
            }
        }
        throw std::out_of_range(std::string("no field ") + std::string(name));
    };
    EXPECT_TRUE(field("CharacterId").at("text").is_null());
    EXPECT_EQ(field("Skill2").at("text").get<std::string>(), "连舞");
}

// Every command that reads a save reports a save it cannot read with the
// core's own text, and writes nothing.
struct UnreadableCase {
    const char* name;
    friend void PrintTo(const UnreadableCase& row, std::ostream* out) { *out << row.name; }
    // "OUT" is replaced as well, by a path in the test's folder that no row may bring into being.
    // Only an argument equal to the whole word is replaced.
    std::vector<std::string> args; // "BAD" stands for the unreadable save, "SAVE" for the sample
    int status;
};

class UnreadableSaveTest : public CliTest, public ::testing::WithParamInterface<UnreadableCase> {
protected:
    void Expect(const std::string& bad, const std::string& cause) {
        std::vector<std::string> args = GetParam().args;
        for (std::string& arg : args) {
            arg = arg == "BAD" ? bad : arg == "SAVE" ? samplePath : arg == "OUT" ? dir.file("out.data") : arg;
        }
        // Taken after the test has set up its unreadable save, so that file or folder is in both
        // lists. A leftover output, temporary file or new entry in the test's folder would make
        // the second list differ.
        const auto before = FilesUnder(dir.path());
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, GetParam().status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Cannot open file \"" + bad + "\". " + cause + "\n");
        EXPECT_EQ(FilesUnder(dir.path()), before);
    }
};

TEST_P(UnreadableSaveTest, MissingFile) {
    Expect(dir.file("no such save.data"), fixture::CauseText(fixture::SystemCause::FileNotFound));
}

// The missing part is the folder, not just the file as in the test above, and the expected cause
// differs accordingly. The Chinese path must also come back unchanged in the message.
TEST_P(UnreadableSaveTest, MissingFolder) {
    Expect(dir.file("不存在/存档.data"), fixture::CauseText(fixture::SystemCause::PathNotFound));
}

// Refused before anything is read: the file is sparse, and reading it would
// cost 64 MiB for every command.
TEST_P(UnreadableSaveTest, LargerThan64MiB) {
    const std::string huge = Put("huge.data", sample);
    // The new size is 64 × 1048576 + 1 = 67108865 bytes, one more than 64 MiB. The file still
    // begins with the valid sample, so its size is what makes it unreadable.
    fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    Expect(huge, fixture::CauseText(fixture::SystemCause::FileTooLarge));
}

TEST_P(UnreadableSaveTest, Folder) {
    fs::create_directory(dir.path() / "folder.data");
    Expect(dir.file("folder.data"), fixture::CauseText(fixture::SystemCause::IsADirectory));
}

// Each row runs against all four kinds of unreadable save above. restore gets a good save and a
// bad source, and diff gets the bad file in either position, so the second file is checked as
// carefully as the first. The diff rows expect 2 instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Commands, UnreadableSaveTest,
    ::testing::Values(
        UnreadableCase{"List", {"list", "BAD"}, 1}, UnreadableCase{"Show", {"show", "BAD", "0"}, 1},
        UnreadableCase{"Preset", {"preset", "BAD", "--slot", "0", "--output", "OUT"}, 1},
        UnreadableCase{"PresetInPlace", {"preset", "BAD", "--slot", "0", "--in-place"}, 1},
        UnreadableCase{"Skills", {"skills", "BAD", "--slot", "0", "--set", "1=空", "--output", "OUT"}, 1},
        UnreadableCase{"Restore", {"restore", "SAVE", "--from", "BAD", "--any-file", "--in-place"}, 1},
        UnreadableCase{"DiffFirst", {"diff", "BAD", "SAVE"}, 2},
        UnreadableCase{"DiffSecond", {"diff", "SAVE", "BAD"}, 2}),
    fixture::RowName{});

} // namespace
} // namespace valdrune::test
