// The start-up benchmark on POSIX systems: the report goes down a pipe that
// the runner gives the program as file descriptor 3, the clock is
// CLOCK_MONOTONIC, and the peak memory is the child's largest resident set,
// which wait4 returns. The programs run on Qt's offscreen platform, so that
// no display server's latency enters the times.

#include "StartupPlatform.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" char** environ;

namespace valdrune::bench {

namespace {

constexpr int ReportFd = 3;

// Ours, with the offscreen platform.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            variables.push_back(std::move(variable));
        }
    }
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    return variables;
}

} // namespace

long long NowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void SendReport(std::string_view report) {
    if (write(ReportFd, report.data(), report.size()) < 0) {
        // Started by hand: nobody is listening.
    }
}

std::string_view WindowPlatform() {
    return "offscreen platform";
}

std::filesystem::path ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::optional<ChildRun> RunChild(const std::filesystem::path& path) {
    static const std::vector<std::string> environment = ChildEnvironment();
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    const std::string program = path.string();
    std::array<char*, 2> argv{const_cast<char*>(program.c_str()), nullptr};

    std::array<int, 2> pipeFds{};
    if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The programs' own chatter (platform notes) is of no interest here.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], ReportFd);

    ChildRun run;
    pid_t child = 0;
    run.started = NowNanoseconds();
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        close(pipeFds[0]);
        return std::nullopt;
    }

    char buffer[64];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            run.report.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not exit cleanly (status %d)\n", program.c_str(), status);
        return std::nullopt;
    }
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

} // namespace valdrune::bench
