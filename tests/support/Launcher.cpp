/*
 * Starts a child process as a Launch describes it and follows it to its end, with one
 * implementation for Windows and one for POSIX systems. The constructor prepares arguments,
 * environment and standard streams and records either a handle or an error text. Wait, Kill and
 * Ended share started_ and ended_, so that the child's status is collected once and then answered
 * from status_. A child still running when its object goes away is killed and waited for.
 */
#include "Launcher.h"

#include "Utf8Path.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <cwchar>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace valdrune::fixture {

// The source is left with started_ false and handle_ -1, so its destructor neither kills the child
// nor closes the handle that now belongs here.
Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), id_(other.id_),
      started_(std::exchange(other.started_, false)), ended_(other.ended_), killed_(other.killed_),
      status_(other.status_), startError_(std::move(other.startError_)) {}

// A child still running here is killed and its handle released before the members are overwritten,
// or nothing could wait for it any more. The self check keeps an object assigned to itself from
// killing its own child.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (started_ && !ended_) {
            Kill();
        }
        Release();
        handle_ = std::exchange(other.handle_, -1);
        id_ = other.id_;
        started_ = std::exchange(other.started_, false);
        ended_ = other.ended_;
        killed_ = other.killed_;
        status_ = other.status_;
        startError_ = std::move(other.startError_);
    }
    return *this;
}

Process::~Process() {
    if (started_ && !ended_) {
        Kill();
    }
    Release();
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
    return PathFromUtf8(utf8).wstring();
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged:
// backslashes count only before a quote, where each is doubled.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: each is doubled and one more escapes the
        // quote, so one becomes three. Before other characters they stay as they are.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote follows, so trailing backslashes are doubled too; a single one left as it
    // is would escape that quote. An empty argument comes out as two quotes and is not lost.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The child's environment block, its variables as Launch says.
std::wstring EnvironmentBlock(const Launch& launch) {
    std::vector<std::wstring> names;
    for (const std::string& name : launch.unset) {
        // The = is kept in the name, so that PATH= does not match an inherited PATHEXT=.
        names.push_back(Wide(name) + L"=");
    }
    for (const std::string& variable : launch.set) {
        names.push_back(Wide(variable.substr(0, variable.find('=') + 1)));
    }
    const auto named = [&](std::wstring_view entry) {
        return std::any_of(names.begin(), names.end(), [&](const std::wstring& name) {
            return entry.size() >= name.size() && ::_wcsnicmp(entry.data(), name.data(), name.size()) == 0;
        });
    };
    std::wstring block;
    if (launch.inherit) {
        if (wchar_t* strings = ::GetEnvironmentStringsW()) {
            // The strings lie one after another, each ended by a zero, and an empty one ends the
            // list, so a step is the length plus 1.
            for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
                if (!named(entry)) {
                    block.append(entry).push_back(L'\0');
                }
            }
            ::FreeEnvironmentStringsW(strings);
        }
    }
    for (const std::string& variable : launch.set) {
        block.append(Wide(variable)).push_back(L'\0');
    }
    // An empty block still ends in two zeros.
    block.push_back(L'\0');
    if (block.size() == 1) {
        block.push_back(L'\0');
    }
    return block;
}

// A file the child inherits as a standard handle.
HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

Process::Process(const Launch& launch) {
    // A path that starts with / gets the drive Z:, where wine puts the root by default: /opt/tool
    // becomes Z:/opt/tool.
    const std::wstring program =
        Wide(launch.program.starts_with('/') ? "Z:" + launch.program : launch.program);
    std::wstring commandLine = Quoted(program);
    for (const std::string& arg : launch.args) {
        commandLine += L" " + Quoted(Wide(arg));
    }
    std::wstring environment = EnvironmentBlock(launch);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::vector<HANDLE> opened;
    // Gives the handle for one standard stream: this process's own when no path is set, else a
    // newly opened file, noted in opened so that it can be closed after the launch.
    const auto open = [&](const std::optional<std::string>& path, DWORD access, DWORD disposition,
                          DWORD standard) {
        if (!path) {
            return ::GetStdHandle(standard);
        }
        const HANDLE file = Inheritable(*path, access, disposition);
        if (file != INVALID_HANDLE_VALUE) {
            opened.push_back(file);
        }
        return file;
    };
    bool redirected = false;
    // A console takes precedence over the paths and serves both output and error, with no input.
    // It is not put into opened, so it is not closed here.
    if (launch.console != nullptr) {
        redirected = true;
        startup.hStdInput = nullptr;
        startup.hStdOutput = static_cast<HANDLE>(launch.console);
        startup.hStdError = static_cast<HANDLE>(launch.console);
    } else if (launch.input || launch.output || launch.error) {
        redirected = true;
        startup.hStdInput = open(launch.input, GENERIC_READ, OPEN_EXISTING, STD_INPUT_HANDLE);
        startup.hStdOutput = open(launch.output, GENERIC_WRITE, CREATE_ALWAYS, STD_OUTPUT_HANDLE);
        startup.hStdError = open(launch.error, GENERIC_WRITE, CREATE_ALWAYS, STD_ERROR_HANDLE);
    }
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
    }
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, so it gets a buffer that can be changed.
    // Handles are inherited only when a stream is redirected.
    started_ =
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, redirected ? TRUE : FALSE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &child) != 0;
    // Read before the handles are closed, since CloseHandle can change the last error.
    const DWORD startError = ::GetLastError();
    for (const HANDLE file : opened) {
        ::CloseHandle(file);
    }
    if (!started_) {
        startError_ = "error " + std::to_string(startError);
        return;
    }
    ::CloseHandle(child.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(child.hProcess);
    id_ = child.dwProcessId;
}

void Process::Release() noexcept {
    if (handle_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

void Process::Kill() {
    if (started_ && !ended_) {
        // TerminateProcess fails when the child has already ended; killed_ then stays false and
        // Wait reports the real exit code instead of -1.
        killed_ = ::TerminateProcess(reinterpret_cast<HANDLE>(handle_), 9) != 0;
        Wait();
    }
}

int Process::Wait() {
    if (started_ && !ended_) {
        const HANDLE process = reinterpret_cast<HANDLE>(handle_);
        ::WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        ended_ = true;
        status_ = killed_ ? -1 : static_cast<int>(code);
    }
    return status_;
}

// A timeout of 0 only asks whether the child has ended. If it has, Wait collects the status
// without blocking.
std::optional<int> Process::Ended() {
    if (started_ && !ended_ && ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    return Wait();
}

#else

namespace {

std::string_view NameOf(std::string_view variable) {
    return variable.substr(0, variable.find('='));
}

// The child's environment, its variables as Launch says.
std::vector<std::string> Environment(const Launch& launch) {
    std::vector<std::string_view> names(launch.unset.begin(), launch.unset.end());
    for (const std::string& variable : launch.set) {
        names.push_back(NameOf(variable));
    }
    std::vector<std::string> environment;
    if (launch.inherit) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            // Variables to unset or set anew are left out, so that one from launch.set does not
            // appear a second time with its inherited value.
            if (std::find(names.begin(), names.end(), NameOf(*entry)) == names.end()) {
                environment.emplace_back(*entry);
            }
        }
    }
    environment.insert(environment.end(), launch.set.begin(), launch.set.end());
    return environment;
}

// The pointers lead into the strings' own buffers, so texts must stay alive and unchanged while
// they are used. The null at the end closes the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Process::Process(const Launch& launch) {
    std::vector<std::string> argv{launch.program};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> environment = Environment(launch);
    const std::vector<char*> argvPointers = Pointers(argv);
    const std::vector<char*> environmentPointers = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens take place in the child; a stream without a path stays the parent's. Output
    // files are created or emptied, new ones with access for the owner alone.
    if (launch.input) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, launch.input->c_str(), O_RDONLY, 0);
    }
    if (launch.output) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, launch.output->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (launch.error) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, launch.error->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, launch.program.c_str(), &actions, nullptr, argvPointers.data(),
                                      environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so the text is made from that and not from errno.
    if (spawned != 0) {
        startError_ = std::strerror(spawned);
        return;
    }
    started_ = true;
    handle_ = pid;
    id_ = static_cast<unsigned long>(pid);
}

void Process::Release() noexcept {
    handle_ = -1;
}

// Until the child is waited for, its pid cannot go to another process, so the ended_ check also
// keeps the signal from reaching a stranger.
void Process::Kill() {
    if (started_ && !ended_) {
        ::kill(static_cast<pid_t>(handle_), SIGKILL);
        killed_ = true;
        Wait();
    }
}

int Process::Wait() {
    if (started_ && !ended_) {
        int status = 0;
        pid_t waited = -1;
        // A signal can interrupt waitpid, so it is tried again on EINTR. A child ended by a signal
        // has no exit code and counts as -1.
        while ((waited = ::waitpid(static_cast<pid_t>(handle_), &status, 0)) < 0 && errno == EINTR) {
        }
        ended_ = true;
        status_ = waited >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
}

// With WNOHANG waitpid returns 0 while the child runs, which gives no value here. Once it reports
// the end, the child is collected and cannot be waited for again, so the status is worked out here
// and not by Wait.
std::optional<int> Process::Ended() {
    if (started_ && !ended_) {
        int status = 0;
        if (::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG) != static_cast<pid_t>(handle_)) {
            return std::nullopt;
        }
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
}

#endif

} // namespace valdrune::fixture
