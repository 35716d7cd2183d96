// backups and restore: listing a save's copies and putting one back, run on
// copies the real edits made.

#include "CliHarness.h"
#include "RecordLayout.h"

#include <ctime>
#include <functional>
#include <regex>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;

// Drives the command line through backups and restore, and compares both its output and the files
// it leaves with expected bytes. SetUp makes two in-place edits, so three states exist: sample in
// the older copy, afterPreset in the newer one, and now in the save itself. The tests reach copies
// through CopyPath, which counts from the newest at 0, while the program's own numbers count from
// the oldest at 1. An in-place write over an existing save adds a copy and so shifts the CopyPath
// positions.
constexpr std::size_t Skill1OfSlot0 = 395;
constexpr std::uint8_t FlowingClouds = 3; // 行云流水

// The sample, then the preset on slot 4, then 行云流水 into slot 0: two
// copies, the original (older) and the save after the preset (newer).
class BackupsTest : public CliTest {
protected:
    // The order of the two edits fixes what each copy holds, because an edit keeps the bytes it
    // replaces: the preset leaves a copy of sample, the skill edit a copy of afterPreset. A failed
    // assertion here keeps the test body from running, so the tests can count on two copies.
    void SetUp() override {
        ASSERT_EQ(Run({"preset", samplePath, "--slot", "4", "--in-place"}).status, 0);
        afterPreset = WithPreset(sample, 4);
        ASSERT_EQ(Run({"skills", samplePath, "--slot", "0", "--set", "1=行云流水", "--in-place"}).status, 0);
        now = afterPreset;
        now[Skill1OfSlot0] = FlowingClouds;
        ASSERT_EQ(fixture::ReadFile(samplePath), now);
        ASSERT_EQ(Backups().size(), 2u);
    }

    // Sorting the names in descending order gives newest first only because the time in a copy's
    // name sorts as text. The folder is listed again on each call, so an index can mean another
    // copy after a write; at() throws when there are too few.
    std::string CopyPath(std::size_t newestFirst) const {
        auto names = Backups();
        std::sort(names.rbegin(), names.rend());
        return (BackupFolder() / names.at(newestFirst)).string();
    }

    Bytes afterPreset;
    Bytes now;
};

TEST_F(BackupsTest, JsonListsTheCopiesNewestFirstWithTheSlotsThatDiffer) {
    const CliResult result = Run({"backups", samplePath, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json json = ParseJson(result.out);
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"file", "saveExists", "backupFolder", "history",
                                                    "backups", "nameOnlyBackups", "otherHistories"}));
    EXPECT_TRUE(json["otherHistories"].empty());
    EXPECT_EQ(json["file"], samplePath);
    EXPECT_EQ(json["saveExists"], true);
    EXPECT_EQ(json["backupFolder"], BackupFolder().string());
    const Json& copies = json["backups"];
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]["path"], CopyPath(0));
    EXPECT_EQ(copies[1]["path"], CopyPath(1));
    EXPECT_EQ(fixture::ReadFile(copies[0]["path"].get<std::string>()), afterPreset);
    // The newer copy lacks only the skill edit in slot 0. The older one also lacks the preset, so
    // slot 4 joins the list.
    EXPECT_EQ(copies[0]["differingSlots"], Json::parse("[0]"));
    EXPECT_EQ(copies[1]["differingSlots"], Json::parse("[0, 4]"));
    for (const Json& copy : copies) {
        EXPECT_EQ(copy["size"], sample.size());
        EXPECT_EQ(copy["sameAsSave"], false);
        EXPECT_TRUE(copy["error"].is_null());
        EXPECT_EQ(copy["state"], "intact");
        // The time is the one in the copy's name, and a moment ago.
        const std::string time = copy["time"];
        std::smatch parts;
        // A fatal check, because the conversions below need all six groups. The match results hold
        // iterators into time, which is why time is a named string that lives as long as they do.
        ASSERT_TRUE(
            std::regex_match(time, parts, std::regex(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d))")))
            << time;
        const std::string name = copy["path"];
        std::tm local{};
        // Leaves it to mktime to work out whether daylight saving time applies, since the listed
        // local time does not say.
        local.tm_isdst = -1;
        // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
        local.tm_year = std::stoi(parts[1]) - 1900;
        local.tm_mon = std::stoi(parts[2]) - 1;
        local.tm_mday = std::stoi(parts[3]);
        local.tm_hour = std::stoi(parts[4]);
        local.tm_min = std::stoi(parts[5]);
        local.tm_sec = std::stoi(parts[6]);
        // The difference is taken without its sign, so a listed time more than two minutes ahead
        // of the clock fails as well.
        EXPECT_LE(std::abs(std::difftime(std::time(nullptr), std::mktime(&local))), 120.0) << time;
    }
}

TEST_F(BackupsTest, TextListsTheCopiesAndHowToRestore) {
    const CliResult result = Run({"backups", samplePath});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("存档“" + samplePath + "”的备份，新的在前（备份文件夹：“" +
                                       fs::path(CopyPath(0)).parent_path().string() + "”）：\n"))
        << result.out;
    // Only the positions of the two paths in the text show the order, so both must be found before
    // they are compared.
    const auto newer = result.out.find(CopyPath(0));
    const auto older = result.out.find(CopyPath(1));
    ASSERT_NE(newer, std::string::npos) << result.out;
    ASSERT_NE(older, std::string::npos) << result.out;
    EXPECT_LT(newer, older);
    // The two spaces after the 0 close the slot column, so the older copy's row, where a comma
    // follows the 0, cannot satisfy this check.
    EXPECT_NE(result.out.find(" 0  "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" 0, 4  "), std::string::npos) << result.out;
#ifdef _WIN32
    const std::string quote = "\""; // what cmd and PowerShell take
#else
    const std::string quote = "'";
#endif
    EXPECT_TRUE(result.out.ends_with("恢复：valdrune-save restore " + quote + samplePath + quote +
                                     " --from 编号 --in-place\n"))
        << result.out;
}

// Runs on CliTest rather than BackupsTest, so no edit has been made and no copy exists. An empty
// list is a normal answer with status 0, in text and in JSON.
TEST_F(CliTest, SaveWithoutCopiesListsNone) {
    const CliResult text = Run({"backups", samplePath});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "存档“" + samplePath + "”没有备份（备份文件夹：“" + BackupFolder().string() + "”）。\n");
    const CliResult json = Run({"backups", samplePath, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(ParseJson(json.out)["backups"].empty());
}

TEST_F(BackupsTest, RestoreInPlacePutsTheCopyBackAndKeepsWhatItReplaced) {
    // The path is taken before the restore: the restore adds a copy of its own, and index 1 then
    // means a different file.
    const std::string original = CopyPath(1);
    const CliResult result = Run({"restore", samplePath, "--from", original, "--in-place"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    ASSERT_EQ(Backups().size(), 3u);
    // Index 0 is now the copy the restore made of the bytes it replaced.
    const std::string kept = CopyPath(0);
    EXPECT_EQ(fixture::ReadFile(kept), now) << "the restore can itself be undone";
    EXPECT_EQ(result.out,
              "已把备份“" + original + "”写入“" + samplePath + "”。\n原文件已备份到“" + kept + "”。\n");

    // The list now says the original copy is the save.
    const Json json = ParseJson(Run({"backups", samplePath, "--json"}).out);
    // The original has moved from place 1 to place 2 behind the new copy, and its bytes now equal
    // the save's.
    EXPECT_EQ(json["backups"][2]["sameAsSave"], true);
    EXPECT_TRUE(json["backups"][2]["differingSlots"].empty());
}

TEST_F(BackupsTest, RestoreFindsACopyByItsNameInTheBackupFolder) {
    // Only the file name is passed, without its folder, so the program has to look for it among
    // the save's copies.
    const std::string name = fs::path(CopyPath(0)).filename().string();
    const std::string out = dir.file("restored.data");
    const CliResult result = Run({"restore", samplePath, "--from", name, "--output", out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(out), afterPreset);
    EXPECT_EQ(fixture::ReadFile(samplePath), now) << "the save itself is untouched";
}

TEST_F(BackupsTest, RestoreOfASaveThatIsGone) {
    fs::remove(samplePath);
    const Json json = ParseJson(Run({"backups", samplePath, "--json"}).out);
    EXPECT_EQ(json["saveExists"], false);
    ASSERT_EQ(json["backups"].size(), 2u);
    // With no save to compare against, the listing reports 101 slots as differing instead of
    // failing.
    EXPECT_EQ(json["backups"][1]["differingSlots"].size(), 101u);
    const CliResult result = Run({"restore", samplePath, "--from", CopyPath(1), "--in-place"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::ReadFile(samplePath), sample);
    // The copy a restore keeps is of the file it overwrites. Here there was none, so the count
    // stays at two.
    EXPECT_EQ(Backups().size(), 2u) << "nothing was replaced";
}

struct RestoreRefusal {
    const char* name;
    // GoogleTest finds this overload by argument-dependent lookup and prints the row's name
    // instead of its raw bytes.
    friend void PrintTo(const RestoreRefusal& row, std::ostream* out) { *out << row.name; }
    std::vector<std::string> args; // after "restore SAVE"; "COPY" stands for the newest copy
    int status;
    // Only the start of the message is compared, so a row need not spell out paths that are known
    // only at run time.
    std::string errStart;
};

// Each row is a test of its own with a fresh SetUp, so no row sees what another one left behind.
class RestoreRefusalTest : public BackupsTest, public ::testing::WithParamInterface<RestoreRefusal> {};

TEST_P(RestoreRefusalTest, WritesNothing) {
    std::vector<std::string> args{"restore", samplePath};
    for (const std::string& arg : GetParam().args) {
        // The placeholders are replaced here because the table is built before any test runs, when
        // neither the save nor its copies have a path yet.
        args.push_back(arg == "COPY" ? CopyPath(0) : arg == "SAVE" ? samplePath : arg);
    }
    // Comparing the whole list of names, and not just its length, also catches a copy that was
    // swapped for another.
    const auto before = Backups();
    const CliResult result = Run(args);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(GetParam().errStart)) << result.err;
    EXPECT_EQ(fixture::ReadFile(samplePath), now);
    EXPECT_EQ(Backups(), before);
}

// SetUp leaves copies 1 and 2, so --from 3 is the first number without a copy. The SAVE rows pass
// the save's own path, once as the output without --in-place and once as the copy to restore from.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRefusalTest,
    ::testing::Values(
        RestoreRefusal{"NoFrom", {"--in-place"}, 2, "缺少 --from COPY"},
        RestoreRefusal{"NoOutput", {"--from", "COPY"}, 2, "缺少 --output OUT"},
        RestoreRefusal{"OverTheSaveWithoutInPlace", {"--from", "COPY", "--output", "SAVE"}, 2, "输出文件“"},
        RestoreRefusal{"MissingCopy", {"--from", "nothing.bak", "--in-place"}, 1, "存档“"},
        RestoreRefusal{"NoCopyOfThatNumber", {"--from", "3", "--in-place"}, 1, "存档“"},
        RestoreRefusal{"AFileThatIsNoCopy", {"--from", "SAVE", "--in-place"}, 2, "“"}),
    fixture::RowName{});

// The history's record damaged by hand or by the disk: the copies stay the
// save's, listed, and the next edit keeps its copy beside them.
struct RecordDamage {
    const char* name;
    friend void PrintTo(const RecordDamage& row, std::ostream* out) { *out << row.name; }
    // Receives the path of the history's record file, which exists when the function is called,
    // and may replace it with something that is not a file.
    std::function<void(const fs::path& record)> damage;
};

class DamagedRecordTest : public BackupsTest, public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedRecordTest, LeavesEveryCopyListed) {
    // The folder that holds a copy is the save's history, and the record lies beside the copies in
    // it.
    const fs::path history = fs::path(CopyPath(0)).parent_path();
    GetParam().damage(history / "save-path");
    Json json = ParseJson(Run({"backups", samplePath, "--json"}).out);
    EXPECT_EQ(json["history"], history.string());
    EXPECT_EQ(json["backups"].size(), 2u);
    // An edit after the damage shows that the history can still be written to, not only listed. It
    // replaces the save and so must leave a third copy.
    ASSERT_EQ(Run({"preset", samplePath, "--slot", "5", "--in-place"}).status, 0);
    json = ParseJson(Run({"backups", samplePath, "--json"}).out);
    EXPECT_EQ(json["backups"].size(), 3u);
    // Numbering goes on from the two older copies although the record is damaged; starting over
    // would give 1.
    EXPECT_EQ(json["backups"][0]["number"], 3);
    EXPECT_EQ(Backups().size(), 3u) << "in one history";
    // Number 1 must still be the oldest copy, which holds sample. Writing to another file leaves
    // the save and the list of copies alone.
    const CliResult restored =
        Run({"restore", samplePath, "--from", "1", "--output", dir.file("first.data")});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(fixture::ReadFile(dir.file("first.data")), sample);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRecordTest,
    ::testing::Values(RecordDamage{"Truncated",
                                   [](const fs::path& record) {
                                       fs::resize_file(record, 7);
                                   }},
                      RecordDamage{"Empty",
                                   [](const fs::path& record) {
                                       fs::resize_file(record, 0);
                                   }},
                      RecordDamage{"RandomBytes",
                                   [](const fs::path& record) {
                                       fixture::WriteFile(record, Bytes{0xde, 0xad, '\n', 0xbe, 0xef, 0x00});
                                   }},
                      RecordDamage{"AFolder",
                                   [](const fs::path& record) {
                                       // The file has to go first, since a folder cannot be
                                       // created under a name that a file still holds.
                                       fs::remove(record);
                                       fs::create_directory(record);
                                   }}),
    fixture::RowName{});

// A copy that lost bytes on disk: marked in both listings, refused by
// restore unless --any-file says it is meant.
TEST_F(BackupsTest, ATruncatedCopyIsMarkedAndRefused) {
    const std::string original = CopyPath(1);
    // The name stays as it was while the content shrinks to 100 bytes, so the checksum in the name
    // no longer fits.
    fs::resize_file(original, 100);
    const Json json = ParseJson(Run({"backups", samplePath, "--json"}).out);
    EXPECT_EQ(json["backups"][0]["state"], "intact");
    EXPECT_EQ(json["backups"][1]["state"], "damaged");
    EXPECT_EQ(json["backups"][1]["size"], 100);
    const CliResult text = Run({"backups", samplePath});
    const auto row = text.out.find("（已损坏）");
    ASSERT_NE(row, std::string::npos) << text.out;
    EXPECT_GT(text.out.find(original, row), row) << text.out;
    EXPECT_NE(text.out.find("标为“已损坏”的文件与它名字中的校验和不符"), std::string::npos) << text.out;

    const std::string out = dir.file("restored.data");
    // A number, a full path and a bare file name must all lead to the same check, and the message
    // gives the full path whichever form was used.
    for (const std::string& from : {std::string("1"), original, fs::path(original).filename().string()}) {
        SCOPED_TRACE(from);
        const CliResult refused = Run({"restore", samplePath, "--from", from, "--output", out});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "备份“" + original +
                                   "”已损坏：它的内容与名字中的校验和不符，或不是修改器和 valdrune-save "
                                   "留下的；没有用它恢复。要仍然用它恢复存档“" +
                                   samplePath + "”，请加 --any-file。\n");
        EXPECT_FALSE(fs::exists(out));
    }
    const CliResult taken = Run({"restore", samplePath, "--from", "1", "--output", out, "--any-file"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    // With --any-file the damaged bytes are written as they are, neither padded nor repaired.
    EXPECT_EQ(fixture::ReadFile(out), Bytes(sample.begin(), sample.begin() + 100));
}

// Copies that an earlier release filed by name only are compared slot by
// slot like the history's own.
TEST_F(BackupsTest, TheSlotColumnOfCopiesFiledByNameOnly) {
    Bytes older = sample;
    // XOR with a nonzero value changes the byte whatever it held, so slot 7 is sure to differ from
    // the sample.
    older[static_cast<std::size_t>(FieldOffset(RecordBaseForSlot(7), Field::Strength))] ^= 0x55;
    // Both files go straight into the backup folder, not into the save's history. Their names are
    // one second apart, so the second is the newer and is listed first.
    fixture::WriteFile(BackupFolder() / "sample.data.20200101-120000-000.bak", older);
    fixture::WriteFile(BackupFolder() / "sample.data.20200101-120001-000.bak", now);
    const CliResult text = Run({"backups", samplePath});
    const auto apart = text.out.find("\n早先的版本只按文件名留下的备份");
    ASSERT_NE(apart, std::string::npos) << text.out;
    // Looking only at the text after the heading keeps the rows of the save's own history from
    // satisfying these checks.
    const std::string tail = text.out.substr(apart);
    EXPECT_NE(tail.find("  无（与存档完全相同）  "), std::string::npos) << tail;
    EXPECT_NE(tail.find("  0, 4, 7  "), std::string::npos) << tail;
    const Json json = ParseJson(Run({"backups", samplePath, "--json"}).out);
    ASSERT_EQ(json["nameOnlyBackups"].size(), 2u);
    EXPECT_EQ(json["nameOnlyBackups"][0]["sameAsSave"], true);
    // Slots 0 and 4 differ because this copy starts from sample, before both edits; slot 7 comes
    // from the changed byte.
    EXPECT_EQ(json["nameOnlyBackups"][1]["differingSlots"], Json::parse("[0, 4, 7]"));
    EXPECT_EQ(json["nameOnlyBackups"][1]["state"], "unchecked");
}

// After the save's folder is moved, its copies are under the old path: the
// moved save has none, and is told where they are.
TEST_F(BackupsTest, ASaveWithoutCopiesNamesTheHistoriesOfGoneSavesOfItsName) {
    const fs::path moved = dir.path() / "moved";
    fs::create_directories(moved);
    // A rename leaves nothing at the old path, so the history kept for that path belongs to a save
    // that is gone.
    fs::rename(samplePath, moved / "sample.data");
    const std::string save = (moved / "sample.data").string();
    const std::string history = fs::path(CopyPath(0)).parent_path().string();
    const CliResult text = Run({"backups", save});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with("存档“" + save + "”没有备份")) << text.out;
    const auto note = text.out.find("同名的存档以另一个路径保存过，那些存档已不在原处");
    ASSERT_NE(note, std::string::npos) << text.out;
    // weakly_canonical is used because the old path no longer exists, and canonical would fail on
    // it. The search starts at the note, so a match earlier in the text does not count.
    EXPECT_NE(text.out.find(fs::weakly_canonical(samplePath).string(), note), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(history, note), std::string::npos) << text.out;
    const Json json = ParseJson(Run({"backups", save, "--json"}).out);
    ASSERT_EQ(json["otherHistories"].size(), 1u);
    EXPECT_EQ(json["otherHistories"][0]["history"], history);
    // Here "backups" is a count of copies, not a list as it is at the top level.
    EXPECT_EQ(json["otherHistories"][0]["backups"], 2);
    // The way out it names.
    const CliResult restored = Run({"restore", save, "--from", CopyPath(1), "--any-file", "--in-place"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(fixture::ReadFile(save), sample);
}

#ifndef _WIN32
// A history that is a link would show, and write, copies kept elsewhere.
TEST_F(BackupsTest, ALinkedHistoryIsRefusedByBackupsAndRestore) {
    const fs::path history = fs::path(CopyPath(0)).parent_path();
    const fs::path elsewhere = dir.path() / "elsewhere";
    // The real copies stay within reach through the link, so the refusal can only come from the
    // link itself and not from an empty or absent history.
    fs::rename(history, elsewhere);
    fs::create_symlink(elsewhere, history);
    const std::string refusal = "无法使用备份文件夹“" + history.string() + "”：是一个符号链接";
    const CliResult listed = Run({"backups", samplePath});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find(refusal), std::string::npos) << listed.err;
    const std::string out = dir.file("restored.data");
    const CliResult restored = Run({"restore", samplePath, "--from", "1", "--output", out});
    EXPECT_EQ(restored.status, 1);
    EXPECT_NE(restored.err.find(refusal), std::string::npos) << restored.err;
    // The refusal has to come before the output file is created.
    EXPECT_FALSE(fs::exists(out));
}
#endif

} // namespace
} // namespace valdrune::test
