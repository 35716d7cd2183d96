#include "Backup.h"

#include "ChildProcess.h"
#include "CoreFixture.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

class BackupTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        backups = dir.path() / "backups";
        backupFolder = Utf8FromPath(backups);
        target = dir.file("target.data");
        WriteFile(target, oldBytes);
        bytes.assign({9, 9, 9});
    }
    std::vector<std::string> Copies() const {
        std::vector<std::string> names;
        if (fs::exists(backups)) {
            for (const auto& entry : fs::directory_iterator(backups)) {
                names.push_back(Utf8FromPath(entry.path().filename()));
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path backups;
    std::string target;
    Bytes oldBytes{1, 2, 3, 4};
};

TEST_F(BackupTest, ReplacingAFileKeepsItsOldBytes) {
    Save(target);
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(target\.data\.\d{8}-\d{6}-\d{3}\.bak)")))
        << copies[0];
    EXPECT_EQ(ReadFile(backups / copies[0]), oldBytes);
}

TEST_F(BackupTest, NewFileNeedsNoCopy) {
    Save(dir.file("new.data"));
    EXPECT_TRUE(Copies().empty());
}

TEST_F(BackupTest, NoFolderSetKeepsNoCopy) {
    backupFolder.clear();
    Save(target);
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(BackupTest, QuickSuccessiveSavesNeverOverwriteACopy) {
    Save(target); // copy of 1 2 3 4
    bytes.assign({8});
    Save(target); // copy of 9 9 9
    Save(target); // copy of 8
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(ReadFile(backups / copies[0]), oldBytes);
    EXPECT_EQ(ReadFile(backups / copies[1]), (Bytes{9, 9, 9}));
    EXPECT_EQ(ReadFile(backups / copies[2]), (Bytes{8}));
}

TEST_F(BackupTest, KeepsTheNewest200CopiesOfEachName) {
    fs::create_directories(backups);
    for (int i = 0; i < 205; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "target.data.20000101-%06d-000.bak", i);
        WriteFile(backups / name, Bytes{0});
    }
    WriteFile(backups / "other.data.20000101-000000-000.bak", Bytes{0});
    WriteFile(backups / "target.data.notes.txt", Bytes{0});
    Save(target);

    const auto copies = Copies();
    const auto ofTarget = std::count_if(copies.begin(), copies.end(), [](const std::string& name) {
        return name.starts_with("target.data.") && name.ends_with(".bak");
    });
    EXPECT_EQ(ofTarget, 200);
    EXPECT_FALSE(fs::exists(backups / "target.data.20000101-000005-000.bak")) << "the oldest go";
    EXPECT_TRUE(fs::exists(backups / "target.data.20000101-000006-000.bak"));
    EXPECT_TRUE(fs::exists(backups / "other.data.20000101-000000-000.bak")) << "other names keep theirs";
    EXPECT_TRUE(fs::exists(backups / "target.data.notes.txt")) << "files that are no copies stay";
    const auto fresh = std::find_if(copies.begin(), copies.end(), [](const std::string& name) {
        return name.starts_with("target.data.") && !name.starts_with("target.data.2000") &&
               name.ends_with(".bak");
    });
    ASSERT_NE(fresh, copies.end()) << "the new copy is among the kept";
    EXPECT_EQ(ReadFile(backups / *fresh), oldBytes);
}

TEST_F(BackupTest, ManySavesInOneSecondKeepTheNewestCopies) {
    for (int i = 0; i < 205; ++i) {
        WriteFile(target, Bytes{static_cast<std::uint8_t>(i)});
        Save(target);
    }
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 200u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(ReadFile(backups / copies[i]), Bytes{static_cast<std::uint8_t>(i + 5)}) << copies[i];
    }
}

TEST_F(BackupTest, FailedCopyStopsTheSave) {
    WriteFile(backups, Bytes{0}); // the backup folder's name is taken by a file
    const std::string text = ErrorText([&] { Save(target); });
    const std::string start = "Cannot create file \"" + Utf8FromPath(backups / "target.data");
    ASSERT_TRUE(text.starts_with(start)) << text;
    const std::string cause = CauseText(SystemCause::NotADirectory);
    ASSERT_TRUE(text.ends_with("\". " + cause)) << text;
    EXPECT_TRUE(std::regex_match(text.substr(start.size(), text.size() - start.size() - cause.size()),
                                 std::regex(R"(\.\d{8}-\d{6}-000\.bak"\. )")))
        << text;
    EXPECT_EQ(ReadFile(target), oldBytes);
}

TEST_F(BackupTest, EveryFailingStepOfTheCopyStopsTheSave) {
    std::vector<os::OsOp> steps;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        steps.push_back(op);
        return os::Fault{};
    });
    Save(target);
    const auto copyEnds = std::find(steps.begin(), steps.end(), os::OsOp::CreateTemp) - steps.begin();
    fs::remove_all(backups);

    for (std::ptrdiff_t failAt = 0; failAt < copyEnds; ++failAt) {
        SCOPED_TRACE("failing " + std::string(os::OsOpName(steps[static_cast<std::size_t>(failAt)])));
        WriteFile(target, oldBytes);
        std::ptrdiff_t call = 0;
        os::SetFaultHookForTesting([&](os::OsOp) {
            return call++ == failAt ? os::Fault{os::Fault::Kind::Fail, ENOSPC} : os::Fault{};
        });
        const std::string text = ErrorText([&] { Save(target); });
        EXPECT_TRUE(text.starts_with("Cannot create file \"")) << text;
        EXPECT_TRUE(text.ends_with("\". " + CauseText(SystemCause::DiskFull))) << text;
        EXPECT_EQ(ReadFile(target), oldBytes);
        for (const auto& copy : Copies()) {
            EXPECT_EQ(ReadFile(backups / copy), oldBytes) << "a copy is whole or absent";
        }
    }
}

TEST_F(BackupTest, LongNamesGetAShortenedStem) {
    const std::string name = "存" + std::string(246, 'x') + ".data"; // 3 + 246 + 5 = 254 bytes
    const std::string path = dir.file(name);
    WriteFile(path, oldBytes);
    Save(path);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_LE(copies[0].size(), 255u);
    EXPECT_EQ(ReadFile(backups / PathFromUtf8(copies[0])), oldBytes);
    EXPECT_EQ(BackupStem(name), BackupStem(name));
    EXPECT_NE(BackupStem(name), BackupStem(name + "2"));
    EXPECT_EQ(BackupStem("save.data"), "save.data");
}

// The local time a backup name's stamp stands for.
std::time_t StampTime(const std::string& name, std::size_t stemLength) {
    std::tm local{};
    local.tm_isdst = -1;
    const std::string stamp = name.substr(stemLength + 1, 15);
    local.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
    local.tm_mday = std::stoi(stamp.substr(6, 2));
    local.tm_hour = std::stoi(stamp.substr(9, 2));
    local.tm_min = std::stoi(stamp.substr(11, 2));
    local.tm_sec = std::stoi(stamp.substr(13, 2));
    return std::mktime(&local);
}

TEST_F(BackupTest, StampIsTheLocalTimeOfTheCopy) {
    const std::time_t before = std::time(nullptr);
    Save(target);
    const std::time_t after = std::time(nullptr);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    const std::time_t stamp = StampTime(copies[0], std::string("target.data").size());
    EXPECT_GE(stamp, before) << copies[0];
    EXPECT_LE(stamp, after) << copies[0];
}

TEST_F(BackupTest, LongestNameThatKeepsItsPlainStem) {
    // A backup's name adds ".YYYYMMDD-HHMMSS-NNN.bak", 24 bytes, and may be 255.
    const std::string longest = std::string(231 - 5, 'k') + ".data";
    EXPECT_EQ(BackupStem(longest), longest);
    const std::string oneMore = "k" + longest;
    EXPECT_NE(BackupStem(oneMore), oneMore);
    EXPECT_LE(BackupStem(oneMore).size(), 231u);

    const std::string path = dir.file(longest);
    WriteFile(path, oldBytes);
    Save(path);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].size(), 255u);
    EXPECT_TRUE(copies[0].starts_with(longest + ".")) << copies[0];
}

TEST_F(BackupTest, SavingTheSameBytesAgainMakesNoNewCopy) {
    Save(target); // copy of 1 2 3 4
    Save(target); // copy of 9 9 9, which the target now holds
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(KeepBackupOf(target, backupFolder), "") << "the newest copy holds these bytes already";
        Save(target);
    }
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(ReadFile(backups / copies[0]), oldBytes);
    EXPECT_EQ(ReadFile(backups / copies[1]), (Bytes{9, 9, 9}));
}

// A fault in one step of the replace that follows the copy.
struct ReplaceFault {
    const char* name;
    friend void PrintTo(const ReplaceFault& row, std::ostream* out) { *out << row.name; }
    os::OsOp op;
    bool replaced; // whether the target holds the new bytes afterwards
};

class FailedReplaceTest : public BackupTest, public ::testing::WithParamInterface<ReplaceFault> {
protected:
    void FailReplaceAt(os::OsOp failing) {
        // The copy's own steps come first; the replace begins with its temporary file.
        os::SetFaultHookForTesting([failing, inReplace = false](os::OsOp op) mutable {
            inReplace = inReplace || op == os::OsOp::CreateTemp;
            return inReplace && op == failing ? os::Fault{os::Fault::Kind::Fail, EIO} : os::Fault{};
        });
    }
};

TEST_P(FailedReplaceTest, CopyIsKeptOnlyWhenTheTargetChanged) {
    FailReplaceAt(GetParam().op);
    std::string text;
    bool replacedReported = false;
    try {
        Save(target);
    } catch (const ReplacedFileError& error) {
        replacedReported = true;
        text = error.what();
    } catch (const CreateFileError& error) {
        text = error.what();
    }
    EXPECT_EQ(text, "Cannot create file \"" + target + "\". " + CauseText(SystemCause::InputOutput));
    EXPECT_EQ(replacedReported, GetParam().replaced);
    const auto copies = Copies();
    if (GetParam().replaced) {
        EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
        ASSERT_EQ(copies.size(), 1u) << "the old bytes live on only in the copy";
        EXPECT_EQ(ReadFile(backups / copies[0]), oldBytes);
    } else {
        EXPECT_EQ(ReadFile(target), oldBytes);
        EXPECT_TRUE(copies.empty()) << "the target still holds what the copy held";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedReplaceTest,
                         ::testing::Values(ReplaceFault{"CreateTemp", os::OsOp::CreateTemp, false},
                                           ReplaceFault{"Write", os::OsOp::Write, false},
                                           ReplaceFault{"Flush", os::OsOp::Flush, false},
                                           ReplaceFault{"Close", os::OsOp::Close, false},
                                           ReplaceFault{"Rename", os::OsOp::Rename, false},
                                           ReplaceFault{"FlushFolder", os::OsOp::FlushFolder, true}),
                         fixture::RowName{});

TEST_F(BackupTest, FailedSavesNeverPushOutTheCopyOfAnEarlierState) {
    fs::create_directories(backups);
    for (int i = 0; i < 199; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "target.data.20000101-%06d-000.bak", i);
        WriteFile(backups / name, Bytes{0});
    }
    Save(target); // the 200th copy: 1 2 3 4
    const auto good = Copies();
    ASSERT_EQ(good.size(), 200u);

    bytes.assign({7, 7});
    os::SetFaultHookForTesting([](os::OsOp op) {
        return op == os::OsOp::Rename ? os::Fault{os::Fault::Kind::Fail, EROFS} : os::Fault{};
    });
    for (int i = 0; i < 201; ++i) {
        EXPECT_FALSE(ErrorText([&] { Save(target); }).empty());
    }
    os::SetFaultHookForTesting({});
    EXPECT_EQ(Copies(), good) << "not one copy was added or removed";
    EXPECT_EQ(ReadFile(backups / "target.data.20000101-000000-000.bak"), Bytes{0});
}

TEST_F(BackupTest, ReadOnlyTargetInAWritableFolderKeepsEveryCopy) {
    Save(target); // copy of 1 2 3 4; the target holds 9 9 9
    const auto good = Copies();
    bytes.assign({6});
    ::chmod(target.c_str(), 0444);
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
    fs::create_directories(backups);
    // A save killed while it wrote its copy: its process is gone.
#ifdef _WIN32
    ChildProcess ended("exit");
    ASSERT_TRUE(ended.started());
    ended.Wait();
    const unsigned long child = ended.pid();
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
#endif
    const fs::path leftover =
        backups / (std::string(os::TempFilePrefix) + std::to_string(child) + ".half.tmp");
    WriteFile(leftover, Bytes{1, 2});
    Save(target);
    EXPECT_FALSE(fs::exists(leftover));
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(ReadFile(backups / Copies()[0]), oldBytes);
}

TEST_F(BackupTest, CopiesAreListedNewestFirst) {
    Save(target);
    bytes.assign({8});
    Save(target);
    const auto listed = BackupsOf(target, backupFolder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(ReadFile(listed[0]), (Bytes{9, 9, 9}));
    EXPECT_EQ(ReadFile(listed[1]), oldBytes);
    EXPECT_TRUE(BackupsOf(dir.file("other.data"), backupFolder).empty());
}

TEST_F(BackupTest, TargetTooLargeToKeepIsNotReplaced) {
    fs::resize_file(target, os::LargestFileLoaded + 1);
    EXPECT_EQ(ErrorText([&] { Save(target); }),
              "Cannot create file \"" + target + "\". " + CauseText(SystemCause::FileTooLarge));
    EXPECT_EQ(fs::file_size(target), os::LargestFileLoaded + 1);
    EXPECT_TRUE(Copies().empty());
}

TEST_F(BackupTest, FolderAsTargetStillFailsAsTheSave) {
    const std::string folder = dir.file("folder.data");
    fs::create_directory(folder);
    EXPECT_EQ(ErrorText([&] { Save(folder); }),
              "Cannot create file \"" + folder + "\". " + CauseText(SystemCause::IsADirectory));
    EXPECT_TRUE(Copies().empty());
}

} // namespace
} // namespace valdrune::test
