// The whole program: the overview, the choice of the subcommand from the
// generated list of them, and the report of every failure.

#include "Program.h"

#include "AllCommands.h"
#include "BuildInfo.h"
#include "CommandDeclaration.h"
#include "CommandSupport.h"
#include "Errors.h"
#include "FileError.h"
#include "SaveData.h"
#include "TextTable.h"

#include <algorithm>
#include <ostream>

namespace valdrune::cli {

namespace {

// The column where the commands' summaries start in the overview.
constexpr std::size_t SummaryColumn = 36;

// Lists the commands with their summaries lined up. Widths are terminal columns: a line of 22 gets
// 14 spaces to reach column 36, while one of 36 or more puts its summary on the next line,
// indented by 36.
std::string TopHelp() {
    std::string commands;
    for (const Command* command : commands::All) {
        std::string line = "  " + std::string(OverviewSynopsis(*command));
        const std::size_t width = DisplayWidth(line);
        if (width < SummaryColumn) {
            line.append(SummaryColumn - width, ' ');
        } else {
            line += "\n" + std::string(SummaryColumn, ' ');
        }
        commands += line + std::string(command->summary) + "\n";
    }
    return "用法：valdrune-save <命令> [参数…]\n"
           "\n"
           "Valdrune 存档的命令行工具：一次查看全部槽位，用脚本修改存档，比较两个存档。\n"
           "preset 和 skills 的改动与修改器的两个“改”按钮完全相同；set 改写单个字段。\n"
           "\n"
           "命令：\n" +
           commands +
           "\n"
           "选项：\n"
           "  --help      显示本帮助；“valdrune-save <命令> --help”显示命令的帮助\n"
           "  --version   显示版本\n"
           "\n"
           "退出状态：0 成功；1 文件无法读取或写入，或存档不适用；2 用法错误。\n"
           "diff：0 没有不同；1 有不同；2 出错。\n";
}

// The name must match exactly; nullptr means there is no such command.
const Command* Find(std::string_view name) {
    const auto it = std::find_if(commands::All.begin(), commands::All.end(),
                                 [&](const Command* c) { return c->name == name; });
    return it == commands::All.end() ? nullptr : *it;
}

// Parses the command's arguments and runs it, or prints its help.
int Dispatch(const Command& command, std::span<const std::string> args, std::ostream& out,
             std::ostream& err) {
    const ParsedArgs parsed = ParseArgs(args, command.options, command.name);
    // Help is answered before the command runs, so asking for it never starts the command's work.
    if (parsed.help) {
        out << HelpText(command);
        return ExitOk;
    }
    return command.run(parsed, out, err);
}

} // namespace

// The general options count only as the first argument; anything else there is taken as a command
// name. The command runs inside the try block, where an exception becomes a message on `err` and a
// status chosen by the command. A normal return still has to pass the output check at the end.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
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
    if (first == "help") {
        if (args.size() == 1) {
            out << TopHelp();
            return ExitOk;
        }
        // With an unknown name, control falls through to the lookup of "help" itself. If no
        // command is called that, the report below quotes args[1], the name the user asked about,
        // instead of "help".
        if (const Command* about = Find(args[1])) {
            out << HelpText(*about);
            return ExitOk;
        }
    }
    const Command* command = Find(first);
    if (command == nullptr) {
        err << "未知命令" << Quoted(first == "help" && args.size() > 1 ? args[1] : first) << "。"
            << HelpHint({}) << "\n";
        return ExitUsage;
    }

    int status = command->troubleStatus;
    try {
        status = Dispatch(*command, args.subspan(1), out, err);
    } catch (const UsageError& error) {
        err << error.what() << "\n";
        // Both failure statuses come from the command's declaration, since a status of 1 means a
        // plain failure for one command but "differences found" for diff.
        return command->usageStatus;
    } catch (const SaveHeldError& error) {
        err << error.what() << "\n" << CloseTheGameFirst << "\n";
        return command->troubleStatus;
    } catch (const FileError& error) {
        err << error.what() << "\n";
        return command->troubleStatus;
    } catch (const DataError& error) {
        err << error.what() << "\n";
        return command->troubleStatus;
    } catch (const NoBackupFolderError& none) {
        // An error that carries no reason is reported as a missing home folder.
        err << NoBackupFolderText(none.Why().value_or(NoBackupFolder::NoHome)) << "\n";
        return command->troubleStatus;
    } catch (const std::exception& error) {
        // Handlers are tried in order and this one matches every standard exception, so it must
        // stay last or the specific messages above would never be used.
        err << "出错：" << error.what() << "\n";
        return command->troubleStatus;
    }
    // Buffered text may fail only when it is pushed out, for example on a full disk. Without the
    // flush before the test, lost output could still end in the command's own status.
    out.flush();
    if (!out) {
        err << "无法写到标准输出。\n";
        return command->troubleStatus;
    }
    return status;
}

} // namespace valdrune::cli
