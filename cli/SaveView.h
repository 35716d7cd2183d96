#pragma once

// What the commands read from a save. A command loads the save once, through
// the core's read, and takes every value from that one copy, so that all it
// shows belongs to the same moment even while the game writes the file.

#include "ByteBuffer.h"
#include "CharacterRecord.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valdrune::cli {

struct SaveCopy {
    std::string path;
    ByteBuffer bytes;
    // Slots 0..slotsHeld-1 lie wholly in the file; 0 to 101.
    int slotsHeld = 0;
};

// Loads the save at `path` with the core's read (SavePath, then a field
// read) and keeps a copy of its bytes. Throws the core's OpenFileError.
SaveCopy LoadSave(const std::string& path);

// How many slots a file of `size` bytes holds: a slot is held when its
// record up to Skill4 lies inside the file.
int SlotsHeld(std::size_t size);

// The file size a save needs to hold `slot`.
std::int64_t SizeToHold(int slot);

// The file offset of `field` in `slot`, by the core's own arithmetic.
std::int64_t OffsetOf(int slot, Field field);

// The index of `field` in the core's Fields table.
std::size_t FieldIndex(Field field);

// The label the window gives a field ("生命", "力", "特技一", ...).
std::string_view FieldLabel(Field field);

// Whether a field holds a table id, and the id's text (nothing for a plain value):
// the skill's name, or the character's "name（class）"; for an id outside its
// table, nothing.
bool IsIdField(Field field);
std::optional<std::string> IdText(Field field, int value);

// The sixteen named fields of one slot, in the order of the core's Fields.
struct SlotValues {
    int slot = 0;
    std::array<int, Fields.size()> values{};

    int operator[](Field field) const { return values[FieldIndex(field)]; }
};

// The values of `slot` (which the save must hold).
SlotValues ReadSlot(const SaveCopy& save, int slot);

// The character's name and class as the window shows them: for an id outside
// the roster the name is the number and the class is empty.
std::string ShownName(int characterId);
std::string ShownClass(int characterId);
// A skill's text, or its number for an id outside the table.
std::string ShownSkill(int skillId);

// The attributes in the order the window shows them, with Action last.
inline constexpr std::array<Field, 8> WindowAttributeOrder{Field::Strength, Field::Magic,   Field::Technique,
                                                           Field::Speed,    Field::Defence, Field::Resistance,
                                                           Field::Luck,     Field::Action};

} // namespace valdrune::cli
