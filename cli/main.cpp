#include "Commands.h"

#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "Utf8Path.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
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
    // The texts are UTF-8 with "\n" line ends, written as they are: in text
    // mode the C runtime would turn each "\n" into "\r\n".
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return valdrune::cli::Run(args, std::cout, std::cerr);
}

#else

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return valdrune::cli::Run(args, std::cout, std::cerr);
}

#endif
