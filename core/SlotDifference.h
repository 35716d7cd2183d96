#pragma once

// How a kept copy of a save differs from the save as it is now, slot by
// slot: what the listing of a save's copies shows beside each copy, in the
// window and in valdrune-save alike.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace valdrune {

struct SlotDifference {
    // The copy holds exactly the save's bytes.
    bool sameBytes = false;
    // The slots, ascending, that only one of the two holds whole or whose
    // named fields hold other values; with no save, every slot the copy
    // holds.
    std::vector<int> differing;

    // The slots as joined ranges, "3, 7–9"; "" for none.
    std::string Ranges() const;
};

// How `copy` differs from `save`, the save's bytes now; nothing for a save
// that does not exist.
SlotDifference CompareWithSave(std::span<const std::uint8_t> copy,
                               std::optional<std::span<const std::uint8_t>> save);

// "first–last", or "first" alone when they are the same slot.
std::string SlotRange(int first, int last);

} // namespace valdrune
