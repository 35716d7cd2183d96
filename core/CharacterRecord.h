#pragma once

// The layout of a character record. A save holds 101 records, one per slot,
// 66 bytes apart; slot 0's record begins at file offset 351. Every field is
// one unsigned byte. The bytes before offset 351, and the record's bytes not
// named here, are never read or written.

#include <array>
#include <cstdint>
#include <string_view>

namespace valdrune {

inline constexpr int FirstSlot = 0;
inline constexpr int LastSlot = 100;
inline constexpr std::int64_t RecordStride = 66;

// A field's file offset in slot 0's record; in slot n it lies RecordBase
// (n * 66) further on.
enum class Field : std::int32_t {
    LifeA = 351,
    LifeB = 353,
    Level = 354,
    Strength = 355,
    Magic = 356,
    Speed = 357,
    Action = 358,
    Defence = 359,
    Technique = 360,
    Luck = 361,
    Resistance = 362,
    CharacterId = 365,
    Skill1 = 395,
    Skill2 = 396,
    Skill3 = 397,
    Skill4 = 398,
};

struct FieldInfo {
    Field field;
    std::string_view name;
};

// Every field, in file order, with its name.
inline constexpr std::array<FieldInfo, 16> Fields{{
    {Field::LifeA, "LifeA"},
    {Field::LifeB, "LifeB"},
    {Field::Level, "Level"},
    {Field::Strength, "Strength"},
    {Field::Magic, "Magic"},
    {Field::Speed, "Speed"},
    {Field::Action, "Action"},
    {Field::Defence, "Defence"},
    {Field::Technique, "Technique"},
    {Field::Luck, "Luck"},
    {Field::Resistance, "Resistance"},
    {Field::CharacterId, "CharacterId"},
    {Field::Skill1, "Skill1"},
    {Field::Skill2, "Skill2"},
    {Field::Skill3, "Skill3"},
    {Field::Skill4, "Skill4"},
}};

// The k-th skill field, k = 1..4.
inline constexpr std::array<Field, 4> SkillFields{Field::Skill1, Field::Skill2, Field::Skill3, Field::Skill4};

// The current record: the slot number times 66. Kept in a 64-bit value so
// that no slot number, however large, overflows it.
inline std::int64_t RecordBase = 0;

std::int64_t RecordBaseForSlot(std::int64_t slotNumber);

// The file offset of `field` in the current record.
std::int64_t FieldOffset(Field field);

// Reads `field` of the current record; one reload of the file. A field that
// lies beyond the file's end reads as 0.
int ReadField(Field field);

// Writes `field` of the current record into SaveImage. Returns false, and
// writes nothing, when the offset does not lie in 1..65535, the range of a
// write offset; a write never lands at a wrapped offset.
bool WriteField(Field field, std::uint8_t value);

struct PresetValue {
    Field field;
    std::uint8_t value;
};

// The fixed attribute values that the attribute command writes, in writing
// order. Level is set to 1 on purpose.
inline constexpr std::array<PresetValue, 11> StatsPreset{{
    {Field::LifeA, 255},
    {Field::LifeB, 255},
    {Field::Level, 1},
    {Field::Strength, 45},
    {Field::Magic, 45},
    {Field::Speed, 45},
    {Field::Action, 255},
    {Field::Defence, 45},
    {Field::Technique, 45},
    {Field::Luck, 45},
    {Field::Resistance, 45},
}};

// Writes StatsPreset into the current record; returns the result of the last
// write (Resistance).
bool ApplyStatsPreset();

// Writes `id` into the k-th skill field (k = 1..4) of the current record.
// Returns false for any other k.
bool WriteSkill(int k, std::uint8_t id);

} // namespace valdrune
