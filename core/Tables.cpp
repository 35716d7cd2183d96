/*
 * Looks up rows of the constant tables by position, which is the id, and finds a skill's id by
 * scanning the texts in order.
 */
#include "Tables.h"

namespace valdrune {

std::optional<std::string_view> SkillText(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= SkillTable.size()) {
        return std::nullopt;
    }
    return SkillTable[static_cast<std::size_t>(id)];
}

// A match on "空" yields id 0, so test the optional, not the number.
std::optional<int> SkillIdForText(std::string_view text) {
    for (std::size_t id = 0; id < SkillTable.size(); ++id) {
        if (SkillTable[id] == text) {
            return static_cast<int>(id);
        }
    }
    return std::nullopt;
}

std::optional<RosterRow> RosterEntry(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= RosterTable.size()) {
        return std::nullopt;
    }
    return RosterTable[static_cast<std::size_t>(id)];
}

} // namespace valdrune
