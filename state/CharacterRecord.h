#pragma once

// The window's current record, and the field operations on it. This is
// module state over SaveData.h: RecordBase says which slot the window shows,
// and every read goes through ReadSaveByte, so it reloads the file. Nothing
// but the window uses it; the layout itself is RecordLayout.h.

#include "RecordLayout.h"

#include <cstdint>

namespace valdrune {

// The current record: the slot number times 66. Kept in a 64-bit value so
// that no slot number, however large, overflows it.
inline std::int64_t RecordBase = 0;

// The file offset of `field` in the current record.
std::int64_t FieldOffset(Field field);

// Reads `field` of the current record; one reload of the file. A field that
// lies beyond the file's end reads as 0.
int ReadField(Field field);

// Writes `field` of the current record into SaveImage. Returns false, and
// writes nothing, when the offset does not lie in 1..65535, the range of a
// write offset; a write never lands at a wrapped offset.
bool WriteField(Field field, std::uint8_t value);

// Writes StatsPreset into the current record; false when one of its writes
// fell past the range of a write offset (see ApplyStatsPreset in SaveData.h).
bool ApplyStatsPreset();

// Writes `id` into the k-th skill field (k = 1..4) of the current record.
// Returns false for any other k.
bool WriteSkill(int k, std::uint8_t id);

} // namespace valdrune
