// preset and skills: the bytes they write, the backup of a replaced file,
// the refusal to write over the save without --in-place, and that nothing is
// written when anything is wrong.

#include "CliHarness.h"

#include <cstdlib>
#include <regex>
#include <sstream>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

// The cells of the rows of the table an edit prints, after its first line
// and header.
std::vector<std::vector<std::string>> WrittenRows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    // The first two lines have to be skipped by count, because the header is indented just like
    // the rows and would otherwise be taken for one.
    std::getline(lines, line); // 已写入…
    std::getline(lines, line); // header
    // The indentation marks the table's end: the line about the backup, when there is one, starts
    // at the margin and stops the loop, as does the end of the output.
    while (std::getline(lines, line) && line.starts_with("  ")) {
        std::istringstream cells(line);
        std::vector<std::string> row;
        // Cells are split at white space, so a plain value is one cell and a skill is two, its id
        // and its name. A preset row therefore has five cells and a skill row seven.
        for (std::string cell; cells >> cell;) {
            row.push_back(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

// Matches a path relative to the backup folder: a folder made of the file's name, a tilde and 16
// hex digits, then the copy with its UTC time. Group 1 is the replaced file's name. Either
// separator is accepted, so the pattern holds on Windows too.
const std::regex BackupName(R"((.+)~[0-9a-f]{16}[/\\]\d{10}-\d{8}T\d{6}Z-[0-9a-f]{8}\.bak)");

struct SlotCase {
    const char* name;
    // GoogleTest finds this through the argument's type and prints the row's name when a test
    // fails; without it the struct would appear as raw bytes. Being a friend, it leaves the struct
    // an aggregate, so the brace lists below keep working.
    friend void PrintTo(const SlotCase& row, std::ostream* out) { *out << row.name; }
    int slot;
};

// CliTest is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second ::testing::Test base.
class PresetTest : public CliTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(PresetTest, WritesThePresetIntoTheSlotAndNothingElse) {
    const int slot = GetParam().slot;
    // Nothing exists under this name yet, which is why no backup is expected further down.
    const std::string out = dir.file("out.data");
    const CliResult result = Run({"preset", samplePath, "--slot", std::to_string(slot), "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The whole file is compared, so a stray write in another slot or between the fields fails the
    // test as well.
    EXPECT_EQ(fixture::ReadFile(out), WithPreset(sample, slot));
    EXPECT_EQ(fixture::ReadFile(samplePath), sample) << "the save itself is untouched";
    EXPECT_TRUE(Backups().empty()) << "nothing was replaced";

    EXPECT_TRUE(result.out.starts_with("已写入“" + out + "”，槽位 " + std::to_string(slot) + "：\n"))
        << result.out;
    // Pairs of slot 0 offset and new value, in the order the rows are printed. Offset 352 is
    // absent because the byte between LifeA and LifeB belongs to no field.
    const std::vector<std::pair<int, int>> preset{{351, 255}, {353, 255}, {354, 1},   {355, 45},
                                                  {356, 45},  {357, 45},  {358, 255}, {359, 45},
                                                  {360, 45},  {361, 45},  {362, 45}};
    const auto rows = WrittenRows(result.out);
    // The loop indexes both lists by the row number, so their sizes must agree before it starts.
    ASSERT_EQ(rows.size(), preset.size()) << result.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // In slot 4, for example, 351 becomes 351 + 4 * 66 = 615, and that file offset is what the
        // first cell must show.
        const std::size_t offset = fixture::OffsetInSlot(slot, preset[i].first);
        ASSERT_EQ(rows[i].size(), 5u) << result.out;
        EXPECT_EQ(rows[i][0], std::to_string(offset));
        // Old values are taken from the sample's bytes, so this check needs no change if the
        // sample characters do.
        EXPECT_EQ(rows[i][3], std::to_string(sample[offset])) << "old value at " << offset;
        EXPECT_EQ(rows[i][4], std::to_string(preset[i].second)) << "new value at " << offset;
    }
}

// Slots 0 and 100 are the two ends of the range, where a wrong stride or bound would show; the
// preset's first byte in slot 100 is at 351 + 6600 = 6951.
INSTANTIATE_TEST_SUITE_P(Slots, PresetTest,
                         ::testing::Values(SlotCase{"First", 0}, SlotCase{"Empty", 3},
                                           SlotCase{"Occupied", 4}, SlotCase{"Last", 100}),
                         fixture::RowName{});

// Skills: K=TEXT pairs, in any order, matched exactly.
struct SkillsCase {
    const char* name;
    friend void PrintTo(const SkillsCase& row, std::ostream* out) { *out << row.name; }
    int slot;
    std::vector<std::string> sets;
    std::array<int, 4> expected; // the four skill bytes afterwards; -1 for unchanged
};

class SkillsTest : public CliTest, public ::testing::WithParamInterface<SkillsCase> {};

// Runs the command with any number of choices and builds the expected file from the sample,
// changing only the bytes the row names.
TEST_P(SkillsTest, WritesTheChosenSkillsAndNothingElse) {
    const SkillsCase& row = GetParam();
    const std::string out = dir.file("out.data");
    std::vector<std::string> args{"skills", samplePath, "--slot", std::to_string(row.slot), "--output", out};
    for (const std::string& set : row.sets) {
        // Each choice becomes two arguments, the option and its K=TEXT, so two choices repeat the
        // option.
        args.insert(args.end(), {"--set", set});
    }
    const CliResult result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    Bytes expected = sample;
    for (std::size_t k = 0; k < 4; ++k) {
        // Minus one cannot be a byte value, so it can stand for "unchanged", while 0 remains a
        // real skill to be written.
        if (row.expected[k] >= 0) {
            // Skill K is stored at 395 + K - 1. With k counting from 0, the choice 4=必杀 puts 8 at
            // offset 398 of slot 0.
            expected[fixture::OffsetInSlot(row.slot, 395 + static_cast<int>(k))] =
                static_cast<std::uint8_t>(row.expected[k]);
        }
    }
    EXPECT_EQ(fixture::ReadFile(out), expected);
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    // The table must have one row per choice, so skills that were not named are not listed.
    EXPECT_EQ(WrittenRows(result.out).size(), row.sets.size()) << result.out;
}

// In TwoSkillsOutOfOrder, 4=必杀 and 1=行云流水 give 3 in the first skill byte and 8 in the fourth,
// leaving the middle two alone. Slot 7 holds character id 25, which the table lacks, yet its
// skills can still be edited.
INSTANTIATE_TEST_SUITE_P(
    Choices, SkillsTest,
    ::testing::Values(SkillsCase{"OneSkill", 0, {"2=连舞"}, {-1, 2, -1, -1}},
                      SkillsCase{"TwoSkillsOutOfOrder", 0, {"4=必杀", "1=行云流水"}, {3, -1, -1, 8}},
                      SkillsCase{"AllFourInTheLastSlot",
                                 100,
                                 {"1=空", "2=二连击", "3=女士杀手", "4=造化弄人"},
                                 {0, 1, 21, 23}},
                      SkillsCase{"EmptyClearsASkill", 4, {"3=空"}, {-1, -1, 0, -1}},
                      SkillsCase{"SlotOutsideTheTables", 7, {"1=黑寡妇", "3=圣者之风"}, {22, -1, 11, -1}}),
    fixture::RowName{});

// Both ways of passing an option are mixed here. In --set=1=行云流水 only the first equals sign ends
// the option's name; the second belongs to the choice. Skill 4 is given first, but the rows come
// out in offset order.
TEST_F(CliTest, SkillsPrintsOffsetsAndOldAndNewSkills) {
    const std::string out = dir.file("out.data");
    const CliResult result =
        Run({"skills", samplePath, "--slot", "0", "--set", "4=必杀", "--set=1=行云流水", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "已写入“" + out +
                              "”，槽位 0：\n"
                              "  偏移  字段    含义    原值      新值\n"
                              "   395  Skill1  特技一  1 二连击  3 行云流水\n"
                              "   398  Skill4  特技四  0 空      8 必杀\n");
}

// The number before each name is the byte that gets written for it. The refusal must print this
// list in full, so a change to the skill table has to be repeated here.
const std::string AllSkillsListed = "   0  空\n"
                                    "   1  二连击\n"
                                    "   2  连舞\n"
                                    "   3  行云流水\n"
                                    "   4  破甲\n"
                                    "   5  铁臂\n"
                                    "   6  格挡\n"
                                    "   7  眩晕\n"
                                    "   8  必杀\n"
                                    "   9  亢奋\n"
                                    "  10  一击脱离\n"
                                    "  11  圣者之风\n"
                                    "  12  统帅\n"
                                    "  13  先制攻击\n"
                                    "  14  暴走\n"
                                    "  15  韧性\n"
                                    "  16  夹击\n"
                                    "  17  加倍奉还\n"
                                    "  18  贯通\n"
                                    "  19  集中\n"
                                    "  20  连续加成\n"
                                    "  21  女士杀手\n"
                                    "  22  黑寡妇\n"
                                    "  23  造化弄人\n";

struct TextCase {
    const char* name;
    friend void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }
    std::string text;
};

class UnknownSkillTest : public CliTest, public ::testing::WithParamInterface<TextCase> {};

// Each text is close to something acceptable but is not a skill's exact name, and must be echoed
// unchanged in the message, white space included.
TEST_P(UnknownSkillTest, ListsAllTwentyFourAndWritesNothing) {
    const std::string out = dir.file("out.data");
    // A valid choice before the bad one is not written either.
    const CliResult result = Run({"skills", samplePath, "--slot", "0", "--set", "1=必杀", "--set",
                                  "2=" + GetParam().text, "--output", out});
    // Status 2 marks a command that is refused as given; a correct command that fails while being
    // carried out gives 1, as in the tests of bad output paths below.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "未知的特技“" + GetParam().text + "”。特技名须与下列 24 个之一完全相同：\n" + AllSkillsListed);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_TRUE(Backups().empty());
}

// The space, tab and full-width space rows would pass if names were trimmed, and 二连 would pass if
// prefixes were matched. The text 3 is the id of 行云流水, but ids are not accepted in place of names.
INSTANTIATE_TEST_SUITE_P(Texts, UnknownSkillTest,
                         ::testing::Values(TextCase{"Unknown", "神速"}, TextCase{"LeadingSpace", " 二连击"},
                                           TextCase{"TrailingSpace", "二连击 "}, TextCase{"Tab", "二连击\t"},
                                           TextCase{"Prefix", "二连"}, TextCase{"Longer", "二连击击"},
                                           TextCase{"Empty", ""}, TextCase{"NotChosenPlaceholder", "未选"},
                                           TextCase{"Number", "3"}, TextCase{"FullWidthSpace", "二连击　"}),
                         fixture::RowName{});

// Here the target already exists, so a write or a backup made before the choices are checked would
// leave a trace.
TEST_F(CliTest, UnknownSkillTextInPlaceLeavesTheSaveAlone) {
    const CliResult result = Run({"skills", samplePath, "--slot", "0", "--set", "1=x", "--in-place"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_TRUE(Backups().empty());
}

TEST_F(CliTest, ReplacedOutputIsBackedUpFirst) {
    // The length and filling differ from the sample's, so a backup of the wrong file, such as the
    // input save, cannot pass for this one.
    const Bytes old(5000, 0x5A);
    const std::string out = Put("out.data", old);
    const CliResult result = Run({"preset", samplePath, "--slot", "4", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(out), WithPreset(sample, 4));
    // Taken before the second save, so that the first copy can be found again by name and shown to
    // be unchanged.
    const auto backups = Backups();
    ASSERT_EQ(backups.size(), 1u);
    std::smatch name;
    ASSERT_TRUE(std::regex_match(backups[0], name, BackupName)) << backups[0];
    EXPECT_EQ(name[1], "out.data");
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(backups[0])), old);
    EXPECT_TRUE(result.out.ends_with("\n原文件已备份到“" +
                                     Utf8FromPath(BackupFolder() / PathFromUtf8(backups[0])) + "”。\n"))
        << result.out;

    // A second save keeps a second copy; none is overwritten.
    ASSERT_EQ(Run({"skills", samplePath, "--slot", "4", "--set", "1=空", "--output", out}).status, 0);
    // The second run started again from the sample, not from the output. What it replaced was the
    // first run's result, so the new copy must hold the preset in slot 4.
    const auto after = Backups();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(backups[0])), old);
    // The order of the listing is not relied on: the new copy is whichever of the two was not
    // there before.
    const std::string second = after[0] == backups[0] ? after[1] : after[0];
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(second)), WithPreset(sample, 4));
}

struct InPlaceCase {
    const char* name;
    friend void PrintTo(const InPlaceCase& row, std::ostream* out) { *out << row.name; }
    bool withOutput;
};

class InPlaceTest : public CliTest, public ::testing::WithParamInterface<InPlaceCase> {};

// Giving the save as the output too is allowed once --in-place is present, and must do the same as
// --in-place alone.
TEST_P(InPlaceTest, RewritesTheSaveAndKeepsTheOldOne) {
    std::vector<std::string> args{"preset", samplePath, "--slot", "50", "--in-place"};
    if (GetParam().withOutput) {
        args.insert(args.end(), {"--output", samplePath});
    }
    const CliResult result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(samplePath), WithPreset(sample, 50));
    const auto backups = Backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].starts_with("sample.data~"));
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(backups[0])), sample);
    // The fixture points the data home elsewhere, so a file under this home would mean that the
    // setting had been ignored.
    EXPECT_EQ(FilesUnder(dir.path() / "home"), std::vector<std::string>{})
        << "nothing goes into the real home";
}

INSTANTIATE_TEST_SUITE_P(Forms, InPlaceTest,
                         ::testing::Values(InPlaceCase{"WithoutOutput", false},
                                           InPlaceCase{"OutputIsTheSave", true}),
                         fixture::RowName{});

// Writing over the save needs --in-place, however the output names it.
struct SameFileCase {
    const char* name;
    friend void PrintTo(const SameFileCase& row, std::ostream* out) { *out << row.name; }
    // How the second name is made before the run. In the last case the roles are swapped: the save
    // is given through the link and the output names the real file.
    enum class Link { None, Hard, Symbolic, SaveIsSymbolic } link;
    std::string output; // relative to the test folder
};

class SameFileTest : public CliTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedWithoutInPlace) {
    using Link = SameFileCase::Link;
#ifdef _WIN32
    if (GetParam().link == Link::Symbolic || GetParam().link == Link::SaveIsSymbolic) {
        GTEST_SKIP() << "no symbolic links through std::filesystem on Windows";
    }
#endif
    std::string save = samplePath;
    switch (GetParam().link) {
    case Link::None:
        break;
    case Link::Hard:
        fs::create_hard_link(samplePath, dir.path() / "link.data");
        break;
    case Link::Symbolic:
        // The link's target is relative and is resolved from the folder that holds the link, which
        // is also the sample's folder.
        fs::create_symlink("sample.data", dir.path() / "link.data");
        break;
    case Link::SaveIsSymbolic:
        fs::create_symlink("sample.data", dir.path() / "link.data");
        save = dir.file("link.data");
        break;
    }
    const std::string out = dir.file(GetParam().output);
    // Both commands go through the same check, and the first refusal must leave the files as they
    // were for the second.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"preset", save, "--slot", "1", "--output", out},
             {"skills", save, "--slot", "1", "--set", "1=必杀", "--output", out}}) {
        SCOPED_TRACE(args[0]);
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Both paths must appear exactly as they were typed, not in a resolved form, although the
        // check has to see through the spelling.
        EXPECT_EQ(result.err,
                  "输出文件“" + out + "”就是存档“" + save + "”本身；要改写原存档，请加 --in-place。\n");
        EXPECT_EQ(fixture::ReadFile(samplePath), sample);
        EXPECT_TRUE(Backups().empty());
    }
    // With --in-place the same command goes ahead. (A save replaces the
    // file under the output's name, so a hard link's other name keeps the old
    // bytes, as it does after the window's Save As.)
    ASSERT_EQ(Run({"preset", save, "--slot", "1", "--output", out, "--in-place"}).status, 0);
    // Read through the output's name, because in the hard link case only that name has the new
    // bytes. The backup below holds the sample in every case, since both names led to the same
    // bytes beforehand.
    EXPECT_EQ(fixture::ReadFile(out), WithPreset(sample, 1));
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(Backups()[0])), sample);
}

// Only SamePath could be caught by comparing text. A resolved path settles the other spellings and
// the symbolic links, but a hard link is a second real name, so that row needs a comparison of the
// files themselves.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFileTest,
    ::testing::Values(SameFileCase{"SamePath", SameFileCase::Link::None, "sample.data"},
                      SameFileCase{"OtherSpelling", SameFileCase::Link::None, "./sample.data"},
                      SameFileCase{"ThroughParent", SameFileCase::Link::None, "home/../sample.data"},
                      SameFileCase{"HardLink", SameFileCase::Link::Hard, "link.data"},
                      SameFileCase{"SymbolicLink", SameFileCase::Link::Symbolic, "link.data"},
                      SameFileCase{"SaveThroughSymbolicLink", SameFileCase::Link::SaveIsSymbolic,
                                   "sample.data"}),
    fixture::RowName{});

// The arguments are well formed and only the writing fails, hence status 1. The cause comes from
// the fixture because its wording depends on the system.
TEST_F(CliTest, OutputIntoAMissingFolderFailsWithTheCoresText) {
    const std::string out = dir.file("没有的文件夹/out.data");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"preset", samplePath, "--slot", "0", "--output", out},
             {"skills", samplePath, "--slot", "0", "--set", "1=必杀", "--output", out}}) {
        SCOPED_TRACE(args[0]);
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Cannot create file \"" + out + "\". " +
                                  fixture::CauseText(fixture::SystemCause::PathNotFound) + "\n");
    }
    // The sample must be the only file left, so neither a half-written output nor a backup may
    // remain after the failure.
    EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"sample.data"});
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
}

TEST_F(CliTest, OutputThatIsAFolderIsLeftAlone) {
    fs::create_directory(dir.path() / "out.data");
    const CliResult result = Run({"preset", samplePath, "--slot", "0", "--output", dir.file("out.data")});
    EXPECT_EQ(result.status, 1);
    // Only the start of the message is fixed here; the cause that follows it is left open.
    EXPECT_TRUE(result.err.starts_with("Cannot create file \"" + dir.file("out.data") + "\". "))
        << result.err;
    EXPECT_TRUE(fs::is_directory(dir.path() / "out.data"));
    EXPECT_TRUE(Backups().empty());
}

TEST_F(CliTest, PathsWithSpacesAndChineseCharacters) {
    const std::string save = Put("我的 存档/Valdrune 存档 1.data", sample);
    // The output exists beforehand so that a backup is made as well, which takes the Chinese name
    // and the space into the backup's path.
    const std::string out = Put("输出 文件夹/新 存档.data", Bytes(10, 1));
    const CliResult edit = RunProcess({"skills", save, "--slot", "2", "--set", "2=韧性", "--output", out});
    ASSERT_EQ(edit.status, 0) << edit.err;
    Bytes expected = sample;
    // Skill2 of slot 2 is at 396 + 2 * 66 = 528, the offset the diff below must print, with 12
    // replaced by 15.
    expected[fixture::OffsetInSlot(2, 396)] = 15;
    EXPECT_EQ(fixture::ReadFile(out), expected);
    const auto backups = Backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].starts_with("新 存档.data~")) << backups[0];
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(backups[0])), Bytes(10, 1));

    // Reading the result back with list and diff tries the same kind of path as an input, after it
    // has served as an output.
    const CliResult list = Run({"list", out});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find(
                  "   2  Halvie   魔/杖    15    95|99   8  25  10  13   7  21   9     6  集中      韧性 "),
              std::string::npos)
        << list.out;
    const CliResult diff = Run({"diff", save, out});
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.out.find("   2  Skill2  特技二   528  12 统帅  15 韧性\n"), std::string::npos) << diff.out;
}

// The backup folder is the editor's: XDG_DATA_HOME when it is an absolute
// path, otherwise ~/.local/share.
struct FolderCase {
    const char* name;
    friend void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.name; }
    // No value means that the variable is not set at all, which is a different case from one that
    // is set to an empty text.
    std::optional<std::string> xdg; // "DIR/" is replaced by the test folder
    std::string expected;           // relative to the test folder
};

class BackupFolderTest : public CliTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(BackupFolderTest, FollowsTheEnvironment) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows has no XDG data home; its rule, LOCALAPPDATA, is tested by BackupsUnderLocalAppData";
#endif
    environment.xdgDataHome = GetParam().xdg;
    // The test folder is not known when the rows are built, so DIR/xdg is completed here to the
    // folder's own xdg. The relative row lacks the prefix and is passed on as it is.
    if (environment.xdgDataHome && environment.xdgDataHome->starts_with("DIR/")) {
        environment.xdgDataHome = dir.file(environment.xdgDataHome->substr(4));
    }
    // Without a file to replace there would be no backup, and nothing to show which folder was
    // chosen.
    const std::string out = Put("out.data", Bytes(3, 3));
    const CliResult result = Run({"preset", samplePath, "--slot", "0", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path folder = dir.path() / GetParam().expected;
    const auto backups = FilesUnder(folder);
    ASSERT_EQ(backups.size(), 1u) << folder;
    EXPECT_EQ(fixture::ReadFile(folder / PathFromUtf8(backups[0])), Bytes(3, 3));
    EXPECT_NE(result.out.find("原文件已备份到“" + Utf8FromPath(folder / PathFromUtf8(backups[0])) + "”。"),
              std::string::npos)
        << result.out;
}

// The row with the trailing slash expects the same path as the one without, so the printed path
// may not contain a doubled separator. A relative value is passed over in favour of the home
// folder.
INSTANTIATE_TEST_SUITE_P(
    Environment, BackupFolderTest,
    ::testing::Values(FolderCase{"XdgDataHome", "DIR/xdg", "xdg/valdrune-editor/backups"},
                      FolderCase{"XdgDataHomeWithSlash", "DIR/xdg/", "xdg/valdrune-editor/backups"},
                      FolderCase{"XdgUnset", std::nullopt, "home/.local/share/valdrune-editor/backups"},
                      FolderCase{"XdgEmpty", "", "home/.local/share/valdrune-editor/backups"},
                      FolderCase{"XdgRelative", "relative/data",
                                 "home/.local/share/valdrune-editor/backups"}),
    fixture::RowName{});

// The rename is done but the folder cannot be flushed: the save succeeded,
// with a warning that its new name may not survive a power cut.
TEST_F(CliTest, FailedFolderFlushAfterTheReplaceIsASaveWithAWarning) {
#ifdef _WIN32
    GTEST_SKIP() << "the failing flush is played by a library loaded with LD_PRELOAD, which Windows has not";
#else
    // Options already set for the sanitizer are kept and one is added. Its runtime normally
    // insists on being loaded first and would stop the program because of the preloaded library.
    // With nothing set, the value just begins with a separator.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    // A copy, so that the failing flush applies to this one run and not to the fixture's own
    // environment.
    CliEnvironment failing = environment;
    // The preloaded fsync compares the folder with the target of /proc/self/fd, where symbolic
    // links are already resolved. The path must be canonical too, or the flush would not fail.
    // Other paths, such as the backup folder, go on to the real fsync.
    failing.extra = {"LD_PRELOAD=" VALDRUNE_FAIL_FOLDER_FLUSH,
                     "VALDRUNE_TEST_FAIL_FLUSH_OF=" + fs::canonical(dir.path()).string(),
                     "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
                         ":verify_asan_link_order=0"};
    const CliResult result =
        RunCli({"preset", samplePath, "--slot", "4", "--in-place"}, failing, capture.path());
    // The new content is in place by the time the flush fails, so the status stays 0 and the
    // problem appears only as a warning on standard error.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("已写入“" + samplePath + "”，槽位 4：\n")) << result.out;
    EXPECT_NE(result.out.find("原文件已备份到“"), std::string::npos) << result.out;
    EXPECT_EQ(result.err,
              "警告：文件“" + samplePath +
                  "”已换成新的内容，只是其所在的文件夹未能写入磁盘（Input/output error）：断电后它可能变回"
                  "原来的内容。\n");
    EXPECT_EQ(fixture::ReadFile(samplePath), WithPreset(sample, 4));
    const auto copies = Backups();
    ASSERT_EQ(copies.size(), 1u) << "the old bytes are kept";
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(copies[0])), sample);
#endif
}

// Without a backup folder nothing is written, and every command that needs
// the folder says why in the same words.
TEST_F(CliTest, NoBackupFolderIsOneMessageForEveryCommand) {
    // On Windows this same member stands for LOCALAPPDATA, so clearing it is enough there.
    // Elsewhere HOME is the fallback and has to be made unusable as well.
    environment.xdgDataHome.reset();
#ifdef _WIN32
    const std::string message = "找不到备份文件夹：LOCALAPPDATA 未设置；请设置 LOCALAPPDATA。";
#else
    environment.home = "relative/home";
    const std::string message = "找不到备份文件夹：HOME 不是绝对路径；请设置 HOME 或 XDG_DATA_HOME。";
#endif
    // This file does not exist, so the skills command would have nothing to back up; it must
    // refuse all the same.
    const std::string out = dir.file("out.data");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"preset", samplePath, "--slot", "0", "--in-place"},
             {"skills", samplePath, "--slot", "0", "--set", "1=空", "--output", out},
             {"set", samplePath, "--slot", "0", "Level=1", "--in-place"},
             {"restore", samplePath, "--from", "1", "--in-place"},
             {"backups", samplePath}}) {
        SCOPED_TRACE(args[0]);
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, message + "\n");
    }
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    EXPECT_FALSE(fs::exists(out));
    // Help must still work without the folder, and gives the reason in the place where the folder
    // would be named.
    const CliResult help = Run({"skills", "--help"});
    EXPECT_NE(help.out.find("的备份文件夹：\n  " + message + "\n"), std::string::npos) << help.out;
}

#ifdef _WIN32
// On Windows the editor's data folder is under LOCALAPPDATA, whose name may
// hold any character.
TEST_F(CliTest, BackupsUnderLocalAppData) {
    // The last character lies outside the basic plane and takes two UTF-16 units, so a conversion
    // that handles one unit at a time would spoil the path.
    environment.xdgDataHome = dir.file("本地 数据 🎮");
    const std::string out = Put("out.data", Bytes(3, 3));
    const CliResult result = RunProcess({"preset", samplePath, "--slot", "0", "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    // Here the editor's folder sits directly under the given one, with no .local/share between.
    const fs::path folder = PathFromUtf8(dir.file("本地 数据 🎮")) / "valdrune-editor" / "backups";
    const auto backups = FilesUnder(folder);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(fixture::ReadFile(folder / PathFromUtf8(backups[0])), Bytes(3, 3));
    EXPECT_NE(result.out.find("原文件已备份到“" + Utf8FromPath(folder / PathFromUtf8(backups[0])) + "”。"),
              std::string::npos)
        << result.out;
}
#endif

} // namespace
} // namespace valdrune::test
