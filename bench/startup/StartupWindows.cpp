// The start-up benchmark on Windows: the runner makes an anonymous pipe and
// lets the program inherit its write end, whose handle value it passes in the
// environment variable VALDRUNE_REPORT_HANDLE; the clock is the performance
// counter; the peak memory is the process's peak working set. The programs
// run on the system's own window platform, as the editor does for its users.
//
// A process that has ended has no working set to ask about under wine, so
// the program, once it has sent its report, waits until the runner has read
// the counters: it reads a second inherited pipe (VALDRUNE_RELEASE_HANDLE)
// until the runner closes its end. Its time is taken before that wait.

#include "StartupPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

// psapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

namespace valdrune::bench {

namespace {

const wchar_t* const ReportHandleVariable = L"VALDRUNE_REPORT_HANDLE";
const wchar_t* const ReleaseHandleVariable = L"VALDRUNE_RELEASE_HANDLE";

// Closes a handle when it goes out of scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return handle_; }
    HANDLE* Out() {
        Reset();
        return &handle_;
    }
    void Reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// The handle whose value the environment variable `name` holds; nothing
// when the program was started by hand.
HANDLE InheritedHandle(const wchar_t* name) {
    wchar_t text[32];
    const DWORD length = GetEnvironmentVariableW(name, text, static_cast<DWORD>(std::size(text)));
    if (length == 0 || length >= std::size(text)) {
        return nullptr;
    }
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text, &end, 10);
    if (end == text || *end != L'\0') {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

void PrintError(const char* what, const std::filesystem::path& path) {
    std::fprintf(stderr, "%s %s: error %lu\n", what, path.string().c_str(), GetLastError());
}

} // namespace

long long NowNanoseconds() {
    static const long long frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    // In two parts, so that the product cannot overflow.
    return count.QuadPart / frequency * 1000000000LL + count.QuadPart % frequency * 1000000000LL / frequency;
}

void SendReport(std::string_view report) {
    // Both handles are the program's by inheritance and end with it.
    if (HANDLE reportEnd = InheritedHandle(ReportHandleVariable)) {
        DWORD written = 0;
        WriteFile(reportEnd, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
        CloseHandle(reportEnd);
    }
    if (HANDLE releaseEnd = InheritedHandle(ReleaseHandleVariable)) {
        char ignored = 0;
        DWORD got = 0;
        while (ReadFile(releaseEnd, &ignored, 1, &got, nullptr) && got > 0) {
        }
        CloseHandle(releaseEnd);
    }
}

std::string_view WindowPlatform() {
    return "windows platform";
}

std::filesystem::path ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

std::optional<ChildRun> RunChild(const std::filesystem::path& path) {
    // The programs choose Qt's platform themselves: the native one.
    SetEnvironmentVariableW(L"QT_QPA_PLATFORM", nullptr);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    OwnedHandle releaseRead;
    OwnedHandle releaseWrite;
    if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inheritable, 0) ||
        !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0) ||
        !CreatePipe(releaseRead.Out(), releaseWrite.Out(), &inheritable, 0) ||
        !SetHandleInformation(releaseWrite.Get(), HANDLE_FLAG_INHERIT, 0)) {
        PrintError("cannot make the pipes for", path);
        return std::nullopt;
    }
    // The programs' own chatter is of no interest here.
    OwnedHandle discard(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, 0, nullptr));
    SetEnvironmentVariableW(ReportHandleVariable,
                            std::to_wstring(reinterpret_cast<std::uintptr_t>(writeEnd.Get())).c_str());
    SetEnvironmentVariableW(ReleaseHandleVariable,
                            std::to_wstring(reinterpret_cast<std::uintptr_t>(releaseRead.Get())).c_str());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = discard.Get();
    startup.hStdError = discard.Get();
    std::wstring commandLine = L"\"" + path.wstring() + L"\"";
    PROCESS_INFORMATION process{};

    ChildRun run;
    run.started = NowNanoseconds();
    const BOOL created = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetEnvironmentVariableW(ReportHandleVariable, nullptr);
    SetEnvironmentVariableW(ReleaseHandleVariable, nullptr);
    if (!created) {
        PrintError("cannot start", path);
        return std::nullopt;
    }
    const OwnedHandle processHandle(process.hProcess);
    const OwnedHandle threadHandle(process.hThread);
    // Only the program holds these ends now: the report ends when the
    // program closes its end or ends.
    writeEnd.Reset();
    releaseRead.Reset();
    discard.Reset();

    char buffer[64];
    DWORD got = 0;
    while (ReadFile(readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.report.append(buffer, got);
    }
    // Read while the program waits for its release, after its report.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const bool counted = GetProcessMemoryInfo(processHandle.Get(), &counters, sizeof counters) != 0 &&
                         counters.PeakWorkingSetSize > 0;
    releaseWrite.Reset();

    WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(processHandle.Get(), &exitCode) || exitCode != 0) {
        std::fprintf(stderr, "%s did not exit cleanly (status %lu)\n", path.string().c_str(), exitCode);
        return std::nullopt;
    }
    if (!counted) {
        PrintError("no memory counters of", path);
        return std::nullopt;
    }
    run.peakMiB = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
    return run;
}

} // namespace valdrune::bench
