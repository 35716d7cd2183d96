#pragma once

// Plain-text tables for a terminal. Chinese characters take two columns
// there, so widths are counted in terminal columns, not bytes or characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace valdrune::cli {

// The number of terminal columns `text` takes: two for East Asian wide and
// full-width characters, none for combining marks and control characters,
// one for everything else (an invalid byte included).
std::size_t DisplayWidth(std::string_view text);

enum class Align { Left, Right };

class TextTable {
public:
    explicit TextTable(std::vector<Align> columns) : columns_(std::move(columns)) {}

    // A row with one cell per column.
    void Add(std::vector<std::string> cells);

    // Every row on its own line, each line starting with `indent`; columns
    // are two spaces apart and no line ends in spaces.
    std::string Render(std::string_view indent = {}) const;

private:
    std::vector<Align> columns_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace valdrune::cli
