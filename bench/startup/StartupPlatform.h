#pragma once

// What the start-up benchmark needs from the system, in two halves: the
// programs' side (a clock, and the report of the first frame to the runner)
// and the runner's (starting a program, reading its report, waiting for its
// end, its peak memory). StartupPosix.cpp and StartupWindows.cpp each define
// them with their own system calls; the rounds, the order, the medians and
// the printing are the runner's own (StartupCompare.cpp), the same on both.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace valdrune::bench {

// Nanoseconds on a steady clock that every process of the machine shares:
// CLOCK_MONOTONIC, or Windows' performance counter.
long long NowNanoseconds();

// Hands `report` to the runner that started this program and, where the
// runner can measure a process only while it lives (Windows), waits until it
// has; does nothing when the program was started by hand, without the
// runner's channel. Sent once, when the program is done.
void SendReport(std::string_view report);

// The platform the programs' windows are shown on, as the runner prints it.
std::string_view WindowPlatform();

// The folder of the running program.
std::filesystem::path ProgramFolder();

// One run of a program, as the runner saw it.
struct ChildRun {
    long long started = 0; // NowNanoseconds() right before the program was started
    std::string report;    // everything the program sent with SendReport
    double peakMiB = 0;    // the most memory the process held at once
};

// Starts the program at `path` with its output discarded, reads its report
// until it ends and waits for it. Nothing, after a message on stderr, when it
// cannot be started, or ends other than with status 0.
std::optional<ChildRun> RunChild(const std::filesystem::path& path);

} // namespace valdrune::bench
