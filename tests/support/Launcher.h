#pragma once

// The one way the tests and the benchmarks start another program: the real
// valdrune-save, the program that holds a save open, or a test program
// again in a role of its own. It says what the child gets (its arguments, its
// environment, its standard streams) and holds it until it has ended; a child
// still running when its Process goes away is ended at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace valdrune::fixture {

// Where a child reads nothing from.
#ifdef _WIN32
inline constexpr const char* NullDevice = "NUL";
#else
inline constexpr const char* NullDevice = "/dev/null";
#endif

struct Launch {
    // UTF-8, as every path and text below. On Windows a path from the root
    // of the build machine (a cross build whose tests run under wine) is
    // taken on wine's drive Z:, which is that root.
    std::string program{};
    // What follows the program's name on its command line, each as the
    // child's argv (or CommandLineToArgvW) gives it back.
    std::vector<std::string> args{};
    // The child's environment: this process's (none with `inherit` false)
    // without the variables named in `unset` or given again in `set`, and
    // then `set`, each "NAME=value". Names compare as the system compares
    // them: on Windows whatever their letter case.
    bool inherit = true;
    std::vector<std::string> unset{};
    std::vector<std::string> set{};
    // Its standard streams: a file each, the two output files made anew;
    // one left unset is this process's own.
    std::optional<std::string> input{};
    std::optional<std::string> output{};
    std::optional<std::string> error{};
#ifdef _WIN32
    // A console screen buffer (a HANDLE) that takes the child's output and
    // error in place of files, as a console window shows them; the child then
    // has no input.
    void* console = nullptr;
#endif
};

class Process {
public:
    // Starts the child; Started() tells whether it did, StartError() why not.
    explicit Process(const Launch& launch);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool Started() const noexcept { return started_; }
    const std::string& StartError() const noexcept { return startError_; }
    // The child's process id.
    unsigned long Id() const noexcept { return id_; }

    // Ends the child at once, as SIGKILL does, wherever it is, and waits for
    // it to be gone.
    void Kill();
    // Waits for the child to end: its exit status; -1 when it was killed or
    // ended by a signal.
    int Wait();
    // The same without waiting: nothing while the child runs.
    std::optional<int> Ended();

private:
    void Release() noexcept;

    // The process's handle on Windows, its id on POSIX systems.
    std::intptr_t handle_ = -1;
    unsigned long id_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool killed_ = false;
    int status_ = -1;
    std::string startError_;
};

} // namespace valdrune::fixture
