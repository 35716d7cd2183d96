#pragma once

// Reading a subcommand's arguments: options in "--name value" or
// "--name=value" form anywhere among the positional arguments, "--" to end
// the options. Every mistake is a UsageError.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::cli {

// One option of a subcommand, as it is parsed and as its help shows it.
struct OptionSpec {
    std::string_view name;      // with the leading "--"
    std::string_view valueName; // what its value is called in the help; empty for an option without one
    std::string_view help;      // its line in the help
    bool repeatable = false;

    constexpr bool TakesValue() const { return !valueName.empty(); }
};

struct ParsedArgs {
    bool help = false; // --help or -h was given; nothing else was checked
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>, std::less<>> values;

    bool Has(std::string_view option) const { return values.contains(option); }
    // The value of an option given at most once.
    std::optional<std::string> Value(std::string_view option) const;
    std::vector<std::string> All(std::string_view option) const;
};

// `command` names the subcommand in messages.
ParsedArgs ParseArgs(std::span<const std::string> args, std::span<const OptionSpec> options,
                     std::string_view command);

// A slot number: decimal digits only, 0 to 100. Anything else ("-1", "+5",
// " 5", "1e2", "0x10", "") is a UsageError.
int ParseSlot(std::string_view text);

// The hint that closes every usage error of `command`.
std::string HelpHint(std::string_view command);

} // namespace valdrune::cli
