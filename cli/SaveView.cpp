/*
 * Loads a save into memory once and reads slot values from that copy, and gives ids their display
 * text.
 */
#include "SaveView.h"

namespace valdrune::cli {

SaveCopy LoadSave(const std::string& path) {
    SaveCopy save;
    save.path = path;
    save.bytes = LoadSaveFile(path);
    // Counted from the bytes just loaded, so it fits this copy even if the file changes size
    // later.
    save.slotsHeld = SlotsHeld(save.bytes.size());
    return save;
}

std::int64_t OffsetOf(int slot, Field field) {
    return FieldOffset(RecordBaseForSlot(slot), field);
}

std::optional<std::string> IdText(Field field, int value) {
    if (!IsIdField(field)) {
        return std::nullopt;
    }
    // Character ids are looked up in the roster, the other id fields in the skill table.
    if (InfoOf(field).shown == Shown::Character) {
        if (const auto entry = RosterEntry(value)) {
            return std::string(entry->name) + "（" + std::string(entry->weaponClass) + "）";
        }
        return std::nullopt;
    }
    if (const auto text = SkillText(value)) {
        return std::string(*text);
    }
    return std::nullopt;
}

SlotValues ReadSlot(const SaveCopy& save, int slot) {
    SlotValues slotValues;
    slotValues.slot = slot;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        // Stored by position in Fields, the order SlotValues is declared to keep.
        slotValues.values[i] = ReadField(save.bytes, RecordBaseForSlot(slot), Fields[i].field);
    }
    return slotValues;
}

} // namespace valdrune::cli
