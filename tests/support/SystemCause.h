#pragma once

// The cause a failed file operation reads with, as the system words it: the C
// library's text on POSIX systems (the tests run in the C locale), and on
// Windows the text the system gives for the Win32 error code, in the user's
// interface language, without its line break and final period.

#include <string>

namespace valdrune::fixture {

// The causes the tests meet, each named after what Windows reports.
enum class SystemCause {
    FileNotFound,  // ERROR_FILE_NOT_FOUND
    PathNotFound,  // ERROR_PATH_NOT_FOUND: a folder on the way is missing
    AccessDenied,  // ERROR_ACCESS_DENIED
    Sharing,       // ERROR_SHARING_VIOLATION: another program holds the file
    IsADirectory,  // ERROR_DIRECTORY_NOT_SUPPORTED
    NotADirectory, // ERROR_DIRECTORY: a file stands where a folder must be
    DiskFull,      // ERROR_DISK_FULL
    InputOutput,   // ERROR_IO_DEVICE
    FileTooLarge,  // ERROR_FILE_TOO_LARGE
};

std::string CauseText(SystemCause cause);

// The text of a cause of class `error` (an errno value) that Windows reports
// as `windowsCode`: the C library's for `error` on POSIX systems, the
// system's for `windowsCode` on Windows (the program's own text for the class
// of `error` where the system has none).
std::string CauseText(int error, unsigned long windowsCode);

} // namespace valdrune::fixture
