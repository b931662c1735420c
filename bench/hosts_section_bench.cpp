// Finding the managed sections in a hosts file: a user's rewrite of 0.25, 0.5
// and 1 MiB of begin markers that no end marker closes (a hostile or damaged
// file), and beside it the same rewrite of 1 MiB of plain host lines. A scan
// that looks for the end marker afresh after every begin marker grows with the
// square of the file; one pass over the lines does not. Ends with the row of
// the figures table: the 1 MiB time against the 0.5 MiB one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/hosts_section.h"
#include "table_rows.h"

namespace {

using namespace quorvel;

constexpr uint32_t kUser = 1001;

// Lines of `line(i)` up to `kib` KiB.
template <typename Line>
std::string file_of(int64_t kib, Line line) {
    std::string text;
    const size_t size = static_cast<size_t>(kib) * 1024;
    for (int64_t i = 0; text.size() < size; ++i) text += line(i);
    return text;
}

std::string begin_markers(int64_t kib) {
    return file_of(kib, [](int64_t i) {
        return platform::blocklist_begin_marker(static_cast<uint32_t>(2000 + i % 5000)) + "\n";
    });
}

std::string plain_lines(int64_t kib) {
    return file_of(kib, [](int64_t i) {
        return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256) + " host" + std::to_string(i) + ".lan\n";
    });
}

void rewrite(benchmark::State& state, const std::string& text) {
    const auto entries = platform::blocklist_entries({"a.com", "b.com"});
    for (auto _ : state) {
        std::string out = platform::rewrite_hosts_bytes(text, kUser, entries);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_RewriteUnclosedBeginMarkers(benchmark::State& state) {
    rewrite(state, begin_markers(state.range(0)));
}
BENCHMARK(BM_RewriteUnclosedBeginMarkers)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RewritePlainLines(benchmark::State& state) {
    rewrite(state, plain_lines(state.range(0)));
}
BENCHMARK(BM_RewritePlainLines)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench_rows::Collector collector;
    if (!bench_rows::run(argc, argv,
                         {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"},
                         collector)) {
        return 1;
    }
    const auto* ours = collector.find("BM_RewriteUnclosedBeginMarkers/1024/real_time");
    const auto* half = collector.find("BM_RewriteUnclosedBeginMarkers/512/real_time");
    const auto* plain = collector.find("BM_RewritePlainLines/1024/real_time");
    if (ours == nullptr || half == nullptr) return 0;
    auto ms = [](double v) { return bench_rows::fixed(v, 2) + " ms"; };
    std::string ours_text = ms(ours->real_ms);
    if (plain != nullptr) ours_text += " (1 MiB of plain host lines: " + ms(plain->real_ms) + ")";
    // Twice the bytes in twice the time is linear; four times is quadratic.
    double ratio = half->real_ms > 0 ? ours->real_ms / half->real_ms : 0;
    bench_rows::header();
    bench_rows::row("hosts rewrite over 1 MiB of unclosed begin markers", ours_text,
                    ms(half->real_ms) + " (the same over 0.5 MiB)", ratio,
                    "≤ 2.5× the 0.5 MiB (linear 2×, quadratic 4×)", ratio <= 2.5);
    return 0;
}
