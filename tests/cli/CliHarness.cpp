#include "CliHarness.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

CliResult RunCli(const std::vector<std::string>& args, const CliEnvironment& environment,
                 const fs::path& captureFolder) {
    const std::string outPath = environment.stdoutTo.value_or((captureFolder / "stdout").string());
    const std::string errPath = (captureFolder / "stderr").string();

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
    env.push_back("HOME=" + environment.home);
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

std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (!it->is_directory()) {
            names.push_back(fs::relative(it->path(), folder).string());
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
    return RunCli(args, environment, capture.path());
}

fs::path CliTest::BackupFolder() const {
    return dir.path() / "data" / "valdrune-editor" / "backups";
}

std::string CliTest::Put(const std::string& name, const Bytes& bytes) const {
    const fs::path path = dir.path() / fs::path(name);
    fs::create_directories(path.parent_path());
    fixture::WriteFile(path, bytes);
    return path.string();
}

} // namespace valdrune::test
