// valdrune-save show: every field of one slot, with its file offset.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Program.h"
#include "TextTable.h"

#include <array>
#include <ostream>
#include <sstream>

namespace valdrune::cli {

namespace {

// Reads one slot of a save and prints its fields either as a table or as JSON. Compute does the
// argument checks, loading and reading, and AsJson and AsText only format the SlotShown it
// returns. Both walk the Fields table in its own order, so the two outputs list the same fields.
// Run builds the whole text before it touches `out`, so an exception on the way leaves no partial
// output.
constexpr std::array<OptionSpec, 1> Options{{{"--json", {}, "以 JSON 输出，供脚本使用"}}};

struct SlotShown {
    SaveCopy save;
    int slot = 0;
    SlotValues values;
};

SlotShown Compute(const ParsedArgs& parsed) {
    // The last argument names what is absent: SAVE when nothing was given, SLOT when only the save
    // was.
    RequirePositionals(parsed, 2, "show", parsed.positionals.empty() ? "存档文件 SAVE" : "槽位 SLOT");
    // Parsed before LoadSave, so a slot number that is refused costs no file read.
    const int slot = ParseSlot(parsed.positionals[1]);
    SlotShown shown{LoadSave(parsed.positionals[0]), slot, {}};
    // Must precede ReadSlot, so that a slot this check refuses is never read.
    RequireSlotHeld(shown.save, slot);
    shown.values = ReadSlot(shown.save, slot);
    return shown;
}

std::string AsJson(const SlotShown& shown) {
    const SlotValues& v = shown.values;
    Json root = Json::Object();
    root.Set("file", shown.save.path);
    AddSlotMembers(root, v);
    // The offset of LifeA serves as the start of the record, here and in the heading of AsText.
    root.Set("recordOffset", OffsetOf(shown.slot, Field::LifeA));
    Json fields = Json::Array();
    for (const FieldInfo& info : Fields) {
        Json field = Json::Object()
                         .Set("field", info.name)
                         .Set("offset", OffsetOf(shown.slot, info.field))
                         .Set("value", v[info.field]);
        // Only id fields carry a "text" member, and they keep it even when the id has no text, so
        // a script can rely on its presence.
        if (IsIdField(info.field)) {
            const auto text = IdText(info.field, v[info.field]);
            field.Set("text", text ? std::optional<std::string_view>(*text) : std::nullopt);
        }
        fields.Push(std::move(field));
    }
    root.Set("fields", std::move(fields));
    return root.Dump();
}

std::string AsText(const SlotShown& shown) {
    const SlotValues& v = shown.values;
    const int id = v[Field::CharacterId];
    std::ostringstream text;
    text << "存档" << Quoted(shown.save.path) << "，槽位 " << shown.slot << "（记录从偏移 "
         << OffsetOf(shown.slot, Field::LifeA) << " 开始）\n";
    text << "人物：" << ShownName(id);
    // An id outside the roster is shown without a weapon class.
    if (const auto entry = RosterEntry(id)) {
        text << "（" << entry->weaponClass << "）";
    }
    text << "\n\n";
    TextTable table({Align::Left, Align::Left, Align::Right, Align::Left});
    table.Add({"字段", "含义", "偏移", "值"});
    for (const FieldInfo& info : Fields) {
        table.Add({std::string(info.name), std::string(info.label),
                   std::to_string(OffsetOf(shown.slot, info.field)),
                   ValueWithText(info.field, v[info.field])});
    }
    text << table.Render();
    return text.str();
}

std::string Description() {
    return "显示存档 SAVE 中槽位 SLOT（0–100）的全部字段：字段名、含义、在文件中的\n"
           "字节偏移和数值，编号另附对应的人物或特技。\n";
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream&) {
    const SlotShown shown = Compute(parsed);
    out << (parsed.Has("--json") ? AsJson(shown) : AsText(shown));
    return ExitOk;
}

} // namespace

constinit const Command commands::Show{
    .name = "show",
    .synopsis = "show SAVE SLOT [--json]",
    .overviewSynopsis = {},
    .summary = "显示一个槽位的全部字段及其字节偏移",
    .options = Options,
    .description = Description,
    .example = "show SAVE.data 4",
    .run = Run,
};

} // namespace valdrune::cli
