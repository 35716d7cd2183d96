// The command line itself: help, version, and every way of getting it wrong.
// A usage error exits with 2 (diff too), says what is wrong on stderr and
// writes nothing.

#include "AllCommands.h"
#include "BuildInfo.h"
#include "CliHarness.h"

#include <set>
#include <string>
#include <string_view>

namespace valdrune::test {
namespace {

// The real executable's exit codes: 0 here, 2 for no arguments below, 1 for
// an output it cannot write (ReadTest).
TEST_F(CliTest, VersionIsTheProjectVersion) {
    // The process is started for real here, because the status that main hands to the shell can
    // only be seen from outside.
    const CliResult result = RunProcess({"--version"});
    EXPECT_EQ(result.status, 0);
    // The literals join at compile time, so VALDRUNE_VERSION has to be a macro that expands to a
    // string literal. The whole of stdout is compared, so one more line of banner would fail the
    // test.
    EXPECT_EQ(result.out, "valdrune-save " VALDRUNE_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

// One row of the help table. GoogleTest finds PrintTo by argument-dependent lookup and prints the
// row's name in a failure instead of its raw bytes. The rows are aggregates, so the order of the
// three data members is the order of the values in the table.
struct HelpCase {
    const char* name;
    friend void PrintTo(const HelpCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> args;
    std::string firstLine;
};

// CliTest is a GoogleTest fixture already, so only WithParamInterface is added; TestWithParam
// would bring in a second Test base.
class HelpTest : public CliTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpTest, PrintsUsageOnStdoutAndSucceeds) {
    const CliResult result = Run(GetParam().args);
    EXPECT_EQ(result.status, 0);
    // Only the text before the first newline is compared. If there is no newline, find gives npos
    // and substr returns the whole output, so the comparison still holds.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), GetParam().firstLine);
    EXPECT_NE(result.out.find("退出状态"), std::string::npos) << "every help names the exit statuses";
    EXPECT_EQ(result.err, "");
    // This matters for the row AfterAFullEdit, a complete in-place edit with --help at its end.
    // Had the edit run before the help was noticed, a copy of the save would be here.
    EXPECT_TRUE(Backups().empty());
}

// Shared by the rows that must answer alike (--help, -h and the bare word help) and by
// NoArgumentsPrintsUsageOnStderr, which expects the same line on the other stream.
const std::string TopLine = "用法：valdrune-save <命令> [参数…]";
const std::string PresetLine = "用法：valdrune-save preset SAVE --slot N --output OUT [--in-place]";

// RowName supplies the suffix of each test's name. GoogleTest wants these suffixes unique within
// the suite and made of letters, digits and underscores, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelpTest,
    ::testing::Values(HelpCase{"Top", {"--help"}, TopLine}, HelpCase{"TopShort", {"-h"}, TopLine},
                      HelpCase{"HelpWord", {"help"}, TopLine},
                      HelpCase{"List", {"list", "--help"}, "用法：valdrune-save list SAVE [--json] [--all]"},
                      HelpCase{"Show", {"show", "-h"}, "用法：valdrune-save show SAVE SLOT [--json]"},
                      HelpCase{"Preset", {"preset", "--help"}, PresetLine},
                      HelpCase{"Skills",
                               {"skills", "--help"},
                               "用法：valdrune-save skills SAVE --slot N --set K=特技 [--set K=特技 …] "
                               "--output OUT [--in-place]"},
                      HelpCase{"Diff", {"diff", "--help"}, "用法：valdrune-save diff A B [--json]"},
                      HelpCase{"HelpWordWithCommand", {"help", "preset"}, PresetLine},
                      // --help wins over everything else on the line, so nothing is written.
                      HelpCase{"AfterAFullEdit",
                               {"preset", "sample.data", "--slot", "1", "--in-place", "--help"},
                               PresetLine}),
    fixture::RowName{});

// Every declared command, the ones added later too: its help by both ways of
// asking, and its line in the overview.
TEST_F(CliTest, EveryDeclaredCommandHasItsHelpAndItsLineInTheOverview) {
    // Fetched once, before the loop, because each command is looked up in the same text.
    const CliResult overview = Run({"--help"});
    for (const cli::Command* command : cli::commands::All) {
        const std::string name(command->name);
        SCOPED_TRACE(name);
        const CliResult help = Run({name, "--help"});
        EXPECT_EQ(help.status, 0);
        // The two newlines pin the end of the synopsis: the usage line holds it whole, with
        // nothing after it, and an empty line follows.
        EXPECT_TRUE(help.out.starts_with("用法：valdrune-save " + std::string(command->synopsis) + "\n\n"))
            << help.out;
        EXPECT_NE(help.out.find("\n选项：\n"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("\n  --help "), std::string::npos) << help.out;
        EXPECT_TRUE(help.out.ends_with(std::string(command->exitStatusHelp))) << help.out;
        // Both ways of asking must give the same bytes, so the checks made on help.out above hold
        // for "help NAME" as well.
        EXPECT_EQ(Run({"help", name}).out, help.out);
        // The summary follows on the same line, or on the next one after a long synopsis.
        const std::string line = "\n  " + std::string(cli::OverviewSynopsis(*command));
        // The search text starts with a newline and the indent, so a synopsis quoted in the middle
        // of another line does not count.
        const std::size_t at = overview.out.find(line);
        // An ASSERT, because the position is used in the arithmetic below, where npos would wrap
        // round to a small number.
        ASSERT_NE(at, std::string::npos) << overview.out;
        const std::string rest = overview.out.substr(at + line.size());
        // Two positions are compared: the first character that is neither blank nor newline, and
        // the start of the summary. With three blanks before the summary both are 3; with other
        // text in between, the first is smaller and the test fails. The newline added to the
        // summary makes it the end of its line.
        EXPECT_EQ(rest.find_first_not_of(" \n"), rest.find(std::string(command->summary) + "\n"))
            << overview.out;
    }
}

// The options a line names: each "--name" in it.
std::set<std::string> OptionsNamed(std::string_view line) {
    // A set, so an option that a synopsis shows twice, such as the repeated --set of skills,
    // counts once.
    std::set<std::string> named;
    // The next search starts behind the two dashes just found. In "[--in-place]" the single dash
    // inside the name does not start another option.
    for (std::size_t at = line.find("--"); at != std::string_view::npos; at = line.find("--", at + 2)) {
        // The dash is among the allowed characters, which keeps "--in-place" whole; a blank, "]"
        // or "=" ends the name.
        const std::size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
        // At the end of the line end is npos. The difference is then far larger than what is left,
        // and substr cuts it to the rest of the line.
        named.emplace(line.substr(at, end - at));
    }
    return named;
}

// The overview's line and the usage line of every command name each of its
// options and nothing else, so that none is found only by reading its help.
TEST_F(CliTest, EveryOverviewLineAndSynopsisNamesTheCommandsOptions) {
    const std::string overview = Run({"--help"}).out;
    for (const cli::Command* command : cli::commands::All) {
        SCOPED_TRACE(std::string(command->name));
        std::set<std::string> declared;
        for (const cli::OptionSpec& option : command->options) {
            // Compared with what OptionsNamed cuts out of a line, so the declared names have to
            // carry their leading dashes too.
            declared.emplace(option.name);
        }
        // The blank after the name keeps a command from matching the line of a longer name that
        // begins the same way.
        const std::size_t at = overview.find("\n  " + std::string(command->name) + " ");
        ASSERT_NE(at, std::string::npos) << overview;
        // The newline that was found is skipped and the line ends before the next one. With a
        // match at 10 and the next newline at 50, this takes 39 characters from position 11.
        const std::string line = overview.substr(at + 1, overview.find('\n', at + 1) - at - 1);
        EXPECT_EQ(OptionsNamed(line), declared) << line;
        EXPECT_EQ(OptionsNamed(command->synopsis), declared) << command->synopsis;
    }
}

TEST_F(CliTest, EditHelpNamesTheBackupFolderInUse) {
    const CliResult result = Run({"skills", "--help"});
    // The folder must stand alone on an indented line, so the path can be copied from the help as
    // it is.
    EXPECT_NE(result.out.find("\n  " + BackupFolder().string() + "\n"), std::string::npos) << result.out;
    for (const char* skill : {"空", "二连击", "行云流水", "造化弄人"}) {
        EXPECT_NE(result.out.find(skill), std::string::npos) << skill;
    }
}

TEST_F(CliTest, NoArgumentsPrintsUsageOnStderr) {
    // Started as a process for its exit status, like the version test above.
    const CliResult result = RunProcess({});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), TopLine);
}

// One mistake and the message it gives. The message is compared whole, so any change of wording in
// the program has to be made here too.
struct UsageCase {
    const char* name;
    friend void PrintTo(const UsageCase& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> args; // "SAVE" stands for the sample save, "OUT" for a new file
    std::string err;               // the whole of stderr
};

class UsageErrorTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, ExitsWith2AndWritesNothing) {
    // GetParam returns a const reference, so the placeholders are filled in on a copy.
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // Only a whole argument is replaced. A row that wrote "--output=OUT" would pass the three
        // letters on as they stand.
        if (arg == "SAVE") {
            arg = samplePath;
        } else if (arg == "OUT") {
            arg = dir.file("out.data");
        }
    }
    const CliResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    // The listing must show the sample alone, so an output file or a temporary file left beside it
    // fails the row.
    EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"sample.data"});
    // A refused command must not have touched its input either, so the bytes are compared and not
    // just the name.
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
}

// Some rows mix spellings on purpose. SlotTwice gives "--slot 1" and then "--slot=2", which count
// as the same option. SetSkillFive has two equals signs: the first ends the option's name, and the
// value quoted in the message is "5=空". In ListTwoSaves no other.data exists, yet the message is
// about the surplus argument, so arguments are counted before files are opened.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsageErrorTest,
    ::testing::Values(
        UsageCase{"UnknownCommand", {"lsit", "SAVE"}, "未知命令“lsit”。用“valdrune-save --help”查看用法。\n"},
        UsageCase{"HelpForUnknownCommand",
                  {"help", "edit"},
                  "未知命令“edit”。用“valdrune-save --help”查看用法。\n"},
        UsageCase{"UnknownOption",
                  {"list", "SAVE", "--everything"},
                  "未知选项“--everything”。用“valdrune-save list --help”查看用法。\n"},
        UsageCase{"OptionOfAnotherCommand",
                  {"preset", "SAVE", "--slot", "1", "--set", "1=空", "--output", "OUT"},
                  "未知选项“--set”。用“valdrune-save preset --help”查看用法。\n"},
        UsageCase{"FlagWithAValue",
                  {"list", "SAVE", "--all=yes"},
                  "选项 --all 不带值。用“valdrune-save list --help”查看用法。\n"},
        UsageCase{
            "ListWithoutSave", {"list"}, "缺少存档文件 SAVE。用“valdrune-save list --help”查看用法。\n"},
        UsageCase{"ListTwoSaves",
                  {"list", "SAVE", "other.data"},
                  "多余的参数“other.data”。用“valdrune-save list --help”查看用法。\n"},
        UsageCase{
            "ShowWithoutSlot", {"show", "SAVE"}, "缺少槽位 SLOT。用“valdrune-save show --help”查看用法。\n"},
        UsageCase{"PresetWithoutSlot",
                  {"preset", "SAVE", "--output", "OUT"},
                  "缺少 --slot N。用“valdrune-save preset --help”查看用法。\n"},
        UsageCase{"PresetWithoutOutput",
                  {"preset", "SAVE", "--slot", "1"},
                  "缺少 --output OUT（要写回原存档，请给 --in-place）。用“valdrune-save preset "
                  "--help”查看用法。\n"},
        UsageCase{"EmptyOutput",
                  {"preset", "SAVE", "--slot", "1", "--output="},
                  "--output 不能是空的路径。用“valdrune-save preset --help”查看用法。\n"},
        UsageCase{"SlotTwice",
                  {"preset", "SAVE", "--slot", "1", "--slot=2", "--output", "OUT"},
                  "选项 --slot 只能给一次。用“valdrune-save preset --help”查看用法。\n"},
        UsageCase{"OutputTwice",
                  {"preset", "SAVE", "--slot", "1", "--output", "OUT", "--output", "OUT"},
                  "选项 --output 只能给一次。用“valdrune-save preset --help”查看用法。\n"},
        UsageCase{"ValueMissing",
                  {"preset", "SAVE", "--output", "OUT", "--slot"},
                  "选项 --slot 缺少值。用“valdrune-save preset --help”查看用法。\n"},
        UsageCase{"SkillsWithoutSet",
                  {"skills", "SAVE", "--slot", "1", "--output", "OUT"},
                  "缺少 --set K=特技。用“valdrune-save skills --help”查看用法。\n"},
        UsageCase{"SetWithoutEquals",
                  {"skills", "SAVE", "--slot", "1", "--set", "1", "--output", "OUT"},
                  "--set 要写成 K=特技，K 为 1 到 4，而不是“1”。用“valdrune-save skills --help”查看用法。\n"},
        UsageCase{
            "SetSkillZero",
            {"skills", "SAVE", "--slot", "1", "--set", "0=空", "--output", "OUT"},
            "--set 要写成 K=特技，K 为 1 到 4，而不是“0=空”。用“valdrune-save skills --help”查看用法。\n"},
        UsageCase{
            "SetSkillFive",
            {"skills", "SAVE", "--slot", "1", "--set=5=空", "--output", "OUT"},
            "--set 要写成 K=特技，K 为 1 到 4，而不是“5=空”。用“valdrune-save skills --help”查看用法。\n"},
        UsageCase{
            "SetSkillTwoDigits",
            {"skills", "SAVE", "--slot", "1", "--set", "01=空", "--output", "OUT"},
            "--set 要写成 K=特技，K 为 1 到 4，而不是“01=空”。用“valdrune-save skills --help”查看用法。\n"},
        // A later --set for the same skill is refused rather than silently
        // winning: a script that says two things about one skill is wrong.
        UsageCase{"SameSkillTwice",
                  {"skills", "SAVE", "--slot", "1", "--set", "2=空", "--set", "2=必杀", "--output", "OUT"},
                  "第 2 个特技给了不止一次（--set 2=…）；每个特技只能给一次。\n"},
        UsageCase{"SameSkillTwiceSameText",
                  {"skills", "SAVE", "--slot", "1", "--set", "3=必杀", "--set", "3=必杀", "--output", "OUT"},
                  "第 3 个特技给了不止一次（--set 3=…）；每个特技只能给一次。\n"},
        UsageCase{
            "DiffOneFile", {"diff", "SAVE"}, "缺少存档文件 B。用“valdrune-save diff --help”查看用法。\n"},
        UsageCase{
            "DiffNoFile", {"diff"}, "缺少两个存档文件 A 和 B。用“valdrune-save diff --help”查看用法。\n"},
        UsageCase{"DiffUnknownOption",
                  {"diff", "SAVE", "SAVE", "-q"},
                  "未知选项“-q”。用“valdrune-save diff --help”查看用法。\n"}),
    fixture::RowName{});

// Slot numbers: decimal digits for 0 to 100, nothing else. The check comes
// before the save is read, and both the reading and the writing commands
// make it.
struct SlotCase {
    const char* name;
    friend void PrintTo(const SlotCase& row, std::ostream* out) { *out << row.name; }
    std::string slot;
};

class BadSlotTest : public CliTest, public ::testing::WithParamInterface<SlotCase> {
protected:
    // Shared by the three commands below, so one wording serves them all. The slot is quoted
    // exactly as given, blanks and the empty text included.
    void Check(const CliResult& result) const {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "槽位必须是 0 到 100 之间的整数，而不是“" + GetParam().slot + "”。\n");
        EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{"sample.data"});
    }
};

TEST_P(BadSlotTest, ShowRefusesIt) {
    // The slot is a bare argument here. In the row Negative that is "-1", which must reach the
    // slot check and not be reported as an unknown option, unlike "-odd.data" in
    // DoubleDashEndsTheOptions.
    Check(Run({"show", samplePath, GetParam().slot}));
}

TEST_P(BadSlotTest, PresetRefusesIt) {
    // The slot is an argument of its own after --slot, so "-1" has to be taken as the option's
    // value although it starts with a dash.
    Check(Run({"preset", samplePath, "--slot", GetParam().slot, "--output", dir.file("out.data")}));
}

TEST_P(BadSlotTest, SkillsRefusesIt) {
    // The spelling with "=". The row Empty gives "--slot=", which must end in the slot message,
    // while an empty --output has a message of its own.
    Check(Run({"skills", samplePath, "--slot=" + GetParam().slot, "--set", "1=空", "--in-place"}));
}

// Each text would get past some looser way of reading a number. 4294967296 is 2 to the power 32
// and becomes 0 when cut to 32 bits; "1e2" is 100 to a floating-point parser; strtol skips the
// blank in " 5" and accepts the sign in "+5"; "0x10" is 16 when the base is detected. 101 is the
// first value past the range.
INSTANTIATE_TEST_SUITE_P(Texts, BadSlotTest,
                         ::testing::Values(SlotCase{"Negative", "-1"}, SlotCase{"JustPastTheEnd", "101"},
                                           SlotCase{"Large", "4294967296"}, SlotCase{"Exponent", "1e2"},
                                           SlotCase{"PlusSign", "+5"}, SlotCase{"LeadingSpace", " 5"},
                                           SlotCase{"TrailingSpace", "5 "}, SlotCase{"Hex", "0x10"},
                                           SlotCase{"Fraction", "2.0"}, SlotCase{"Word", "abc"},
                                           SlotCase{"Empty", ""}, SlotCase{"FullWidthDigit", "５"}),
                         fixture::RowName{});

TEST_F(CliTest, SlotWithLeadingZerosIsDecimal) {
    const CliResult result = Run({"show", samplePath, "007", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The comma ends the number, so 70 or 71 would not match.
    EXPECT_NE(result.out.find("\"slot\": 7,"), std::string::npos);
}

TEST_F(CliTest, DoubleDashEndsTheOptions) {
    // The child runs in the test's working folder, where no such file exists.
    const CliResult asOption = Run({"show", "-odd.data", "4"});
    // Status 2 means that the line itself was refused, before any file was looked for.
    EXPECT_EQ(asOption.status, 2);
    EXPECT_EQ(asOption.err, "未知选项“-odd.data”。用“valdrune-save show --help”查看用法。\n");
    // --json stands before the double dash and is still an option; what follows is taken as file
    // and slot.
    const CliResult asName = Run({"show", "--json", "--", "-odd.data", "4"});
    // Status 1 instead of 2 shows that the arguments were accepted and that only opening the file
    // failed.
    EXPECT_EQ(asName.status, 1);
    EXPECT_EQ(asName.err, "Cannot open file \"-odd.data\". " +
                              fixture::CauseText(fixture::SystemCause::FileNotFound) + "\n");
}

TEST_F(CliTest, OptionsMayComeBeforeTheFiles) {
    // --json takes no value, so the path after it must be read as the save and not swallowed by
    // the option.
    const CliResult result = Run({"show", "--json", samplePath, "4"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"slot\": 4,"), std::string::npos);
}

} // namespace
} // namespace valdrune::test
