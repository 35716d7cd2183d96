// valdrune-save list: the characters of a save, one slot a line.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "Program.h"
#include "SlotDifference.h"
#include "TextTable.h"

#include <array>
#include <ostream>
#include <vector>

namespace valdrune::cli {

namespace {

constexpr std::array<OptionSpec, 2> Options{{
    {"--all", {}, "也列出空槽位（人物编号 0）"},
    {"--json", {}, "以 JSON 输出，供脚本使用"},
}};

struct Listing {
    SaveCopy save;
    std::vector<SlotValues> slots; // the slots listed, in order
};

Listing Compute(const ParsedArgs& parsed) {
    RequirePositionals(parsed, 1, "list", "存档文件 SAVE");
    Listing listing{LoadSave(parsed.positionals[0]), {}};
    const SaveCopy& save = listing.save;
    if (save.slotsHeld == 0) {
        throw DataError("存档" + Quoted(save.path) + "只有 " + std::to_string(save.bytes.size()) +
                        " 字节，不含任何完整的槽位（槽位 0 需要至少 " + std::to_string(SizeToHold(0)) +
                        " 字节）。");
    }
    const bool all = parsed.Has("--all");
    for (int slot = FirstSlot; slot < save.slotsHeld; ++slot) {
        SlotValues values = ReadSlot(save, slot);
        if (all || values[Field::CharacterId] != 0) {
            listing.slots.push_back(values);
        }
    }
    return listing;
}

std::string AsJson(const Listing& listing) {
    Json root = FileJson(listing.save);
    Json list = Json::Array();
    for (const SlotValues& v : listing.slots) {
        Json object = Json::Object();
        AddSlotMembers(object, v);
        list.Push(std::move(object));
    }
    root.Set("slots", std::move(list));
    return root.Dump();
}

std::string AsText(const Listing& listing) {
    std::vector<Align> columns{Align::Right, Align::Left, Align::Left, Align::Right, Align::Right};
    columns.insert(columns.end(), WindowAttributeOrder.size(), Align::Right);
    columns.insert(columns.end(), SkillFields.size(), Align::Left);
    TextTable table(columns);
    std::vector<std::string> header{"槽位", "姓名", "职业", "等级", "生命"};
    for (Field field : WindowAttributeOrder) {
        header.emplace_back(FieldLabel(field));
    }
    for (Field field : SkillFields) {
        header.emplace_back(FieldLabel(field));
    }
    table.Add(header);
    for (const SlotValues& v : listing.slots) {
        std::vector<std::string> row{std::to_string(v.slot), ShownName(v[Field::CharacterId]),
                                     ShownClass(v[Field::CharacterId]), std::to_string(v[Field::Level]),
                                     LifeText(v[Field::LifeA], v[Field::LifeB])};
        for (Field field : WindowAttributeOrder) {
            row.push_back(std::to_string(v[field]));
        }
        for (Field field : SkillFields) {
            row.push_back(ShownSkill(v[field]));
        }
        table.Add(std::move(row));
    }
    std::string text = table.Render();
    if (listing.slots.empty()) {
        text += "（没有人物；用 --all 也列出空槽位）\n";
    }
    return text;
}

std::string Description() {
    return "列出存档 SAVE 中的人物，每个槽位一行：槽位、姓名、职业、等级、生命、\n"
           "力 魔 技 速 守 抗 运、行动和四个特技。表中没有的编号显示为数字。\n"
           "只列出文件完整含有的槽位（0–100）；文件较短、不含全部槽位时，另在 stderr 上注明。\n";
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    const Listing listing = Compute(parsed);
    out << (parsed.Has("--json") ? AsJson(listing) : AsText(listing));
    const SaveCopy& save = listing.save;
    if (save.slotsHeld <= LastSlot) {
        err << "注意：存档" << Quoted(save.path) << "只有 " << save.bytes.size() << " 字节，只含槽位 "
            << SlotRange(FirstSlot, save.slotsHeld - 1) << "。\n";
    }
    return ExitOk;
}

} // namespace

constinit const Command commands::List{
    .name = "list",
    .synopsis = "list SAVE [--json] [--all]",
    .overviewSynopsis = {},
    .summary = "列出各槽位的人物，每个槽位一行",
    .options = Options,
    .description = Description,
    .example = "list SAVE.data --all",
    .run = Run,
};

} // namespace valdrune::cli
