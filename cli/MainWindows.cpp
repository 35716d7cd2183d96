// valdrune-save's start on Windows: the arguments from the wide command line,
// standard output and error set up for a console.

#include "ConsoleOutput.h"
#include "Program.h"
#include "Utf8Path.h"

#include <iostream>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

namespace {

// main's argv on Windows is in the ANSI code page, which cannot hold every
// name and turns some into others; the wide command line holds them all.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(valdrune::Utf8FromPath(std::filesystem::path(wide[i])));
    }
    ::LocalFree(wide);
    return args;
}

} // namespace

int main() {
    const std::vector<std::string> args = Arguments();
    // A console gets the texts through its wide-character output, a file or
    // a pipe as UTF-8.
    valdrune::cli::StandardStream out(STD_OUTPUT_HANDLE, std::cout);
    valdrune::cli::StandardStream err(STD_ERROR_HANDLE, std::cerr);
    const int status = valdrune::cli::Run(args, out.get(), err.get());
    out.get().flush();
    err.get().flush();
    return status;
}
