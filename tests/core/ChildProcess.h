#pragma once

// Windows cannot fork, so a test that needs a save in another process (to
// kill it part-way, for a process id that is alive or gone, or for a lock
// held elsewhere) starts this test program again in a role, set through
// VALDRUNE_TEST_CHILD, which it plays before any test runs:
//   save  writes VALDRUNE_TEST_SIZE bytes of Pattern(VALDRUNE_TEST_SEED) to
//         VALDRUNE_TEST_TARGET as a save does, keeping a copy of the old file
//         in VALDRUNE_TEST_BACKUPS (none when unset), and ends: 0 when it
//         saved, 1 when it failed
//   wait  waits to be ended
//   exit  ends at once

#include "Launcher.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace valdrune::test {

// The bytes of the large saves the fault tests write, in this process or in
// a child: byte i is i × 31 + seed.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed);

// On POSIX systems too, for a test that needs another process of ours that
// shares nothing with this one (a forked child would inherit the locks this
// process holds).
class ChildProcess {
public:
    // `environment` holds the VALDRUNE_TEST_ variables, UTF-8.
    explicit ChildProcess(const std::map<std::string, std::string>& environment);
    // A child in the role "wait" or "exit".
    explicit ChildProcess(const char* role)
        : ChildProcess(std::map<std::string, std::string>{{"VALDRUNE_TEST_CHILD", role}}) {}

    bool started() const noexcept { return process_.Started(); }
    unsigned long pid() const noexcept { return process_.Id(); }
    // Ends the child as SIGKILL does: at once, wherever it is.
    void Kill() { process_.Kill(); }
    // Waits for the child to end; its exit status, -1 when killed.
    int Wait() { return process_.Wait(); }

private:
    fixture::Process process_;
};

} // namespace valdrune::test
