#include "Backup.h"

#include "CoreFixture.h"

#include <algorithm>
#include <filesystem>
#include <regex>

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
        BackupFolder = backups.string();
        target = dir.file("target.data");
        WriteFile(target, oldBytes);
        SaveImage.assign({9, 9, 9});
    }
    void TearDown() override {
        BackupFolder.clear();
        CoreTest::TearDown();
    }

    std::vector<std::string> Copies() const {
        std::vector<std::string> names;
        if (fs::exists(backups)) {
            for (const auto& entry : fs::directory_iterator(backups)) {
                names.push_back(entry.path().filename().string());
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
    SaveImageTo(target);
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(target\.data\.\d{8}-\d{6}-\d{3}\.bak)")))
        << copies[0];
    EXPECT_EQ(ReadFile(backups / copies[0]), oldBytes);
}

TEST_F(BackupTest, NewFileNeedsNoCopy) {
    SaveImageTo(dir.file("new.data"));
    EXPECT_TRUE(Copies().empty());
}

TEST_F(BackupTest, NoFolderSetKeepsNoCopy) {
    BackupFolder.clear();
    SaveImageTo(target);
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(BackupTest, QuickSuccessiveSavesNeverOverwriteACopy) {
    SaveImageTo(target); // copy of 1 2 3 4
    SaveImage.assign({8});
    SaveImageTo(target); // copy of 9 9 9
    SaveImageTo(target); // copy of 8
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
    SaveImageTo(target);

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
        SaveImageTo(target);
    }
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 200u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(ReadFile(backups / copies[i]), Bytes{static_cast<std::uint8_t>(i + 5)}) << copies[i];
    }
}

TEST_F(BackupTest, FailedCopyStopsTheSave) {
    WriteFile(backups, Bytes{0}); // the backup folder's name is taken by a file
    const std::string text = ErrorText([&] { SaveImageTo(target); });
    EXPECT_TRUE(
        std::regex_match(text, std::regex("Cannot create file \"" + backups.string() +
                                          R"(/target\.data\.\d{8}-\d{6}-000\.bak"\. Not a directory)")))
        << text;
    EXPECT_EQ(ReadFile(target), oldBytes);
}

TEST_F(BackupTest, EveryFailingStepOfTheCopyStopsTheSave) {
    std::vector<os::OsOp> steps;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        steps.push_back(op);
        return os::Fault{};
    });
    SaveImageTo(target);
    const auto copyEnds = std::find(steps.begin(), steps.end(), os::OsOp::CreateTemp) - steps.begin();
    fs::remove_all(backups);

    for (std::ptrdiff_t failAt = 0; failAt < copyEnds; ++failAt) {
        SCOPED_TRACE("failing " + std::string(os::OsOpName(steps[static_cast<std::size_t>(failAt)])));
        WriteFile(target, oldBytes);
        std::ptrdiff_t call = 0;
        os::SetFaultHookForTesting([&](os::OsOp) {
            return call++ == failAt ? os::Fault{os::Fault::Kind::Fail, ENOSPC} : os::Fault{};
        });
        const std::string text = ErrorText([&] { SaveImageTo(target); });
        EXPECT_TRUE(text.starts_with("Cannot create file \"")) << text;
        EXPECT_TRUE(text.ends_with("\". No space left on device")) << text;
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
    SaveImageTo(path);
    const auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_LE(copies[0].size(), 255u);
    EXPECT_EQ(ReadFile(backups / copies[0]), oldBytes);
    EXPECT_EQ(BackupStem(name), BackupStem(name));
    EXPECT_NE(BackupStem(name), BackupStem(name + "2"));
    EXPECT_EQ(BackupStem("save.data"), "save.data");
}

TEST_F(BackupTest, FolderAsTargetStillFailsAsTheSave) {
    const std::string folder = dir.file("folder.data");
    fs::create_directory(folder);
    EXPECT_EQ(ErrorText([&] { SaveImageTo(folder); }),
              "Cannot create file \"" + folder + "\". Is a directory");
    EXPECT_TRUE(Copies().empty());
}

} // namespace
} // namespace valdrune::test
