#include "TextTable.h"

#include "Utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace valdrune::cli {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Wide and Fullwidth blocks that matter for our texts and for
// paths people are likely to use.
constexpr std::array<Range, 15> WideRanges{{
    {0x1100, 0x115F},   // Hangul Jamo
    {0x2E80, 0x303E},   // CJK radicals, punctuation
    {0x3041, 0x33FF},   // kana, CJK symbols
    {0x3400, 0x4DBF},   // CJK extension A
    {0x4E00, 0x9FFF},   // CJK unified ideographs
    {0xA000, 0xA4CF},   // Yi
    {0xAC00, 0xD7A3},   // Hangul syllables
    {0xF900, 0xFAFF},   // CJK compatibility ideographs
    {0xFE30, 0xFE4F},   // CJK compatibility forms
    {0xFF00, 0xFF60},   // full-width forms
    {0xFFE0, 0xFFE6},   // full-width signs
    {0x1F300, 0x1F64F}, // pictographs, emoticons
    {0x1F900, 0x1F9FF}, // supplemental pictographs
    {0x20000, 0x2FFFD}, // CJK extensions B and later
    {0x30000, 0x3FFFD},
}};

constexpr std::array<Range, 4> ZeroWidthRanges{{
    {0x0300, 0x036F}, // combining diacritical marks
    {0x200B, 0x200F}, // zero-width space, joiners, marks
    {0x20D0, 0x20FF}, // combining marks for symbols
    {0xFE00, 0xFE0F}, // variation selectors
}};

template <std::size_t N> bool InRanges(const std::array<Range, N>& ranges, char32_t c) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

} // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint c = DecodeUtf8(text, at);
        at += c.length;
        if (!c.valid) {
            width += 1;
        } else if (c.value < 0x20 || (c.value >= 0x7F && c.value < 0xA0) ||
                   InRanges(ZeroWidthRanges, c.value)) {
            continue;
        } else if (InRanges(WideRanges, c.value)) {
            width += 2;
        } else {
            width += 1;
        }
    }
    return width;
}

void TextTable::Add(std::vector<std::string> cells) {
    cells.resize(columns_.size());
    rows_.push_back(std::move(cells));
}

std::string TextTable::Render(std::string_view indent) const {
    std::vector<std::size_t> widths(columns_.size(), 0);
    for (const auto& row : rows_) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    }
    std::string out;
    for (const auto& row : rows_) {
        std::string line(indent);
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t pad = widths[i] - DisplayWidth(row[i]);
            if (i > 0) {
                line += "  ";
            }
            if (columns_[i] == Align::Right) {
                line.append(pad, ' ');
                line += row[i];
            } else {
                line += row[i];
                line.append(pad, ' ');
            }
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace valdrune::cli
