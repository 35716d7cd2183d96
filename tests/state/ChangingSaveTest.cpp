// The window's save as the disk holds it: a file that changes under the
// editor, very large and very small saves.

#include "StateFixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace valdrune::test {
namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

// The opened file changing between two reads: each read shows the file as it
// is at that moment.
struct Change {
    const char* name;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const Change& row, std::ostream* out) { *out << row.name; }
    // Alters the file at path. The second path is a spare name in the test's folder, which only
    // the Replaced row uses.
    std::function<void(const std::string& path, const std::string& other)> apply;
    int expectedAt351; // what ReadSaveByte(351) returns afterwards
    // The size of SaveImage after the second read: the image takes the file's new length and keeps
    // no tail of a longer one.
    std::size_t expectedSize;
};

class ChangedFileTest : public StateTest, public ::testing::WithParamInterface<Change> {};

// The first read proves that the image held the sample, so the second value can only come from
// reading again after the change.
TEST_P(ChangedFileTest, NextReadShowsTheFileAsItIsNow) {
    OpenSample();
    ASSERT_EQ(ReadSaveByte(351), sample[351]);
    GetParam().apply(samplePath, dir.file("other.data"));
    EXPECT_EQ(ReadSaveByte(351), GetParam().expectedAt351);
    EXPECT_EQ(SaveImage.size(), GetParam().expectedSize);
}

// Offset 351 lies inside the 400-byte replacement but past the end of the file cut to 100 bytes,
// where it reads as 0. Growing the file leaves that byte as it was.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFileTest,
    ::testing::Values(
        Change{"Replaced",
               [](const std::string& path, const std::string& other) {
                   // The rename puts a different file under the same name, so the new bytes are
                   // seen only if the path is opened afresh.
                   WriteFile(other, Bytes(400, 0x77));
                   fs::rename(other, path);
               },
               0x77, 400},
        Change{"Truncated", [](const std::string& path, const std::string&) { fs::resize_file(path, 100); },
               0, 100},
        Change{"TruncatedToZero",
               [](const std::string& path, const std::string&) { fs::resize_file(path, 0); }, 0, 0},
        Change{"Grown", [](const std::string& path, const std::string&) { fs::resize_file(path, 1u << 20); },
               fixture::SampleCharacters()[0].lifeA, 1u << 20}),
    fixture::RowName{});

TEST_F(StateTest, RemovedBetweenReadsFailsThenRecoversWhenItComesBack) {
    OpenSample();
    ASSERT_EQ(ReadSaveByte(351), sample[351]);
    fs::remove(samplePath);
    EXPECT_EQ(ErrorText([] { ReadSaveByte(351); }),
              "Cannot open file \"" + samplePath + "\". " + CauseText(SystemCause::FileNotFound));
    // A failed read leaves the previous image whole; it is neither emptied nor partly overwritten.
    EXPECT_EQ(ImageBytes(), sample);
    WriteFile(samplePath, sample);
    EXPECT_EQ(ReadSaveByte(351), sample[351]);
}

TEST_F(StateTest, LargeSaveLoadsAndShowsEverySlot) {
    Bytes large = sample;
    // The sample keeps its offsets, since resizing only appends. The filler 0xEE makes the last
    // byte, at 16777215, recognisable.
    large.resize(16u << 20, 0xEE);
    WriteFile(samplePath, large);
    OpenSample();
    for (const auto& c : fixture::SampleCharacters()) {
        RecordBase = RecordBaseForSlot(c.slot);
        EXPECT_EQ(ReadField(Field::CharacterId), c.characterId);
        EXPECT_EQ(ReadField(Field::Skill1), c.skills[0]);
    }
    EXPECT_EQ(SaveImage.size(), large.size());
    EXPECT_EQ(ReadSaveByte((16 << 20) - 1), 0xEE);
}

// A file larger than a save can be is refused before anything is read: the
// window would read it whole for every field, the companion for every slot.
TEST_F(StateTest, FileLargerThanTheLimitIsRefusedUnread) {
    OpenSample();
    ASSERT_EQ(ReadSaveByte(351), sample[351]);
    // Sets the length without writing the contents, one byte over the limit. The exact limit is
    // tried at the end and must load.
    fs::resize_file(samplePath, os::LargestFileLoaded + 1);
    std::vector<os::OsOp> asked;
    // Records each system operation the loader asks for and returns an empty Fault, so that none
    // of them is made to fail.
    os::SetFaultHookForTesting([&](os::OsOp op) {
        asked.push_back(op);
        return os::Fault{};
    });
    EXPECT_EQ(ErrorText([] { ReadSaveByte(351); }),
              "Cannot open file \"" + samplePath + "\". " + CauseText(SystemCause::FileTooLarge));
    EXPECT_EQ(asked, std::vector<os::OsOp>{os::OsOp::OpenRead}) << "no read was made";
    EXPECT_EQ(ImageBytes(), sample);

    fs::resize_file(samplePath, os::LargestFileLoaded);
    EXPECT_EQ(ReadSaveByte(351), sample[351]) << "a file of exactly the limit loads";
    EXPECT_EQ(SaveImage.size(), os::LargestFileLoaded);
}

// Reading past the end gives 0 and leaves the image alone, while writing past it makes the image
// grow. The last byte the preset writes is at 362, hence a size of 363.
TEST_F(StateTest, ZeroByteSave) {
    WriteFile(samplePath, Bytes{});
    OpenSample();
    for (const FieldInfo& info : Fields) {
        EXPECT_EQ(ReadField(info.field), 0) << info.name;
    }
    EXPECT_TRUE(ApplyStatsPreset());
    EXPECT_EQ(SaveImage.size(), 363u);
    SaveImageTo(samplePath, windowBackups);
    EXPECT_EQ(ReadFile(samplePath).size(), 363u);
}

TEST_F(StateTest, SaveShorterThanTheFirstRecord) {
    const Bytes shortSave(360, 0x42); // ends inside slot 0's record
    WriteFile(samplePath, shortSave);
    OpenSample();
    EXPECT_EQ(ReadField(Field::LifeA), 0x42);
    // Technique is at offset 360, the first byte that the 360-byte file lacks.
    EXPECT_EQ(ReadField(Field::Technique), 0);
    EXPECT_EQ(ReadField(Field::Skill4), 0);
    // Skill 4 of slot 0 is at 398, so the image grows to 399 bytes. The gap from 360 to 397 is 38
    // bytes and must be filled with zeros.
    ASSERT_TRUE(WriteSkill(4, 23));
    SaveImageTo(samplePath, windowBackups);
    const Bytes saved = ReadFile(samplePath);
    ASSERT_EQ(saved.size(), 399u);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 360), shortSave);
    EXPECT_EQ(saved[398], 23);
    EXPECT_EQ(std::count(saved.begin() + 360, saved.begin() + 398, 0), 38);
}

} // namespace
} // namespace valdrune::test
