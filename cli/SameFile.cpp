/*
 * Tells whether two UTF-8 paths lead to one file; a failed lookup counts as different files.
 */
#include "SameFile.h"

#include "Utf8Path.h"

#include <filesystem>
#include <system_error>

namespace valdrune::cli {

bool IsSameFile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    std::error_code error;
    return std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), error) && !error;
}

} // namespace valdrune::cli
