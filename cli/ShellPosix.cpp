#include "Shell.h"

namespace valdrune::cli {

// Inside single quotes nothing is special but the quote itself, which ends
// the quoted part, is given escaped and starts the next one.
std::string ShellQuoted(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace valdrune::cli
