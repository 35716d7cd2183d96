// valdrune-save and a save that another program (the game) holds open: the
// real executable, and the holder a process of its own.

#include "CliHarness.h"
#include "HoldingProcess.h"
#include "Utf8Path.h"

#include <filesystem>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::HoldingProcess;

// A command that writes `target`: an edit of the save itself, an edit whose
// --output is an existing file, and a restore of the save itself.
struct HeldWrite {
    const char* name;
    friend void PrintTo(const HeldWrite& row, std::ostream* out) { *out << row.name; }
    bool toOutput;
    bool restore;
};

class HeldSaveTest : public CliTest, public ::testing::WithParamInterface<HeldWrite> {};

TEST_P(HeldSaveTest, IsRefusedNamingTheProgramAndWritesNothing) {
    const HeldWrite& row = GetParam();
    std::string target = samplePath;
    std::vector<std::string> args{"set", samplePath, "--slot", "4", "Level=50", "--in-place"};
    if (row.toOutput) {
        target = Put("out.data", WithPreset(sample, 7));
        args = {"set", samplePath, "--slot", "4", "Level=50", "--output", target};
    }
    if (row.restore) {
        ASSERT_EQ(RunProcess({"preset", samplePath, "--slot", "4", "--in-place"}).status, 0);
        args = {"restore", samplePath, "--from", "1", "--in-place"};
    }
    const Bytes before = fixture::ReadFile(target);
    const std::vector<std::string> copies = Backups();
    const fs::path scratch = capture.path() / "holder";
    fs::create_directories(scratch);
    const HoldingProcess holder(target, scratch);
    ASSERT_TRUE(holder.Holding());

    const CliResult result = RunProcess(args);
    const std::string program = HoldingProcess::ProgramName();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Cannot create file \"" + target + "\". " +
                              (program.empty() ? std::string("另一个程序正在使用这个存档")
                                               : "另一个程序（" + program + "）正在使用这个存档") +
                              "\n请先关闭游戏，再重新运行这条命令。\n");
    EXPECT_EQ(fixture::ReadFile(target), before);
    EXPECT_EQ(Backups(), copies) << "no copy was made";
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(Utf8FromPath(entry.path().filename()).starts_with(".valdrune-save."))
            << "a temporary file is left: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, HeldSaveTest,
                         ::testing::Values(HeldWrite{"EditInPlace", false, false},
                                           HeldWrite{"EditOverAnExistingOutput", true, false},
                                           HeldWrite{"RestoreInPlace", false, true}),
                         fixture::RowName{});

// The game writes the output and closes it while the edit waits for it: the
// edit then replaces what the game wrote, and keeps that as the copy.
TEST_F(CliTest, AnEditWaitsForAHolderThatLetsGo) {
    const std::string out = Put("out.data", WithPreset(sample, 7));
    const Bytes game = WithPreset(sample, 9);
    const fs::path scratch = capture.path() / "holder";
    fs::create_directories(scratch);
    HoldingProcess holder(
        out, scratch,
        fixture::HoldPlan{game, std::chrono::milliseconds(200), std::chrono::milliseconds(300)});
    ASSERT_TRUE(holder.Holding());
    const CliResult result = RunProcess({"preset", samplePath, "--slot", "4", "--output", out});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(out), WithPreset(sample, 4));
    const std::vector<std::string> copies = Backups();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fixture::ReadFile(BackupFolder() / PathFromUtf8(copies[0])), game);
    EXPECT_TRUE(holder.Wait());
}

} // namespace
} // namespace valdrune::test
