/*
 * Builds a command's help from its declaration: usage line, description, options, example and exit
 * statuses, in that order. The option lines are made in two passes, the first to find the widest
 * option and the second to pad each one to a common column.
 */
#include "CommandDeclaration.h"

#include "TextTable.h"

#include <algorithm>
#include <vector>

namespace valdrune::cli {

namespace {

constexpr OptionSpec HelpOption{"--help", {}, "显示本帮助"};

// "--slot N": the option as its help line names it.
std::string Shown(const OptionSpec& option) {
    std::string shown(option.name);
    if (option.TakesValue()) {
        shown += ' ';
        shown += option.valueName;
    }
    return shown;
}

// The options' lines: each help text starts three columns after the
// longest option.
std::string OptionLines(std::span<const OptionSpec> declared) {
    std::vector<OptionSpec> options(declared.begin(), declared.end());
    options.push_back(HelpOption);
    std::size_t column = 0;
    for (const OptionSpec& option : options) {
        column = std::max(column, DisplayWidth(Shown(option)));
    }
    column += 3;
    std::string lines;
    for (const OptionSpec& option : options) {
        const std::string shown = Shown(option);
        // The column exceeds each option's width by at least three, so the unsigned difference
        // cannot wrap. If "--slot N" is the widest at 8, the column is 11 and "--help" gets 5
        // spaces.
        lines +=
            "  " + shown + std::string(column - DisplayWidth(shown), ' ') + std::string(option.help) + "\n";
    }
    return lines;
}

} // namespace

std::string_view OverviewSynopsis(const Command& command) {
    return command.overviewSynopsis.empty() ? command.synopsis : command.overviewSynopsis;
}

std::string HelpText(const Command& command) {
    // The blank line before the options relies on the description ending in a line break.
    return "用法：valdrune-save " + std::string(command.synopsis) + "\n\n" + command.description() +
           "\n选项：\n" + OptionLines(command.options) + "\n例：valdrune-save " +
           std::string(command.example) + "\n\n" + std::string(command.exitStatusHelp);
}

} // namespace valdrune::cli
