#include "ConsoleOutput.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace valdrune::cli {

namespace {

// Held text is written at the latest when it reaches this size.
constexpr std::size_t WriteAtSize = 4096;

// The length of the longest prefix of `text` that ends with a whole UTF-8
// character: a lead byte among the last three whose sequence is cut off
// waits for the rest of it.
std::size_t WholePrefix(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? size - back : size;
        }
    }
    return size;
}

} // namespace

ConsoleBuffer::~ConsoleBuffer() {
    WriteHeld();
}

ConsoleBuffer::int_type ConsoleBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    held_.push_back(traits_type::to_char_type(c));
    return WriteIfDue() ? c : traits_type::eof();
}

std::streamsize ConsoleBuffer::xsputn(const char* text, std::streamsize count) {
    held_.append(text, static_cast<std::size_t>(count));
    return WriteIfDue() ? count : 0;
}

int ConsoleBuffer::sync() {
    return WriteHeld() ? 0 : -1;
}

bool ConsoleBuffer::WriteIfDue() {
    if (held_.size() < WriteAtSize && held_.find('\n') == std::string::npos) {
        return true;
    }
    return WriteHeld();
}

bool ConsoleBuffer::WriteHeld() {
    const std::size_t whole = WholePrefix(held_);
    if (whole == 0) {
        return true;
    }
    // A byte that is not UTF-8 becomes U+FFFD.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, held_.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, held_.data(), static_cast<int>(whole), wide.data(), length);
    held_.erase(0, whole);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
        if (!::WriteConsoleW(console_, rest.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
    }
    return true;
}

StandardStream::StandardStream(unsigned long handle, std::ostream& file) : file_(file) {
    const HANDLE console = ::GetStdHandle(handle);
    DWORD mode = 0;
    if (console != nullptr && console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
        buffer_ = std::make_unique<ConsoleBuffer>(console);
        console_ = std::make_unique<std::ostream>(buffer_.get());
        return;
    }
    // In text mode the C runtime would turn each "\n" into "\r\n".
    ::_setmode(::_fileno(handle == STD_ERROR_HANDLE ? stderr : stdout), _O_BINARY);
}

} // namespace valdrune::cli
