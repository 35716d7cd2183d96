// Measures from outside what a program that takes no lock (the game) loses to
// the real valdrune-save while it holds the save open and writes it:
//
//   holder_probe VALDRUNE_SAVE [TRIALS]
//
// 1. A writer opens the save, an in-place edit starts, and the writer writes
//    a mark into its open file 0, 2, 5, 20 and 100 ms after the edit's rename
//    (or once the edit has ended, when it renames nothing), then closes it;
//    TRIALS trials (30) for each delay. A mark is lost when neither the save
//    nor any copy in its history holds it afterwards.
// 2. A writer patches the save in place in 1 KiB pieces, 150 states one after
//    another, while in-place edits run one after another; it holds the save
//    open throughout, or opens it for each state. A state is lost when the
//    save did not hold it whole right after the writer wrote it and no copy
//    holds it at the end.
// Linux only: it watches the save's inode for the rename.

#include "Launcher.h"
#include "SaveFixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

std::string Program;

struct Run {
    fs::path err;
    valdrune::fixture::Process process;
};

// valdrune-save with `args`, its data folder inside `folder`; stderr to a file.
Run Start(const fs::path& folder, std::vector<std::string> args, int n) {
    fs::path err = folder / ("err-" + std::to_string(n));
    const valdrune::fixture::Launch launch{
        .program = Program,
        .args = std::move(args),
        .inherit = false,
        .set = {"HOME=" + (folder / "home").string(), "XDG_DATA_HOME=" + (folder / "data").string(),
                "LC_ALL=C.UTF-8"},
        .output = "/dev/null",
        .error = err.string(),
    };
    Run run{std::move(err), valdrune::fixture::Process(launch)};
    // A run that never started is no refused edit: the counts would lie.
    if (!run.process.Started()) {
        std::fprintf(stderr, "cannot start %s: %s\n", Program.c_str(), run.process.StartError().c_str());
        std::exit(1);
    }
    return run;
}

// Its exit status: -2 while it runs (when not waiting for it to end), -1
// when it was ended by a signal.
int Status(Run& run, bool wait) {
    return wait ? run.process.Wait() : run.process.Ended().value_or(-2);
}

std::string Text(const fs::path& path) {
    const Bytes bytes = valdrune::fixture::ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

std::uint32_t Mark(const Bytes& bytes, std::size_t at) {
    std::uint32_t mark = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        mark |= std::uint32_t{bytes[at + i]} << (8 * i);
    }
    return mark;
}

void PutMark(Bytes& bytes, std::size_t at, std::uint32_t mark) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(mark >> (8 * i));
    }
}

std::vector<Bytes> Copies(const fs::path& folder) {
    std::vector<Bytes> copies;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "data", error)) {
        if (entry.path().extension() == ".bak") {
            copies.push_back(valdrune::fixture::ReadFile(entry.path()));
        }
    }
    return copies;
}

ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

constexpr std::size_t MarkAt = 1000; // outside every field of slot 4

struct DelayResult {
    int delay = 0;
    int lost = 0, refusedNamingHolder = 0, refusedChanged = 0, saved = 0, renamed = 0;
};

DelayResult HoldingWriter(int delayMs, int trials, const fs::path& folder) {
    DelayResult result{delayMs};
    fs::create_directories(folder / "home");
    const fs::path save = folder / "save.data";
    for (int trial = 1; trial <= trials; ++trial) {
        const std::uint32_t mark = static_cast<std::uint32_t>(delayMs * 1000 + trial);
        valdrune::fixture::WriteFile(save, valdrune::fixture::SampleSave());
        const int fd = ::open(save.c_str(), O_RDWR | O_CLOEXEC);
        const ino_t before = InodeOf(save);
        Run edit = Start(folder, {"preset", save.string(), "--slot", "4", "--in-place"}, trial);
        int status = -2;
        bool renamed = false;
        while (status == -2 && !(renamed = InodeOf(save) != before)) {
            std::this_thread::sleep_for(200us);
            status = Status(edit, false);
        }
        if (renamed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ++result.renamed;
        }
        Bytes bytes(4);
        PutMark(bytes, 0, mark);
        if (::pwrite(fd, bytes.data(), 4, MarkAt) != 4) {
            std::perror("pwrite");
        }
        ::close(fd);
        if (status == -2) {
            status = Status(edit, true);
        }
        const std::string err = Text(edit.err);
        if (status == 0) {
            ++result.saved;
        } else if (err.find("另一个程序（") != std::string::npos) {
            ++result.refusedNamingHolder;
        } else {
            ++result.refusedChanged;
        }
        bool kept = Mark(valdrune::fixture::ReadFile(save), MarkAt) == mark;
        for (const Bytes& copy : Copies(folder)) {
            kept = kept || Mark(copy, MarkAt) == mark;
        }
        result.lost += kept ? 0 : 1;
    }
    return result;
}

// The mark of piece `piece` of state `state`: at the end of each 1 KiB.
std::size_t PieceMarkAt(std::size_t piece) {
    return piece * 1024 + 1020;
}

void PatchingWriter(const fs::path& folder, bool holdThroughout) {
    fs::create_directories(folder / "home");
    const fs::path save = folder / "save.data";
    const Bytes sample = valdrune::fixture::SampleSave();
    valdrune::fixture::WriteFile(save, sample);
    const std::size_t pieces = sample.size() / 1024;
    constexpr int States = 150;
    std::atomic<bool> writing{true};
    int edits = 0, editsSaved = 0, editsRefusedHeld = 0, editsRefusedChanged = 0;
    std::thread editor([&] {
        for (int n = 0; writing; ++n) {
            Run edit = Start(
                folder,
                {"set", save.string(), "--slot", "4", "Level=" + std::to_string(n % 200), "--in-place"}, n);
            const int status = Status(edit, true);
            ++edits;
            const std::string err = Text(edit.err);
            if (status == 0) {
                ++editsSaved;
            } else if (err.find("另一个程序") != std::string::npos) {
                ++editsRefusedHeld;
            } else {
                ++editsRefusedChanged;
            }
        }
    });
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 20);
    std::vector<std::uint32_t> pending;
    int reached = 0;
    const int held = holdThroughout ? ::open(save.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    const auto whole = [&](const Bytes& bytes, std::uint32_t state) {
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            if (Mark(bytes, PieceMarkAt(piece)) != state) {
                return false;
            }
        }
        return true;
    };
    for (std::uint32_t state = 1; state <= States; ++state) {
        Bytes bytes = sample;
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            PutMark(bytes, PieceMarkAt(piece), state);
        }
        const int fd = holdThroughout ? held : ::open(save.c_str(), O_WRONLY | O_CLOEXEC);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            if (::pwrite(fd, bytes.data() + piece * 1024, 1024, static_cast<off_t>(piece * 1024)) != 1024) {
                std::perror("pwrite");
            }
            std::this_thread::sleep_for(1ms);
        }
        if (!holdThroughout) {
            ::close(fd);
        }
        if (whole(valdrune::fixture::ReadFile(save), state)) {
            ++reached;
        } else {
            pending.push_back(state);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    if (holdThroughout) {
        ::close(held);
    }
    writing = false;
    editor.join();
    const std::vector<Bytes> copies = Copies(folder);
    int lost = 0;
    for (const std::uint32_t state : pending) {
        bool kept = false;
        for (const Bytes& copy : copies) {
            kept = kept || whole(copy, state);
        }
        lost += kept ? 0 : 1;
    }
    std::printf(
        "patching writer (%s): %d states, %d in the save right after they were written, %zu in a copy only, "
        "lost %d of %d\n",
        holdThroughout ? "the save open throughout" : "opened for each state", States, reached,
        pending.size() - static_cast<std::size_t>(lost), lost, States);
    std::printf("  edits meanwhile: %d (saved %d, refused for the holder %d, refused as changed %d)\n", edits,
                editsSaved, editsRefusedHeld, editsRefusedChanged);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: holder_probe VALDRUNE_SAVE [TRIALS]\n");
        return 2;
    }
    Program = fs::absolute(argv[1]).string();
    const int trials = argc > 2 ? std::atoi(argv[2]) : 30;
    const valdrune::fixture::TempDir dir;
    std::vector<DelayResult> results(5);
    std::vector<std::thread> threads;
    const int delays[] = {0, 2, 5, 20, 100};
    for (std::size_t i = 0; i < 5; ++i) {
        threads.emplace_back([&, i] {
            results[i] =
                HoldingWriter(delays[i], trials, dir.path() / ("delay-" + std::to_string(delays[i])));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const DelayResult& r : results) {
        std::printf("writer holding the save, write %3d ms after the rename: lost %d of %d (edits saved %d, "
                    "refused naming the holder %d, refused as changed %d; renames seen %d)\n",
                    r.delay, r.lost, trials, r.saved, r.refusedNamingHolder, r.refusedChanged, r.renamed);
    }
    PatchingWriter(dir.path() / "patching-held", true);
    PatchingWriter(dir.path() / "patching-opened", false);
    return 0;
}
