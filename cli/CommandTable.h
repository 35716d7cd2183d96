#pragma once

// The table of valdrune-save's subcommands. Each subcommand lives in a file
// of its own under commands/; a row here names it, gives its line in the
// overview help, its options, its help text and the function that runs it.

#include "Args.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace valdrune::cli {

struct Command {
    std::string_view name;
    // The command's line in the overview: how it is called, and what it does.
    std::string_view synopsis;
    std::string_view summary;
    std::span<const OptionSpec> options;
    std::string (*help)();
    // Runs the command on its parsed arguments (--help is handled before).
    // Returns the exit status; failures are thrown.
    int (*run)(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
    // The exit status of a failure, and of a usage error.
    int troubleStatus;
    int usageStatus;
};

std::span<const Command> CommandTable();

} // namespace valdrune::cli
