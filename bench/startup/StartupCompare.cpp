// Compares the editor's start-up with its baselines: a bare Qt main window,
// the same window with one Chinese word (StartupWord.cpp), the fair baseline,
// which builds the editor's widget tree the plain way (StartupFair.cpp), and
// on Windows a bare window of the system's own API (StartupWin32.cpp), the
// least any window costs there. Each runs as a whole process, in turn and in
// a rotating order; measured are the wall time from starting the program to
// its window's first finished frame, which the program reports to the
// runner, and the peak memory of the process. It prints the medians, and
// the ratios of the editor to each baseline as the median of the ratios
// within each round: a machine's speed can shift for seconds at a time (a
// shared host's other work, the clock), which moves every program of a round
// alike, but the median of one program's samples can fall in the fast
// stretch while another's falls in the slow one. How a program is started
// and reports is the platform's (StartupPlatform.h).

#include "StartupPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using valdrune::bench::ChildRun;

constexpr int WarmUpRounds = 3;
constexpr int MeasuredRounds = 31;
// The editor against the fair baseline; on Windows also against the bare Qt
// window, which is what wine's start-up was found slow against. The window
// with one Chinese word shows how much of that any text costs: under wine
// the word alone takes about 1.2 times the bare window already, since wine's
// font code opens every installed face on the font database's first fill
// and draws each glyph the first time through its GDI.
constexpr double FairTimeGoal = 0.85;
constexpr double FairMemoryGoal = 0.95;
constexpr double BareQtTimeGoal = 1.2;

#ifdef _WIN32
constexpr bool HasWin32Baseline = true;
constexpr const char* ProgramSuffix = ".exe";
#else
constexpr bool HasWin32Baseline = false;
constexpr const char* ProgramSuffix = "";
#endif

struct Program {
    const char* title;
    const char* file;
    std::vector<double> milliseconds;
    std::vector<double> peakMiB;
};

// Runs `program` once and adds its time to the first frame and its peak
// memory to its samples.
bool RunOnce(Program& program) {
    const auto path = valdrune::bench::ProgramFolder() / (std::string(program.file) + ProgramSuffix);
    const std::optional<ChildRun> run = valdrune::bench::RunChild(path);
    if (!run) {
        return false;
    }
    char* end = nullptr;
    const long long painted = std::strtoll(run->report.c_str(), &end, 10);
    if (run->report.empty() || end != run->report.c_str() + run->report.size() || painted < run->started) {
        std::fprintf(stderr, "%s reported no first frame\n", path.string().c_str());
        return false;
    }
    program.milliseconds.push_back(static_cast<double>(painted - run->started) / 1e6);
    program.peakMiB.push_back(run->peakMiB);
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median over the rounds of `editor`'s sample divided by `baseline`'s
// of the same round; both hold one sample for each round, in order.
double PairedRatio(const std::vector<double>& editor, const std::vector<double>& baseline) {
    std::vector<double> ratios(editor.size());
    std::transform(editor.begin(), editor.end(), baseline.begin(), ratios.begin(), std::divides<>());
    return Median(std::move(ratios));
}

void PrintRatio(const char* name, const char* measure, double ratio, double goal) {
    std::printf("  editor / %-8s %-6s %.3f", name, measure, ratio);
    if (goal > 0) {
        std::printf(" (goal <= %.2f) %s", goal, ratio <= goal ? "met" : "MISSED");
    }
    std::printf("\n");
}

} // namespace

int main() {
    Program bare{"bare Qt window", "startup_bare", {}, {}};
    Program word{"one Chinese word", "startup_word", {}, {}};
    Program fair{"fair baseline", "startup_fair", {}, {}};
    Program editor{"editor", "startup_editor", {}, {}};
    Program win32{"bare Win32", "startup_win32", {}, {}};
    std::vector<Program*> programs{&bare, &word, &fair, &editor};
    if (HasWin32Baseline) {
        programs.push_back(&win32);
    }

    for (int round = 0; round < WarmUpRounds + MeasuredRounds; ++round) {
        // Each program takes each place in the order in turn, so that none
        // always runs right after the same other one.
        for (std::size_t turn = 0; turn < programs.size(); ++turn) {
            if (!RunOnce(*programs[(turn + static_cast<std::size_t>(round)) % programs.size()])) {
                return 1;
            }
        }
        if (round + 1 == WarmUpRounds) {
            for (Program* program : programs) {
                program->milliseconds.clear();
                program->peakMiB.clear();
            }
        }
    }

    const std::string_view platform = valdrune::bench::WindowPlatform();
    std::printf("Start-up to the first painted frame, %d runs each, %.*s (medians)\n", MeasuredRounds,
                static_cast<int>(platform.size()), platform.data());
    std::printf("  %-16s %10s %15s\n", "", "time (ms)", "peak mem (MiB)");
    for (const Program* program : programs) {
        std::printf("  %-16s %10.1f %15.2f\n", program->title, Median(program->milliseconds),
                    Median(program->peakMiB));
    }
    const auto ratio = [&](const Program& baseline, bool time) {
        return time ? PairedRatio(editor.milliseconds, baseline.milliseconds)
                    : PairedRatio(editor.peakMiB, baseline.peakMiB);
    };
    PrintRatio("fair", "time", ratio(fair, true), FairTimeGoal);
    PrintRatio("fair", "memory", ratio(fair, false), FairMemoryGoal);
    PrintRatio("bare Qt", "time", ratio(bare, true), HasWin32Baseline ? BareQtTimeGoal : 0);
    PrintRatio("bare Qt", "memory", ratio(bare, false), 0);
    PrintRatio("one word", "time", ratio(word, true), 0);
    PrintRatio("one word", "memory", ratio(word, false), 0);
    if (HasWin32Baseline) {
        PrintRatio("Win32", "time", ratio(win32, true), 0);
        PrintRatio("Win32", "memory", ratio(win32, false), 0);
    }
    return 0;
}
