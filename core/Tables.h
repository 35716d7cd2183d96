#pragma once

// The two tables that turn the small numbers stored in a record into text:
// skill ids into skill names, and character ids into a name and a weapon
// class. All texts are UTF-8 and compared as whole strings.

#include <array>
#include <optional>
#include <string_view>

namespace valdrune {

// Indexed by the byte stored in a skill field. Id 0 means "no skill".
inline constexpr std::array<std::string_view, 24> SkillTable{
    "空",   "二连击",   "连舞",     "行云流水", "破甲",     "铁臂",     "格挡",   "眩晕",
    "必杀", "亢奋",     "一击脱离", "圣者之风", "统帅",     "先制攻击", "暴走",   "韧性",
    "夹击", "加倍奉还", "贯通",     "集中",     "连续加成", "女士杀手", "黑寡妇", "造化弄人",
};

struct RosterRow {
    std::string_view name;
    std::string_view weaponClass;
};

// Indexed by the byte stored in CharacterId. Id 0 is an empty slot.
inline constexpr std::array<RosterRow, 21> RosterTable{{
    {"未登陆人物", "不详"}, {"Tavrin", "剑"},    {"Mossaly", "枪"}, {"Pirra", "杖"},   {"Gorvel", "枪"},
    {"Nalia", "弓"},        {"Kuvo", "剑"},      {"Bramwyn", "斧"}, {"Ullima", "魔"},  {"Corvalen", "剑"},
    {"Pellik", "枪"},       {"Wenlow", "枪"},    {"Straddo", "斧"}, {"Merrant", "剑"}, {"Yssoria", "魔"},
    {"Quennet", "弓"},      {"Halvie", "魔/杖"}, {"Zennick", "枪"}, {"Trovald", "斧"}, {"Elsquith", "斧"},
    {"Vossk", "杖"},
}};

// The text of skill `id`, or nothing for an id the table has no row for.
std::optional<std::string_view> SkillText(int id);

// The id of the skill whose text equals `text` exactly (no trimming, no
// folding), or nothing.
std::optional<int> SkillIdForText(std::string_view text);

// The name and class of character `id`, or nothing for an id the table has
// no row for.
std::optional<RosterRow> RosterEntry(int id);

} // namespace valdrune
