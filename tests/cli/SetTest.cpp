// set: single fields of one slot by the names show prints, the bytes it
// writes, the copy it keeps, and every value it refuses without writing.

#include "CliHarness.h"

#include <sstream>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

// A field's offset in slot 0's record.
enum Offset : int {
    // Slot n adds 66 × n to these offsets: Level in slot 4 is at 354 + 264 = 618. LifeA and LifeB
    // are not neighbours, as offset 352 lies between them. The enum is unscoped so that its values
    // convert to the int that SetCase and OffsetInSlot take.
    LifeA = 351,
    LifeB = 353,
    Level = 354,
    Strength = 355,
    Action = 358,
    CharacterId = 365,
    Skill1 = 395,
    Skill2 = 396,
    Skill4 = 398,
};

struct SetCase {
    const char* name;
    friend void PrintTo(const SetCase& row, std::ostream* out) { *out << row.name; }
    int slot;
    std::vector<std::string> assignments;
    // The order matters, since the test matches these pairs one by one with the printed lines.
    // Life=A|B needs two pairs, LifeA first.
    std::vector<std::pair<int, int>> written; // offset in slot 0's record, new byte, in the order printed
};

class SetTest : public CliTest, public ::testing::WithParamInterface<SetCase> {};

// The expected file is a copy of the sample with just the listed bytes changed. Comparing whole
// files therefore catches a stray write anywhere, in another slot or outside the records, and not
// only a wrong value.
TEST_P(SetTest, WritesTheFieldsGivenAndNothingElse) {
    const SetCase& row = GetParam();
    const std::string out = dir.file("out.data");
    std::vector<std::string> args{"set", samplePath, "--slot", std::to_string(row.slot)};
    args.insert(args.end(), row.assignments.begin(), row.assignments.end());
    args.insert(args.end(), {"--output", out});
    const CliResult result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Bytes expected = sample;
    for (const auto& [offset, value] : row.written) {
        expected[fixture::OffsetInSlot(row.slot, offset)] = static_cast<std::uint8_t>(value);
    }
    EXPECT_EQ(fixture::ReadFile(out), expected);
    EXPECT_EQ(fixture::ReadFile(samplePath), sample) << "the save itself is untouched";
    // The output file did not exist before, so there were no old bytes to keep.
    EXPECT_TRUE(Backups().empty()) << "nothing was replaced";

    // One line per field written: offset, name, label, old value, new value.
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "已写入“" + out + "”，槽位 " + std::to_string(row.slot) + "：");
    std::getline(lines, line); // header
    for (const auto& [offset, value] : row.written) {
        ASSERT_TRUE(std::getline(lines, line)) << result.out;
        // Reading a number skips the padding in front of it and stops at the next column. The
        // names and values in the other columns are left to
        // SetPrintsTheOldAndNewValuesWithTheirTexts, which compares the full text.
        std::istringstream cells(line);
        std::size_t shownOffset = 0;
        cells >> shownOffset;
        EXPECT_EQ(shownOffset, fixture::OffsetInSlot(row.slot, offset)) << line;
    }
    // After one line for each written field the output must be at its end, so an additional line
    // fails here.
    EXPECT_FALSE(std::getline(lines, line)) << result.out;
}

// Values may be numbers from 0 to 255, even ones no table knows, such as skill 99, or the text
// show prints for an id. "010" is read as decimal 10, not as octal 8. A character's text includes
// the class, and its brackets may be ASCII, full-width or one of each. Field names ignore case.
// The last row gives Skill2 at offset 396 before Level at 354, so printing sorted by offset would
// fail it.
INSTANTIATE_TEST_SUITE_P(
    Fields, SetTest,
    ::testing::Values(
        SetCase{"Level", 4, {"Level=50"}, {{Level, 50}}},
        SetCase{"LifeAsAOrB", 4, {"Life=200|199"}, {{LifeA, 200}, {LifeB, 199}}},
        SetCase{"OneLifeValue", 0, {"LifeB=0"}, {{LifeB, 0}}},
        SetCase{"LargestAndSmallest", 100, {"Action=255", "Strength=0"}, {{Action, 255}, {Strength, 0}}},
        SetCase{"LeadingZerosAreDecimal", 4, {"Level=010"}, {{Level, 10}}},
        SetCase{"SkillByItsText", 4, {"Skill1=行云流水"}, {{Skill1, 3}}},
        SetCase{"SkillByItsNumber", 4, {"Skill4=23"}, {{Skill4, 23}}},
        SetCase{"SkillOutsideTheTable", 4, {"Skill2=99"}, {{Skill2, 99}}},
        SetCase{"CharacterByItsText", 3, {"CharacterId=Halvie（魔/杖）"}, {{CharacterId, 16}}},
        SetCase{"CharacterByItsNumber", 0, {"CharacterId=200"}, {{CharacterId, 200}}},
        SetCase{"CharacterInAsciiBrackets", 3, {"CharacterId=Nalia(弓)"}, {{CharacterId, 5}}},
        SetCase{"CharacterInMixedBrackets", 3, {"CharacterId=Halvie(魔/杖）"}, {{CharacterId, 16}}},
        SetCase{"NamesInAnyCase",
                4,
                {"level=5", "SKILL1=必杀", "cHaRaCtErId=3"},
                {{Level, 5}, {Skill1, 8}, {CharacterId, 3}}},
        SetCase{"LifeInAnyCase", 4, {"life=7|6"}, {{LifeA, 7}, {LifeB, 6}}},
        SetCase{"InTheOrderGiven",
                2,
                {"Skill2=韧性", "Level=1", "Life=9|8"},
                {{Skill2, 15}, {Level, 1}, {LifeA, 9}, {LifeB, 8}}}),
    fixture::RowName{});

// The lines follow the order of the arguments, so 629 and 659 come before 618. For slot 4 these
// are 365, 395 and 354, each plus 264. Both old and new ids carry their texts, while Level has
// none and shows bare numbers.
TEST_F(CliTest, SetPrintsTheOldAndNewValuesWithTheirTexts) {
    const std::string out = dir.file("out.data");
    const CliResult result =
        Run({"set", samplePath, "--slot", "4", "CharacterId=3", "Skill1=空", "Level=7", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "已写入“" + out +
                              "”，槽位 4：\n"
                              "  偏移  字段         含义    原值           新值\n"
                              "   629  CharacterId  人物    5 Nalia（弓）  3 Pirra（杖）\n"
                              "   659  Skill1       特技一  8 必杀         0 空\n"
                              "   618  Level        等级    20             7\n");
}

// What a user types at a shell: a lower-case name and the brackets of an
// ASCII keyboard, through the real program's own command line.
TEST_F(CliTest, SetTakesNamesInAnyCaseAndAsciiBracketsFromTheCommandLine) {
    // The Chinese file name goes through the real command line too, so its text must survive the
    // trip from the arguments to the file system.
    const std::string out = dir.file("新存档.data");
    const CliResult result = RunProcess(
        {"set", samplePath, "--slot", "4", "level=5", "CharacterId=Halvie(魔/杖)", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Bytes expected = sample;
    expected[fixture::OffsetInSlot(4, Level)] = 5;
    expected[fixture::OffsetInSlot(4, CharacterId)] = 16;
    EXPECT_EQ(fixture::ReadFile(out), expected);
    // The typed ASCII brackets are not echoed: the new value is shown as its id's own text, with
    // full-width brackets.
    EXPECT_NE(result.out.find("Halvie（魔/杖）"), std::string::npos) << result.out;
}

TEST_F(CliTest, SetInPlaceKeepsTheOldSaveInItsHistory) {
    const CliResult result = Run({"set", samplePath, "--slot", "4", "Life=1|2", "--in-place"});
    ASSERT_EQ(result.status, 0) << result.err;
    Bytes expected = sample;
    expected[fixture::OffsetInSlot(4, LifeA)] = 1;
    expected[fixture::OffsetInSlot(4, LifeB)] = 2;
    EXPECT_EQ(fixture::ReadFile(samplePath), expected);
    // The backup must hold the bytes from before the edit, under a name that starts with the
    // save's file name and "~", and the output must tell the user its full path. The count is
    // asserted first because copies[0] is used afterwards.
    const std::vector<std::string> copies = Backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].starts_with("sample.data~")) << copies[0];
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(copies[0])), sample);
    EXPECT_NE(
        result.out.find("原文件已备份到“" + Utf8FromPath(BackupFolder() / PathFromUtf8(copies[0])) + "”。\n"),
        std::string::npos)
        << result.out;
}

// Five bytes are far too few for a save, yet the replaced file is still kept. The copy is named
// after out.data, the file that was overwritten, not after the save that was read.
TEST_F(CliTest, SetOverAnotherFileKeepsItsOldBytes) {
    const std::string out = Put("out.data", Bytes(5, 7));
    const CliResult result = Run({"set", samplePath, "--slot", "0", "Level=99", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> copies = Backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].starts_with("out.data~")) << copies[0];
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(copies[0])), Bytes(5, 7));
}

// Naming the save itself as the output counts as a usage error, status 2, and the message points
// to --in-place. Neither the save nor the backups may change.
TEST_F(CliTest, SetOverTheSaveWithoutInPlaceIsRefused) {
    const CliResult result = Run({"set", samplePath, "--slot", "0", "Level=99", "--output", samplePath});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "输出文件“" + samplePath + "”就是存档“" + samplePath +
                              "”本身；要改写原存档，请加 --in-place。\n");
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_TRUE(Backups().empty());
}

TEST_F(CliTest, SetOfASlotTheSaveDoesNotHoldWritesNothing) {
    // The first 500 bytes hold slots 0 and 1, as slot 2 would need 531. Slot 3 ends at offset 398
    // + 198 = 596 and so needs 597 bytes, the figure in the message. The arguments are well
    // formed, hence status 1 and not 2.
    const std::string shortSave = Put("short.data", Bytes(sample.begin(), sample.begin() + 500));
    const std::string out = dir.file("out.data");
    const CliResult result = Run({"set", shortSave, "--slot", "3", "Level=1", "--output", out});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "存档“" + shortSave + "”只有 500 字节，装不下槽位 3（需要至少 597 字节）。\n");
    EXPECT_FALSE(fs::exists(out));
}

struct RefusalCase {
    const char* name;
    friend void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> assignments;
    std::string err; // the whole of stderr
};

class SetRefusalTest : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

// Runs with --in-place so that a value accepted by mistake would alter the sample itself. The
// folder must then hold sample.data and nothing else, which also rules out a temporary file left
// beside it.
TEST_P(SetRefusalTest, IsAUsageErrorThatSaysWhyAndWritesNothing) {
    std::vector<std::string> args{"set", samplePath, "--slot", "4"};
    args.insert(args.end(), GetParam().assignments.begin(), GetParam().assignments.end());
    args.emplace_back("--in-place");
    const CliResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"sample.data"});
}

// The shared ending of each unknown-field message, newline included. The names stand in the order
// in which show prints them, and a new field has to be added here as well.
const std::string FieldList = "\n   LifeA LifeB Level Strength Magic Speed Action Defence"
                              "\n   Technique Luck Resistance CharacterId Skill1 Skill2 Skill3 Skill4"
                              "\n或是 Life（写成 A|B）。\n";

// Near misses of a name or a label get a suggestion: "levle" leads to Level, "Skill" is equally
// near to four names, and "L" is too short for a guess. Numbers are plain digits, so a sign, a
// space or nothing at all is refused like 256. Repeats are found by field, not by spelling:
// "level" repeats Level, and Life=1|1 already sets LifeB. In the last row two good fields precede
// Luck=300 and still nothing is written, so all values are checked before the save is touched.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, SetRefusalTest,
    ::testing::Values(
        RefusalCase{"NoField", {}, "缺少 字段=值。用“valdrune-save set --help”查看用法。\n"},
        RefusalCase{
            "NoEquals", {"Level"}, "要写成 字段=值，而不是“Level”。用“valdrune-save set --help”查看用法。\n"},
        RefusalCase{
            "UnknownField", {"Colour=5"}, "未知的字段“Colour”。字段名须与 show 列出的相同：" + FieldList},
        RefusalCase{"MisspeltField",
                    {"Lvl=5"},
                    "未知的字段“Lvl”。您是不是要写 Level？字段名须与 show 列出的相同：" + FieldList},
        RefusalCase{"TwoLettersExchanged",
                    {"levle=5"},
                    "未知的字段“levle”。您是不是要写 Level？字段名须与 show 列出的相同：" + FieldList},
        RefusalCase{
            "SeveralAsNear",
            {"Skill=1"},
            "未知的字段“Skill”。您是不是要写 Skill1、Skill2、Skill3 或 Skill4？字段名须与 show 列出的相同：" +
                FieldList},
        RefusalCase{"TooShortToGuess", {"L=5"}, "未知的字段“L”。字段名须与 show 列出的相同：" + FieldList},
        RefusalCase{"LabelIsNoName",
                    {"等级=5"},
                    "未知的字段“等级”。您是不是要写 Level？字段名须与 show 列出的相同：" + FieldList},
        RefusalCase{"LabelOfBothLifeValues",
                    {"生命=5"},
                    "未知的字段“生命”。您是不是要写 LifeA 或 LifeB？字段名须与 show 列出的相同：" +
                        FieldList},
        RefusalCase{"BeyondOneByte",
                    {"Level=256"},
                    "字段 Level 占一个字节：值须是 0 到 255 之间的整数，而不是“256”。\n"},
        RefusalCase{
            "Negative", {"Level=-1"}, "字段 Level 占一个字节：值须是 0 到 255 之间的整数，而不是“-1”。\n"},
        RefusalCase{
            "Plus", {"Level=+1"}, "字段 Level 占一个字节：值须是 0 到 255 之间的整数，而不是“+1”。\n"},
        RefusalCase{"Empty", {"Level="}, "字段 Level 占一个字节：值须是 0 到 255 之间的整数，而不是“”。\n"},
        RefusalCase{
            "Space", {"Level= 5"}, "字段 Level 占一个字节：值须是 0 到 255 之间的整数，而不是“ 5”。\n"},
        RefusalCase{"Text",
                    {"Strength=abc"},
                    "字段 Strength 占一个字节：值须是 0 到 255 之间的整数，而不是“abc”。\n"},
        RefusalCase{"UnknownSkill",
                    {"Skill1=必殺"},
                    "字段 Skill1 占一个字节：值须是 0 到 255 之间的整数，或 show "
                    "显示的文字（如“必杀”），而不是“必殺”。\n"},
        RefusalCase{
            "CharacterWithoutClass",
            {"CharacterId=Nalia"},
            "字段 CharacterId 占一个字节：值须是 0 到 255 之间的整数，或 show 显示的文字（如“Nalia（弓）”），"
            "而不是“Nalia”。您是不是要写“Nalia（弓）”？\n"},
        RefusalCase{
            "CharacterWithAnotherClass",
            {"CharacterId=Nalia(剑)"},
            "字段 CharacterId 占一个字节：值须是 0 到 255 之间的整数，或 show 显示的文字（如“Nalia（弓）”），"
            "而不是“Nalia(剑)”。\n"},
        RefusalCase{"LifeWithOneValue",
                    {"Life=200"},
                    "Life 要写成 A|B，A 和 B 都是 0 到 255 之间的整数，而不是“200”。\n"},
        RefusalCase{"LifeBeyondOneByte",
                    {"Life=256|1"},
                    "Life 要写成 A|B，A 和 B 都是 0 到 255 之间的整数，而不是“256|1”。\n"},
        RefusalCase{
            "SameFieldTwice", {"Level=1", "Level=2"}, "字段 Level 给了不止一次；每个字段只能给一次。\n"},
        RefusalCase{
            "SameFieldInTwoCases", {"Level=1", "level=2"}, "字段 Level 给了不止一次；每个字段只能给一次。\n"},
        RefusalCase{"LifeAndOneOfItsValues",
                    {"Life=1|1", "LifeB=3"},
                    "字段 LifeB 给了不止一次；每个字段只能给一次。\n"},
        RefusalCase{"GoodFieldsBeforeABadOne",
                    {"Level=1", "Skill1=必杀", "Luck=300"},
                    "字段 Luck 占一个字节：值须是 0 到 255 之间的整数，而不是“300”。\n"}),
    fixture::RowName{});

} // namespace
} // namespace valdrune::test
