/*
 * Turns a slot number and a field into a file offset and reads or writes the byte there through
 * SaveImage. RecordBase is the shared state: it picks the record, so it must be set before a read
 * or write. Writes, the preset's and the skills' included, pass the range check in WriteField.
 */
#include "CharacterRecord.h"

#include "SaveImage.h"

#include <limits>

namespace valdrune {

namespace {

// Saturates instead of overflowing; a saturated offset lies far beyond any
// file and beyond every write offset.
constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();

// b is a field offset, always positive.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    return a > Max - b ? Max : a + b;
}

} // namespace

std::int64_t RecordBaseForSlot(std::int64_t slotNumber) {
    // Tested by division before multiplying, since signed overflow is undefined.
    if (slotNumber > Max / RecordStride) {
        return Max;
    }
    if (slotNumber < Min / RecordStride) {
        return Min;
    }
    return slotNumber * RecordStride;
}

std::int64_t FieldOffset(Field field) {
    return SaturatingAdd(RecordBase, static_cast<std::int64_t>(field));
}

int ReadField(Field field) {
    return ReadSaveByteAt(FieldOffset(field));
}

bool WriteField(Field field, std::uint8_t value) {
    const std::int64_t offset = FieldOffset(field);
    // Checked before the cast: in slot 988, LifeA lies at 65208 + 351 = 65559, which would wrap to
    // 23.
    if (offset <= 0 || offset > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    return WriteSaveByte(static_cast<std::uint16_t>(offset), value);
}

bool ApplyStatsPreset() {
    bool last = false;
    for (const PresetValue& preset : StatsPreset) {
        // A refused write does not stop the later ones.
        last = WriteField(preset.field, preset.value);
    }
    return last;
}

bool WriteSkill(int k, std::uint8_t id) {
    if (k < 1 || k > static_cast<int>(SkillFields.size())) {
        return false;
    }
    return WriteField(SkillFields[static_cast<std::size_t>(k - 1)], id);
}

} // namespace valdrune
