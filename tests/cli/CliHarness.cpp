/*
 * Gets a CliResult from a command in two ways. The child-process way builds an environment for the
 * child, sends its output to files and reads them back once it has ended. The in-process way
 * changes this process's own environment around one call of cli::Run and collects the output in
 * string streams, so such runs must not overlap on several threads. The fixture's constructor lays
 * out the folders and the environment that both ways receive, and the folder listing shows a test
 * which files a command left behind.
 */
#include "CliHarness.h"

#include "Launcher.h"
#include "Program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace valdrune::test {

Json ParseJson(std::string_view text) {
    return Json::parse(text);
}

// An array would give its indexes as names, "0", "1" and so on, so check the type first where it
// matters.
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

CliResult RunCli(const std::vector<std::string>& args, const CliEnvironment& environment,
                 const fs::path& captureFolder) {
    // The capture names are fixed: a second run with the same folder uses the same two files,
    // which is why both are read into the result before returning.
    const std::string outPath = environment.stdoutTo.value_or(Utf8FromPath(captureFolder / "stdout"));
    const std::string errPath = Utf8FromPath(captureFolder / "stderr");

    // The child's environment: this one's, with the home and data folders of
    // the test. The editor's data folder on Windows is under LOCALAPPDATA
    // (APPDATA in older builds); both point at the test's data folder.
    fixture::Launch launch{.program = VALDRUNE_SAVE_EXE, .args = args};
    // Removed even when the test sets no value, so that an absent home is absent in the child too
    // and not inherited from whoever runs the tests.
    launch.unset = {"HOME", "XDG_DATA_HOME"};
#ifdef _WIN32
    launch.unset.insert(launch.unset.end(), {"APPDATA", "LOCALAPPDATA"});
#endif
    if (environment.home) {
        launch.set.push_back("HOME=" + *environment.home);
    }
    if (environment.xdgDataHome) {
        launch.set.push_back("XDG_DATA_HOME=" + *environment.xdgDataHome);
#ifdef _WIN32
        launch.set.push_back("APPDATA=" + *environment.xdgDataHome);
        launch.set.push_back("LOCALAPPDATA=" + *environment.xdgDataHome);
#endif
    }
    launch.set.insert(launch.set.end(), environment.extra.begin(), environment.extra.end());
    // A command that reads its input meets the end of it at once instead of waiting on the
    // terminal.
    launch.input = fixture::NullDevice;
    launch.output = outPath;
    launch.error = errPath;

    fixture::Process child(launch);
    if (!child.Started()) {
        throw std::runtime_error("cannot start valdrune-save: " + child.StartError());
    }
    CliResult result;
    // Must come before the reads below: the files are complete only when the child has ended.
    result.status = child.Wait();
    // A chosen target may be a device that can't be read back, so the result's text stays empty
    // then.
    result.out = environment.stdoutTo ? std::string() : ReadText(PathFromUtf8(outPath));
    result.err = ReadText(PathFromUtf8(errPath));
    return result;
}

namespace {

// Sets variables of this process's environment for its lifetime, and puts
// their old values back after.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        // Newest first, so that a name set twice ends at its first value: with A at "0", setting
        // "1" and then "2" saves "0" and "1", and undoing puts back "1", then "0".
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
        // Copied into a string, since a later setenv may invalidate the pointer. Nothing means
        // unset, which differs from an empty value here.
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
    // Restores the variables on every way out, also when cli::Run throws.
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
    // A missing folder sets the error, which ends the loop before its first step. An error further
    // on ends the walk with the names found so far.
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
    // Directory order is unspecified; sorting lets tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

CliTest::CliTest() {
    sample = fixture::SampleSave();
    samplePath = dir.file("sample.data");
    fixture::WriteFile(samplePath, sample);
    // The home folder exists from the start, but the data folder is only named, so a command meets
    // it missing at first.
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

// Follows the data folder set by the constructor; a test that changes environment.xdgDataHome must
// look elsewhere.
fs::path CliTest::BackupFolder() const {
    return dir.path() / "data" / "valdrune-editor" / "backups";
}

std::string CliTest::Put(const std::string& name, const Bytes& bytes) const {
    // Keep the name relative: an absolute one would replace the test's folder in this join.
    const fs::path path = dir.path() / PathFromUtf8(name);
    fs::create_directories(path.parent_path());
    fixture::WriteFile(path, bytes);
    return Utf8FromPath(path);
}

} // namespace valdrune::test
