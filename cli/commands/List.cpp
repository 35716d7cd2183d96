// valdrune-save list: the characters of a save, one slot a line.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "Program.h"
#include "SlotDifference.h"
#include "TextTable.h"
#include "Utf8.h"

#include <array>
#include <ostream>
#include <vector>

namespace valdrune::cli {

namespace {

// Loads one save and prints its characters, one slot a row, or the same slots as JSON. Compute
// reads the slots the file holds and drops the empty ones unless told otherwise. Columns derives
// the table's layout from the shared field list; AsText builds head and cells from it, and
// ColumnNames builds the help from it, so the help follows the table when a field is added. Run
// sends the list to `out` and the note about a short file to `err`, which keeps JSON output
// parseable.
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
    // A file without one whole slot is an error, not an empty list. Run relies on this when it
    // prints slotsHeld - 1 as the last slot.
    if (save.slotsHeld == 0) {
        throw DataError("存档" + Quoted(save.path) + "只有 " + std::to_string(save.bytes.size()) +
                        " 字节，不含任何完整的槽位（槽位 0 需要至少 " + std::to_string(SizeToHold(0)) +
                        " 字节）。");
    }
    const bool all = parsed.Has("--all");
    for (int slot = FirstSlot; slot < save.slotsHeld; ++slot) {
        SlotValues values = ReadSlot(save, slot);
        // A character id of 0 marks an empty slot; its other fields are not looked at.
        if (all || values[Field::CharacterId] != 0) {
            listing.slots.push_back(values);
        }
    }
    return listing;
}

// The slots are added to the object that FileJson made, so the file's own members stand beside
// "slots", not above it.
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

// The list's columns after the slot number: one for each field with a place,
// the life pair's one for both values, two for the character.
struct Column {
    // Points at the shared field list's entry and does not own it.
    const FieldInfo* info;
    // For the character's two columns this is also what tells them apart in CellText.
    std::string_view head;
    Align align;
};

std::vector<Column> Columns() {
    std::vector<Column> columns;
    for (const FieldInfo* info : FieldsInListOrder) {
        // Place 0 means that the field has no column. Stopping here instead of skipping relies on
        // the list having such fields last.
        if (info->listPlace == 0) {
            break;
        }
        switch (info->shown) {
        case Shown::Character:
            columns.push_back({info, NameLabel, Align::Left});
            columns.push_back({info, ClassLabel, Align::Left});
            break;
        case Shown::LifePair:
            // Both life fields come by in the loop, but only the first adds a column, whose cell
            // shows both values.
            if (info->field == LifeFields[0]) {
                columns.push_back({info, info->label, Align::Right});
            }
            break;
        case Shown::Number:
            columns.push_back({info, info->label, Align::Right});
            break;
        case Shown::Skill:
            columns.push_back({info, info->label, Align::Left});
            break;
        }
    }
    return columns;
}

// The text of `column` for the slot `v`.
std::string CellText(const Column& column, const SlotValues& v) {
    const int value = v[column.info->field];
    switch (column.info->shown) {
    case Shown::Character:
        // Both character columns share one FieldInfo and so the same id; the head decides whether
        // name or class is shown.
        return column.head == NameLabel ? ShownName(value) : ShownClass(value);
    case Shown::LifePair:
        return LifeText(v[LifeFields[0]], v[LifeFields[1]]);
    case Shown::Number:
        return std::to_string(value);
    case Shown::Skill:
        return ShownSkill(value);
    }
    // Every Shown value above returns, so this is reached only by a value outside them.
    return {};
}

std::string AsText(const Listing& listing) {
    const std::vector<Column> columns = Columns();
    // Alignments and head both start with the slot column, as each row does below; the three must
    // grow in step.
    std::vector<Align> aligns{Align::Right};
    std::vector<std::string> header{"槽位"};
    for (const Column& column : columns) {
        aligns.push_back(column.align);
        header.emplace_back(column.head);
    }
    TextTable table(aligns);
    table.Add(header);
    for (const SlotValues& v : listing.slots) {
        std::vector<std::string> row{std::to_string(v.slot)};
        for (const Column& column : columns) {
            row.push_back(CellText(column, v));
        }
        table.Add(std::move(row));
    }
    std::string text = table.Render();
    // The head is printed even without rows, so this line explains the empty table.
    if (listing.slots.empty()) {
        text += "（没有人物；用 --all 也列出空槽位）\n";
    }
    return text;
}

// A count of skills as the help says it, "四个特技".
std::string SkillCount(std::size_t count) {
    // Covers 0 to 10, with the form of "two" that is used for counting things. From 11 on digits
    // are used: 11 gives "11个特技".
    constexpr std::array<std::string_view, 11> Numerals{"零", "一", "两", "三", "四", "五",
                                                        "六", "七", "八", "九", "十"};
    const std::string number = count < Numerals.size() ? std::string(Numerals[count]) : std::to_string(count);
    return number + "个特技";
}

// The columns as the help names them: one-character heads that follow each
// other as one group parted by spaces ("力 魔 技"), the skills by their
// count, the last joined by "和" and the others by "、", a line broken after a
// "、" where it would grow wider than 80 columns.
std::string ColumnNames(std::string_view lead) {
    std::vector<std::string> names{"槽位"};
    bool lastWasLetter = false;
    std::size_t skills = 0;
    for (const Column& column : Columns()) {
        // Skills are only counted and go to the end, wherever they stand in the list. Skipping
        // them leaves lastWasLetter alone, so single characters on both sides of a skill still
        // form one group.
        if (column.info->shown == Shown::Skill) {
            ++skills;
            continue;
        }
        // True when the first code point takes up the whole head: "力" is 3 bytes and decodes with
        // length 3, while "等级" is 6 bytes and stops at 3. The test for empty must come first, as
        // DecodeUtf8 needs a byte to read.
        const bool letter = !column.head.empty() && DecodeUtf8(column.head, 0).length == column.head.size();
        if (letter && lastWasLetter) {
            names.back() += " " + std::string(column.head);
        } else {
            names.emplace_back(column.head);
        }
        lastWasLetter = letter;
    }
    if (skills > 0) {
        names.push_back(SkillCount(skills));
    }
    std::string text(lead);
    std::size_t lineWidth = DisplayWidth(lead);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view joint = i == 0 ? "" : i + 1 == names.size() ? "和" : "、";
        const std::size_t width = DisplayWidth(joint) + DisplayWidth(names[i]);
        const bool last = i + 1 == names.size();
        // Every name but the last also reserves room for the "、" that would end its line if the
        // next one breaks. At width 70, a joint of 2 and a name of 8 reach 80: that fits for the
        // last name, but another would need 82 and goes to a new line.
        if (lineWidth + width + (last ? 0 : DisplayWidth("、")) > 80) {
            // The joint stays on the old line, in the room reserved for it, and the new line
            // starts with the name.
            text += std::string(joint) + "\n" + names[i];
            lineWidth = DisplayWidth(names[i]);
        } else {
            text += std::string(joint) + names[i];
            lineWidth += width;
        }
    }
    return text;
}

std::string Description() {
    // The lead is passed in instead of put in front, so that its width counts towards the first
    // line.
    return ColumnNames("列出存档 SAVE 中的人物，每个槽位一行：") +
           "。表中没有的编号显示为数字。\n"
           "只列出文件完整含有的槽位（0–100）；文件较短、不含全部槽位时，另在 stderr 上注明。\n";
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    const Listing listing = Compute(parsed);
    out << (parsed.Has("--json") ? AsJson(listing) : AsText(listing));
    const SaveCopy& save = listing.save;
    // Slots run from 0 to LastSlot, so a full save holds LastSlot + 1 of them. A file with 40
    // slots is noted as holding 0 to 39. The command still succeeds.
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
