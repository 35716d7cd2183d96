/*
 * Checks how a save is loaded, changed, written and restored through two pieces of shared state,
 * SavePath and SaveImage. A read at a positive offset reloads the file at SavePath into the image;
 * a write changes the image alone; SaveImageTo writes the image out and keeps the bytes it
 * replaces in a backup folder. To change an existing save a test therefore reads, writes and then
 * saves, and a read between the last two would lose the write. The failure tests compare the exact
 * error text and check that the file or the image stays as it was.
 */
#include "Backup.h"
#include "OtherParty.h"
#include "RowName.h"
#include "StateFixture.h"

#include <filesystem>
#include <limits>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace valdrune::test {
namespace {

using fixture::ReadFile;
using fixture::WriteFile;

TEST_F(StateTest, ReadReturnsTheByteOnDisk) {
    OpenSample();
    EXPECT_EQ(ReadSaveByte(351), sample[351]);
    EXPECT_EQ(ReadSaveByte(1), sample[1]);
    EXPECT_EQ(ReadSaveByte(8191), sample[8191]);
    EXPECT_EQ(ImageBytes(), sample);
}

// Adding 1 gives a different byte even for 255, which becomes 0, so the second read cannot pass on
// the old image. The file is also cut to 500 bytes, to show that the image shrinks with it.
TEST_F(StateTest, EveryReadReloadsTheFile) {
    OpenSample();
    EXPECT_EQ(ReadSaveByte(400), sample[400]);
    Bytes changed = sample;
    changed[400] = static_cast<std::uint8_t>(sample[400] + 1);
    changed.resize(500);
    WriteFile(samplePath, changed);
    EXPECT_EQ(ReadSaveByte(400), changed[400]);
    EXPECT_EQ(SaveImage.size(), 500u) << "the image takes the file's new size";
}

TEST_F(StateTest, OffsetZeroOrNegativeReadsNothing) {
    // No save is open, so a reload would throw: these must not reload.
    for (std::int32_t offset : {0, -1, -66, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(ReadSaveByte(offset), 0) << offset;
    }
    EXPECT_TRUE(SaveImage.empty());
}

// With four bytes, offset 3 is the last and 4 the first past the end. 1 << 40 does not fit in 32
// bits and goes through ReadSaveByteAt. Unlike a write, a read past the end does not grow the
// image.
TEST_F(StateTest, ReadAtOrBeyondTheEndIsZero) {
    const Bytes shortSave{9, 8, 7, 6};
    WriteFile(samplePath, shortSave);
    OpenSample();
    EXPECT_EQ(ReadSaveByte(3), 6);
    EXPECT_EQ(ReadSaveByte(4), 0);
    EXPECT_EQ(ReadSaveByte(5000), 0);
    EXPECT_EQ(ReadSaveByte(std::numeric_limits<std::int32_t>::max()), 0);
    EXPECT_EQ(ReadSaveByteAt(std::int64_t{1} << 40), 0);
    EXPECT_EQ(ImageBytes(), shortSave);
}

TEST_F(StateTest, UnsavedWriteVanishesOnTheNextRead) {
    OpenSample();
    ASSERT_EQ(ReadSaveByte(351), sample[351]);
    ASSERT_TRUE(WriteSaveByte(351, 42));
    // Looks at the image directly, since ReadSaveByte would reload the file and lose the 42.
    EXPECT_EQ(SaveImage[351], 42);
    EXPECT_EQ(ReadSaveByte(351), sample[351]);
}

TEST_F(StateTest, WriteAtOffsetZeroIsRefused) {
    OpenSample();
    ReadSaveByte(1);
    EXPECT_FALSE(WriteSaveByte(0, 42));
    EXPECT_EQ(ImageBytes(), sample);
}

// No save is open, so the image starts empty: a write at 5 makes it six bytes long, one at 6 adds
// a single byte, and one at 65535 fills the gap with zeros up to 65536 bytes.
TEST_F(StateTest, WritePastTheEndGrowsWithZeros) {
    ASSERT_TRUE(WriteSaveByte(5, 0xAB));
    EXPECT_EQ(ImageBytes(), (Bytes{0, 0, 0, 0, 0, 0xAB}));
    ASSERT_TRUE(WriteSaveByte(6, 0xCD));
    EXPECT_EQ(ImageBytes(), (Bytes{0, 0, 0, 0, 0, 0xAB, 0xCD}));
    ASSERT_TRUE(WriteSaveByte(65535, 1));
    EXPECT_EQ(SaveImage.size(), 65536u);
    EXPECT_EQ(SaveImage[65535], 1);
    EXPECT_EQ(SaveImage[1000], 0);
}

TEST_F(StateTest, WriteThenSaveOverTheOpenedFileThenReadShowsTheWrite) {
    OpenSample();
    ReadSaveByte(1);
    ASSERT_TRUE(WriteSaveByte(360, 99));
    SaveImageTo(samplePath, windowBackups);
    // This read comes from the disk, so 99 shows that the save reached the file and not just the
    // image.
    EXPECT_EQ(ReadSaveByte(360), 99);
    Bytes expected = sample;
    expected[360] = 99;
    EXPECT_EQ(ReadFile(samplePath), expected);
}

// Saving elsewhere does not switch files: the 99 goes into the copy, and the next read reloads the
// opened file, whose byte 360 never changed.
TEST_F(StateTest, SaveElsewhereKeepsSavePathAndTheNextReadReloadsTheOpenedFile) {
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(360, 99);
    const std::string copy = dir.file("copy.data");
    SaveImageTo(copy, windowBackups);
    EXPECT_EQ(SavePath, samplePath);
    EXPECT_EQ(ReadFile(copy)[360], 99);
    EXPECT_EQ(ReadSaveByte(360), sample[360]);
    EXPECT_EQ(ImageBytes(), sample);
}

TEST_F(StateTest, SaveBeforeAnyOpenWritesAnEmptyFile) {
    const std::string target = dir.file("empty.data");
    SaveImageTo(target, windowBackups);
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// Three bytes are loaded from one file and saved over the longer sample; the exact match shows
// that no tail of the old content stays behind.
TEST_F(StateTest, SaveReplacesALongerFileWhole) {
    OpenSample();
    WriteFile(dir.file("short.data"), Bytes{1, 2, 3});
    SavePath = dir.file("short.data");
    ReadSaveByte(1);
    SaveImageTo(samplePath, windowBackups);
    EXPECT_EQ(ReadFile(samplePath), (Bytes{1, 2, 3}));
}

// The copy of a replaced file goes into the folder the window passes, into
// the save's own history there; SaveImage and SavePath stay.
TEST_F(StateTest, SaveKeepsTheReplacedBytesInTheGivenFolder) {
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(360, 99);
    const std::string other = Utf8FromPath(dir.path() / "other backups");
    SaveImageTo(samplePath, other);
    // The history is looked up by the save's real path and the folder. Its one copy is the file as
    // it was on disk before the save, without the 99.
    const auto copies = SaveHistory(RealSavePath(samplePath), other, false).Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0].path), sample);
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(windowBackups)));
}

// Without a folder for the copies the window saves nothing, and the failure
// names the file it was to create with the reason.
TEST_F(StateTest, SaveWithoutABackupFolderWritesNothing) {
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(360, 99);
    const std::string fresh = dir.file("fresh.data");
    EXPECT_EQ(ErrorText([&] { SaveImageTo(samplePath, ""); }),
              "Cannot create file \"" + samplePath + "\". 找不到备份文件夹");
    EXPECT_EQ(ErrorText([&] { SaveImageTo(fresh, ""); }),
              "Cannot create file \"" + fresh + "\". 找不到备份文件夹");
    // The copy to restore, fresh, does not exist either, yet the text gives the missing folder as
    // the cause, so that failure comes first.
    EXPECT_EQ(ErrorText([&] { RestoreCopyTo(samplePath, fresh, ""); }),
              "Cannot create file \"" + samplePath + "\". 找不到备份文件夹");
    EXPECT_EQ(ReadFile(samplePath), sample);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// A restore puts the copy's bytes back and keeps the ones it replaces, so
// that it can be undone; the image is not touched.
TEST_F(StateTest, RestorePutsTheCopyBackAndKeepsWhatItReplaces) {
    const std::string copy = dir.file("kept.data");
    Bytes kept = sample;
    kept[360] = 7;
    WriteFile(copy, kept);
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(400, 1);
    RestoreCopyTo(samplePath, copy, windowBackups);
    EXPECT_EQ(ReadFile(samplePath), kept);
    const auto copies = SaveHistory(RealSavePath(samplePath), windowBackups, false).Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(copies[0].path), sample);
    EXPECT_EQ(SaveImage[400], 1) << "the image keeps its unsaved write";
}

// While another program holds the save's history, the save calls what the
// window passed until it gives up, then writes nothing.
TEST_F(StateTest, SaveCallsTheGivenWaitWhileAnotherProgramHoldsTheSave) {
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(360, 99);
    int waits = 0;
    {
        // The lock path comes from the same save path and folder that the save below uses, so both
        // compete for one lock. The inner block ends the hold before the file is checked.
        const fixture::HeldLock other(SaveHistory(RealSavePath(samplePath), windowBackups, true).LockPath());
        EXPECT_EQ(ErrorText([&] { SaveImageTo(samplePath, windowBackups, [&waits] { ++waits; }); }),
                  "Cannot create file \"" + samplePath + "\". 另一个程序正在使用这个存档");
    }
    // How often the wait runs depends on timing, so the test asks only for more than zero.
    EXPECT_GT(waits, 0);
    EXPECT_EQ(ReadFile(samplePath), sample);
}

// The open error: the path as given, then the operating system's cause.
#ifdef _WIN32
constexpr const char* DeviceName = "NUL";
#else
// /dev/zero never ends, so a reload that did not turn devices away would go on reading for ever.
constexpr const char* DeviceName = "/dev/zero";
#endif

// Windows has none; the row is skipped there.
void MakeFifo([[maybe_unused]] const std::string& path) {
#ifndef _WIN32
    ::mkfifo(path.c_str(), 0600);
#endif
}

// One way for an open to fail. A function prepares the path because the temporary folder exists
// only once the test runs; the cause is the text expected after the path.
struct OpenFailure {
    const char* name;
    friend void PrintTo(const OpenFailure& row, std::ostream* out) { *out << row.name; }
    std::function<std::string(fixture::TempDir&)> prepare; // returns the path to open
    std::string cause;
};

class OpenErrorTest : public StateTest, public ::testing::WithParamInterface<OpenFailure> {};

// Loads the sample first, so that there is an image to lose, then points SavePath at the bad path
// and reads at a positive offset, which forces the reload. The whole image, the 42 included, must
// come through the failure.
TEST_P(OpenErrorTest, FailedReloadThrowsTheOpenTextAndKeepsTheImage) {
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(351, 42); // an unsaved write that must survive the failure
    const Bytes before = ImageBytes();
#ifdef _WIN32
    if (std::string_view(GetParam().name) == "Fifo") {
        GTEST_SKIP() << "Windows has no FIFOs in its file system (devices are tested with NUL)";
    }
#endif

    SavePath = GetParam().prepare(dir);
    const std::string text = ErrorText([] { ReadSaveByte(351); });
    EXPECT_EQ(text, "Cannot open file \"" + SavePath + "\". " + GetParam().cause);
    EXPECT_EQ(ImageBytes(), before);
}

// The rows cover paths with nothing there, a folder, things that are not regular files, and a path
// that goes through a file as if it were a folder. Removed differs from Missing in that its file
// was loaded just before.
INSTANTIATE_TEST_SUITE_P(
    Causes, OpenErrorTest,
    ::testing::Values(OpenFailure{"Missing", [](fixture::TempDir& d) { return d.file("missing.data"); },
                                  CauseText(SystemCause::FileNotFound)},
                      OpenFailure{"Removed",
                                  [](fixture::TempDir& d) {
                                      std::filesystem::remove(d.file("sample.data"));
                                      return d.file("sample.data");
                                  },
                                  CauseText(SystemCause::FileNotFound)},
                      OpenFailure{"EmptyPath", [](fixture::TempDir&) { return std::string{}; },
                                  CauseText(SystemCause::FileNotFound)},
                      OpenFailure{"Directory",
                                  [](fixture::TempDir& d) {
                                      std::filesystem::create_directory(d.path() / "folder.data");
                                      return d.file("folder.data");
                                  },
                                  CauseText(SystemCause::IsADirectory)},
                      OpenFailure{"Fifo",
                                  [](fixture::TempDir& d) {
                                      const std::string path = d.file("pipe.data");
                                      MakeFifo(path);
                                      return path;
                                  },
                                  "不是普通文件"},
                      OpenFailure{"CharacterDevice",
                                  [](fixture::TempDir&) { return std::string{DeviceName}; }, "不是普通文件"},
                      OpenFailure{"InsideAFile",
                                  [](fixture::TempDir& d) { return d.file("sample.data") + "/x.data"; },
                                  CauseText(SystemCause::NotADirectory)}),
    fixture::RowName{});

TEST_F(StateTest, UnreadableFileGivesPermissionDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits (a locked file is tested instead)";
#else
    ::chmod(samplePath.c_str(), 0);
    // This sets the path and touches no file, so the refusal shows up only in the read.
    OpenSample();
    EXPECT_EQ(ErrorTextAsUser([] { ReadSaveByte(1); }),
              "Cannot open file \"" + samplePath + "\". " + CauseText(SystemCause::AccessDenied));
#endif
}

#ifdef _WIN32
// A file another program holds open without sharing cannot be read.
TEST_F(StateTest, FileLockedByAnotherProgramGivesPermissionDenied) {
    // A share mode of 0 makes opening the file for reading fail until the handle is closed. The
    // last read then works without another OpenSample, because the failed reload left SavePath
    // alone.
    const HANDLE held = ::CreateFileW(PathFromUtf8(samplePath).wstring().c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OpenSample();
    EXPECT_EQ(ErrorText([] { ReadSaveByte(1); }),
              "Cannot open file \"" + samplePath + "\". " + CauseText(SystemCause::Sharing));
    ::CloseHandle(held);
    EXPECT_EQ(ReadSaveByte(351), sample[351]);
}
#endif

TEST_F(StateTest, ReadFailingPartWayKeepsTheImage) {
    OpenSample();
    ReadSaveByte(1);
    WriteSaveByte(351, 42);
    const Bytes before = ImageBytes();
    // Fails the read operation with EIO and gives every other operation an empty fault. The image
    // must not be replaced by a partly read file, and the text is still the one for a failed open.
    os::SetFaultHookForTesting([](os::OsOp op) {
        return op == os::OsOp::Read ? os::Fault{os::Fault::Kind::Fail, EIO} : os::Fault{};
    });
    EXPECT_EQ(ErrorText([] { ReadSaveByte(351); }),
              "Cannot open file \"" + samplePath + "\". " + CauseText(SystemCause::InputOutput));
    EXPECT_EQ(ImageBytes(), before);
}

TEST_F(StateTest, PathsWithSpacesAndChineseCharacters) {
    const std::string path = dir.file("我的 存档 1.data");
    WriteFile(path, sample);
    SavePath = path;
    EXPECT_EQ(ReadSaveByte(351), sample[351]);
    const std::string target = dir.file("另存 为.data");
    SaveImageTo(target, windowBackups);
    EXPECT_EQ(ReadFile(target), sample);
}

} // namespace
} // namespace valdrune::test
