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

// The fields in the order of the list's columns and of a slot's JSON members:
// by their column, then those without one, each group in file order.
inline constexpr auto FieldsInListOrder = [] {
    std::array<const FieldInfo*, Fields.size()> order{};
    std::size_t n = 0;
    int lastPlace = 0;
    for (const FieldInfo& info : Fields) {
        lastPlace = info.listPlace > lastPlace ? info.listPlace : lastPlace;
    }
    for (int place = 1; place <= lastPlace; ++place) {
        for (const FieldInfo& info : Fields) {
            if (info.listPlace == place) {
                order[n++] = &info;
            }
        }
    }
    for (const FieldInfo& info : Fields) {
        if (info.listPlace == 0) {
            order[n++] = &info;
        }
    }
    return order;
}();

} // namespace valdrune::cli
