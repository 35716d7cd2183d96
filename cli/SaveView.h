#pragma once

// What the commands read from a save. A command loads the save once and takes
// every value from that one copy, so that all it shows belongs to the same
// moment even while the game writes the file.

#include "SaveData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace valdrune::cli {

struct SaveCopy {
    std::string path;
    ByteBuffer bytes;
    // Slots 0..slotsHeld-1 lie wholly in the file; 0 to 101.
    int slotsHeld = 0;
};

// Loads the save at `path`. Throws the core's OpenFileError.
SaveCopy LoadSave(const std::string& path);

// The file offset of `field` in `slot`.
std::int64_t OffsetOf(int slot, Field field);

// An id's text for the companion's output (nothing for a plain value): the
// skill's name, or the character's "name（class）"; for an id outside its
// table, nothing.
std::optional<std::string> IdText(Field field, int value);

// The sixteen named fields of one slot, in the order of the core's Fields.
struct SlotValues {
    int slot = 0;
    std::array<int, Fields.size()> values{};

    int operator[](Field field) const { return values[FieldIndex(field)]; }
};

// The values of `slot` (which the save must hold).
SlotValues ReadSlot(const SaveCopy& save, int slot);

// The attributes in the order the window shows them, with Action last.
inline constexpr std::array<Field, 8> WindowAttributeOrder{Field::Strength, Field::Magic,   Field::Technique,
                                                           Field::Speed,    Field::Defence, Field::Resistance,
                                                           Field::Luck,     Field::Action};

} // namespace valdrune::cli
