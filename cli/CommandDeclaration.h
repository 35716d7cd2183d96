#pragma once

// One subcommand of valdrune-save, declared as one value in its own file
// under commands/: how it is called, its options with their help, the rest of
// its help, its exit statuses and the function that runs it. The overview,
// the command's --help and the check of the manual page are all made from
// these declarations.
//
// A new subcommand is a file commands/<Name>.cpp that defines
// `const Command commands::<Name>`, and <Name> in the list of subcommands in
// cli/CMakeLists.txt, which generates AllCommands.h from it in that order.

#include "Args.h"
#include "Program.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace valdrune::cli {

// The closing paragraph of the help of every command but diff, whose
// statuses follow diff(1).
inline constexpr std::string_view ExitStatusHelp =
    "退出状态：0 成功；1 文件无法读取或写入，或存档不适用；2 用法错误。\n";

struct Command {
    std::string_view name;
    // How it is called, as the first line of its help shows it.
    std::string_view synopsis;
    // The shorter form of the synopsis that the overview shows; empty when
    // the overview shows the synopsis itself.
    std::string_view overviewSynopsis;
    // What it does, in one line of the overview.
    std::string_view summary;
    // Its options in the order of its help; --help, which every command
    // has, comes last without being declared.
    std::span<const OptionSpec> options;
    // The paragraphs of its help between the usage line and the options,
    // each line ending in "\n".
    std::string (*description)();
    // The arguments of the example at the end of its help.
    std::string_view example;
    // The closing paragraph of its help. It and the two statuses below are
    // those of most commands; a command whose statuses differ says its own.
    std::string_view exitStatusHelp = ExitStatusHelp;
    // Runs the command on its parsed arguments (--help is handled before).
    // Returns the exit status; failures are thrown.
    int (*run)(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
    // The exit status of a failure, and of a usage error.
    int troubleStatus = ExitFailure;
    int usageStatus = ExitUsage;
};

// The overview's form of the command's synopsis.
std::string_view OverviewSynopsis(const Command& command);

// The text of "valdrune-save <command> --help".
std::string HelpText(const Command& command);

} // namespace valdrune::cli
