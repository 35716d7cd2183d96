#pragma once

// The parts of each subcommand that the command table names: its options,
// its help text and its run function. One namespace and one file per
// subcommand (commands/List.cpp, commands/Show.cpp, ...).

#include "Args.h"

#include <iosfwd>
#include <span>
#include <string>

namespace valdrune::cli {

namespace list {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace list

namespace show {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace show

namespace preset {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace preset

namespace skills {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace skills

namespace diff {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace diff

namespace backups {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace backups

namespace restore {
extern const std::span<const OptionSpec> Options;
std::string Help();
int Run(const ParsedArgs& parsed, std::ostream& out, std::ostream& err);
} // namespace restore

} // namespace valdrune::cli
