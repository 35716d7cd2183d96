// valdrune-save restore: puts one of a save's backups back, with the same
// durable replace and the same backup of what it replaces as an edit.

#include "AllCommands.h"
#include "Backup.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "OsFile.h"
#include "Program.h"
#include "SameFile.h"
#include "Utf8Path.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

namespace valdrune::cli {

namespace {

constexpr std::array<OptionSpec, 4> Options{{
    {"--from", "COPY", "要放回的备份"},
    OutputOption,
    InPlaceOption,
    {"--any-file", {}, "COPY 可以是任何文件：已损坏的备份、别的存档的备份或别的文件"},
}};

struct Restored {
    std::string from;
    std::string output;
    std::string backup;     // the copy of the replaced output; "" for none
    std::string notDurable; // why the folder was not flushed after the rename; "" when it was
};

std::string FolderOf(const std::string& path) {
    return RealSavePath(Utf8FromPath(PathFromUtf8(path).parent_path()));
}

// A copy whose bytes are not those it was made with is only put back when
// the user says so.
const BackupCopy& Usable(const BackupCopy& copy, const std::string& save, bool anyFile) {
    if (copy.state == CopyState::Damaged && !anyFile) {
        throw DataError("备份" + Quoted(copy.path) + "已损坏：它的内容与名字中的校验和不符，或不是修改器和 " +
                        "valdrune-save 留下的；没有用它恢复。要仍然用它恢复存档" + Quoted(save) +
                        "，请加 --any-file。");
    }
    return copy;
}

// The file COPY stands for: a copy of SAVE's history by its number as listed
// or by its name or path, or one that an earlier release filed under SAVE's
// file name. A damaged copy, a copy of another save's history and every other
// file are refused without --any-file. A bare name is never looked for in
// the current folder.
std::string CopyPath(const std::string& given, const std::string& save, const std::string& folder,
                     bool anyFile) {
    const SaveHistory history(RealSavePath(save), folder, false);
    const std::string fileName = Utf8FromPath(PathFromUtf8(save).filename());
    const std::vector<BackupCopy> copies = history.Copies();
    const std::vector<BackupCopy> nameOnly = NameOnlyCopiesOf(fileName, folder);
    if (std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), number);
        for (const BackupCopy& copy : copies) {
            if (error == std::errc{} && end == given.data() + given.size() && copy.number == number) {
                return Usable(copy, save, anyFile).path;
            }
        }
        throw DataError("存档" + Quoted(save) + "没有编号为 " + given + " 的备份；valdrune-save backups " +
                        ShellWord(save) + " 列出它的备份。");
    }
    if (!os::HasPathSeparator(given)) {
        for (const auto* list : {&copies, &nameOnly}) {
            for (const BackupCopy& copy : *list) {
                if (Utf8FromPath(PathFromUtf8(copy.path).filename()) == given) {
                    return Usable(copy, save, anyFile).path;
                }
            }
        }
        throw DataError("存档" + Quoted(save) + "的备份中没有" + Quoted(given) + "；valdrune-save backups " +
                        ShellWord(save) + " 列出它的备份。");
    }
    const std::string real = RealSavePath(given);
    for (const auto* list : {&copies, &nameOnly}) {
        for (const BackupCopy& copy : *list) {
            if (RealSavePath(copy.path) == real) {
                Usable(copy, save, anyFile);
                return given;
            }
        }
    }
    if (anyFile) {
        return given;
    }
    if (const auto owner = HistoryOwner(FolderOf(real))) {
        throw DataError(Quoted(given) + "是存档" + Quoted(*owner) + "的备份，不是存档" + Quoted(save) +
                        "的；没有用它恢复。要仍然用它恢复，请加 --any-file。");
    }
    throw UsageError(Quoted(given) + "不是存档" + Quoted(save) +
                     "的备份；要用别的文件恢复，请加 --any-file。" + HelpHint("restore"));
}

Restored Compute(const ParsedArgs& parsed) {
    RequirePositionals(parsed, 1, "restore", "存档文件 SAVE");
    const std::string save = parsed.positionals[0];
    const auto given = parsed.Value("--from");
    if (!given || given->empty()) {
        throw UsageError("缺少 --from COPY（要放回的备份；valdrune-save backups SAVE 列出它们）。" +
                         HelpHint("restore"));
    }
    const bool inPlace = parsed.Has("--in-place");
    const std::string output = OutputPath(parsed, save, "restore");
    const std::string folder = RequireBackupFolder();

    // As for an edit: writing over the save itself needs --in-place, and
    // then holds the save's lock and checks that nobody changed it meanwhile.
    const bool sameFile = IsSameFile(save, output);
    if (sameFile && !inPlace) {
        throw UsageError(SameFileWithoutInPlace(save, output));
    }
    std::optional<SaveTransaction> transaction;
    std::optional<ByteBuffer> before;
    std::error_code error;
    if (sameFile && std::filesystem::exists(PathFromUtf8(output), error)) {
        transaction.emplace(output, folder);
        before = LoadSaveFile(output);
    }
    std::string from;
    try {
        from = CopyPath(*given, save, folder, parsed.Has("--any-file"));
    } catch (const HistoryError& failure) {
        throw DataError(failure.what());
    }
    const ByteBuffer bytes = LoadSaveFile(from);
    if (!transaction) {
        transaction.emplace(output, folder);
    }
    try {
        std::string backup = transaction->Replace(bytes, before ? &*before : nullptr);
        return {from, output, std::move(backup), transaction->NotDurableCause()};
    } catch (const SaveChangedError&) {
        throw DataError(ChangedSinceLoaded(output));
    }
}

std::string Description() {
    return "把备份 COPY 的内容放回：写到 OUT，或给 --in-place 时写回 SAVE 本身。COPY 是\n"
           "valdrune-save backups SAVE 列出的 SAVE 的一个备份：它的编号、文件名或路径；\n"
           "只给文件名时只在 SAVE 的备份中找，不在当前文件夹中找。已损坏的备份（内容与名字\n"
           "中的校验和不符）、别的存档的备份和别的文件，都要加 --any-file 才会被用来恢复。\n"
           "写入方式与修改器的“另存为存档”相同：不会留下写了一半的文件；被替换的文件\n"
           "先备份到修改器的备份文件夹，所以恢复本身也可以再撤回。\n"
           "OUT 就是 SAVE 本身（同一路径，或经链接指向同一文件）时必须给 --in-place。\n";
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err) {
    const Restored done = Compute(parsed);
    out << "已把备份" << Quoted(done.from) << "写入" << Quoted(done.output) << "。\n";
    if (!done.backup.empty()) {
        out << "原文件已备份到" << Quoted(done.backup) << "。\n";
    }
    if (!done.notDurable.empty()) {
        err << NotDurableWarning(done.output, done.notDurable);
    }
    return ExitOk;
}

} // namespace

constinit const Command commands::Restore{
    .name = "restore",
    .synopsis = "restore SAVE --from COPY --output OUT [--in-place] [--any-file]",
    .overviewSynopsis = {},
    .summary = "把一个备份放回",
    .options = Options,
    .description = Description,
    .example = "restore SAVE.data --from 3 --in-place",
    .run = Run,
};

} // namespace valdrune::cli
