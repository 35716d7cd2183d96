// valdrune-save backups: the copies the editor and valdrune-save kept of a
// save before they replaced it, newest first, and how each differs from the
// save as it is now.

#include "AllCommands.h"
#include "Backup.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "Program.h"
#include "SlotDifference.h"
#include "TextTable.h"
#include "Utf8Path.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

namespace valdrune::cli {

namespace {

// Gathers what is known of one save's backups into a Listing, then renders it once as text or as
// JSON. Compute loads the save if it exists, has Describe compare each copy with it, and adds the
// copies filed by name only and, for a save without copies of its own, the histories of gone
// saves. AsText and AsJson only read the finished Listing, so both outputs rest on the same data.
// A copy that cannot be read keeps its reason in its own entry, while a failing history ends the
// command.
constexpr std::array<OptionSpec, 1> Options{{{"--json", {}, "以 JSON 输出，供脚本使用"}}};

// One backup as both outputs show it. Describe fills it by position, so a field added or moved
// here must be matched there. When error is set, difference still has its default value and says
// nothing about the copy.
struct CopyInfo {
    std::uint64_t number = 0; // 0 for a copy filed by name only
    std::string path;
    std::string time;
    std::uintmax_t size = 0;
    std::optional<std::string> error; // the copy cannot be read
    SlotDifference difference;
    CopyState state = CopyState::Unchecked;
};

// Compute fills this by position as well, starting with the save's path and the folder.
struct Listing {
    std::string save;
    std::string folder;  // the backup folder
    std::string history; // the save's history in it; "" for none yet
    bool saveExists = false;
    std::vector<CopyInfo> copies;
    std::vector<CopyInfo> nameOnly; // filed by file name alone, by an earlier release
    // Histories of saves of the same file name that are gone, for a save
    // without copies: the same save before its folder was moved, most likely.
    std::vector<OtherHistory> others;
};

// Turns one copy into its entry. An empty `now` means that the save is gone; the copy is still
// read, so that an unreadable one is found either way.
CopyInfo Describe(const BackupCopy& copy, const std::optional<SaveCopy>& now) {
    // The error_code overload of file_size does not throw, so a copy that vanished meanwhile does
    // not end the whole listing here.
    std::error_code error;
    CopyInfo info{copy.number,
                  copy.path,
                  LocalTimeText(copy.time),
                  std::filesystem::file_size(PathFromUtf8(copy.path), error),
                  {},
                  {},
                  copy.state};
    // Caught per copy: one unreadable file becomes an entry with its reason, and the copies after
    // it are still described.
    try {
        const ByteBuffer bytes = LoadSaveFile(copy.path);
        // The span only views the bytes in `now`, which Compute keeps alive while the copies are
        // described.
        info.difference = CompareWithSave(
            bytes, now ? std::optional<std::span<const std::uint8_t>>(now->bytes) : std::nullopt);
    } catch (const FileError& failure) {
        info.error = failure.what();
    }
    return info;
}

// Collects the whole Listing before anything is printed. The check of the positionals must come
// first, because positionals[0] is read right after it.
Listing Compute(const ParsedArgs& parsed) {
    RequirePositionals(parsed, 1, "backups", "存档文件 SAVE");
    const std::string folder = RequireBackupFolder();
    Listing listing{parsed.positionals[0], folder, {}, false, {}, {}, {}};
    std::error_code error;
    std::optional<SaveCopy> now;
    // A save that is gone can still be restored from its copies.
    if (std::filesystem::exists(PathFromUtf8(listing.save), error)) {
        now = LoadSave(listing.save);
        listing.saveExists = true;
    }
    try {
        // The history is looked up by the save's resolved path, so a link and its target share
        // one. The name-only copies below are looked up by the bare file name, and so may belong
        // to another save.
        const SaveHistory history(RealSavePath(listing.save), folder, false);
        listing.history = history.Folder();
        for (const BackupCopy& copy : history.Copies()) {
            listing.copies.push_back(Describe(copy, now));
        }
        const std::string fileName = Utf8FromPath(PathFromUtf8(listing.save).filename());
        for (const BackupCopy& copy : NameOnlyCopiesOf(fileName, folder)) {
            listing.nameOnly.push_back(Describe(copy, now));
        }
        // Only the save's own copies count here: a save with name-only copies but no history of
        // its own still gets the other histories listed.
        if (listing.copies.empty()) {
            listing.others = HistoriesOfGoneSaves(fileName, history.Save(), folder);
        }
    } catch (const HistoryError& failure) {
        // A HistoryError from any step of the lookup leaves as the command's DataError; FileErrors
        // from reading a copy were already handled in Describe.
        throw DataError(failure.what());
    }
    return listing;
}

// The order of the tests matters. Damage outranks a read error, and the read error must come
// before the difference, which was never computed then. sameBytes comes before the empty list,
// since an identical copy has no differing slots either: a copy that differs only in a byte
// outside the fields has sameBytes false and an empty list, and gets the last but one text.
std::string SlotList(const CopyInfo& c) {
    if (c.state == CopyState::Damaged) {
        return "（已损坏）";
    }
    if (c.error) {
        return "（无法读取）";
    }
    if (c.difference.sameBytes) {
        return "无（与存档完全相同）";
    }
    if (c.difference.differing.empty()) {
        return "无（只有字段以外的字节不同）";
    }
    return c.difference.Ranges();
}

// Alignments, head and rows must have the same number of columns: five with the number in front,
// four without. Name-only copies go without, as their number is 0 and cannot be given to restore.
std::string CopyTable(const std::vector<CopyInfo>& copies, bool numbered) {
    TextTable table(
        numbered ? std::vector<Align>{Align::Right, Align::Left, Align::Right, Align::Left, Align::Left}
                 : std::vector<Align>{Align::Left, Align::Right, Align::Left, Align::Left});
    std::vector<std::string> head{"时间", "字节", "与现在的存档不同的槽位", "备份文件"};
    if (numbered) {
        head.insert(head.begin(), "编号");
    }
    table.Add(head);
    for (const CopyInfo& c : copies) {
        std::vector<std::string> row{c.time, std::to_string(c.size), SlotList(c), c.path};
        if (numbered) {
            row.insert(row.begin(), std::to_string(c.number));
        }
        table.Add(row);
    }
    return table.Render("  ");
}

std::string AsText(const Listing& listing) {
    // Without a history yet, the general backup folder is the best place to name.
    const std::string where = listing.history.empty() ? listing.folder : listing.history;
    std::string text;
    if (listing.copies.empty()) {
        text = "存档" + Quoted(listing.save) + "没有备份（备份文件夹：" + Quoted(where) + "）。\n";
    } else {
        text = "存档" + Quoted(listing.save) + "的备份，新的在前（备份文件夹：" + Quoted(where) + "）：\n";
        if (!listing.saveExists) {
            text += "存档现在不存在；每个备份都与它不同。\n";
        }
        text += CopyTable(listing.copies, true);
        // Explains the mark only when a numbered copy carries it; damaged name-only copies do not
        // bring up this note.
        if (std::any_of(listing.copies.begin(), listing.copies.end(),
                        [](const CopyInfo& c) { return c.state == CopyState::Damaged; })) {
            text += "标为“已损坏”的文件与它名字中的校验和不符，或不是修改器和 valdrune-save 留下的；"
                    "restore 只在加了 --any-file 时才用它。\n";
        }
        // ShellWord is used rather than Quoted because this line is a command for the shell.
        text += "恢复：valdrune-save restore " + ShellWord(listing.save) + " --from 编号 --in-place\n";
    }
    // Compute fills this list only when there are no copies, so it follows the sentence that the
    // save has none.
    if (!listing.others.empty()) {
        text += "\n同名的存档以另一个路径保存过，那些存档已不在原处（也许是移动了存档所在的文件夹）：\n";
        TextTable table({Align::Left, Align::Right, Align::Left});
        table.Add({"原来的路径", "备份", "备份文件夹"});
        for (const OtherHistory& other : listing.others) {
            table.Add({other.save, std::to_string(other.copies), other.folder});
        }
        text += table.Render("  ");
        text += "恢复其中一个：valdrune-save restore " + ShellWord(listing.save) +
                " --from 备份文件 --any-file --in-place（换成那个备份文件夹中要恢复的备份文件）\n";
    }
    if (!listing.nameOnly.empty()) {
        text += "\n早先的版本只按文件名留下的备份，属于某个名为" +
                Quoted(Utf8FromPath(PathFromUtf8(listing.save).filename())) +
                "的存档，未必是这一个；它们不会被自动删除：\n";
        text += CopyTable(listing.nameOnly, false);
        // front() needs the non-empty list checked above; its path is just an example for the user
        // to replace.
        text += "恢复其中一个：valdrune-save restore " + ShellWord(listing.save) + " --from " +
                ShellWord(listing.nameOnly.front().path) + " --in-place（换成要恢复的备份文件）\n";
    }
    return text;
}

// Returns views of literals, which last as long as the program. These words are part of the JSON
// output, so scripts may depend on them.
std::string_view StateName(CopyState state) {
    switch (state) {
    case CopyState::Intact:
        return "intact";
    case CopyState::Unchecked:
        return "unchecked";
    case CopyState::Damaged:
        return "damaged";
    }
    // Reached only by a value outside the enumerators above, which is then reported as the worst
    // state.
    return "damaged";
}

Json CopiesJson(const std::vector<CopyInfo>& list, bool numbered) {
    Json copies = Json::Array();
    for (const CopyInfo& c : list) {
        Json slots = Json::Array();
        for (int slot : c.difference.differing) {
            slots.Push(slot);
        }
        Json item = Json::Object();
        // Left out for name-only copies, so that a script does not take their 0 for a usable
        // number.
        if (numbered) {
            item.Set("number", static_cast<std::int64_t>(c.number));
        }
        item.Set("path", c.path)
            .Set("time", c.time)
            .Set("size", static_cast<std::int64_t>(c.size))
            .Set("sameAsSave", c.difference.sameBytes)
            .Set("state", StateName(c.state));
        // An unreadable copy gets an empty Json instead of the list, so a script can tell "not
        // compared" from a list without entries, which means that no slot differs.
        item.Set("differingSlots", c.error ? Json() : std::move(slots));
        item.Set("error", c.error ? std::optional<std::string_view>(*c.error) : std::nullopt);
        copies.Push(std::move(item));
    }
    return copies;
}

Json OthersJson(const std::vector<OtherHistory>& others) {
    Json list = Json::Array();
    for (const OtherHistory& other : others) {
        list.Push(Json::Object()
                      .Set("save", other.save)
                      .Set("history", other.folder)
                      .Set("backups", static_cast<std::int64_t>(other.copies)));
    }
    return list;
}

// The three lists are present even when they are empty. A history that does not exist yet is
// passed as nullopt, not as an empty string.
std::string AsJson(const Listing& listing) {
    return Json::Object()
        .Set("file", listing.save)
        .Set("saveExists", listing.saveExists)
        .Set("backupFolder", listing.folder)
        .Set("history",
             listing.history.empty() ? std::nullopt : std::optional<std::string_view>(listing.history))
        .Set("backups", CopiesJson(listing.copies, true))
        .Set("nameOnlyBackups", CopiesJson(listing.nameOnly, false))
        .Set("otherHistories", OthersJson(listing.others))
        .Dump();
}

std::string Description() {
    return "列出修改器和 valdrune-save 在替换存档 SAVE 之前为它留下的备份，新的在前：\n"
           "备份的编号、时间、大小，以及与现在的存档相比哪些槽位不同。每个存档（按它\n"
           "真正的路径，链接已解析）有自己的备份，同名的别的存档不会混进来。早先的版本\n"
           "只按文件名留下的备份另列在后面。SAVE 不存在时也列出它的备份。每个备份的名字中\n"
           "有它内容的校验和：内容不符的标为“已损坏”。SAVE 没有备份时，列出同名而已不在\n"
           "原处的存档的备份，例如移动存档所在的文件夹之前的。\n"
           "用 valdrune-save restore 把其中一个放回。\n";
}

// Compute finishes before the first write, so a failure there leaves `out` untouched. A save
// without backups is still a success.
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream&) {
    const Listing listing = Compute(parsed);
    out << (parsed.Has("--json") ? AsJson(listing) : AsText(listing));
    return ExitOk;
}

} // namespace

// constinit makes the compiler refuse an initializer that would run at startup, so the command
// table does not depend on the order of static initialization.
constinit const Command commands::Backups{
    .name = "backups",
    .synopsis = "backups SAVE [--json]",
    .overviewSynopsis = {},
    .summary = "列出存档的备份，新的在前",
    .options = Options,
    .description = Description,
    .example = "backups SAVE.data",
    .run = Run,
};

} // namespace valdrune::cli
