#pragma once

#include <string>

namespace valdrune::cli {

// Whether `a` and `b` name the same file: the same path, or the same file
// reached through another spelling, a hard link or a symbolic link.
bool IsSameFile(const std::string& a, const std::string& b);

} // namespace valdrune::cli
