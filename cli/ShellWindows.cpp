#include "Shell.h"

namespace valdrune::cli {

// Windows names cannot hold a double quote.
std::string ShellQuoted(std::string_view word) {
    return "\"" + std::string(word) + "\"";
}

} // namespace valdrune::cli
