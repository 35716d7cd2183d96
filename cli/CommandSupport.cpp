/*
 * Holds the argument checks, message texts and JSON pieces that subcommands share. The checks
 * throw: UsageError for a wrong call, DataError for a save too short for the slot. The message
 * functions only return text, so the decision to refuse or warn stays with their callers. The JSON
 * functions build on each other, from one skill up to the members of a slot.
 */
#include "CommandSupport.h"

#include "Errors.h"
#include "Shell.h"

#include <utility>

namespace valdrune::cli {

std::string Quoted(std::string_view text) {
    return "“" + std::string(text) + "”";
}

std::string ShellWord(std::string_view text) {
    // The "./" has to go on before quoting, because quotes do not stop a program from reading "-a"
    // as an option; it becomes "./-a".
    return ShellQuoted(text.starts_with('-') ? "./" + std::string(text) : std::string(text));
}

void RequirePositionals(const ParsedArgs& parsed, std::size_t count, std::string_view command,
                        std::string_view what) {
    if (parsed.positionals.size() < count) {
        throw UsageError("缺少" + std::string(what) + "。" + HelpHint(command));
    }
    if (parsed.positionals.size() > count) {
        // Having more than `count` positionals makes this index valid, and it is the first one too
        // many.
        throw UsageError("多余的参数" + Quoted(parsed.positionals[count]) + "。" + HelpHint(command));
    }
}

std::string TooShortForSlot(const std::string& path, std::size_t size, int slot) {
    return "存档" + Quoted(path) + "只有 " + std::to_string(size) + " 字节，装不下槽位 " +
           std::to_string(slot) + "（需要至少 " + std::to_string(SizeToHold(slot)) + " 字节）。";
}

void RequireSlotHeld(const SaveCopy& save, int slot) {
    // Slots count from 0, so a save that holds 5 has slots 0 to 4, and slot 5 is already refused.
    if (slot >= save.slotsHeld) {
        throw DataError(TooShortForSlot(save.path, save.bytes.size(), slot));
    }
}

std::string OutputPath(const ParsedArgs& parsed, const std::string& save, std::string_view command) {
    std::string output;
    // --output wins when both options are given. Whether it names the save itself is not compared
    // here.
    if (const auto value = parsed.Value("--output")) {
        output = *value;
    } else if (parsed.Has("--in-place")) {
        output = save;
    } else {
        throw UsageError("缺少 --output OUT（要写回原存档，请给 --in-place）。" + HelpHint(command));
    }
    // "--output=" arrives as an empty string, not as a missing value, and so passes the branches
    // above.
    if (output.empty()) {
        throw UsageError("--output 不能是空的路径。" + HelpHint(command));
    }
    return output;
}

std::string NoBackupFolderText(NoBackupFolder why) {
    // Any reason other than NoLocalAppData gets the advice for HOME and XDG_DATA_HOME.
    const std::string_view set = why == NoBackupFolder::NoLocalAppData ? "；请设置 LOCALAPPDATA。"
                                                                       : "；请设置 HOME 或 XDG_DATA_HOME。";
    return std::string(NoBackupFolderReason(why)) + std::string(set);
}

std::string EightToALine(std::span<const std::string_view> words) {
    std::string lines;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Words 0, 8, 16 and so on begin a line, so ten words make lines of eight and two. The
        // text starts with a line break and ends without one; no words give an empty string.
        lines += i % 8 == 0 ? "\n   " : " ";
        lines += words[i];
    }
    return lines;
}

std::string SameFileWithoutInPlace(const std::string& save, const std::string& output) {
    return "输出文件" + Quoted(output) + "就是存档" + Quoted(save) + "本身；要改写原存档，请加 --in-place。";
}

std::string NotDurableWarning(const std::string& path, const std::string& cause) {
    return "警告：文件" + Quoted(path) + "已换成新的内容，只是其所在的文件夹未能写入磁盘（" + cause +
           "）：断电后它可能变回原来的内容。\n";
}

std::string ChangedSinceLoaded(const std::string& save) {
    return "存档" + Quoted(save) +
           "在读入之后被别的程序改过；为了不丢掉那边的改动，这次什么也没有写。请重新运行这条命令。";
}

std::string ValueWithText(Field field, int value) {
    std::string text = std::to_string(value);
    if (IsIdField(field)) {
        const auto idText = IdText(field, value);
        // A number that is not an id stays bare; an id without a text is marked as not in the
        // table, so that an unknown value still shows.
        text += idText ? " " + *idText : std::string("（表中没有）");
    }
    return text;
}

Json SkillJson(int id) {
    return Json::Object().Set("id", id).Set("text", SkillText(id));
}

// Adds to an object that the caller has made. The keys follow FieldsInListOrder, so a change to
// that order also changes the JSON.
void AddSlotMembers(Json& object, const SlotValues& v) {
    object.Set("slot", v.slot);
    bool skillsSet = false;
    for (const FieldInfo* info : FieldsInListOrder) {
        const int value = v[info->field];
        switch (info->shown) {
        case Shown::Number:
        case Shown::LifePair:
            object.Set(info->jsonKey, value);
            break;
        case Shown::Character: {
            const auto entry = RosterEntry(value);
            // A value without a roster entry still sets both keys, with nullopt, so the object has
            // the same members for every character.
            object.Set(info->jsonKey, value)
                .Set("name", entry ? std::optional<std::string_view>(entry->name) : std::nullopt)
                .Set("class", entry ? std::optional<std::string_view>(entry->weaponClass) : std::nullopt);
            break;
        }
        case Shown::Skill:
            // The skills are one array, at the first skill's place.
            if (!std::exchange(skillsSet, true)) {
                Json skills = Json::Array();
                for (Field skill : SkillFields) {
                    skills.Push(SkillJson(v[skill]));
                }
                object.Set(info->jsonKey, std::move(skills));
            }
            break;
        }
    }
}

// The size is that of the bytes in the loaded copy; the file is not asked again.
Json FileJson(const SaveCopy& save) {
    return Json::Object()
        .Set("file", save.path)
        .Set("size", save.bytes.size())
        .Set("slotsHeld", save.slotsHeld);
}

} // namespace valdrune::cli
