#include "CliHarness.h"

#include "Program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <cwchar>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace valdrune::test {

Json ParseJson(std::string_view text) {
    return Json::parse(text);
}

std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    const Bytes bytes = fixture::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

} // namespace

#ifdef _WIN32

namespace {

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
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// A file the child inherits as a standard handle.
HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

CliResult RunCli(const std::vector<std::string>& args, const CliEnvironment& environment,
                 const fs::path& captureFolder) {
    const fs::path outPath =
        environment.stdoutTo ? PathFromUtf8(*environment.stdoutTo) : captureFolder / "stdout";
    const fs::path errPath = captureFolder / "stderr";

    // The child's environment: this one's, with the home and data folders of
    // the test. The editor's data folder on Windows is under LOCALAPPDATA
    // (APPDATA in older builds); both point at the test's data folder.
    std::wstring block;
    std::vector<std::wstring> names{L"HOME=", L"XDG_DATA_HOME=", L"APPDATA=", L"LOCALAPPDATA="};
    for (const std::string& variable : environment.extra) {
        names.push_back(PathFromUtf8(variable.substr(0, variable.find('=') + 1)).wstring());
    }
    const auto ours = [&](std::wstring_view entry) {
        for (const std::wstring& name : names) {
            if (entry.size() >= name.size() && ::_wcsnicmp(entry.data(), name.data(), name.size()) == 0) {
                return true;
            }
        }
        return false;
    };
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            if (!ours(entry)) {
                block.append(entry).push_back(L'\0');
            }
        }
        ::FreeEnvironmentStringsW(strings);
    }
    const auto add = [&](const wchar_t* name, const std::string& value) {
        block.append(name).append(PathFromUtf8(value).wstring()).push_back(L'\0');
    };
    if (environment.home) {
        add(L"HOME=", *environment.home);
    }
    if (environment.xdgDataHome) {
        add(L"XDG_DATA_HOME=", *environment.xdgDataHome);
        add(L"APPDATA=", *environment.xdgDataHome);
        add(L"LOCALAPPDATA=", *environment.xdgDataHome);
    }
    for (const std::string& variable : environment.extra) {
        block.append(PathFromUtf8(variable).wstring()).push_back(L'\0');
    }
    block.push_back(L'\0');

    // A build on Linux runs under wine, whose drive Z: is the Linux root.
    std::string exe = VALDRUNE_SAVE_EXE;
    if (exe.starts_with('/')) {
        exe = "Z:" + exe;
    }
    const std::wstring program = PathFromUtf8(exe).wstring();
    std::wstring commandLine = Quoted(program);
    for (const std::string& arg : args) {
        commandLine += L" " + Quoted(PathFromUtf8(arg).wstring());
    }

    const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = Inheritable(outPath.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = Inheritable(errPath.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    const BOOL started =
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &child);
    const DWORD startError = ::GetLastError();
    for (const HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
        }
    }
    if (!started) {
        throw std::runtime_error("cannot start valdrune-save: error " + std::to_string(startError));
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    CliResult result;
    result.status = static_cast<int>(code);
    result.out = environment.stdoutTo ? std::string() : ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

#else

CliResult RunCli(const std::vector<std::string>& args, const CliEnvironment& environment,
                 const fs::path& captureFolder) {
    const std::string outPath = environment.stdoutTo.value_or(Utf8FromPath(captureFolder / "stdout"));
    const std::string errPath = Utf8FromPath(captureFolder / "stderr");

    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto setAgain = [&](const std::string& variable) {
            return text.starts_with(variable.substr(0, variable.find('=') + 1));
        };
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_DATA_HOME=") &&
            std::none_of(environment.extra.begin(), environment.extra.end(), setAgain)) {
            env.emplace_back(text);
        }
    }
    if (environment.home) {
        env.push_back("HOME=" + *environment.home);
    }
    if (environment.xdgDataHome) {
        env.push_back("XDG_DATA_HOME=" + *environment.xdgDataHome);
    }
    env.insert(env.end(), environment.extra.begin(), environment.extra.end());

    std::vector<std::string> argv{VALDRUNE_SAVE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    for (std::string& arg : argv) {
        argvPointers.push_back(arg.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& entry : env) {
        envPointers.push_back(entry.data());
    }
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot start valdrune-save: ") + std::strerror(spawned));
    }
    int wait = 0;
    while (waitpid(child, &wait, 0) < 0) {
    }
    CliResult result;
    result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    result.out = environment.stdoutTo ? std::string() : ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

#endif

namespace {

// Sets variables of this process's environment for its lifetime, and puts
// their old values back after.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            Put(it->first, it->second);
        }
    }

    // Sets `name` to `value`; no value unsets it.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, Get(name));
        Put(name, value);
    }

private:
#ifdef _WIN32
    // The core reads the wide environment, which _wputenv_s keeps.
    static std::optional<std::string> Get(const std::string& name) {
        const wchar_t* value = ::_wgetenv(PathFromUtf8(name).wstring().c_str());
        return value ? std::optional<std::string>(Utf8FromPath(fs::path(value))) : std::nullopt;
    }
    static void Put(const std::string& name, const std::optional<std::string>& value) {
        // An empty value removes the variable.
        ::_wputenv_s(PathFromUtf8(name).wstring().c_str(),
                     value ? PathFromUtf8(*value).wstring().c_str() : L"");
    }
#else
    static std::optional<std::string> Get(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Put(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
#endif

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

CliResult RunInProcess(const std::vector<std::string>& args, const CliEnvironment& environment) {
    if (environment.stdoutTo || !environment.extra.empty()) {
        throw std::logic_error("this run needs the real executable: RunCli");
    }
    ScopedEnvironment scoped;
    scoped.Set("HOME", environment.home);
    scoped.Set("XDG_DATA_HOME", environment.xdgDataHome);
#ifdef _WIN32
    // The editor's data folder on Windows is under LOCALAPPDATA.
    scoped.Set("APPDATA", environment.xdgDataHome);
    scoped.Set("LOCALAPPDATA", environment.xdgDataHome);
#endif
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.status = cli::Run(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        // A history's record and lock file hold no state of a save; a
        // command that fails may leave them, never a copy.
        const std::string name = Utf8FromPath(it->path().filename());
        if (!it->is_directory() && name != "lock" && name != "save-path") {
            names.push_back(Utf8FromPath(fs::relative(it->path(), folder)));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

CliTest::CliTest() {
    sample = fixture::SampleSave();
    samplePath = dir.file("sample.data");
    fixture::WriteFile(samplePath, sample);
    fs::create_directory(dir.path() / "home");
    environment.home = dir.file("home");
    environment.xdgDataHome = dir.file("data");
}

CliResult CliTest::Run(const std::vector<std::string>& args) const {
    return RunInProcess(args, environment);
}

CliResult CliTest::RunProcess(const std::vector<std::string>& args) const {
    return RunCli(args, environment, capture.path());
}

fs::path CliTest::BackupFolder() const {
    return dir.path() / "data" / "valdrune-editor" / "backups";
}

std::string CliTest::Put(const std::string& name, const Bytes& bytes) const {
    const fs::path path = dir.path() / PathFromUtf8(name);
    fs::create_directories(path.parent_path());
    fixture::WriteFile(path, bytes);
    return Utf8FromPath(path);
}

} // namespace valdrune::test
