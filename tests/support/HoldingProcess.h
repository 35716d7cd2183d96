#pragma once

// Another process that holds a save open, as the game does while it runs:
// valdrune-test-holder (HolderProgram.cpp), started by the test and ended
// when the object goes away.

#include "Launcher.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace valdrune::fixture {

struct HoldPlan {
    // Bytes it writes over the file, in place, `writeAfter` after it opened it.
    std::optional<std::vector<std::uint8_t>> writes;
    std::chrono::milliseconds writeAfter{0};
    // When it closes the file and ends, from the moment it opened it; it
    // holds the file until it is ended when unset.
    std::optional<std::chrono::milliseconds> closeAfter;
};

class HoldingProcess {
public:
    // Starts the holder on `file` and waits until it has opened it. `scratch`
    // is a folder for the files it is given and leaves.
    HoldingProcess(const std::string& file, const std::filesystem::path& scratch, const HoldPlan& plan = {});
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    ~HoldingProcess();

    // Whether it started and opened the file.
    bool Holding() const noexcept { return holding_; }
    // Waits until it has ended by itself; true when it ended with status 0.
    bool Wait();
    // Ends it at once.
    void End();

    // The name the system gives the holder's program: the file name of
    // valdrune-test-holder, or "" where the system names no program of a
    // file's users (Windows under wine).
    static std::string ProgramName();

private:
    std::optional<Process> process_;
    bool holding_ = false;
};

} // namespace valdrune::fixture
