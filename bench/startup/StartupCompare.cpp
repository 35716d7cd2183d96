// Compares the editor's start-up with two baselines: a bare Qt main window,
// and the fair baseline, which builds the editor's widget tree the plain way
// (StartupFair.cpp). Each runs as a whole process on Qt's offscreen platform,
// in turn and in a rotating order; measured are the wall time from starting
// the program to its window's first finished frame, which the program
// reports through a pipe, and the peak resident memory of the process. It
// prints the medians and the ratios editor / fair and editor / bare.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" char** environ;

namespace {

constexpr int WarmUpRounds = 3;
constexpr int MeasuredRounds = 31;
constexpr double TimeGoal = 0.85;
constexpr double MemoryGoal = 0.95;
// The descriptor on which the programs report their first frame.
constexpr int ReportFd = 3;

struct Program {
    const char* title;
    std::string path;
    std::vector<double> milliseconds;
    std::vector<double> peakMiB;
};

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Ours, with the offscreen platform.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            variables.push_back(variable);
        }
    }
    variables.emplace_back("QT_QPA_PLATFORM=offscreen");
    return variables;
}

// Starts `program`, waits for its report and its end; adds the time to the
// first frame and the peak memory to its samples.
bool RunOnce(Program& program, const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    std::array<char*, 2> argv{const_cast<char*>(program.path.c_str()), nullptr};

    std::array<int, 2> pipeFds{};
    if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The programs' own chatter (platform notes) is of no interest here.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], ReportFd);

    pid_t child = 0;
    const long long start = MonotonicNanoseconds();
    const int spawned =
        posix_spawn(&child, program.path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.path.c_str(), std::strerror(spawned));
        close(pipeFds[0]);
        return false;
    }

    std::string report;
    char buffer[64];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            report.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not exit cleanly (status %d)\n", program.path.c_str(), status);
        return false;
    }
    char* end = nullptr;
    const long long painted = std::strtoll(report.c_str(), &end, 10);
    if (report.empty() || end != report.c_str() + report.size() || painted < start) {
        std::fprintf(stderr, "%s reported no first frame\n", program.path.c_str());
        return false;
    }
    program.milliseconds.push_back(static_cast<double>(painted - start) / 1e6);
    program.peakMiB.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const char* Verdict(double ratio, double goal) {
    return ratio <= goal ? "met" : "MISSED";
}

} // namespace

int main(int /*argc*/, char** /*argv*/) {
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::array<Program, 3> programs{
        Program{"bare window", (here / "startup_bare").string(), {}, {}},
        Program{"fair baseline", (here / "startup_fair").string(), {}, {}},
        Program{"editor", (here / "startup_editor").string(), {}, {}},
    };
    const std::vector<std::string> environment = ChildEnvironment();

    for (int round = 0; round < WarmUpRounds + MeasuredRounds; ++round) {
        // Each program takes each place in the order in turn, so that none
        // always runs right after the same other one.
        for (std::size_t turn = 0; turn < programs.size(); ++turn) {
            Program& program = programs[(turn + static_cast<std::size_t>(round)) % programs.size()];
            if (!RunOnce(program, environment)) {
                return 1;
            }
        }
        if (round + 1 == WarmUpRounds) {
            for (Program& program : programs) {
                program.milliseconds.clear();
                program.peakMiB.clear();
            }
        }
    }

    const Program& bare = programs[0];
    const Program& fair = programs[1];
    const Program& editor = programs[2];
    std::printf("Start-up to the first painted frame, %d runs each, offscreen platform (medians)\n",
                MeasuredRounds);
    std::printf("  %-14s %10s %15s\n", "", "time (ms)", "peak RSS (MiB)");
    for (const Program& program : programs) {
        std::printf("  %-14s %10.1f %15.2f\n", program.title, Median(program.milliseconds),
                    Median(program.peakMiB));
    }
    const double fairTime = Median(editor.milliseconds) / Median(fair.milliseconds);
    const double fairMemory = Median(editor.peakMiB) / Median(fair.peakMiB);
    const double bareTime = Median(editor.milliseconds) / Median(bare.milliseconds);
    const double bareMemory = Median(editor.peakMiB) / Median(bare.peakMiB);
    std::printf("  editor / fair  time   %.3f (goal <= %.2f) %s\n", fairTime, TimeGoal,
                Verdict(fairTime, TimeGoal));
    std::printf("  editor / fair  memory %.3f (goal <= %.2f) %s\n", fairMemory, MemoryGoal,
                Verdict(fairMemory, MemoryGoal));
    std::printf("  editor / bare  time   %.3f\n", bareTime);
    std::printf("  editor / bare  memory %.3f\n", bareMemory);
    return 0;
}
