#include "ChildProcess.h"

#include "SaveData.h"
#include "Utf8Path.h"

#include <cstdlib>

#ifdef _WIN32
#include <cwchar>
#else
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace valdrune::test {

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return bytes;
}

namespace {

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
    return !role.empty();
}();

} // namespace

#ifdef _WIN32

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

unsigned long ChildProcess::pid() const noexcept {
    return info_.dwProcessId;
}

void ChildProcess::Kill() {
    ::TerminateProcess(info_.hProcess, 9);
    ::WaitForSingleObject(info_.hProcess, INFINITE);
}

int ChildProcess::Wait() {
    ::WaitForSingleObject(info_.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
}

#else

ChildProcess::ChildProcess(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> pointers;
    for (std::string& entry : entries) {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    started_ = ::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, pointers.data()) == 0;
}

ChildProcess::~ChildProcess() {
    if (started_) {
        Kill();
    }
}

unsigned long ChildProcess::pid() const noexcept {
    return static_cast<unsigned long>(pid_);
}

void ChildProcess::Kill() {
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

int ChildProcess::Wait() {
    if (!ended_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
}

#endif

} // namespace valdrune::test
