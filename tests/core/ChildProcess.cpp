#include "ChildProcess.h"

namespace valdrune::test {

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return bytes;
}

} // namespace valdrune::test

#ifdef _WIN32

#include "SaveData.h"
#include "Utf8Path.h"

#include <cstdlib>
#include <cwchar>

namespace valdrune::test {

namespace {

std::string Variable(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value == nullptr ? std::string() : Utf8FromPath(std::filesystem::path(value));
}

// Runs before main, so before GoogleTest sees the command line.
const bool PlayedRole = [] {
    const std::string role = Variable(L"VALDRUNE_TEST_CHILD");
    if (role == "save") {
        const auto size = static_cast<std::size_t>(std::stoull(Variable(L"VALDRUNE_TEST_SIZE")));
        const auto seed = static_cast<std::uint8_t>(std::stoi(Variable(L"VALDRUNE_TEST_SEED")));
        try {
            WriteSaveFile(Variable(L"VALDRUNE_TEST_TARGET"), Pattern(size, seed),
                          Variable(L"VALDRUNE_TEST_BACKUPS"));
        } catch (const std::exception&) {
            ::ExitProcess(1);
        }
        ::ExitProcess(0);
    }
    if (role == "wait") {
        ::Sleep(INFINITE);
    }
    if (role == "exit") {
        ::ExitProcess(0);
    }
    return !role.empty();
}();

} // namespace

ChildProcess::ChildProcess(const std::map<std::string, std::string>& environment) {
    std::vector<wchar_t> self(32768);
    ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    for (const auto& [name, value] : environment) {
        ::SetEnvironmentVariableW(PathFromUtf8(name).wstring().c_str(),
                                  PathFromUtf8(value).wstring().c_str());
    }
    std::wstring commandLine = L"\"" + std::wstring(self.data()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(self.data(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &info_) != 0;
    for (const auto& entry : environment) {
        ::SetEnvironmentVariableW(PathFromUtf8(entry.first).wstring().c_str(), nullptr);
    }
}

ChildProcess::~ChildProcess() {
    if (started_) {
        Kill();
        ::CloseHandle(info_.hThread);
        ::CloseHandle(info_.hProcess);
    }
}

void ChildProcess::Kill() {
    ::TerminateProcess(info_.hProcess, 9);
    ::WaitForSingleObject(info_.hProcess, INFINITE);
}

void ChildProcess::Wait() {
    ::WaitForSingleObject(info_.hProcess, INFINITE);
}

} // namespace valdrune::test

#endif
