// valdrune-save diff: the fields that differ between two saves, slot by slot.

#include "AllCommands.h"
#include "CommandSupport.h"
#include "Program.h"
#include "SlotDifference.h"
#include "TextTable.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

namespace valdrune::cli {

namespace {

// Compares two saves field by field and reports the result as text, JSON and exit status. Compute
// loads both, records each unequal field in the slots both hold, and then counts the differing
// bytes that belong to no field. Both renderers and the exit status use the same Comparison and
// its Differ, so they cannot disagree on whether the saves differ. Bytes outside the fields are
// reported but do not affect that answer.
constexpr std::array<OptionSpec, 1> Options{{{"--json", {}, "以 JSON 输出，供脚本使用"}}};

// One field of one slot whose values differ; `a` comes from the first file given and `b` from the
// second.
struct FieldDifference {
    int slot;
    Field field;
    int a;
    int b;
};

// Two saves, held as two values, and how they differ.
struct Comparison {
    SaveCopy a;
    SaveCopy b;
    int common = 0; // slots both hold
    std::vector<FieldDifference> differences;
    std::size_t otherBytes = 0; // differing bytes outside every named field

    // A slot that only one file holds counts as a difference even if every shared field is equal.
    // otherBytes and the file lengths do not count, so saves that differ only there give the
    // status for "same".
    bool Differ() const { return !differences.empty() || a.slotsHeld != b.slotsHeld; }
};

// Bytes outside every slot's named fields that differ, over the length both
// saves have.
std::size_t OtherBytesDiffering(const SaveCopy& a, const SaveCopy& b) {
    // Bytes past the end of the shorter file are not counted; AsText reports unequal lengths on
    // its own.
    const std::size_t shared = std::min(a.bytes.size(), b.bytes.size());
    std::vector<bool> named(shared, false);
    for (int slot = FirstSlot; slot <= LastSlot; ++slot) {
        for (const FieldInfo& info : Fields) {
            // Marks the single byte at the field's offset. All slots up to LastSlot are visited,
            // whatever the files hold, so the offset must be tested against `shared` before it
            // indexes the vector.
            if (const auto offset = static_cast<std::size_t>(OffsetOf(slot, info.field)); offset < shared) {
                named[offset] = true;
            }
        }
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < shared; ++i) {
        if (!named[i] && a.bytes[i] != b.bytes[i]) {
            ++count;
        }
    }
    return count;
}

Comparison Compute(const ParsedArgs& parsed) {
    // The message names what is missing: both files when none was given, only B when one was.
    RequirePositionals(parsed, 2, "diff", parsed.positionals.empty() ? "两个存档文件 A 和 B" : "存档文件 B");
    // A is loaded before B, so if neither can be read the error is about A.
    Comparison c{LoadSave(parsed.positionals[0]), {}, 0, {}, 0};
    c.b = LoadSave(parsed.positionals[1]);
    c.common = std::min(c.a.slotsHeld, c.b.slotsHeld);
    // Slot numbers start at 0, so a count of held slots is also the first number not held. With
    // 101 slots in A and 40 in B, common is 40: slots 0 to 39 are compared, and 40 to 100 are
    // listed as only in A.
    for (int slot = FirstSlot; slot < c.common; ++slot) {
        const SlotValues va = ReadSlot(c.a, slot);
        const SlotValues vb = ReadSlot(c.b, slot);
        for (const FieldInfo& info : Fields) {
            if (va[info.field] != vb[info.field]) {
                c.differences.push_back({slot, info.field, va[info.field], vb[info.field]});
            }
        }
    }
    c.otherBytes = OtherBytesDiffering(c.a, c.b);
    return c;
}

std::string AsJson(const Comparison& c) {
    Json list = Json::Array();
    for (const FieldDifference& d : c.differences) {
        Json item = Json::Object()
                        .Set("slot", d.slot)
                        .Set("field", FieldName(d.field))
                        .Set("offset", OffsetOf(d.slot, d.field))
                        .Set("a", d.a)
                        .Set("b", d.b);
        // Only fields that hold an id get the two text members. An id without a text passes
        // nullopt, so the member is set all the same.
        if (IsIdField(d.field)) {
            // These locals own the text that the string_views below point into, so they must
            // outlive the calls to Set.
            const auto textA = IdText(d.field, d.a);
            const auto textB = IdText(d.field, d.b);
            item.Set("aText", textA ? std::optional<std::string_view>(*textA) : std::nullopt)
                .Set("bText", textB ? std::optional<std::string_view>(*textB) : std::nullopt);
        }
        list.Push(std::move(item));
    }
    Json onlyA = Json::Array();
    Json onlyB = Json::Array();
    // common is the smaller count, so at least one of these two loops does not run.
    for (int slot = c.common; slot < c.a.slotsHeld; ++slot) {
        onlyA.Push(slot);
    }
    for (int slot = c.common; slot < c.b.slotsHeld; ++slot) {
        onlyB.Push(slot);
    }
    return Json::Object()
        .Set("a", FileJson(c.a))
        .Set("b", FileJson(c.b))
        .Set("same", !c.Differ())
        .Set("differences", std::move(list))
        .Set("onlyInA", std::move(onlyA))
        .Set("onlyInB", std::move(onlyB))
        .Set("otherBytesDiffering", c.otherBytes)
        .Dump();
}

std::string AsText(const Comparison& c) {
    std::string text;
    if (!c.differences.empty()) {
        TextTable table({Align::Right, Align::Left, Align::Left, Align::Right, Align::Left, Align::Left});
        table.Add({"槽位", "字段", "含义", "偏移", "A", "B"});
        for (const FieldDifference& d : c.differences) {
            table.Add({std::to_string(d.slot), std::string(FieldName(d.field)),
                       std::string(FieldLabel(d.field)), std::to_string(OffsetOf(d.slot, d.field)),
                       ValueWithText(d.field, d.a), ValueWithText(d.field, d.b)});
        }
        text += table.Render();
    }
    // The strict test keeps the range from running backwards: with common 40 and 41 slots held, it
    // covers just slot 40.
    if (c.a.slotsHeld > c.common) {
        text += "只有 A 含有槽位 " + SlotRange(c.common, c.a.slotsHeld - 1) + "。\n";
    }
    if (c.b.slotsHeld > c.common) {
        text += "只有 B 含有槽位 " + SlotRange(c.common, c.b.slotsHeld - 1) + "。\n";
    }
    // Speaks of the fields only; the lines on other bytes and on lengths may still follow it.
    if (!c.Differ()) {
        text += "两个存档的字段没有不同。\n";
    }
    if (c.otherBytes > 0) {
        text += "字段以外另有 " + std::to_string(c.otherBytes) + " 个字节不同。\n";
    }
    if (c.a.bytes.size() != c.b.bytes.size()) {
        text += "两个文件长度不同：A " + std::to_string(c.a.bytes.size()) + " 字节，B " +
                std::to_string(c.b.bytes.size()) + " 字节。\n";
    }
    return text;
}

std::string Description() {
    return "逐个槽位比较存档 A 和 B 中两者都含有的槽位，列出数值不同的字段（附人物或特技），\n"
           "并指出只有一个文件含有的槽位。字段以外的字节有不同时另作说明，但不计入退出状态。\n";
}

// The status carries the result, so scripts can test it without reading the output.
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream&) {
    const Comparison c = Compute(parsed);
    out << (parsed.Has("--json") ? AsJson(c) : AsText(c));
    return c.Differ() ? ExitDiffer : ExitSame;
}

} // namespace

// Both error statuses are set to ExitTrouble, because here 1 means that the saves differ and must
// not also stand for a failure.
constinit const Command commands::Diff{
    .name = "diff",
    .synopsis = "diff A B [--json]",
    .overviewSynopsis = {},
    .summary = "逐个槽位比较两个存档的字段",
    .options = Options,
    .description = Description,
    .example = "diff 原存档.data 新存档.data",
    .exitStatusHelp = "退出状态：0 字段没有不同；1 有不同；2 出错（用法错误，或文件无法读取）。\n",
    .run = Run,
    .troubleStatus = ExitTrouble,
    .usageStatus = ExitTrouble,
};

} // namespace valdrune::cli
