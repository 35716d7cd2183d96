/*
 * Binds the field operations to the shared RecordBase: writes change only SaveImage in memory, and
 * a later read at a positive offset reloads the file over them.
 */
#include "CharacterRecord.h"

#include "SaveData.h"
#include "SaveImage.h"

namespace valdrune {

std::int64_t FieldOffset(Field field) {
    return FieldOffset(RecordBase, field);
}

int ReadField(Field field) {
    return ReadSaveByteAt(FieldOffset(field));
}

bool WriteField(Field field, std::uint8_t value) {
    return WriteField(SaveImage, RecordBase, field, value);
}

bool ApplyStatsPreset() {
    return ApplyStatsPreset(SaveImage, RecordBase);
}

bool WriteSkill(int k, std::uint8_t id) {
    return WriteSkill(SaveImage, RecordBase, k, id);
}

} // namespace valdrune
