#pragma once

// valdrune-save as a function, and its exit statuses. Run() is the whole
// program but for the system's command line and console (MainPosix.cpp,
// MainWindows.cpp): it picks the subcommand, runs it, prints every failure on
// `err` and returns the exit status.
//
// Exit status: 0 success; 1 a file could not be read or written, or a save is
// unfit for the command (too short for the slot); 2 the command line is wrong.
// diff follows diff(1): 0 no differences, 1 differences, 2 any failure.

#include <iosfwd>
#include <span>
#include <string>

namespace valdrune::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

inline constexpr int ExitSame = 0;
inline constexpr int ExitDiffer = 1;
inline constexpr int ExitTrouble = 2;

int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace valdrune::cli
