// valdrune-save set: single fields of one slot, by the names show prints.

#include "CommandList.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "Edit.h"
#include "Errors.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace valdrune::cli {

namespace {

constexpr std::array Options{SlotOption, OutputOption, InPlaceOption};

// Both life values at once, written as the window and list show them.
constexpr std::string_view LifeName = "Life";

// Every field is one byte (WriteField's value).
constexpr int Largest = std::numeric_limits<std::uint8_t>::max();

struct Assignment {
    Field field;
    std::uint8_t value;
};

// The id whose text, as show prints it, is `text`.
std::optional<std::uint8_t> IdForText(Field field, std::string_view text) {
    for (int id = 0; id <= Largest; ++id) {
        if (const auto shown = IdText(field, id); shown && *shown == text) {
            return static_cast<std::uint8_t>(id);
        }
    }
    return std::nullopt;
}

std::uint8_t FieldValue(Field field, std::string_view text) {
    if (const auto value = ParseByteText(text)) {
        return *value;
    }
    if (IsIdField(field)) {
        if (const auto id = IdForText(field, text)) {
            return *id;
        }
        const std::string_view example = field == Field::CharacterId ? "Nalia（弓）" : "必杀";
        throw UsageError("字段 " + std::string(FieldName(field)) + " 占一个字节：值须是 0 到 " +
                         std::to_string(Largest) + " 之间的整数，或 show 显示的文字（如" + Quoted(example) +
                         "），而不是" + Quoted(text) + "。");
    }
    throw UsageError("字段 " + std::string(FieldName(field)) + " 占一个字节：值须是 0 到 " +
                     std::to_string(Largest) + " 之间的整数，而不是" + Quoted(text) + "。");
}

const FieldInfo* FindField(std::string_view name) {
    const auto it =
        std::find_if(Fields.begin(), Fields.end(), [&](const FieldInfo& info) { return info.name == name; });
    return it == Fields.end() ? nullptr : &*it;
}

std::string FieldNames() {
    std::vector<std::string_view> names;
    for (const FieldInfo& info : Fields) {
        names.push_back(info.name);
    }
    return EightToALine(names);
}

// "FIELD=VALUE" after SAVE, each field once.
std::vector<Assignment> ParseAssignments(std::span<const std::string> given) {
    if (given.empty()) {
        throw UsageError("缺少 字段=值。" + HelpHint("set"));
    }
    std::vector<Assignment> assignments;
    const auto add = [&](Field field, std::uint8_t value) {
        if (std::any_of(assignments.begin(), assignments.end(),
                        [&](const Assignment& a) { return a.field == field; })) {
            throw UsageError("字段 " + std::string(FieldName(field)) + " 给了不止一次；每个字段只能给一次。");
        }
        assignments.push_back({field, value});
    };
    for (const std::string& text : given) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            throw UsageError("要写成 字段=值，而不是" + Quoted(text) + "。" + HelpHint("set"));
        }
        const std::string_view name = std::string_view(text).substr(0, equals);
        const std::string_view value = std::string_view(text).substr(equals + 1);
        if (name == LifeName) {
            const auto life = ParseLifeText(value);
            if (!life) {
                throw UsageError("Life 要写成 A|B，A 和 B 都是 0 到 " + std::to_string(Largest) +
                                 " 之间的整数，而不是" + Quoted(value) + "。");
            }
            add(Field::LifeA, life->first);
            add(Field::LifeB, life->second);
            continue;
        }
        const FieldInfo* info = FindField(name);
        if (info == nullptr) {
            throw UsageError("未知的字段" + Quoted(name) + "。字段名须与 show 列出的相同：" + FieldNames() +
                             "\n或是 Life（写成 A|B）。");
        }
        add(info->field, FieldValue(info->field, value));
    }
    return assignments;
}

std::string Description() {
    return "把存档 SAVE 中槽位 N 的字段改为给出的值，没有给出的字段不变；然后把整个存档\n"
           "写到 OUT，并列出写入的偏移和数值。字段名与 valdrune-save show 列出的相同：" +
           FieldNames() +
           "\n"
           "Life=A|B 一次改写 LifeA 和 LifeB，在命令行中要给它加引号。每个字段占一个字节，\n"
           "值为 0–255 的整数；人物和特技也可以写成 show 显示的文字，如 CharacterId=Nalia（弓）\n"
           "或 Skill1=必杀。每个字段只能给一次；有一个字段或值不对时，什么也不写。\n" +
           BackupHelp();
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    // SAVE is the first positional; the assignments follow it.
    ParsedArgs save = parsed;
    save.positionals.resize(std::min<std::size_t>(parsed.positionals.size(), 1));
    const EditTarget target = ParseEditTarget(save, "set");
    const std::vector<Assignment> assignments =
        ParseAssignments(std::span<const std::string>(parsed.positionals).subspan(1));
    std::vector<Field> written;
    for (const Assignment& a : assignments) {
        written.push_back(a.field);
    }
    return RunEdit(
        target, written,
        [&assignments](ByteBuffer& bytes, std::int64_t recordBase) {
            bool ok = true;
            for (const Assignment& a : assignments) {
                ok = WriteField(bytes, recordBase, a.field, a.value) && ok;
            }
            return ok;
        },
        out, err);
}

} // namespace

constinit const Command commands::Set{
    .name = "set",
    .synopsis = "set SAVE --slot N 字段=值 [字段=值 …] --output OUT [--in-place]",
    .overviewSynopsis = "set SAVE --slot N 字段=值 … --output OUT [--in-place]",
    .summary = "改写槽位的单个字段",
    .options = Options,
    .description = Description,
    .example = "set SAVE.data --slot 4 Level=50 \"Life=200|200\" Skill1=必杀 --output 新存档.data",
    .exitStatusHelp = ExitStatusHelp,
    .run = Run,
    .troubleStatus = ExitFailure,
    .usageStatus = ExitUsage,
};

} // namespace valdrune::cli
