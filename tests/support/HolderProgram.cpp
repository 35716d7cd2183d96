// valdrune-test-holder: plays a program that takes no lock (the game) and
// holds a save open while our programs save it.
//
//   valdrune-test-holder FILE MARK [--write FROM --after MS] [--close-after MS]
//
// It opens FILE for reading and writing, in place, and then creates MARK, so
// that a test knows the file is open. With --write it writes the bytes of
// the file FROM over FILE (from its first byte, cut to their length) MS
// milliseconds after it opened it. With --close-after it closes FILE that
// many milliseconds after it opened it and ends; otherwise it holds FILE
// open until it is ended.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<fs::path> arguments;
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(wide[i]);
    }
    ::LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
#endif
    return arguments;
}

#ifdef _WIN32
using Handle = HANDLE;
Handle Open(const fs::path& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
bool WriteOver(Handle file, const std::vector<char>& bytes) {
    DWORD written = 0;
    return ::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) &&
           ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && ::SetEndOfFile(file);
}
void Close(Handle file) {
    ::CloseHandle(file);
}
#else
using Handle = int;
Handle Open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? 0 : fd;
}
bool WriteOver(Handle file, const std::vector<char>& bytes) {
    return ::ftruncate(file, static_cast<off_t>(bytes.size())) == 0 &&
           ::pwrite(file, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}
void Close(Handle file) {
    ::close(file);
}
#endif

} // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> args = Arguments(argc, argv);
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: valdrune-test-holder FILE MARK [--write FROM --after MS] [--close-after MS]\n");
        return 2;
    }
    fs::path from;
    long after = 0;
    long closeAfter = -1;
    for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--write") {
            from = args[i + 1];
        } else if (args[i] == "--after") {
            after = std::stol(args[i + 1].string());
        } else if (args[i] == "--close-after") {
            closeAfter = std::stol(args[i + 1].string());
        }
    }
    const Handle file = Open(args[0]);
    if (!file) {
        std::fprintf(stderr, "valdrune-test-holder: cannot open the file\n");
        return 1;
    }
    const auto opened = std::chrono::steady_clock::now();
    std::ofstream(args[1]).put('1');
    if (!from.empty()) {
        std::ifstream source(from, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(source),
                                      std::istreambuf_iterator<char>()};
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(after));
        if (!WriteOver(file, bytes)) {
            std::fprintf(stderr, "valdrune-test-holder: cannot write the file\n");
            return 1;
        }
    }
    if (closeAfter < 0) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    std::this_thread::sleep_until(opened + std::chrono::milliseconds(closeAfter));
    Close(file);
    return 0;
}
