#pragma once

// Paths are UTF-8 text everywhere in the program. std::filesystem::path
// reads a std::string in the system's narrow encoding, which on Windows is
// the ANSI code page and not UTF-8, so every path goes in and out of it
// through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace valdrune {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace valdrune
