#include "CommandSupport.h"

#include "Errors.h"

namespace valdrune::cli {

std::string Quoted(std::string_view text) {
    return "“" + std::string(text) + "”";
}

std::string Range(int first, int last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "–" + std::to_string(last);
}

void RequirePositionals(const ParsedArgs& parsed, std::size_t count, std::string_view command,
                        std::string_view what) {
    if (parsed.positionals.size() < count) {
        throw UsageError("缺少" + std::string(what) + "。" + HelpHint(command));
    }
    if (parsed.positionals.size() > count) {
        throw UsageError("多余的参数" + Quoted(parsed.positionals[count]) + "。" + HelpHint(command));
    }
}

std::string TooShortForSlot(const std::string& path, std::size_t size, int slot) {
    return "存档" + Quoted(path) + "只有 " + std::to_string(size) + " 字节，装不下槽位 " +
           std::to_string(slot) + "（需要至少 " + std::to_string(SizeToHold(slot)) + " 字节）。";
}

void RequireSlotHeld(const SaveCopy& save, int slot) {
    if (slot >= save.slotsHeld) {
        throw DataError(TooShortForSlot(save.path, save.bytes.size(), slot));
    }
}

std::string ValueWithText(Field field, int value) {
    std::string text = std::to_string(value);
    if (IsIdField(field)) {
        const auto idText = IdText(field, value);
        text += idText ? " " + *idText : std::string("（表中没有）");
    }
    return text;
}

Json SkillJson(int id) {
    return Json::Object().Set("id", id).Set("text", SkillText(id));
}

void AddSlotMembers(Json& object, const SlotValues& v) {
    const int id = v[Field::CharacterId];
    const auto entry = RosterEntry(id);
    object.Set("slot", v.slot)
        .Set("characterId", id)
        .Set("name", entry ? std::optional<std::string_view>(entry->name) : std::nullopt)
        .Set("class", entry ? std::optional<std::string_view>(entry->weaponClass) : std::nullopt)
        .Set("level", v[Field::Level])
        .Set("lifeA", v[Field::LifeA])
        .Set("lifeB", v[Field::LifeB])
        .Set("strength", v[Field::Strength])
        .Set("magic", v[Field::Magic])
        .Set("technique", v[Field::Technique])
        .Set("speed", v[Field::Speed])
        .Set("defence", v[Field::Defence])
        .Set("resistance", v[Field::Resistance])
        .Set("luck", v[Field::Luck])
        .Set("action", v[Field::Action]);
    Json skills = Json::Array();
    for (Field skill : SkillFields) {
        skills.Push(SkillJson(v[skill]));
    }
    object.Set("skills", std::move(skills));
}

Json FileJson(const SaveCopy& save) {
    return Json::Object()
        .Set("file", save.path)
        .Set("size", save.bytes.size())
        .Set("slotsHeld", save.slotsHeld);
}

} // namespace valdrune::cli
