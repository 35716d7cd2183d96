// valdrune-save restore: puts one of a save's backups back, with the same
// durable replace and the same backup of what it replaces as an edit.

#include "CommandSupport.h"
#include "Commands.h"
#include "Errors.h"
#include "SameFile.h"
#include "Subcommands.h"
#include "Utf8Path.h"

#include <array>
#include <filesystem>
#include <ostream>

namespace valdrune::cli::restore {

namespace {

constexpr std::array<OptionSpec, 3> OptionArray{{{"--from", true}, {"--output", true}, {"--in-place"}}};

struct Restored {
    std::string from;
    std::string output;
    std::string backup; // the copy of the replaced output; "" for none
};

// COPY as given, or, for a bare file name that names no file here, the copy
// of that name in the backup folder, as `backups` lists them.
std::string CopyPath(const std::string& given, const std::string& folder) {
#ifdef _WIN32
    constexpr const char* Separators = "/\\";
#else
    constexpr const char* Separators = "/";
#endif
    std::error_code error;
    if (given.find_first_of(Separators) == std::string::npos &&
        !std::filesystem::exists(PathFromUtf8(given), error)) {
        const std::filesystem::path inFolder = PathFromUtf8(folder) / PathFromUtf8(given);
        if (std::filesystem::exists(inFolder, error)) {
            return Utf8FromPath(inFolder);
        }
    }
    return given;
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
    const std::string folder = BackupFolderForWrite();

    // As for an edit: writing over the save itself needs --in-place, and
    // then holds the save's lock and checks that nobody changed it meanwhile.
    const bool sameFile = IsSameFile(save, output);
    if (sameFile && !inPlace) {
        throw UsageError(SameFileWithoutInPlace(save, output));
    }
    SaveLock lock;
    ByteBuffer before;
    std::error_code error;
    const bool outputExists = std::filesystem::exists(PathFromUtf8(output), error);
    if (sameFile && outputExists) {
        lock = LockSaveFile(output);
        before = LoadSaveFile(output);
    }
    const std::string from = CopyPath(*given, folder);
    const ByteBuffer bytes = LoadSaveFile(from);
    if (sameFile && outputExists && !SaveFileHolds(output, before)) {
        throw DataError(ChangedSinceLoaded(output));
    }
    return {from, output, WriteSaveFile(output, bytes, folder)};
}

} // namespace

constinit const std::span<const OptionSpec> Options{OptionArray};

std::string Help() {
    return "用法：valdrune-save restore SAVE --from COPY --output OUT [--in-place]\n"
           "\n"
           "把备份 COPY 的内容放回：写到 OUT，或给 --in-place 时写回 SAVE 本身。COPY 是\n"
           "valdrune-save backups SAVE 列出的备份文件；只给文件名时在备份文件夹中找。\n"
           "写入方式与修改器的“另存为存档”相同：不会留下写了一半的文件；被替换的文件\n"
           "先备份到修改器的备份文件夹，所以恢复本身也可以再撤回。\n"
           "OUT 就是 SAVE 本身（同一路径，或经链接指向同一文件）时必须给 --in-place。\n"
           "\n"
           "选项：\n"
           "  --from COPY    要放回的备份\n"
           "  --output OUT   写到的文件\n"
           "  --in-place     允许写回 SAVE 本身；不给 --output 时即写回 SAVE\n"
           "  --help         显示本帮助\n"
           "\n"
           "例：valdrune-save restore SAVE.data --from SAVE.data.20261221-101500-000.bak --in-place\n"
           "\n" +
           std::string(ExitStatusHelp);
}

int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream&) {
    const Restored done = Compute(parsed);
    out << "已把备份" << Quoted(done.from) << "写入" << Quoted(done.output) << "。\n";
    if (!done.backup.empty()) {
        out << "原文件已备份到" << Quoted(done.backup) << "。\n";
    }
    return ExitOk;
}

} // namespace valdrune::cli::restore
