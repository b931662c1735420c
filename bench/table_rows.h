// What the Google Benchmark programs here share to end with their rows of the
// figures table: defaults for repetitions (interleaved at random, medians
// only), a reporter that keeps each benchmark's median beside printing it, and
// the row itself.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench_rows {

// A benchmark's median: real and CPU time in milliseconds, and its counters.
struct Median {
    double real_ms = 0;
    double cpu_ms = 0;
    std::map<std::string, double> counters;
    std::string label;
};

// Prints as the console reporter does and keeps the medians (or the single
// run's figures when a benchmark ran once), by benchmark name.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            double to_ms = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Median m{run.GetAdjustedRealTime() * to_ms,
                     run.GetAdjustedCPUTime() * to_ms,
                     {},
                     run.report_label};
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
            medians_[run.run_name.str()] = m;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Median* find(const std::string& name) const {
        auto it = medians_.find(name);
        return it == medians_.end() ? nullptr : &it->second;
    }
    // The first benchmark whose name starts with `prefix`.
    const Median* find_prefix(const std::string& prefix) const {
        auto it = medians_.lower_bound(prefix);
        return it == medians_.end() || !it->first.starts_with(prefix) ? nullptr : &it->second;
    }

  private:
    std::map<std::string, Median> medians_;
};

// Runs the benchmarks with `defaults` for every flag the command line leaves
// out (a flag is matched by its name before '='). False when nothing ran.
inline bool run(int argc, char** argv, std::vector<std::string> defaults, Collector& collector) {
    std::vector<std::string> args(argv, argv + argc);
    for (const std::string& flag : defaults) {
        std::string name = flag.substr(0, flag.find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i) given = given || std::string_view(argv[i]).starts_with(name);
        if (!given) args.push_back(flag);
    }
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());
    if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) return false;
    size_t ran = benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    return ran > 0;
}

inline std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

inline void header() {
    std::printf("\n| figure | ours | baseline | ratio | goal | met |\n|---|---|---|---|---|---|\n");
}

inline void row(std::string_view figure, std::string_view ours, std::string_view baseline,
                double ratio, std::string_view goal, bool met) {
    std::printf("| %.*s | %.*s | %.*s | %s× | %.*s | %s |\n", static_cast<int>(figure.size()),
                figure.data(), static_cast<int>(ours.size()), ours.data(),
                static_cast<int>(baseline.size()), baseline.data(), fixed(ratio, 2).c_str(),
                static_cast<int>(goal.size()), goal.data(), met ? "met" : "not met");
}

}  // namespace bench_rows
