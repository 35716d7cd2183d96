/*
 * Starts the holder program on a save and waits until it has the file open. The constructor
 * launches it and polls for the mark file, which the holder creates once its open has worked;
 * afterwards Wait lets it finish or End kills it. Both empty process_, which then says that
 * nothing is left to wait for.
 */
#include "HoldingProcess.h"

#include "SaveFixture.h"
#include "Utf8Path.h"

#include <atomic>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace valdrune::fixture {

namespace {

namespace fs = std::filesystem;

// A name for each holder's files that no other holder of this process uses.
std::string NextName() {
    static std::atomic<int> count{0};
    return "holder-" + std::to_string(++count);
}

} // namespace

HoldingProcess::HoldingProcess(const std::string& file, const fs::path& scratch, const HoldPlan& plan) {
    const std::string name = NextName();
    const fs::path mark = scratch / (name + ".open");
    std::vector<std::string> args{file, Utf8FromPath(mark)};
    if (plan.writes) {
        const fs::path from = scratch / (name + ".bytes");
        // Written before the launch, so that the bytes are there when the holder reads them.
        WriteFile(from, *plan.writes);
        args.insert(args.end(),
                    {"--write", Utf8FromPath(from), "--after", std::to_string(plan.writeAfter.count())});
    }
    if (plan.closeAfter) {
        args.insert(args.end(), {"--close-after", std::to_string(plan.closeAfter->count())});
    }
    process_.emplace(Launch{.program = VALDRUNE_TEST_HOLDER, .args = args});
    if (!process_->Started()) {
        // An empty process_ makes Wait answer false and End do nothing.
        process_.reset();
        return;
    }
    // After 20 seconds without the mark the constructor gives up: holding_ stays false, and the
    // destructor still ends the process.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (!fs::exists(mark, error) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    holding_ = fs::exists(mark, error);
}

HoldingProcess::~HoldingProcess() {
    End();
}

bool HoldingProcess::Wait() {
    if (!process_) {
        return false;
    }
    const int status = process_->Wait();
    process_.reset();
    return status == 0;
}

void HoldingProcess::End() {
    if (process_) {
        process_->Kill();
        process_.reset();
    }
}

std::string HoldingProcess::ProgramName() {
    const std::string file = Utf8FromPath(PathFromUtf8(VALDRUNE_TEST_HOLDER).filename());
#ifdef _WIN32
    // Wine's Restart Manager lists no users of a file.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll has this export and that of Windows does not, so finding it tells the two
    // apart.
    if (ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        return {};
    }
#endif
    return file;
}

} // namespace valdrune::fixture
