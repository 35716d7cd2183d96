// A save that another program (the game) holds open: it may write the file
// at any moment, also after the rename, into the file the rename replaced,
// which no name reaches. The holder here is a second process,
// valdrune-test-holder, as the game would be.

#include "CoreFixture.h"
#include "HoldingProcess.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::HoldingProcess;
using fixture::HoldPlan;
using fixture::ReadFile;
using fixture::WriteFile;
using std::chrono::milliseconds;

class HolderTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        backupFolder = Utf8FromPath(dir.path() / "backups");
        target = dir.file("target.data");
        WriteFile(target, oldBytes);
        bytes.assign(newBytes.begin(), newBytes.end());
        scratch = dir.path() / "holder";
        fs::create_directories(scratch);
    }
    // The bytes of the copies in the target's history, oldest first.
    std::vector<Bytes> Copies() const {
        std::vector<Bytes> kept;
        for (const BackupCopy& copy : SaveHistory(RealSavePath(target), backupFolder, false).Copies()) {
            kept.insert(kept.begin(), ReadFile(copy.path));
        }
        return kept;
    }
    // Temporary files of saves left in the target's folder.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (const std::string name = Utf8FromPath(entry.path().filename());
                name.starts_with(os::TempFilePrefix)) {
                left.push_back(name);
            }
        }
        return left;
    }
    std::string HeldText() const {
        const std::string program = HoldingProcess::ProgramName();
        return "Cannot create file \"" + target + "\". " +
               (program.empty() ? std::string("另一个程序正在使用这个存档")
                                : "另一个程序（" + program + "）正在使用这个存档");
    }
    // Replaces the target as a save (no `basedOn`) or an in-place edit of
    // the old bytes, counting the calls the window draws in.
    void Replace(bool inPlace) {
        const ByteBuffer loaded(oldBytes.begin(), oldBytes.end());
        SaveTransaction transaction(target, backupFolder, [this] { ++waits; });
        transaction.Replace(bytes, inPlace ? &loaded : nullptr);
    }

    std::string target;
    fs::path scratch;
    Bytes oldBytes = Bytes(300, 1);
    Bytes newBytes = Bytes(200, 9);
    Bytes outside = Bytes(250, 7); // what the holder writes
    int waits = 0;
};

// Whether a row is a save (Save As, --output, restore) or an in-place edit,
// which is based on the bytes it loaded.
struct Kind {
    const char* name;
    friend void PrintTo(const Kind& row, std::ostream* out) { *out << row.name; }
    bool inPlace;
};
const auto Kinds = ::testing::Values(Kind{"Save", false}, Kind{"InPlaceEdit", true});

class HeldSaveTest : public HolderTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(HeldSaveTest, IsRefusedNamingTheHolderAfterTheWaitAndWritesNothing) {
    const HoldingProcess holder(target, scratch);
    ASSERT_TRUE(holder.Holding());
    try {
        Replace(GetParam().inPlace);
        ADD_FAILURE() << "a held save was replaced";
    } catch (const SaveHeldError& error) {
        EXPECT_EQ(error.what(), HeldText());
        EXPECT_EQ(error.program(), HoldingProcess::ProgramName());
    }
    EXPECT_GT(waits, 0) << "the window keeps drawing while the save waits";
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_TRUE(Copies().empty());
    EXPECT_TRUE(TempFiles().empty());
}

// The holder writes and closes the save within the wait: the save goes on
// and keeps what it wrote as the copy of what it replaces; an edit of the old
// bytes is refused instead, leaving the holder's bytes.
TEST_P(HeldSaveTest, AHolderThatLetsGoWithinTheWaitIsWaitedFor) {
    HoldingProcess holder(target, scratch, HoldPlan{outside, milliseconds(200), milliseconds(300)});
    ASSERT_TRUE(holder.Holding());
    if (GetParam().inPlace) {
        EXPECT_THROW(Replace(true), SaveChangedError);
        EXPECT_EQ(ReadFile(target), outside);
        EXPECT_TRUE(Copies().empty());
    } else {
        Replace(false);
        EXPECT_EQ(ReadFile(target), newBytes);
        EXPECT_EQ(Copies(), std::vector<Bytes>{outside}) << "the old bytes were the holder's to replace";
    }
    EXPECT_TRUE(holder.Wait());
    EXPECT_GT(waits, 0);
    EXPECT_TRUE(TempFiles().empty());
}

// The holder opens the save after the first look, while the new bytes are
// written: it is found right before the rename, and the copy this save made
// of the old bytes goes again with its temporary file.
TEST_P(HeldSaveTest, AHolderThatComesDuringTheSaveIsFoundBeforeTheRename) {
    std::optional<HoldingProcess> holder;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        if (op == os::OsOp::CreateTemp && !holder) {
            holder.emplace(target, scratch);
        }
        return os::Fault{};
    });
    EXPECT_THROW(Replace(GetParam().inPlace), SaveHeldError);
    os::SetFaultHookForTesting({});
    ASSERT_TRUE(holder && holder->Holding());
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_TRUE(Copies().empty()) << "no copy made by a refused save is left";
    EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HeldSaveTest, Kinds, fixture::RowName{});

// The holder that comes during the save also writes the file: the save
// keeps a copy of those bytes at its last look, and takes it away again with
// the copy of the old bytes when it is refused.
TEST_F(HolderTest, AHolderThatComesAndWritesDuringTheSaveLeavesNoCopyOfIt) {
    std::optional<HoldingProcess> holder;
    os::SetFaultHookForTesting([&](os::OsOp op) {
        if (op == os::OsOp::CreateTemp && !holder) {
            holder.emplace(target, scratch, HoldPlan{outside, milliseconds(0), std::nullopt});
            // Until it has written.
            while (ReadFile(target) != outside) {
                std::this_thread::sleep_for(milliseconds(1));
            }
        }
        return os::Fault{};
    });
    EXPECT_THROW(Replace(false), SaveHeldError);
    os::SetFaultHookForTesting({});
    EXPECT_EQ(ReadFile(target), outside);
    EXPECT_TRUE(Copies().empty()) << "no copy made by a refused save is left";
    EXPECT_TRUE(TempFiles().empty());
}

#ifndef _WIN32
// A writer that opens the save after the last look, right before the rename,
// and writes a moment after it, into the file the rename replaced: its bytes
// are kept as a copy once it is done with the file, also when it writes long
// after the new bytes are in place. (Windows refuses a rename while the file
// is open.)
struct LateWriter {
    const char* name;
    friend void PrintTo(const LateWriter& row, std::ostream* out) { *out << row.name; }
    milliseconds after; // from its open, right before the rename, to its write
};

class LateWriterTest : public HolderTest, public ::testing::WithParamInterface<LateWriter> {
protected:
    // Starts the writer at the replace's rename (not at that of its copy),
    // and fails the step `failing` from then on.
    void WriteAtTheRename(std::optional<HoldingProcess>& writer, milliseconds after,
                          std::optional<os::OsOp> failing = std::nullopt) {
        os::SetFaultHookForTesting([&writer, after, failing, this, inReplace = false](os::OsOp op) mutable {
            inReplace = inReplace || op == os::OsOp::CreateTemp;
            if (inReplace && op == os::OsOp::Rename && !writer) {
                writer.emplace(target, scratch, HoldPlan{outside, after, after + milliseconds(30)});
                return os::Fault{};
            }
            return writer && failing == op ? os::Fault{os::Fault::Kind::Fail, ENOSPC} : os::Fault{};
        });
    }
};

TEST_P(LateWriterTest, KeepsItsBytesAsACopy) {
    std::optional<HoldingProcess> writer;
    WriteAtTheRename(writer, GetParam().after);
    Replace(false);
    os::SetFaultHookForTesting({});
    ASSERT_TRUE(writer && writer->Holding());
    EXPECT_TRUE(writer->Wait()) << "it wrote";
    EXPECT_EQ(ReadFile(target), newBytes);
    EXPECT_EQ(Copies(), (std::vector<Bytes>{oldBytes, outside})) << "oldest first";
    EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, LateWriterTest,
                         ::testing::Values(LateWriter{"AtOnce", milliseconds(0)},
                                           LateWriter{"After20ms", milliseconds(20)},
                                           LateWriter{"After100ms", milliseconds(100)},
                                           LateWriter{"After700ms", milliseconds(700)}),
                         fixture::RowName{});

// The copy of the late bytes cannot be made: the save is done, but the
// player is told that what the other program wrote is lost.
TEST_F(LateWriterTest, ACopyOfTheLateBytesThatFailsIsReported) {
    std::optional<HoldingProcess> writer;
    WriteAtTheRename(writer, milliseconds(20), os::OsOp::CreateNew);
    const std::string text = ErrorText([&] { Replace(false); });
    os::SetFaultHookForTesting({});
    const std::string history = SaveHistory(RealSavePath(target), backupFolder, false).Folder();
    EXPECT_EQ(
        text,
        "Cannot create file \"" + target +
            "\". 存档已换成新的内容，但另一个程序同时写入原文件的内容未能留作备份：无法写入备份文件夹“" +
            history + "”：" + CauseText(SystemCause::DiskFull));
    EXPECT_EQ(ReadFile(target), newBytes);
    EXPECT_EQ(Copies(), std::vector<Bytes>{oldBytes});
}
#endif

} // namespace
} // namespace valdrune::test
