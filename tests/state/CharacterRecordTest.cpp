/*
 * Checks how a slot and a field become an offset in the save, and what reads and writes do there.
 * A test stores the slot's start from RecordBaseForSlot in the shared RecordBase, and ReadField,
 * WriteField, WriteSkill and ApplyStatsPreset work from it. Tests that compare a loaded file point
 * SavePath at the sample and read a byte first, since the read loads the file into SaveImage and
 * the writes change only that image. The others pin the field table's order and names.
 */
#include "RowName.h"
#include "StateFixture.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace valdrune::test {
namespace {

using fixture::ReadFile;

TEST(RecordLayout, RecordBaseIsSlotTimes66) {
    EXPECT_EQ(RecordBaseForSlot(0), 0);
    EXPECT_EQ(RecordBaseForSlot(3), 198);
    EXPECT_EQ(RecordBaseForSlot(4), 264);
    EXPECT_EQ(RecordBaseForSlot(100), 6600);
    EXPECT_EQ(RecordBaseForSlot(-1), -66);
}

// The product saturates at the 64-bit limits, so a huge slot cannot wrap round to an offset inside
// the file. The largest 32-bit slot gives 141733920702, which needs the 64-bit product.
TEST(RecordLayout, RecordBaseNeverOverflows) {
    EXPECT_EQ(RecordBaseForSlot(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(RecordBaseForSlot(std::numeric_limits<std::int64_t>::min()),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(RecordBaseForSlot(std::numeric_limits<std::int32_t>::max()), std::int64_t{2147483647} * 66);
}

// Where each field lies in slots 0, 3 and 100.
struct FieldAt {
    const char* name;
    friend void PrintTo(const FieldAt& row, std::ostream* out) { *out << row.name; }
    int slot;
    Field field;
    std::int64_t offset;
};

class FieldOffsetTest : public ::testing::TestWithParam<FieldAt> {};

// This fixture resets nothing, so the test puts RecordBase back to 0 itself; left set, it would
// carry over into other tests.
TEST_P(FieldOffsetTest, LiesAtItsFileOffset) {
    RecordBase = RecordBaseForSlot(GetParam().slot);
    EXPECT_EQ(FieldOffset(GetParam().field), GetParam().offset);
    RecordBase = 0;
}

// The slot 0 rows equal the fields' enum values, and the others add 66 per slot: LifeA in slot 3
// is 198 + 351 = 549, Skill4 in slot 100 is 6600 + 398 = 6998.
INSTANTIATE_TEST_SUITE_P(
    Slots, FieldOffsetTest,
    ::testing::Values(
        FieldAt{"Slot0LifeA", 0, Field::LifeA, 351}, FieldAt{"Slot0LifeB", 0, Field::LifeB, 353},
        FieldAt{"Slot0Level", 0, Field::Level, 354}, FieldAt{"Slot0Strength", 0, Field::Strength, 355},
        FieldAt{"Slot0Magic", 0, Field::Magic, 356}, FieldAt{"Slot0Speed", 0, Field::Speed, 357},
        FieldAt{"Slot0Action", 0, Field::Action, 358}, FieldAt{"Slot0Defence", 0, Field::Defence, 359},
        FieldAt{"Slot0Technique", 0, Field::Technique, 360}, FieldAt{"Slot0Luck", 0, Field::Luck, 361},
        FieldAt{"Slot0Resistance", 0, Field::Resistance, 362},
        FieldAt{"Slot0CharacterId", 0, Field::CharacterId, 365},
        FieldAt{"Slot0Skill1", 0, Field::Skill1, 395}, FieldAt{"Slot0Skill2", 0, Field::Skill2, 396},
        FieldAt{"Slot0Skill3", 0, Field::Skill3, 397}, FieldAt{"Slot0Skill4", 0, Field::Skill4, 398},
        FieldAt{"Slot3LifeA", 3, Field::LifeA, 549}, FieldAt{"Slot3Resistance", 3, Field::Resistance, 560},
        FieldAt{"Slot100LifeA", 100, Field::LifeA, 6951}, FieldAt{"Slot100Skill4", 100, Field::Skill4, 6998}),
    fixture::RowName{});

// A value that is no field of the table (the byte between the two life
// values) has no row, and asking for one fails instead of answering with
// another field's.
TEST(RecordLayout, AFieldWithoutARowFailsLoudly) {
    const auto unnamed = static_cast<Field>(352);
    EXPECT_THROW(FieldIndex(unnamed), std::logic_error);
    EXPECT_THROW(FieldName(unnamed), std::logic_error);
    EXPECT_THROW(FieldLabel(unnamed), std::logic_error);
}

TEST_F(StateTest, ReadFieldReadsTheCurrentRecord) {
    OpenSample();
    for (const auto& c : fixture::SampleCharacters()) {
        RecordBase = RecordBaseForSlot(c.slot);
        EXPECT_EQ(ReadField(Field::CharacterId), c.characterId) << "slot " << c.slot;
        EXPECT_EQ(ReadField(Field::LifeA), c.lifeA) << "slot " << c.slot;
        EXPECT_EQ(ReadField(Field::Skill4), c.skills[3]) << "slot " << c.slot;
    }
}

// Slot 150 puts LifeA at 9900 + 351 = 10251, past the end. For the largest slot the base is
// already the 64-bit maximum, so adding Skill4's 398 must not wrap to an offset that can be read.
TEST_F(StateTest, SlotBeyondTheFileReadsZero) {
    OpenSample();
    RecordBase = RecordBaseForSlot(150);
    EXPECT_EQ(ReadField(Field::LifeA), 0);
    RecordBase = RecordBaseForSlot(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ReadField(Field::Skill4), 0);
    EXPECT_EQ(ImageBytes(), sample) << "the reload still happened";
}

// LifeA comes to -660 + 351 = -309, and a negative offset is answered without touching a file.
TEST_F(StateTest, NegativeRecordBaseReadsNothing) {
    RecordBase = RecordBaseForSlot(-10);
    EXPECT_EQ(ReadField(Field::LifeA), 0) << "no save is open, so a reload would have thrown";
}

// Slot -6 puts LifeA at -45, and 993 is the first slot whose base, 65538, is itself past 65535.
// The image starts empty here, so a single accepted write would make it grow.
TEST_F(StateTest, WriteFieldRefusesOffsetsOutsideTheWriteRange) {
    for (std::int64_t slot : {std::int64_t{-6}, std::int64_t{993}, std::int64_t{100000},
                              std::numeric_limits<std::int64_t>::max()}) {
        RecordBase = RecordBaseForSlot(slot);
        EXPECT_FALSE(WriteField(Field::LifeA, 1)) << slot;
        EXPECT_FALSE(ApplyStatsPreset()) << slot;
        EXPECT_FALSE(WriteSkill(1, 1)) << slot;
    }
    EXPECT_TRUE(SaveImage.empty()) << "nothing may land at a wrapped offset";
}

TEST_F(StateTest, WriteFieldAtTheLastWriteOffset) {
    // Slot 986's Skill4 lies at 65474, slot 987's at 65540, past the last write offset.
    RecordBase = RecordBaseForSlot(987);
    EXPECT_FALSE(WriteField(Field::Skill4, 7));
    // The refused write comes first, so the size checked below, 65474 + 1 = 65475 bytes, stems
    // from the accepted write alone.
    RecordBase = RecordBaseForSlot(986);
    EXPECT_TRUE(WriteField(Field::Skill4, 7));
    EXPECT_EQ(SaveImage.size(), 986u * 66 + 398 + 1);
    EXPECT_EQ(SaveImage.back(), 7);
}

// The preset's bytes in a saved file, and the bytes it leaves alone.
class PresetTest : public StateTest, public ::testing::WithParamInterface<int> {};

TEST_P(PresetTest, WritesThePresetAndNothingElse) {
    const int slot = GetParam();
    OpenSample();
    // OpenSample only sets the path; this read fills the image. Without it the save would replace
    // the file with preset bytes and zeros. The offset is 1 because a read at 0 does not reload.
    ReadSaveByte(1);
    RecordBase = RecordBaseForSlot(slot);
    ASSERT_TRUE(ApplyStatsPreset());
    SaveImageTo(samplePath, windowBackups);

    const Bytes saved = ReadFile(samplePath);
    const std::size_t base = static_cast<std::size_t>(slot) * 66;
    // One byte for each preset field in the preset's order: LifeA at 351, then LifeB at 353 and on
    // to Resistance at 362. Byte 352 is no field, so the first byte is checked apart from the
    // other ten.
    const Bytes presetBytes{255, 255, 1, 45, 45, 45, 255, 45, 45, 45, 45};
    EXPECT_EQ(saved[base + 351], 255);
    EXPECT_EQ(Bytes(saved.begin() + static_cast<std::ptrdiff_t>(base + 353),
                    saved.begin() + static_cast<std::ptrdiff_t>(base + 363)),
              Bytes(presetBytes.begin() + 1, presetBytes.end()));
    Bytes expected = sample;
    for (std::size_t i = 0; i < StatsPreset.size(); ++i) {
        expected[base + static_cast<std::size_t>(StatsPreset[i].field)] = presetBytes[i];
    }
    EXPECT_EQ(saved, expected) << "bytes 352, 363, the character id and the skills keep their values";
}

INSTANTIATE_TEST_SUITE_P(Slots, PresetTest, ::testing::Values(0, 3, 100),
                         [](const auto& row) { return "Slot" + std::to_string(row.param); });

// The ten bytes end long before slot 3, whose last preset field lies at 198 + 362 = 560, so the
// image has to grow to 561 bytes. Offset 550 is that slot's byte 352.
TEST_F(StateTest, PresetOnAShortSaveGrowsTheImage) {
    fixture::WriteFile(samplePath, Bytes(10, 0x11));
    OpenSample();
    ReadSaveByte(1);
    RecordBase = RecordBaseForSlot(3);
    ASSERT_TRUE(ApplyStatsPreset());
    ASSERT_EQ(SaveImage.size(), 561u);
    EXPECT_EQ(SaveImage[9], 0x11);
    EXPECT_EQ(SaveImage[10], 0);
    EXPECT_EQ(SaveImage[550], 0) << "the gap between two preset bytes is zero";
    EXPECT_EQ(SaveImage[560], 45);
}

// Skills are numbered from 1 to 4, so 3 means Skill3 at 132 + 397 = 529; 0 and 5 are refused and
// change nothing. The image is compared directly because a read would reload the file and drop the
// write.
TEST_F(StateTest, WriteSkillWritesOnlyItsField) {
    OpenSample();
    ReadSaveByte(1);
    RecordBase = RecordBaseForSlot(2);
    ASSERT_TRUE(WriteSkill(3, 16));
    Bytes expected = sample;
    expected[2 * 66 + 397] = 16;
    EXPECT_EQ(ImageBytes(), expected);
    EXPECT_FALSE(WriteSkill(0, 1));
    EXPECT_FALSE(WriteSkill(5, 1));
    EXPECT_EQ(ImageBytes(), expected);
}

TEST(RecordLayout, FieldTableIsInFileOrderWithDistinctNames) {
    for (std::size_t i = 1; i < Fields.size(); ++i) {
        EXPECT_LT(static_cast<int>(Fields[i - 1].field), static_cast<int>(Fields[i].field));
        EXPECT_NE(Fields[i - 1].name, Fields[i].name);
    }
    EXPECT_EQ(Fields.front().name, "LifeA");
    EXPECT_EQ(Fields.back().name, "Skill4");
}

template <WindowPass pass> std::vector<std::string_view> ReadNames() {
    std::vector<std::string_view> names;
    for (const FieldInfo* info : ReadsOf<pass>()) {
        names.push_back(info->name);
    }
    return names;
}

// The window's reads, each reloading the file, are a contract of their own:
// the attributes in this order, then the skills and last the character.
TEST(RecordLayout, TheWindowReadsItsFieldsInItsFixedOrder) {
    EXPECT_EQ(ReadNames<WindowPass::Stats>(),
              (std::vector<std::string_view>{"LifeA", "LifeB", "Level", "Strength", "Magic", "Speed",
                                             "Action", "Defence", "Technique", "Luck", "Resistance"}));
    // CharacterId lies at 365, before the skills at 395 to 398, yet it is read after them, so this
    // order is not the table's.
    EXPECT_EQ(ReadNames<WindowPass::SkillsAndIdentity>(),
              (std::vector<std::string_view>{"Skill1", "Skill2", "Skill3", "Skill4", "CharacterId"}));
}

TEST(RecordLayout, SkillAndLifeFieldsComeFromTheirRows) {
    EXPECT_EQ(SkillFields, (std::array{Field::Skill1, Field::Skill2, Field::Skill3, Field::Skill4}));
    EXPECT_EQ(LifeFields, (std::array{Field::LifeA, Field::LifeB}));
}

} // namespace
} // namespace valdrune::test
