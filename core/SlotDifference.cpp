/*
 * Compares a copy with the save slot by slot through their named fields, collecting the differing
 * slots in rising order, which Ranges needs to join neighbours into text.
 */
#include "SlotDifference.h"

#include "RecordLayout.h"
#include "SaveData.h"

#include <algorithm>

namespace valdrune {

namespace {

bool SameFields(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int slot) {
    const std::int64_t base = RecordBaseForSlot(slot);
    return std::all_of(Fields.begin(), Fields.end(), [&](const FieldInfo& info) {
        return ReadField(a, base, info.field) == ReadField(b, base, info.field);
    });
}

} // namespace

std::string SlotDifference::Ranges() const {
    std::string text;
    for (std::size_t i = 0; i < differing.size();) {
        std::size_t j = i;
        // For 3, 7, 8, 9 the second pass starts at index 1 and runs j to 3, giving "7–9".
        while (j + 1 < differing.size() && differing[j + 1] == differing[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + SlotRange(differing[i], differing[j]);
        i = j + 1;
    }
    return text;
}

SlotDifference CompareWithSave(std::span<const std::uint8_t> copy,
                               std::optional<std::span<const std::uint8_t>> save) {
    SlotDifference difference;
    // Lengths count too, and a missing save never matches, not even an empty copy.
    difference.sameBytes = save && std::equal(copy.begin(), copy.end(), save->begin(), save->end());
    const int copyHeld = SlotsHeld(copy.size());
    const int saveHeld = save ? SlotsHeld(save->size()) : 0;
    for (int slot = FirstSlot; slot < std::max(copyHeld, saveHeld); ++slot) {
        // Whether both hold the slot is tested before the fields: ReadField gives 0 past the end,
        // so a cut-off slot could pass for one of zeros.
        if (!save || slot >= copyHeld || slot >= saveHeld || !SameFields(copy, *save, slot)) {
            difference.differing.push_back(slot);
        }
    }
    return difference;
}

std::string SlotRange(int first, int last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "–" + std::to_string(last);
}

} // namespace valdrune
