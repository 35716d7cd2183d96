#include "SlotEdit.h"

#include "CommandSupport.h"
#include "Errors.h"
#include "Program.h"
#include "SameFile.h"
#include "TextTable.h"

#include <optional>
#include <ostream>
#include <vector>

namespace valdrune::cli {

namespace {

struct WrittenField {
    Field field;
    std::int64_t offset;
    int before;
    int after;
};

struct EditDone {
    std::string output;
    int slot = 0;
    std::vector<WrittenField> fields;
    std::string backup;     // the copy of the replaced output; "" for none
    std::string notDurable; // why the folder was not flushed after the rename; "" when it was
};

EditDone Compute(const EditTarget& target, std::span<const Field> written, const EditFunction& edit) {
    const std::string backupFolder = RequireBackupFolder();

    // An edit of the save itself holds the save's lock from the load to the
    // replace: a second edit at the same time waits, then loads this one's
    // result, and no change is lost between our own programs.
    const bool sameFile = IsSameFile(target.save, target.output);
    std::optional<SaveTransaction> transaction;
    if (sameFile && target.inPlace) {
        transaction.emplace(target.output, backupFolder);
    }
    ByteBuffer bytes = LoadSaveFile(target.save);
    if (target.slot >= SlotsHeld(bytes.size())) {
        throw DataError(TooShortForSlot(target.save, bytes.size(), target.slot));
    }
    if (!target.inPlace && sameFile) {
        throw UsageError(SameFileWithoutInPlace(target.save, target.output));
    }
    const ByteBuffer loaded = sameFile ? bytes : ByteBuffer{};

    const std::int64_t recordBase = RecordBaseForSlot(target.slot);
    EditDone done{target.output, target.slot, {}, {}, {}};
    for (Field field : written) {
        done.fields.push_back(
            {field, FieldOffset(recordBase, field), ReadField(bytes, recordBase, field), 0});
    }
    if (!edit(bytes, recordBase)) {
        throw DataError("无法写入槽位 " + std::to_string(target.slot) + "。");
    }
    for (WrittenField& field : done.fields) {
        field.after = ReadField(bytes, recordBase, field.field);
    }
    if (!transaction) {
        transaction.emplace(target.output, backupFolder);
    }
    // A program that takes no lock (the game) may have written the save
    // since it was loaded, up to the moment of the rename; replacing it then
    // would throw that change away.
    try {
        done.backup = transaction->Replace(bytes, sameFile ? &loaded : nullptr);
    } catch (const SaveChangedError&) {
        throw DataError(ChangedSinceLoaded(target.save));
    }
    done.notDurable = transaction->NotDurableCause();
    return done;
}

std::string AsText(const EditDone& done) {
    std::string text = "已写入" + Quoted(done.output) + "，槽位 " + std::to_string(done.slot) + "：\n";
    TextTable table({Align::Right, Align::Left, Align::Left, Align::Left, Align::Left});
    table.Add({"偏移", "字段", "含义", "原值", "新值"});
    for (const WrittenField& f : done.fields) {
        table.Add({std::to_string(f.offset), std::string(FieldName(f.field)),
                   std::string(FieldLabel(f.field)), ValueWithText(f.field, f.before),
                   ValueWithText(f.field, f.after)});
    }
    text += table.Render("  ");
    if (!done.backup.empty()) {
        text += "原文件已备份到" + Quoted(done.backup) + "。\n";
    }
    return text;
}

} // namespace

EditTarget ParseEditTarget(const ParsedArgs& parsed, std::string_view command) {
    RequirePositionals(parsed, 1, command, "存档文件 SAVE");
    EditTarget target;
    target.save = parsed.positionals[0];
    const auto slot = parsed.Value("--slot");
    if (!slot) {
        throw UsageError("缺少 --slot N。" + HelpHint(command));
    }
    target.slot = ParseSlot(*slot);
    target.inPlace = parsed.Has("--in-place");
    target.output = OutputPath(parsed, target.save, command);
    return target;
}

std::string BackupHelp() {
    const auto folder = DefaultBackupFolder();
    const auto missing = BackupFolderMissing();
    return "写入方式与修改器的“另存为存档”相同：不会留下写了一半的文件；OUT 已存在时，\n"
           "先把它原来的内容备份到修改器的备份文件夹：\n  " +
           (folder ? *folder : NoBackupFolderText(missing.value_or(NoBackupFolder::NoHome))) +
           "\n"
           "OUT 就是 SAVE 本身（同一路径，或经链接指向同一文件）时必须给 --in-place。\n";
}

int RunEdit(const EditTarget& target, std::span<const Field> written, const EditFunction& edit,
            std::ostream& out, std::ostream& err) {
    const EditDone done = Compute(target, written, edit);
    out << AsText(done);
    if (!done.notDurable.empty()) {
        err << NotDurableWarning(done.output, done.notDurable);
    }
    return ExitOk;
}

} // namespace valdrune::cli
