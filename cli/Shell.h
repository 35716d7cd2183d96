#pragma once

// What differs between the shells that valdrune-save runs under. ShellPosix.cpp
// and ShellWindows.cpp each define it; CMake builds the one that fits.

#include <string>
#include <string_view>

namespace valdrune::cli {

// `word` quoted so that the user's shell reads it back as one word,
// unchanged: in single quotes on POSIX systems, in double quotes on Windows.
std::string ShellQuoted(std::string_view word);

} // namespace valdrune::cli
