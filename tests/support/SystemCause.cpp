/*
 * Gives the text the system itself has for a cause of failure, so that tests can expect the same
 * words in a message. A cause is looked up in one table that pairs an errno value with a Windows
 * code, and the platform decides which of the two is turned into text.
 */
#include "SystemCause.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace valdrune::fixture {

namespace {

struct CauseRow {
    SystemCause cause;
    int error;
    unsigned long windowsCode;
};

// Causes that differ on Windows may share an errno value: AccessDenied and Sharing are 5 and 32
// there, but both EACCES elsewhere and so the same text.
constexpr CauseRow CauseRows[] = {
    {SystemCause::FileNotFound, ENOENT, 2},   {SystemCause::PathNotFound, ENOENT, 3},
    {SystemCause::AccessDenied, EACCES, 5},   {SystemCause::Sharing, EACCES, 32},
    {SystemCause::IsADirectory, EISDIR, 336}, {SystemCause::NotADirectory, ENOTDIR, 267},
    {SystemCause::DiskFull, ENOSPC, 112},     {SystemCause::InputOutput, EIO, 1117},
    {SystemCause::FileTooLarge, EFBIG, 223},
};

#ifdef _WIN32
// What FormatMessageW answers for `code`, trimmed; where the system has none,
// the program's own text for the class, for the two codes wine has no text for.
std::string WindowsText(unsigned long code, int error) {
    wchar_t text[1024];
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                    0, text, static_cast<DWORD>(std::size(text)), nullptr);
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
        --length;
    }
    // Runs after the line end is gone, since the full stop stands before it: "Access is
    // denied.\r\n" becomes "Access is denied". Only one stop is taken off, Western or Chinese.
    if (length > 0 && (text[length - 1] == L'.' || text[length - 1] == L'\u3002')) {
        --length;
    }
    if (length == 0) {
        switch (error) {
        case EISDIR:
            return "这是一个文件夹";
        case EFBIG:
            return "文件太大";
        default:
            return "no text for Windows code " + std::to_string(code);
        }
    }
    // Large enough for any text above: 1024 UTF-16 units need at most 3 bytes each, 3072 in all.
    char utf8[4096];
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8,
                                           static_cast<int>(sizeof utf8), nullptr, nullptr);
    return std::string(utf8, static_cast<std::size_t>(size));
}
#endif

} // namespace

std::string CauseText(SystemCause cause) {
    for (const CauseRow& row : CauseRows) {
        if (row.cause == cause) {
            return CauseText(row.error, row.windowsCode);
        }
    }
    return {};
}

// On Windows the errno value only picks the substitute text when the system has none for the code.
std::string CauseText([[maybe_unused]] int error, [[maybe_unused]] unsigned long windowsCode) {
#ifdef _WIN32
    return WindowsText(windowsCode, error);
#else
    return std::generic_category().message(error);
#endif
}

} // namespace valdrune::fixture
