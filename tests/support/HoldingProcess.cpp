#include "HoldingProcess.h"

#include "SaveFixture.h"
#include "Utf8Path.h"

#include <atomic>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace valdrune::fixture {

namespace {

namespace fs = std::filesystem;

// A name for each holder's files that no other holder of this process uses.
std::string NextName() {
    static std::atomic<int> count{0};
    return "holder-" + std::to_string(++count);
}

} // namespace

HoldingProcess::HoldingProcess(const std::string& file, const fs::path& scratch, const HoldPlan& plan) {
    const std::string name = NextName();
    const fs::path mark = scratch / (name + ".open");
    std::vector<std::string> args{VALDRUNE_TEST_HOLDER, file, Utf8FromPath(mark)};
    if (plan.writes) {
        const fs::path from = scratch / (name + ".bytes");
        WriteFile(from, *plan.writes);
        args.insert(args.end(),
                    {"--write", Utf8FromPath(from), "--after", std::to_string(plan.writeAfter.count())});
    }
    if (plan.closeAfter) {
        args.insert(args.end(), {"--close-after", std::to_string(plan.closeAfter->count())});
    }
#ifdef _WIN32
    std::wstring commandLine;
    for (const std::string& arg : args) {
        commandLine += L"\"" + PathFromUtf8(arg).wstring() + L"\" ";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const std::wstring program = PathFromUtf8(VALDRUNE_TEST_HOLDER).wstring();
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return;
    }
    ::CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
#else
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, VALDRUNE_TEST_HOLDER, nullptr, nullptr, argv.data(), environ) != 0) {
        return;
    }
    process_ = pid;
#endif
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (!fs::exists(mark, error) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    holding_ = fs::exists(mark, error);
}

HoldingProcess::~HoldingProcess() {
    End();
}

bool HoldingProcess::Wait() {
    if (process_ == -1) {
        return false;
    }
#ifdef _WIN32
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    ::WaitForSingleObject(process, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process, &status);
    ::CloseHandle(process);
    process_ = -1;
    return status == 0;
#else
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(process_), &status, 0);
    process_ = -1;
    return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

void HoldingProcess::End() {
    if (process_ == -1) {
        return;
    }
#ifdef _WIN32
    ::TerminateProcess(reinterpret_cast<HANDLE>(process_), 9);
#else
    ::kill(static_cast<pid_t>(process_), SIGKILL);
#endif
    Wait();
}

std::string HoldingProcess::ProgramName() {
    const std::string file = Utf8FromPath(PathFromUtf8(VALDRUNE_TEST_HOLDER).filename());
#ifdef _WIN32
    // Wine's Restart Manager lists no users of a file.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        return {};
    }
#endif
    return file;
}

} // namespace valdrune::fixture
