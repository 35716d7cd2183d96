/*
 * Runs the subcommands of valdrune-save, which list, show, edit and compare save files. Run picks
 * a row of its table by the first argument, hands the remaining arguments to that command, and
 * turns what it throws into a message on err and an exit status of that row. Each command parses
 * its arguments, answers --help, checks its operands and then loads the files. The reading
 * commands print a table or JSON; the two editing commands share RunEdit, which changes the bytes
 * in memory and writes the output once, after its checks have passed. No state is kept between
 * calls.
 */
#include "Commands.h"

#include "Args.h"
#include "BackupFolder.h"
#include "Errors.h"
#include "Json.h"
#include "Paths.h"
#include "SaveData.h"
#include "SaveView.h"
#include "TextTable.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

namespace valdrune::cli {

namespace {

// Shared by the help of list, show, preset and skills. diff spells out its own statuses, because
// there 1 means that the saves differ and not that something failed.
constexpr std::string_view ExitStatusHelp =
    "退出状态：0 成功；1 文件无法读取或写入，或存档不适用；2 用法错误。\n";

// Goes to stdout when help is asked for and to stderr when the program is called without
// arguments. Its list of commands is plain text, so a change to the table in Run has to be
// repeated here.
std::string TopHelp() {
    return "用法：valdrune-save <命令> [参数…]\n"
           "\n"
           "Valdrune 存档的命令行工具：一次查看全部槽位，用脚本修改存档，比较两个存档。\n"
           "改动的方式与修改器的两个“改”按钮完全相同。\n"
           "\n"
           "命令：\n"
           "  list SAVE [--json] [--all]        列出各槽位的人物，每个槽位一行\n"
           "  show SAVE SLOT [--json]           显示一个槽位的全部字段及其字节偏移\n"
           "  preset SAVE --slot N --output OUT [--in-place]\n"
           "                                    把槽位的属性改为固定预设值\n"
           "  skills SAVE --slot N --set K=特技 … --output OUT [--in-place]\n"
           "                                    改写槽位的特技\n"
           "  diff A B [--json]                 逐个槽位比较两个存档的字段\n"
           "\n"
           "选项：\n"
           "  --help      显示本帮助；“valdrune-save <命令> --help”显示命令的帮助\n"
           "  --version   显示版本\n"
           "\n"
           "退出状态：0 成功；1 文件无法读取或写入，或存档不适用；2 用法错误。\n"
           "diff：0 没有不同；1 有不同；2 出错。\n";
}

std::string ListHelp() {
    return std::string("用法：valdrune-save list SAVE [--json] [--all]\n"
                       "\n"
                       "列出存档 SAVE 中的人物，每个槽位一行：槽位、姓名、职业、等级、生命、\n"
                       "力 魔 技 速 守 抗 运、行动和四个特技。表中没有的编号显示为数字。\n"
                       "只列出文件完整含有的槽位（0–100）；文件较短、不含全部槽位时，另在 stderr 上注明。\n"
                       "\n"
                       "选项：\n"
                       "  --all    也列出空槽位（人物编号 0）\n"
                       "  --json   以 JSON 输出，供脚本使用\n"
                       "  --help   显示本帮助\n"
                       "\n"
                       "例：valdrune-save list SAVE.data --all\n"
                       "\n") +
           std::string(ExitStatusHelp);
}

std::string ShowHelp() {
    return std::string("用法：valdrune-save show SAVE SLOT [--json]\n"
                       "\n"
                       "显示存档 SAVE 中槽位 SLOT（0–100）的全部字段：字段名、含义、在文件中的\n"
                       "字节偏移和数值，编号另附对应的人物或特技。\n"
                       "\n"
                       "选项：\n"
                       "  --json   以 JSON 输出，供脚本使用\n"
                       "  --help   显示本帮助\n"
                       "\n"
                       "例：valdrune-save show SAVE.data 4\n"
                       "\n") +
           std::string(ExitStatusHelp);
}

// The folder is looked up each time the help is built, so the text shows the path in effect for
// the current user. Without a home folder the help still works and shows a note instead, whereas
// RunEdit refuses to write at all.
std::string BackupHelp() {
    const auto folder = DefaultBackupFolder();
    return "写入方式与修改器的“另存为存档”相同：不会留下写了一半的文件；OUT 已存在时，\n"
           "先把它原来的内容备份到修改器的备份文件夹：\n  " +
           (folder ? *folder : std::string("（找不到主文件夹）")) +
           "\n"
           "OUT 就是 SAVE 本身（同一路径，或经链接指向同一文件）时必须给 --in-place。\n";
}

std::string PresetHelp() {
    return "用法：valdrune-save preset SAVE --slot N --output OUT [--in-place]\n"
           "\n"
           "与修改器“角色属性”的“改”相同：把存档 SAVE 中槽位 N 的属性改为固定预设值\n"
           "（生命 255|255，等级 1，行动 255，力 魔 技 速 守 抗 运 均为 45），\n"
           "然后把整个存档写到 OUT，并列出写入的偏移和数值。\n" +
           BackupHelp() +
           "\n"
           "选项：\n"
           "  --slot N       要修改的槽位，0–100\n"
           "  --output OUT   写到的文件\n"
           "  --in-place     允许写回 SAVE 本身；不给 --output 时即写回 SAVE\n"
           "  --help         显示本帮助\n"
           "\n"
           "例：valdrune-save preset SAVE.data --slot 4 --output 新存档.data\n"
           "\n" +
           std::string(ExitStatusHelp);
}

std::string SkillsHelp() {
    std::string names;
    for (std::size_t id = 0; id < SkillTable.size(); ++id) {
        // Eight names go on a line: ids 0, 8 and 16 start a new one, and the ids between them
        // follow after a space.
        names += id % 8 == 0 ? "\n   " : " ";
        names += SkillTable[id];
    }
    return "用法：valdrune-save skills SAVE --slot N --set K=特技 [--set K=特技 …] --output OUT "
           "[--in-place]\n"
           "\n"
           "与修改器“特技”的“改”相同：把存档 SAVE 中槽位 N 的第 K 个特技（K 为 1–4）\n"
           "改为给出的特技，没有给出的特技不变；然后把整个存档写到 OUT，并列出写入的偏移和数值。\n"
           "特技名须与下列 24 个之一完全相同（不去空格）：" +
           names +
           "\n"
           "每个 K 只能给一次；有一个特技名不对时，什么也不写。\n" +
           BackupHelp() +
           "\n"
           "选项：\n"
           "  --slot N       要修改的槽位，0–100\n"
           "  --set K=特技   第 K 个特技改为“特技”；可以给多次\n"
           "  --output OUT   写到的文件\n"
           "  --in-place     允许写回 SAVE 本身；不给 --output 时即写回 SAVE\n"
           "  --help         显示本帮助\n"
           "\n"
           "例：valdrune-save skills SAVE.data --slot 0 --set 1=行云流水 --set 4=必杀 --output 新存档.data\n"
           "\n" +
           std::string(ExitStatusHelp);
}

std::string DiffHelp() {
    return "用法：valdrune-save diff A B [--json]\n"
           "\n"
           "逐个槽位比较存档 A 和 B 中两者都含有的槽位，列出数值不同的字段（附人物或特技），\n"
           "并指出只有一个文件含有的槽位。字段以外的字节有不同时另作说明，但不计入退出状态。\n"
           "\n"
           "选项：\n"
           "  --json   以 JSON 输出，供脚本使用\n"
           "  --help   显示本帮助\n"
           "\n"
           "例：valdrune-save diff 原存档.data 新存档.data\n"
           "\n"
           "退出状态：0 字段没有不同；1 有不同；2 出错（用法错误，或文件无法读取）。\n";
}

std::string Quoted(std::string_view text) {
    return "“" + std::string(text) + "”";
}

// Both ends are included: Range(3, 3) gives "3" and Range(0, 4) gives "0–4". Callers make sure
// that first is not above last; RunList, for instance, has already refused a file that holds no
// slot.
std::string Range(int first, int last) {
    return first == last ? std::to_string(first) : std::to_string(first) + "–" + std::to_string(last);
}

// Demands exactly `count` positionals. `what` names the missing operand, so callers with two
// operands choose it by how many were given. With too many, the first surplus one is named: for a
// count of 1 that is positionals[1].
void RequirePositionals(const ParsedArgs& parsed, std::size_t count, std::string_view command,
                        std::string_view what) {
    if (parsed.positionals.size() < count) {
        throw UsageError("缺少" + std::string(what) + "。" + HelpHint(command));
    }
    if (parsed.positionals.size() > count) {
        throw UsageError("多余的参数" + Quoted(parsed.positionals[count]) + "。" + HelpHint(command));
    }
}

// Takes the path and size rather than a SaveCopy, so that RunEdit, which holds a bare ByteBuffer,
// can give the same message as show.
std::string TooShortForSlot(const std::string& path, std::size_t size, int slot) {
    return "存档" + Quoted(path) + "只有 " + std::to_string(size) + " 字节，装不下槽位 " +
           std::to_string(slot) + "（需要至少 " + std::to_string(SizeToHold(slot)) + " 字节）。";
}

void RequireSlotHeld(const SaveCopy& save, int slot) {
    // slotsHeld is a count and slots are numbered from 0, so the last usable slot is slotsHeld -
    // 1: with 5 slots held, slot 4 passes and slot 5 is refused.
    if (slot >= save.slotsHeld) {
        throw DataError(TooShortForSlot(save.path, save.bytes.size(), slot));
    }
}

// The value of a field as shown in a table: the number, and for an id its text.
std::string ValueWithText(Field field, int value) {
    std::string text = std::to_string(value);
    // An id missing from its table keeps its number and gets a note, so an unknown value stays
    // visible; a plain number gets no text.
    if (IsIdField(field)) {
        const auto idText = IdText(field, value);
        text += idText ? " " + *idText : std::string("（表中没有）");
    }
    return text;
}

Json SkillJson(int id) {
    return Json::Object().Set("id", id).Set("text", SkillText(id));
}

// The members every slot object has, in --json of list and show.
void AddSlotMembers(Json& object, const SlotValues& v) {
    const int id = v[Field::CharacterId];
    // An id outside the roster leaves name and class as empty optionals, while characterId still
    // carries the number. The spelled-out optional type gives both arms of each conditional below
    // the same type.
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
    // The order is that of SkillFields, which RunSkills also indexes with K - 1, so element 0 of
    // this array is the skill that "--set 1=…" changes.
    Json skills = Json::Array();
    for (Field skill : SkillFields) {
        skills.Push(SkillJson(v[skill]));
    }
    object.Set("skills", std::move(skills));
}

// Describes a file in the JSON of list and diff. show sets just the path, as its root object
// belongs to one slot.
Json FileJson(const SaveCopy& save) {
    return Json::Object()
        .Set("file", save.path)
        .Set("size", save.bytes.size())
        .Set("slotsHeld", save.slotsHeld);
}

// list ----------------------------------------------------------------------

int RunList(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    constexpr std::array<OptionSpec, 2> options{{{"--json"}, {"--all"}}};
    const ParsedArgs parsed = ParseArgs(args, options, "list");
    // Help is answered before the operands are checked, so "list --help" works without a SAVE. The
    // other commands keep the same order.
    if (parsed.help) {
        out << ListHelp();
        return ExitOk;
    }
    RequirePositionals(parsed, 1, "list", "存档文件 SAVE");
    const SaveCopy save = LoadSave(parsed.positionals[0]);
    // A file without one whole slot is an error rather than an empty list. This check also
    // protects the note at the end, whose range would otherwise run from 0 to -1.
    if (save.slotsHeld == 0) {
        throw DataError("存档" + Quoted(save.path) + "只有 " + std::to_string(save.bytes.size()) +
                        " 字节，不含任何完整的槽位（槽位 0 需要至少 " + std::to_string(SizeToHold(0)) +
                        " 字节）。");
    }
    const bool all = parsed.Has("--all");
    std::vector<SlotValues> slots;
    for (int slot = FirstSlot; slot < save.slotsHeld; ++slot) {
        SlotValues values = ReadSlot(save, slot);
        // Character id 0 marks an empty slot, which is left out unless --all is given. The filter
        // sits ahead of the choice of format, so the table and the JSON hold the same slots.
        if (all || values[Field::CharacterId] != 0) {
            slots.push_back(values);
        }
    }

    if (parsed.Has("--json")) {
        Json root = FileJson(save);
        Json list = Json::Array();
        for (const SlotValues& v : slots) {
            Json object = Json::Object();
            AddSlotMembers(object, v);
            list.Push(std::move(object));
        }
        root.Set("slots", std::move(list));
        out << root.Dump();
    } else {
        // Five fixed columns, then one for each entry of WindowAttributeOrder, then one for each
        // skill. The header and the rows below are built in the same order; a column added in one
        // place must be added in all three.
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
        for (const SlotValues& v : slots) {
            std::vector<std::string> row{std::to_string(v.slot), ShownName(v[Field::CharacterId]),
                                         ShownClass(v[Field::CharacterId]), std::to_string(v[Field::Level]),
                                         std::to_string(v[Field::LifeA]) + "|" +
                                             std::to_string(v[Field::LifeB])};
            for (Field field : WindowAttributeOrder) {
                row.push_back(std::to_string(v[field]));
            }
            for (Field field : SkillFields) {
                row.push_back(ShownSkill(v[field]));
            }
            table.Add(std::move(row));
        }
        out << table.Render();
        // The header has been printed by now, so an empty table is followed by a hint that --all
        // would show the empty slots. The JSON form just has an empty "slots" array.
        if (slots.empty()) {
            out << "（没有人物；用 --all 也列出空槽位）\n";
        }
    }
    // LastSlot is itself a valid slot, so a full file holds LastSlot + 1 of them. With a last slot
    // of 100, a file holding 101 gets no note and one holding 100 is reported as 0–99. The note
    // goes to err to keep JSON on out parseable, and the status stays ExitOk.
    if (save.slotsHeld <= LastSlot) {
        err << "注意：存档" << Quoted(save.path) << "只有 " << save.bytes.size() << " 字节，只含槽位 "
            << Range(FirstSlot, save.slotsHeld - 1) << "。\n";
    }
    return ExitOk;
}

// show ----------------------------------------------------------------------

int RunShow(std::span<const std::string> args, std::ostream& out) {
    constexpr std::array<OptionSpec, 1> options{{{"--json"}}};
    const ParsedArgs parsed = ParseArgs(args, options, "show");
    if (parsed.help) {
        out << ShowHelp();
        return ExitOk;
    }
    // The second text is used when one operand was given, since then the slot is the one missing.
    // It is chosen before the count is checked and goes unused when both are there.
    RequirePositionals(parsed, 2, "show", parsed.positionals.empty() ? "存档文件 SAVE" : "槽位 SLOT");
    // The slot argument is parsed before the file is loaded, so a mistake in it is reported
    // whether or not the file can be read.
    const int slot = ParseSlot(parsed.positionals[1]);
    const SaveCopy save = LoadSave(parsed.positionals[0]);
    // Has to come before ReadSlot, which is given the slot number without any further check here.
    RequireSlotHeld(save, slot);
    const SlotValues v = ReadSlot(save, slot);

    if (parsed.Has("--json")) {
        Json root = Json::Object();
        root.Set("file", save.path);
        // The slot's members go straight into the root object, beside "file", whereas list puts
        // one such object per slot into an array.
        AddSlotMembers(root, v);
        // The record is taken to begin at its LifeA field, both here and in the heading of the
        // text form.
        root.Set("recordOffset", OffsetOf(slot, Field::LifeA));
        Json fields = Json::Array();
        for (const FieldInfo& info : Fields) {
            Json field = Json::Object()
                             .Set("field", info.name)
                             .Set("offset", OffsetOf(slot, info.field))
                             .Set("value", v[info.field]);
            // "text" is set for id fields alone. An id without a text gets an empty optional, so a
            // script can tell an unknown id from a field that is a plain number.
            if (IsIdField(info.field)) {
                const auto text = IdText(info.field, v[info.field]);
                field.Set("text", text ? std::optional<std::string_view>(*text) : std::nullopt);
            }
            fields.Push(std::move(field));
        }
        root.Set("fields", std::move(fields));
        out << root.Dump();
        return ExitOk;
    }

    const int id = v[Field::CharacterId];
    out << "存档" << Quoted(save.path) << "，槽位 " << slot << "（记录从偏移 " << OffsetOf(slot, Field::LifeA)
        << " 开始）\n";
    out << "人物：" << ShownName(id);
    // An id outside the roster has no class to show, so the brackets are left out too.
    if (const auto entry = RosterEntry(id)) {
        out << "（" << entry->weaponClass << "）";
    }
    out << "\n\n";
    TextTable table({Align::Left, Align::Left, Align::Right, Align::Left});
    table.Add({"字段", "含义", "偏移", "值"});
    for (const FieldInfo& info : Fields) {
        table.Add({std::string(info.name), std::string(FieldLabel(info.field)),
                   std::to_string(OffsetOf(slot, info.field)), ValueWithText(info.field, v[info.field])});
    }
    out << table.Render();
    return ExitOk;
}

// preset and skills ----------------------------------------------------------

struct EditTarget {
    std::string save;
    int slot = 0;
    // The same path as `save` when --in-place is given without --output. ParseEditTarget never
    // returns it empty.
    std::string output;
};

// --set must stay last: RunPreset passes the first three entries to the parser, which leaves out
// the one option that belongs to skills alone.
constexpr std::array<OptionSpec, 4> EditOptions{{
    {"--slot", true},
    {"--output", true},
    {"--in-place"},
    {"--set", true, true},
}};

// Settles which file is read, which slot is changed and where the result goes, without touching
// the disk. Whether the output is the save itself is checked later, in RunEdit.
EditTarget ParseEditTarget(const ParsedArgs& parsed, std::string_view command) {
    RequirePositionals(parsed, 1, command, "存档文件 SAVE");
    EditTarget target;
    target.save = parsed.positionals[0];
    const auto slot = parsed.Value("--slot");
    if (!slot) {
        throw UsageError("缺少 --slot N。" + HelpHint(command));
    }
    target.slot = ParseSlot(*slot);
    const bool inPlace = parsed.Has("--in-place");
    // --output wins when both options are given; --in-place then merely permits OUT to be the save
    // itself. With --in-place alone the save is written back, and with neither the command stops
    // instead of guessing a target.
    if (const auto output = parsed.Value("--output")) {
        target.output = *output;
    } else if (inPlace) {
        target.output = target.save;
    } else {
        throw UsageError("缺少 --output OUT（要写回原存档，请给 --in-place）。" + HelpHint(command));
    }
    if (target.output.empty()) {
        throw UsageError("--output 不能是空的路径。" + HelpHint(command));
    }
    return target;
}

// The window's edit, then its Save As: load the save, let `apply` write into
// the record of the slot, and save the bytes to the output with the editor's
// backup. Prints what was written.
int RunEdit(const ParsedArgs& parsed, const EditTarget& target, std::span<const Field> written,
            const std::function<bool(ByteBuffer&, std::int64_t)>& apply, std::ostream& out) {
    // Looked up before anything is read or written, so an edit that could not back up a replaced
    // file fails with the output untouched. This holds even when OUT does not exist yet.
    const auto backupFolder = DefaultBackupFolder();
    if (!backupFolder) {
        throw DataError("找不到主文件夹，无法备份被替换的文件；请设置 HOME 或 XDG_DATA_HOME。");
    }

    ByteBuffer bytes = LoadSaveFile(target.save);
    // Must come before ReadField and `apply`, which work at offsets inside the record and need the
    // whole slot to be in the buffer.
    if (target.slot >= SlotsHeld(bytes.size())) {
        throw DataError(TooShortForSlot(target.save, bytes.size(), target.slot));
    }
    // Comparing the files rather than the two path strings also catches another spelling of the
    // path or a link to the save. With --in-place the overwrite is wanted, so the test is skipped.
    if (!parsed.Has("--in-place") && IsSameFile(target.save, target.output)) {
        throw UsageError("输出文件" + Quoted(target.output) + "就是存档" + Quoted(target.save) +
                         "本身；要改写原存档，请加 --in-place。");
    }

    const std::int64_t recordBase = RecordBaseForSlot(target.slot);
    // The old values have to be taken now, because `apply` overwrites them in the same buffer.
    // before[i] belongs to written[i], and the report below relies on that pairing.
    std::vector<int> before;
    for (Field field : written) {
        before.push_back(ReadField(bytes, recordBase, field));
    }
    // A refusal ends the command before WriteSaveFile is called, so a change made halfway stays in
    // memory and never reaches the output.
    if (!apply(bytes, recordBase)) {
        throw DataError("无法写入槽位 " + std::to_string(target.slot) + "。");
    }

    // Throws CreateFileError; the output is then as it was.
    const std::string backup = WriteSaveFile(target.output, bytes, *backupFolder);

    out << "已写入" << Quoted(target.output) << "，槽位 " << target.slot << "：\n";
    TextTable table({Align::Right, Align::Left, Align::Left, Align::Left, Align::Left});
    table.Add({"偏移", "字段", "含义", "原值", "新值"});
    // The new value is read back from the buffer that was saved, not taken from the request, so
    // the table shows what the bytes now hold.
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Field field = written[i];
        table.Add({std::to_string(FieldOffset(recordBase, field)), std::string(FieldName(field)),
                   std::string(FieldLabel(field)), ValueWithText(field, before[i]),
                   ValueWithText(field, ReadField(bytes, recordBase, field))});
    }
    out << table.Render("  ");
    // An empty path means there is no backup to report.
    if (!backup.empty()) {
        out << "原文件已备份到" << Quoted(backup) << "。\n";
    }
    return ExitOk;
}

int RunPreset(std::span<const std::string> args, std::ostream& out) {
    const ParsedArgs parsed = ParseArgs(args, std::span(EditOptions).first(3), "preset");
    if (parsed.help) {
        out << PresetHelp();
        return ExitOk;
    }
    const EditTarget target = ParseEditTarget(parsed, "preset");
    // This list decides which fields RunEdit reports, while the lambda does the writing. Taking it
    // from StatsPreset keeps the report in step with the preset when a value is added there.
    std::vector<Field> written;
    for (const PresetValue& preset : StatsPreset) {
        written.push_back(preset.field);
    }
    return RunEdit(
        parsed, target, written,
        [](ByteBuffer& bytes, std::int64_t recordBase) { return ApplyStatsPreset(bytes, recordBase); }, out);
}

// "K=TEXT" of --set: K is 1..4, TEXT one of the skill texts exactly.
std::map<int, int> ParseSkillChoices(const std::vector<std::string>& sets) {
    // With no --set there would be nothing to write, so this is a usage error and not a plain copy
    // of the save.
    if (sets.empty()) {
        throw UsageError("缺少 --set K=特技。" + HelpHint("skills"));
    }
    // Being ordered by k, the map makes the report run from the first skill to the fourth whatever
    // the order of the options. A skill that was not named has no entry and is left alone.
    std::map<int, int> choices; // k -> skill id
    for (const std::string& set : sets) {
        // The first "=" splits the text: "4=必杀" gives k "4" and the name "必杀". Without an "=" the
        // whole text lands in k and the npos test below refuses it.
        const std::size_t equals = set.find('=');
        const std::string k = set.substr(0, equals);
        // The size is tested before k[0] is looked at, so "=必杀", with an empty k, and "12=必杀" are
        // both refused there. "0=必杀" and "5=必杀" fail the range test.
        if (equals == std::string::npos || k.size() != 1 || k[0] < '1' || k[0] > '4') {
            throw UsageError("--set 要写成 K=特技，K 为 1 到 4，而不是" + Quoted(set) + "。" +
                             HelpHint("skills"));
        }
        const int number = k[0] - '0';
        const std::string text = set.substr(equals + 1);
        const auto id = SkillIdForText(text);
        if (!id) {
            std::string message = "未知的特技" + Quoted(text) + "。特技名须与下列 24 个之一完全相同：\n";
            TextTable names({Align::Right, Align::Left});
            for (std::size_t i = 0; i < SkillTable.size(); ++i) {
                names.Add({std::to_string(i), std::string(SkillTable[i])});
            }
            message += names.Render("  ");
            // Drops the last character of the rendered table, since Run puts its own line break
            // after the message.
            message.pop_back();
            throw UsageError(message);
        }
        // emplace leaves an existing entry alone and reports false, so "--set 1=… --set 1=…" is
        // refused even when both name the same skill.
        if (!choices.emplace(number, *id).second) {
            throw UsageError("第 " + k + " 个特技给了不止一次（--set " + k + "=…）；每个特技只能给一次。");
        }
    }
    return choices;
}

int RunSkills(std::span<const std::string> args, std::ostream& out) {
    const ParsedArgs parsed = ParseArgs(args, EditOptions, "skills");
    if (parsed.help) {
        out << SkillsHelp();
        return ExitOk;
    }
    const EditTarget target = ParseEditTarget(parsed, "skills");
    // All choices are checked before RunEdit loads the save, so one wrong name stops the command
    // with nothing written.
    const std::map<int, int> choices = ParseSkillChoices(parsed.All("--set"));
    std::vector<Field> written;
    for (const auto& [k, id] : choices) {
        // K counts from 1 and SkillFields from 0, so K = 4 is entry 3.
        written.push_back(SkillFields[static_cast<std::size_t>(k - 1)]);
    }
    return RunEdit(
        parsed, target, written,
        [&choices](ByteBuffer& bytes, std::int64_t recordBase) {
            bool ok = true;
            for (const auto& [k, id] : choices) {
                // WriteSkill stands to the left of && so that it runs for every choice, even after
                // one has failed. One failure leaves `ok` false for good, and RunEdit then throws
                // away the whole edit.
                ok = WriteSkill(bytes, recordBase, k, static_cast<std::uint8_t>(id)) && ok;
            }
            return ok;
        },
        out);
}

// diff ----------------------------------------------------------------------

struct FieldDifference {
    // One field whose value differs in a slot that both files hold; `a` is the value in the first
    // file named and `b` the one in the second.
    int slot;
    Field field;
    int a;
    int b;
};

int RunDiff(std::span<const std::string> args, std::ostream& out) {
    constexpr std::array<OptionSpec, 1> options{{{"--json"}}};
    const ParsedArgs parsed = ParseArgs(args, options, "diff");
    if (parsed.help) {
        out << DiffHelp();
        // diff has its own set of statuses, so its help returns the one for "no difference".
        return ExitSame;
    }
    RequirePositionals(parsed, 2, "diff", parsed.positionals.empty() ? "两个存档文件 A 和 B" : "存档文件 B");
    const SaveCopy a = LoadSave(parsed.positionals[0]);
    const SaveCopy b = LoadSave(parsed.positionals[1]);

    // The number of slots held by both files. If A holds 101 and B holds 90, slots 0–89 are
    // compared and 90–100 are reported below as held by A alone.
    const int common = std::min(a.slotsHeld, b.slotsHeld);
    std::vector<FieldDifference> differences;
    for (int slot = FirstSlot; slot < common; ++slot) {
        const SlotValues va = ReadSlot(a, slot);
        const SlotValues vb = ReadSlot(b, slot);
        for (const FieldInfo& info : Fields) {
            if (va[info.field] != vb[info.field]) {
                differences.push_back({slot, info.field, va[info.field], vb[info.field]});
            }
        }
    }

    // Bytes outside every slot's named fields, over the length both files have.
    const std::size_t shared = std::min(a.bytes.size(), b.bytes.size());
    // One flag per byte of the shared length, set where a named field lies, so that a field's
    // difference is not counted a second time among the other bytes.
    std::vector<bool> named(shared, false);
    for (int slot = FirstSlot; slot <= LastSlot; ++slot) {
        for (const FieldInfo& info : Fields) {
            // The loop covers all slots up to LastSlot, including those past the end of a short
            // file, so this test is what keeps the index inside `named`.
            if (const auto offset = static_cast<std::size_t>(OffsetOf(slot, info.field)); offset < shared) {
                named[offset] = true;
            }
        }
    }
    std::size_t otherBytes = 0;
    for (std::size_t i = 0; i < shared; ++i) {
        if (!named[i] && a.bytes[i] != b.bytes[i]) {
            ++otherBytes;
        }
    }

    // Decides the exit status and the "same" member. Other bytes and the file length stay out of
    // it: two files with equal fields and equal slot counts return ExitSame even when their
    // padding or length differs, which is then just mentioned.
    const bool differ = !differences.empty() || a.slotsHeld != b.slotsHeld;

    if (parsed.Has("--json")) {
        Json list = Json::Array();
        for (const FieldDifference& d : differences) {
            Json item = Json::Object()
                            .Set("slot", d.slot)
                            .Set("field", FieldName(d.field))
                            .Set("offset", OffsetOf(d.slot, d.field))
                            .Set("a", d.a)
                            .Set("b", d.b);
            if (IsIdField(d.field)) {
                const auto textA = IdText(d.field, d.a);
                const auto textB = IdText(d.field, d.b);
                item.Set("aText", textA ? std::optional<std::string_view>(*textA) : std::nullopt)
                    .Set("bText", textB ? std::optional<std::string_view>(*textB) : std::nullopt);
            }
            list.Push(std::move(item));
        }
        Json onlyA = Json::Array();
        Json onlyB = Json::Array();
        // `common` equals the smaller of the two counts, so at most one of these two loops adds
        // anything.
        for (int slot = common; slot < a.slotsHeld; ++slot) {
            onlyA.Push(slot);
        }
        for (int slot = common; slot < b.slotsHeld; ++slot) {
            onlyB.Push(slot);
        }
        // "same" speaks of fields and slots alone; it can be true while "otherBytesDiffering" is
        // above zero, and a script that needs identical files must look at both.
        Json root = Json::Object()
                        .Set("a", FileJson(a))
                        .Set("b", FileJson(b))
                        .Set("same", !differ)
                        .Set("differences", std::move(list))
                        .Set("onlyInA", std::move(onlyA))
                        .Set("onlyInB", std::move(onlyB))
                        .Set("otherBytesDiffering", otherBytes);
        out << root.Dump();
        return differ ? ExitDiffer : ExitSame;
    }

    if (!differences.empty()) {
        TextTable table({Align::Right, Align::Left, Align::Left, Align::Right, Align::Left, Align::Left});
        table.Add({"槽位", "字段", "含义", "偏移", "A", "B"});
        for (const FieldDifference& d : differences) {
            table.Add({std::to_string(d.slot), std::string(FieldName(d.field)),
                       std::string(FieldLabel(d.field)), std::to_string(OffsetOf(d.slot, d.field)),
                       ValueWithText(d.field, d.a), ValueWithText(d.field, d.b)});
        }
        out << table.Render();
    }
    if (a.slotsHeld > common) {
        out << "只有 A 含有槽位 " << Range(common, a.slotsHeld - 1) << "。\n";
    }
    if (b.slotsHeld > common) {
        out << "只有 B 含有槽位 " << Range(common, b.slotsHeld - 1) << "。\n";
    }
    if (!differ) {
        out << "两个存档的字段没有不同。\n";
    }
    // These two notes are printed whatever `differ` says, so they can follow the line stating that
    // the fields are the same.
    if (otherBytes > 0) {
        out << "字段以外另有 " << otherBytes << " 个字节不同。\n";
    }
    if (a.bytes.size() != b.bytes.size()) {
        out << "两个文件长度不同：A " << a.bytes.size() << " 字节，B " << b.bytes.size() << " 字节。\n";
    }
    return differ ? ExitDiffer : ExitSame;
}

struct Command {
    std::string_view name;
    // One signature for all commands, so that Run can call any row alike. RunList is the one that
    // writes to err itself; the lambdas in the table drop that argument for the others.
    std::function<int(std::span<const std::string>, std::ostream&, std::ostream&)> run;
    int troubleStatus; // the exit status of a usage error or any failure
    // Returned when `run` throws UsageError. The other exceptions, and output that could not be
    // written, give troubleStatus.
    int usageStatus;
};

} // namespace

int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // diff uses ExitTrouble in both places because its status 1 already means "different"; with
    // ExitFailure there, a script could not tell an unreadable file from a changed one.
    const std::array<Command, 5> commands{{
        {"list", RunList, ExitFailure, ExitUsage},
        {"show", [](auto a, auto& o, auto&) { return RunShow(a, o); }, ExitFailure, ExitUsage},
        {"preset", [](auto a, auto& o, auto&) { return RunPreset(a, o); }, ExitFailure, ExitUsage},
        {"skills", [](auto a, auto& o, auto&) { return RunSkills(a, o); }, ExitFailure, ExitUsage},
        {"diff", [](auto a, auto& o, auto&) { return RunDiff(a, o); }, ExitTrouble, ExitTrouble},
    }};

    // A call without arguments counts as a usage error, so the help goes to err and out stays
    // empty.
    if (args.empty()) {
        err << TopHelp();
        return ExitUsage;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        out << TopHelp();
        return ExitOk;
    }
    if (first == "--version") {
        out << "valdrune-save " << VALDRUNE_VERSION << "\n";
        return ExitOk;
    }
    const auto command =
        std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == first; });
    if (first == "help") {
        if (args.size() == 1) {
            out << TopHelp();
            return ExitOk;
        }
        // "help diff" is run as "diff --help", so both print the same text and return the same
        // status. An unknown name falls through to the error below.
        const std::array<std::string, 1> help{"--help"};
        const auto about = std::find_if(commands.begin(), commands.end(),
                                        [&](const Command& c) { return c.name == args[1]; });
        if (about != commands.end()) {
            return about->run(help, out, err);
        }
    }
    if (command == commands.end()) {
        // For "help foo" the unknown word is "foo", not "help", so the second argument is the one
        // quoted.
        err << "未知命令" << Quoted(first == "help" && args.size() > 1 ? args[1] : first) << "。"
            << HelpHint({}) << "\n";
        return ExitUsage;
    }

    int status = command->troubleStatus;
    // Handlers are tried from top to bottom. The one for std::exception must stay last, or it
    // would take any of the types above that derive from it and lose their own message or status.
    try {
        status = command->run(args.subspan(1), out, err);
    } catch (const UsageError& error) {
        err << error.what() << "\n";
        return command->usageStatus;
    } catch (const ReplacedFileError& error) {
        // The status is that of a failure although the output already has its new content, so a
        // caller must not read it as "file unchanged". RunEdit was left by the exception, so its
        // table of changes and the backup path were not printed.
        err << error.what() << "\n"
            << "文件" << Quoted(error.path())
            << "已换成新的内容，只是其所在的文件夹未能写入磁盘：断电后它可能变回原来的内容。\n";
        return command->troubleStatus;
    } catch (const FileError& error) {
        err << error.what() << "\n";
        return command->troubleStatus;
    } catch (const DataError& error) {
        err << error.what() << "\n";
        return command->troubleStatus;
    } catch (const std::exception& error) {
        err << "出错：" << error.what() << "\n";
        return command->troubleStatus;
    }
    // Buffered output may fail only when it is pushed out, so the stream is flushed before it is
    // tested. A failure replaces the command's own status; otherwise a diff cut short by a full
    // disk could still return ExitSame.
    out.flush();
    if (!out) {
        err << "无法写到标准输出。\n";
        return command->troubleStatus;
    }
    return status;
}

} // namespace valdrune::cli
