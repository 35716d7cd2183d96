// Showing one slot costs sixteen field reads, and every read reloads the
// whole save. This measures that refresh on an 8 KiB and a 1 MiB save
// against the least any program could do for the same work: sixteen times
// open the file, read it whole with one call into a buffer that is already
// large enough, and close it. It prints ours/baseline for each size.

#include "SaveData.h"
#include "SaveFixture.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace valdrune;

constexpr int ReadsPerRefresh = 16;

// The sixteen fields that showing a slot reads, in the order it reads them.
constexpr std::array<Field, ReadsPerRefresh> RefreshOrder{
    Field::LifeA,  Field::LifeB,   Field::Level,     Field::Strength,   Field::Magic,      Field::Speed,
    Field::Action, Field::Defence, Field::Technique, Field::Luck,       Field::Resistance, Field::Skill1,
    Field::Skill2, Field::Skill3,  Field::Skill4,    Field::CharacterId};

const fixture::TempDir& Folder() {
    static const fixture::TempDir dir;
    return dir;
}

// A sample save padded to `size` bytes, written once per size.
const std::string& SaveOfSize(std::size_t size) {
    static std::map<std::size_t, std::string> paths;
    auto [it, inserted] = paths.try_emplace(size);
    if (inserted) {
        std::vector<std::uint8_t> bytes = fixture::SampleSave();
        bytes.resize(size, 0x5A);
        it->second = Folder().file("save-" + std::to_string(size) + ".data");
        fixture::WriteFile(it->second, bytes);
    }
    return it->second;
}

// The window's refresh: each field read loads the whole file again, into a
// buffer that keeps its memory from one load to the next.
void ShowSlot(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string& path = SaveOfSize(size);
    const std::int64_t recordBase = RecordBaseForSlot(4);
    ByteBuffer image;
    for (auto _ : state) {
        int sum = 0;
        for (Field field : RefreshOrder) {
            LoadSaveFile(path, image);
            sum += ReadField(image, recordBase, field);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Baseline(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string& path = SaveOfSize(size);
    std::vector<std::uint8_t> buffer(size + 1);
    for (auto _ : state) {
        ssize_t total = 0;
        for (int i = 0; i < ReadsPerRefresh; ++i) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            total += ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(buffer.data());
    }
}

constexpr std::int64_t Small = 8 * 1024;
constexpr std::int64_t Large = 1024 * 1024;

BENCHMARK(ShowSlot)->Name("ShowSlot")->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline)->Name("Baseline")->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);

// Keeps the median time of every benchmark while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    // Repeated and interleaved, so that both sides see the same machine; the
    // medians are compared.
    std::vector<std::string> args(argv, argv + argc);
    args.insert(args.begin() + 1,
                {"--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
                 "--benchmark_report_aggregates_only=true"});
    std::vector<char*> raw;
    for (std::string& arg : args) {
        raw.push_back(arg.data());
    }
    int count = static_cast<int>(raw.size());
    benchmark::Initialize(&count, raw.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nShowing one slot (16 field reads), ours / baseline (goal: at most 1.25):\n");
    for (const auto& [label, size] : {std::pair{"8 KiB", Small}, std::pair{"1 MiB", Large}}) {
        const std::string arg = std::to_string(size);
        const double ours = reporter.medians["ShowSlot/" + arg];
        const double base = reporter.medians["Baseline/" + arg];
        if (base > 0) {
            std::printf("  %-6s ours %9.2f us  baseline %9.2f us  ratio %.3f\n", label, ours, base,
                        ours / base);
        }
    }
    benchmark::Shutdown();
    return 0;
}
