#include "SaveView.h"

#include "SaveImage.h"
#include "Tables.h"

#include <algorithm>

namespace valdrune::cli {

SaveCopy LoadSave(const std::string& path) {
    SavePath = path;
    RecordBase = RecordBaseForSlot(FirstSlot);
    ReadField(Field::LifeA); // the reload; throws OpenFileError
    SaveCopy save;
    save.path = path;
    save.bytes = SaveImage;
    save.slotsHeld = SlotsHeld(save.bytes.size());
    return save;
}

std::int64_t OffsetOf(int slot, Field field) {
    // Borrows the current record for the core's arithmetic and gives it back,
    // so that an edit in progress keeps its slot.
    const std::int64_t current = RecordBase;
    RecordBase = RecordBaseForSlot(slot);
    const std::int64_t offset = FieldOffset(field);
    RecordBase = current;
    return offset;
}

std::int64_t SizeToHold(int slot) {
    return OffsetOf(slot, Field::Skill4) + 1;
}

int SlotsHeld(std::size_t size) {
    int held = 0;
    while (held <= LastSlot && SizeToHold(held) <= static_cast<std::int64_t>(size)) {
        ++held;
    }
    return held;
}

std::size_t FieldIndex(Field field) {
    const auto it =
        std::find_if(Fields.begin(), Fields.end(), [field](const FieldInfo& f) { return f.field == field; });
    return static_cast<std::size_t>(it - Fields.begin());
}

std::string_view FieldLabel(Field field) {
    switch (field) {
    case Field::LifeA:
    case Field::LifeB:
        return "生命";
    case Field::Level:
        return "等级";
    case Field::Strength:
        return "力";
    case Field::Magic:
        return "魔";
    case Field::Speed:
        return "速";
    case Field::Action:
        return "行动";
    case Field::Defence:
        return "守";
    case Field::Technique:
        return "技";
    case Field::Luck:
        return "运";
    case Field::Resistance:
        return "抗";
    case Field::CharacterId:
        return "人物";
    case Field::Skill1:
        return "特技一";
    case Field::Skill2:
        return "特技二";
    case Field::Skill3:
        return "特技三";
    case Field::Skill4:
        return "特技四";
    }
    return {};
}

bool IsIdField(Field field) {
    return field == Field::CharacterId ||
           std::find(SkillFields.begin(), SkillFields.end(), field) != SkillFields.end();
}

std::optional<std::string> IdText(Field field, int value) {
    if (!IsIdField(field)) {
        return std::nullopt;
    }
    if (field == Field::CharacterId) {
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
        const auto offset = static_cast<std::size_t>(OffsetOf(slot, Fields[i].field));
        slotValues.values[i] = offset < save.bytes.size() ? save.bytes[offset] : 0;
    }
    return slotValues;
}

std::string ShownName(int characterId) {
    if (const auto entry = RosterEntry(characterId)) {
        return std::string(entry->name);
    }
    return std::to_string(characterId);
}

std::string ShownClass(int characterId) {
    if (const auto entry = RosterEntry(characterId)) {
        return std::string(entry->weaponClass);
    }
    return {};
}

std::string ShownSkill(int skillId) {
    if (const auto text = SkillText(skillId)) {
        return std::string(*text);
    }
    return std::to_string(skillId);
}

} // namespace valdrune::cli
