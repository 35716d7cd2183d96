#pragma once

// Decoding UTF-8 one code point at a time. Paths on Linux are bytes and may
// hold anything, so every caller must cope with bytes that are not UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace valdrune::cli {

struct CodePoint {
    char32_t value;     // meaningful only when valid
    std::size_t length; // bytes taken; 1 for an invalid byte
    bool valid;
};

// The code point that starts at `at` in `text` (at < text.size()). Overlong
// forms, surrogates and values beyond U+10FFFF are invalid.
inline CodePoint DecodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(text[i]);
    };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
        least = 0x10000;
    } else {
        return {0, 1, false};
    }
    if (at + length > text.size()) {
        return {0, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return {0, 1, false};
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 1, false};
    }
    return {value, length, true};
}

} // namespace valdrune::cli
