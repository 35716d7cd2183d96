#pragma once

// The layout of a character record. A save holds 101 records, one per slot,
// 66 bytes apart; slot 0's record begins at file offset 351. Every field is
// one unsigned byte. The bytes before offset 351, and the record's bytes not
// named here, are never read or written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// How a field's value is shown, in the window and in the companion.
enum class Shown : std::uint8_t {
    Number,    // the value itself
    LifePair,  // one of the two life values, shown together as "A|B" (LifeText) in one box and one column
    Skill,     // a key of SkillTable: the skill's text
    Character, // a key of RosterTable: the character's name and class, each in a box and a column of its own
};

// The window fills its boxes in two passes, each a fixed sequence of field
// reads (every read reloads the file): the slot's attributes, then the skills
// and the character. A field of neither pass is not read by the window; it
// shows a field only once a box has that field in the window's layout.
enum class WindowPass : std::uint8_t { None, Stats, SkillsAndIdentity };

struct FieldInfo {
    Field field;
    std::string_view name;  // the field's name in code and in the companion's output
    std::string_view label; // what the field means, as the window's boxes and the list's columns are headed
    // The member of a slot's JSON object; the skills share one member, an
    // array in the fields' order.
    std::string_view jsonKey;
    // The field's column in `list`, counted from 1 after the slot number; 0
    // for none. The two life values share one column. A slot's JSON members
    // come in the same order, then those of the fields without a column.
    int listPlace;
    WindowPass pass;
    int readOrder; // the field's place in its pass's reads, from 1
    Shown shown;
};

// Every field, in file order. Both life values share the one box and column
// "生命"; the character is shown as a name and a class, so its label is "人物".
// Each row: the field, its name, label and JSON key, its list column, the
// window's pass and read order, and how it is shown.
inline constexpr std::array Fields{
    FieldInfo{Field::LifeA, "LifeA", "生命", "lifeA", 3, WindowPass::Stats, 1, Shown::LifePair},
    FieldInfo{Field::LifeB, "LifeB", "生命", "lifeB", 3, WindowPass::Stats, 2, Shown::LifePair},
    FieldInfo{Field::Level, "Level", "等级", "level", 2, WindowPass::Stats, 3, Shown::Number},
    FieldInfo{Field::Strength, "Strength", "力", "strength", 4, WindowPass::Stats, 4, Shown::Number},
    FieldInfo{Field::Magic, "Magic", "魔", "magic", 5, WindowPass::Stats, 5, Shown::Number},
    FieldInfo{Field::Speed, "Speed", "速", "speed", 7, WindowPass::Stats, 6, Shown::Number},
    FieldInfo{Field::Action, "Action", "行动", "action", 11, WindowPass::Stats, 7, Shown::Number},
    FieldInfo{Field::Defence, "Defence", "守", "defence", 8, WindowPass::Stats, 8, Shown::Number},
    FieldInfo{Field::Technique, "Technique", "技", "technique", 6, WindowPass::Stats, 9, Shown::Number},
    FieldInfo{Field::Luck, "Luck", "运", "luck", 10, WindowPass::Stats, 10, Shown::Number},
    FieldInfo{Field::Resistance, "Resistance", "抗", "resistance", 9, WindowPass::Stats, 11, Shown::Number},
    FieldInfo{Field::CharacterId, "CharacterId", "人物", "characterId", 1, WindowPass::SkillsAndIdentity, 5,
              Shown::Character},
    FieldInfo{Field::Skill1, "Skill1", "特技一", "skills", 12, WindowPass::SkillsAndIdentity, 1,
              Shown::Skill},
    FieldInfo{Field::Skill2, "Skill2", "特技二", "skills", 13, WindowPass::SkillsAndIdentity, 2,
              Shown::Skill},
    FieldInfo{Field::Skill3, "Skill3", "特技三", "skills", 14, WindowPass::SkillsAndIdentity, 3,
              Shown::Skill},
    FieldInfo{Field::Skill4, "Skill4", "特技四", "skills", 15, WindowPass::SkillsAndIdentity, 4,
              Shown::Skill},
};

// The heads of the character's two columns and boxes.
inline constexpr std::string_view NameLabel = "姓名";
inline constexpr std::string_view ClassLabel = "职业";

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

constexpr const FieldInfo& InfoOf(Field field) {
    return Fields[FieldIndex(field)];
}

constexpr std::string_view FieldName(Field field) {
    return InfoOf(field).name;
}

constexpr std::string_view FieldLabel(Field field) {
    return InfoOf(field).label;
}

constexpr std::size_t CountShown(Shown shown) {
    std::size_t count = 0;
    for (const FieldInfo& info : Fields) {
        count += info.shown == shown ? 1u : 0u;
    }
    return count;
}

// The fields shown as `shown`, in file order.
template <Shown shown> constexpr auto FieldsShownAs() {
    std::array<Field, CountShown(shown)> fields{};
    std::size_t n = 0;
    for (const FieldInfo& info : Fields) {
        if (info.shown == shown) {
            fields[n++] = info.field;
        }
    }
    return fields;
}

// The k-th skill field, k = 1..4.
inline constexpr auto SkillFields = FieldsShownAs<Shown::Skill>();

// The two life values, A then B.
inline constexpr auto LifeFields = FieldsShownAs<Shown::LifePair>();
static_assert(LifeFields.size() == 2, "life is one pair of values");
static_assert(CountShown(Shown::Character) == 1, "a record holds one character");

// Whether a field holds a key of one of the tables (Tables.h) rather than a
// plain value.
constexpr bool IsIdField(Field field) {
    const Shown shown = InfoOf(field).shown;
    return shown == Shown::Skill || shown == Shown::Character;
}

constexpr std::size_t CountReads(WindowPass pass) {
    std::size_t count = 0;
    for (const FieldInfo& info : Fields) {
        count += info.pass == pass ? 1u : 0u;
    }
    return count;
}

// The fields the window reads in `pass`, in the order it reads them.
template <WindowPass pass>
requires(pass != WindowPass::None) constexpr auto ReadsOf() {
    std::array<const FieldInfo*, CountReads(pass)> reads{};
    for (const FieldInfo& info : Fields) {
        if (info.pass == pass) {
            reads[static_cast<std::size_t>(info.readOrder - 1)] = &info;
        }
    }
    return reads;
}

// The rules of the table: names and offsets distinct; a JSON key and a list
// column belong to one field, but the skills share their key and the life
// pair its column; each pass's read orders run 1..n without a gap.
constexpr bool IsWellFormed(std::span<const FieldInfo> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& a = fields[i];
        if (a.name.empty() || a.label.empty() || a.jsonKey.empty() || a.listPlace < 0) {
            return false;
        }
        if ((a.pass == WindowPass::None) != (a.readOrder == 0) || a.readOrder < 0 ||
            static_cast<std::size_t>(a.readOrder) > CountReads(a.pass)) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const FieldInfo& b = fields[j];
            if (!(b.field < a.field) || b.name == a.name) {
                return false;
            }
            const bool bothSkills = a.shown == Shown::Skill && b.shown == Shown::Skill;
            const bool bothLife = a.shown == Shown::LifePair && b.shown == Shown::LifePair;
            if (b.jsonKey == a.jsonKey && !bothSkills) {
                return false;
            }
            if (bothSkills && b.jsonKey != a.jsonKey) {
                return false;
            }
            if (a.listPlace != 0 && b.listPlace == a.listPlace && !bothLife) {
                return false;
            }
            if (a.pass != WindowPass::None && b.pass == a.pass && b.readOrder == a.readOrder) {
                return false;
            }
        }
    }
    return true;
}
static_assert(IsWellFormed(Fields));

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
