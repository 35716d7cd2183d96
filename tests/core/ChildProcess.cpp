/*
 * Runs this test program a second time as a helper process and, inside that helper, does the job
 * it was started for. The constructor turns the caller's map into NAME=value settings and launches
 * the program's own file with them. In the new process the initializer of PlayedRole reads those
 * settings back while globals are being set up, and for a known role it never returns. The
 * environment is the whole channel to the child, and the exit status the only answer the code here
 * gives back.
 */
#include "ChildProcess.h"

#include "SaveData.h"
#include "Utf8Path.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace valdrune::test {

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The sum is cut to its low byte: with seed 2, byte 9 is 279 + 2 = 281, stored as 25. Two
        // different seeds differ at every index, so a mix of two patterns matches neither.
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return bytes;
}

namespace {

// A variable that is unset and one that is empty both come back as "".
std::string Variable(const char* name) {
#ifdef _WIN32
    const wchar_t* value = ::_wgetenv(PathFromUtf8(name).wstring().c_str());
    return value == nullptr ? std::string() : Utf8FromPath(std::filesystem::path(value));
#else
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
#endif
}

// Runs before main, so before GoogleTest sees the command line.
const bool PlayedRole = [] {
    const std::string role = Variable("VALDRUNE_TEST_CHILD");
    if (role == "save") {
        const auto size = static_cast<std::size_t>(std::stoull(Variable("VALDRUNE_TEST_SIZE")));
        const auto seed = static_cast<std::uint8_t>(std::stoi(Variable("VALDRUNE_TEST_SEED")));
        try {
            WriteSaveFile(Variable("VALDRUNE_TEST_TARGET"), Pattern(size, seed),
                          Variable("VALDRUNE_TEST_BACKUPS"));
        } catch (const std::exception&) {
            // _Exit leaves without running static destructors or exit handlers, which matters here
            // because main has not started and other globals may not be built yet.
            std::_Exit(1);
        }
        std::_Exit(0);
    }
    if (role == "wait") {
        for (;;) {
#ifdef _WIN32
            ::Sleep(INFINITE);
#else
            ::pause();
#endif
        }
    }
    if (role == "exit") {
        std::_Exit(0);
    }
    // Reached when no role above matched, so start-up goes on to main and the tests.
    return !role.empty();
}();

// This test program's own file, which the child runs again.
std::string ThisProgram() {
#ifdef _WIN32
    // 32768 wide characters hold the longest path Windows allows, with its terminator.
    std::vector<wchar_t> self(32768);
    ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return Utf8FromPath(std::filesystem::path(self.data()));
#else
    return "/proc/self/exe";
#endif
}

fixture::Launch ChildLaunch(const std::map<std::string, std::string>& environment) {
    fixture::Launch launch{.program = ThisProgram()};
    for (const auto& [name, value] : environment) {
        launch.set.push_back(name + "=" + value);
    }
    return launch;
}

} // namespace

ChildProcess::ChildProcess(const std::map<std::string, std::string>& environment)
    : process_(ChildLaunch(environment)) {}

} // namespace valdrune::test
