#pragma once

// The layout of a character record. A save holds 101 records, one per slot,
// 66 bytes apart; slot 0's record begins at file offset 351. Every field is
// one unsigned byte. The bytes before offset 351, and the record's bytes not
// named here, are never read or written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace valdrune {

inline constexpr int FirstSlot = 0;
inline constexpr int LastSlot = 100;
inline constexpr std::int64_t RecordStride = 66;

// A field's file offset in slot 0's record; in slot n it lies the record base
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
    std::string_view name;  // the field's name in code and in the companion's output
    std::string_view label; // what the field means, as the window's boxes are captioned
};

// Every field, in file order, with its name and label. Both life values share
// the one box "生命"; the character's box shows a name, so its label is "人物".
inline constexpr std::array<FieldInfo, 16> Fields{{
    {Field::LifeA, "LifeA", "生命"},
    {Field::LifeB, "LifeB", "生命"},
    {Field::Level, "Level", "等级"},
    {Field::Strength, "Strength", "力"},
    {Field::Magic, "Magic", "魔"},
    {Field::Speed, "Speed", "速"},
    {Field::Action, "Action", "行动"},
    {Field::Defence, "Defence", "守"},
    {Field::Technique, "Technique", "技"},
    {Field::Luck, "Luck", "运"},
    {Field::Resistance, "Resistance", "抗"},
    {Field::CharacterId, "CharacterId", "人物"},
    {Field::Skill1, "Skill1", "特技一"},
    {Field::Skill2, "Skill2", "特技二"},
    {Field::Skill3, "Skill3", "特技三"},
    {Field::Skill4, "Skill4", "特技四"},
}};

// The index of `field` in Fields. A field without a row is a fault of the
// table: it does not compile where the index is a constant, and throws
// std::logic_error everywhere else.
constexpr std::size_t FieldIndex(Field field) {
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        if (Fields[i].field == field) {
            return i;
        }
    }
    throw std::logic_error("a field without a row in Fields");
}

constexpr std::string_view FieldName(Field field) {
    return Fields[FieldIndex(field)].name;
}

constexpr std::string_view FieldLabel(Field field) {
    return Fields[FieldIndex(field)].label;
}

// The k-th skill field, k = 1..4.
inline constexpr std::array<Field, 4> SkillFields{Field::Skill1, Field::Skill2, Field::Skill3, Field::Skill4};

// Whether a field holds a key of one of the tables (Tables.h) rather than a
// plain value.
constexpr bool IsIdField(Field field) {
    return field == Field::CharacterId || field == Field::Skill1 || field == Field::Skill2 ||
           field == Field::Skill3 || field == Field::Skill4;
}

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

// Every field the tables above name has its row in Fields.
static_assert([] {
    for (Field field : SkillFields) {
        FieldIndex(field);
    }
    for (const PresetValue& preset : StatsPreset) {
        FieldIndex(preset.field);
    }
    return true;
}());

// The record base of a slot: the slot number times 66, saturated at the ends
// of the 64-bit range so that no slot number, however large, overflows it.
std::int64_t RecordBaseForSlot(std::int64_t slotNumber);

// The file offset of `field` in the record at `recordBase`, saturated like
// RecordBaseForSlot; a saturated offset lies beyond any file and any write.
std::int64_t FieldOffset(std::int64_t recordBase, Field field);

} // namespace valdrune
