// Compares the editor's start-up with an empty Qt main window's: both run
// as whole processes, alternately, on Qt's offscreen platform; for each the
// median wall time until the window is on the screen and the median peak
// resident memory, and the ratios editor / baseline.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int WarmUpRuns = 3;
constexpr int MeasuredRuns = 20;
constexpr double TimeGoal = 1.15;
constexpr double MemoryGoal = 1.10;

struct Run {
    double milliseconds = 0;
    long peakKiB = 0;
};

struct Samples {
    std::vector<double> milliseconds;
    std::vector<double> peakKiB;
};

extern "C" char** environ;

// The child's environment: ours, with the offscreen platform.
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

bool RunOnce(const std::string& program, const std::vector<std::string>& environment, Run& run) {
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        // The programs' own chatter (platform notes) is of no interest here.
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            close(devNull);
        }
        execve(program.c_str(), argv.data(), envp.data());
        std::perror("execve");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not exit cleanly (status %d)\n", program.c_str(), status);
        return false;
    }
    run.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    run.peakKiB = usage.ru_maxrss;
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int /*argc*/, char** /*argv*/) {
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string editor = (here / "startup_editor").string();
    const std::string baseline = (here / "startup_baseline").string();
    const std::vector<std::string> environment = ChildEnvironment();

    Run run;
    for (int i = 0; i < WarmUpRuns; ++i) {
        if (!RunOnce(editor, environment, run) || !RunOnce(baseline, environment, run)) {
            return 1;
        }
    }
    Samples editorSamples;
    Samples baselineSamples;
    for (int i = 0; i < MeasuredRuns; ++i) {
        // Alternate which goes first, so that neither always runs on a
        // freshly warmed cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool editorTurn = (turn == 0) == (i % 2 == 0);
            Samples& samples = editorTurn ? editorSamples : baselineSamples;
            if (!RunOnce(editorTurn ? editor : baseline, environment, run)) {
                return 1;
            }
            samples.milliseconds.push_back(run.milliseconds);
            samples.peakKiB.push_back(static_cast<double>(run.peakKiB));
        }
    }

    const double editorTime = Median(editorSamples.milliseconds);
    const double baselineTime = Median(baselineSamples.milliseconds);
    const double editorMemory = Median(editorSamples.peakKiB);
    const double baselineMemory = Median(baselineSamples.peakKiB);
    const double timeRatio = editorTime / baselineTime;
    const double memoryRatio = editorMemory / baselineMemory;

    std::printf("Start-up until the window is shown, %d runs each, offscreen platform (medians)\n",
                MeasuredRuns);
    std::printf("  %-10s %10s %14s\n", "", "time (ms)", "peak RSS (KiB)");
    std::printf("  %-10s %10.1f %14.0f\n", "editor", editorTime, editorMemory);
    std::printf("  %-10s %10.1f %14.0f\n", "baseline", baselineTime, baselineMemory);
    std::printf("  ratio time   %.3f (goal <= %.2f) %s\n", timeRatio, TimeGoal,
                timeRatio <= TimeGoal ? "met" : "MISSED");
    std::printf("  ratio memory %.3f (goal <= %.2f) %s\n", memoryRatio, MemoryGoal,
                memoryRatio <= MemoryGoal ? "met" : "MISSED");
    return 0;
}
