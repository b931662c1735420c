// Times the foreground monitor: one X11 foreground sample, one poll of the
// monitor on a real database file (mean, a poll that only credits in memory and
// a poll that writes), and the CPU the monitor thread spends over a minute at
// its real period.
//
// The X11 figures need $DISPLAY with a foreground window (an X server without a
// window manager and tests/tools/x11_focus_window will do). The database file
// goes to $QUORVEL_BENCH_DIR, else the system temp folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/json.h"
#include "common/periodic_thread.h"
#include "db/database.h"
#include "db/repo/apps.h"
#include "platform/facilities.h"
#include "platform/linux/proc.h"
#include "platform/linux/x11.h"
#include "plugins/app_monitor/app_monitor.h"
#include "plugins/app_monitor/foreground_sample.h"
#include "proc_stat.h"
#include "table_rows.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using SteadyTime = std::chrono::steady_clock::time_point;

// Mixed case, so the poll lower-cases it as it would a real path.
constexpr const char* kProgram = "/usr/lib/Firefox/firefox";
// Far above anything the benchmark credits, so the limit step checks the app on
// every poll but never fires.
constexpr int64_t kLimitMinutes = 10'000'000;

// A knob from the environment, else `fallback`.
int64_t env_int(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoll(text) : fallback;
}

void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench fixture failed: %s\n", what);
        std::abort();
    }
}

// A program that stays in front.
class SteadyForeground final : public platform::ForegroundReader {
  public:
    std::optional<platform::ForegroundSample> sample() override {
        return platform::ForegroundSample{kProgram, "Mozilla Firefox", "firefox", 4242};
    }
};

struct Database {
    fs::path dir;
    db::DbHandle db;

    Database() {
        const char* base = std::getenv("QUORVEL_BENCH_DIR");
        dir = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
              fmt::format("quorvel-monitor-bench-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto opened = db::open_database((dir / "quorvel.sqlite").string());
        must(opened.has_value(), "open_database");
        db = *opened;
    }
    ~Database() {
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A tracked app under a hard limit, as the monitor keys it (lower-cased path).
    void track(const std::string& key) {
        auto guard = db->lock();
        auto app = db::upsert_app(*guard, key, "Tracked", "other", kLimitMinutes);
        must(app.has_value(), "upsert_app");
        must(db::set_app_block_mode(*guard, app->id, "hard").has_value(), "set_app_block_mode");
    }
};

Database& database() {
    static Database d;
    return d;
}

// A monitor over the shared database with its own reader, clock and sink.
struct Monitor {
    platform::Facilities facilities;
    Sleeper sleeper;
    plugins::PendingHardKills pending;
    std::atomic<int64_t> mono_ms{1'000'000};
    std::unique_ptr<plugins::AppMonitor> monitor;

    // A scripted clock, unless `real_clock`.
    Monitor(std::unique_ptr<platform::ForegroundReader> reader, bool real_clock,
            std::chrono::milliseconds period = plugins::kMonitorPollPeriod) {
        facilities.foreground = std::move(reader);
        plugins::AppMonitorDeps deps{
            .service = {database().db, facilities, sleeper,
                        [this](std::string_view event, const Json& payload) {
                            // The page gets the payload as text.
                            benchmark::DoNotOptimize(dump_json(payload));
                            (void)event;
                            return true;
                        }},
            .pending_hard_kills = pending,
            .close_program = [](std::string_view) { return int64_t{0}; },
            .own_exe_path = std::nullopt,
            .poll_period = period,
        };
        if (!real_clock) {
            deps.monotonic_now = [this] {
                return SteadyTime(std::chrono::milliseconds(mono_ms.load()));
            };
        }
        monitor = std::make_unique<plugins::AppMonitor>(std::move(deps));
    }

    void tick_after_2s() {
        mono_ms += 2000;
        monitor->tick();
    }
};

// One sample as the monitor takes it: the X11 reads, then the path lower-cased.
void BM_X11Sample(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("DISPLAY is not set");
        return;
    }
    static std::unique_ptr<platform::ForegroundReader> reader =
        platform::make_x11_foreground_reader();
    auto first = plugins::sample_foreground(reader.get());
    if (!first) {
        state.SkipWithError("no foreground sample (is a window in front?)");
        return;
    }
    state.SetLabel(first->exe_path);
    for (auto _ : state) {
        auto sample = plugins::sample_foreground(reader.get());
        benchmark::DoNotOptimize(sample);
    }
}
BENCHMARK(BM_X11Sample);

// One poll with a program that stays in front and 2 s between polls: two polls
// in three only credit in memory, the third writes (5 s or more gathered).
void BM_MonitorPoll(benchmark::State& state) {
    database().track(
        plugins::sample_foreground(std::make_unique<SteadyForeground>().get())->exe_path);
    Monitor m(std::make_unique<SteadyForeground>(), false);
    m.monitor->tick();  // arrives
    for (auto _ : state) m.tick_after_2s();
    state.counters["polls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitorPoll);

// Runs the polls in cycles of three and times only the one at `phase` (0 and 1
// credit in memory, 2 writes).
void time_poll_phase(benchmark::State& state, int phase) {
    database().track(
        plugins::sample_foreground(std::make_unique<SteadyForeground>().get())->exe_path);
    Monitor m(std::make_unique<SteadyForeground>(), false);
    m.monitor->tick();  // arrives; the next flush is on the third poll from here
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            if (i != phase) {
                m.tick_after_2s();
                continue;
            }
            auto start = std::chrono::steady_clock::now();
            m.tick_after_2s();
            auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        }
    }
}

void BM_MonitorPollNoWrite(benchmark::State& state) {
    time_poll_phase(state, 0);
}
BENCHMARK(BM_MonitorPollNoWrite)->UseManualTime();

void BM_MonitorPollFlush(benchmark::State& state) {
    time_poll_phase(state, 2);
}
BENCHMARK(BM_MonitorPollFlush)->UseManualTime();

// CPU time of a thread of this process, in seconds: the scheduler's run time in
// nanoseconds where the kernel keeps it, else user + system clock ticks.
std::optional<double> thread_cpu_seconds(const fs::path& task) {
    if (std::ifstream in(task / "schedstat"); in) {
        unsigned long long ns = 0;
        if (in >> ns) return static_cast<double>(ns) / 1e9;
    }
    auto stat = bench_proc::read_stat((task / "stat").string());
    if (!stat) return std::nullopt;
    return stat->cpu_seconds();
}

// The monitor thread's folder under /proc/self/task (Linux keeps 15 characters
// of the name).
std::optional<fs::path> monitor_task() {
    const std::string name = std::string("quorvel-app-monitor").substr(0, 15);
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return entry.path();
    }
    return std::nullopt;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The monitor thread at its real 2 s period for a minute, with the X11 reader
// when a sample comes back from $DISPLAY, else the steady fake. To see how much
// of a poll's cost comes from running cold, QUORVEL_BENCH_MONITOR_PERIOD_MS and
// QUORVEL_BENCH_MONITOR_WINDOW_S change the period and the window.
void BM_MonitorThreadMinute(benchmark::State& state) {
    const std::chrono::milliseconds period{
        env_int("QUORVEL_BENCH_MONITOR_PERIOD_MS", plugins::kMonitorPollPeriod.count())};
    const std::chrono::seconds window{env_int("QUORVEL_BENCH_MONITOR_WINDOW_S", 60)};
    std::unique_ptr<platform::ForegroundReader> reader;
    std::string label = "fake reader";
    if (std::getenv("DISPLAY") != nullptr) {
        auto x11 = platform::make_x11_foreground_reader();
        if (auto sample = plugins::sample_foreground(x11.get())) {
            label = "x11 reader: " + sample->exe_path;
            database().track(sample->exe_path);
            reader = std::move(x11);
        }
    }
    if (!reader) {
        reader = std::make_unique<SteadyForeground>();
        database().track(plugins::sample_foreground(reader.get())->exe_path);
    }
    state.SetLabel(label);

    for (auto _ : state) {
        Monitor m(std::move(reader), true, period);
        must(m.monitor->start().has_value(), "monitor start");
        std::optional<fs::path> task;
        for (int i = 0; i < 500 && !(task = monitor_task()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!task) {
            m.monitor->stop();
            state.SkipWithError("monitor thread not found in /proc/self/task");
            return;
        }
        // Start counting after the first poll, so the window holds whole periods.
        for (int i = 0; i < 500 && m.monitor->polls() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto thread_before = thread_cpu_seconds(*task);
        double process_before = process_cpu_seconds();
        uint64_t polls_before = m.monitor->polls();
        std::this_thread::sleep_for(window);
        auto thread_after = thread_cpu_seconds(*task);
        double process_after = process_cpu_seconds();
        auto polls = static_cast<int64_t>(m.monitor->polls() - polls_before);
        m.monitor->stop();
        if (!thread_before || !thread_after) {
            state.SkipWithError("cannot read the monitor thread's CPU time");
            return;
        }
        double cpu = *thread_after - *thread_before;
        state.counters["thread_cpu_s"] = cpu;
        state.counters["core_pct"] = 100.0 * cpu / static_cast<double>(window.count());
        state.counters["polls"] = static_cast<double>(polls);
        state.counters["cpu_per_poll_us"] = polls > 0 ? 1e6 * cpu / polls : 0.0;
        state.counters["process_cpu_s"] = process_after - process_before;
        state.counters["period_ms"] = static_cast<double>(period.count());
    }
}
BENCHMARK(BM_MonitorThreadMinute)->Iterations(1)->Unit(benchmark::kSecond);

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where a poll's CPU goes when it runs cold, as at the real period: each part
// on its own after the real period's pause, this thread's CPU time around it
// (so the wake-up is left out). The parts: a poll with the fake reader that
// only credits in memory and one that writes; the X11 sample; and, of the
// sample, the reads of /proc for its process (owner, then program path).
// QUORVEL_BENCH_MONITOR_COLD_ROUNDS sets the rounds (default 8, one pause per part).
void BM_MonitorPollCold(benchmark::State& state) {
    const auto pause = plugins::kMonitorPollPeriod;
    const int64_t rounds = env_int("QUORVEL_BENCH_MONITOR_COLD_ROUNDS", 8);
    database().track(
        plugins::sample_foreground(std::make_unique<SteadyForeground>().get())->exe_path);
    std::unique_ptr<platform::ForegroundReader> x11;
    if (std::getenv("DISPLAY") != nullptr) {
        x11 = platform::make_x11_foreground_reader();
        if (!plugins::sample_foreground(x11.get())) x11.reset();
    }
    const auto own_pid = static_cast<uint32_t>(::getpid());
    std::vector<double> no_write, write, sample, proc;
    for (auto _ : state) {
        Monitor m(std::make_unique<SteadyForeground>(), false);
        m.monitor->tick();  // arrives; every third poll from here writes
        for (int64_t r = 0; r < rounds; ++r) {
            for (int phase = 0; phase < 3; ++phase) {
                std::this_thread::sleep_for(pause);
                double before = thread_cpu_us();
                m.tick_after_2s();
                (phase == 2 ? write : no_write).push_back(thread_cpu_us() - before);
            }
            if (!x11) continue;
            std::this_thread::sleep_for(pause);
            double before = thread_cpu_us();
            benchmark::DoNotOptimize(plugins::sample_foreground(x11.get()));
            sample.push_back(thread_cpu_us() - before);
            std::this_thread::sleep_for(pause);
            before = thread_cpu_us();
            benchmark::DoNotOptimize(platform::real_uid_of(own_pid));
            benchmark::DoNotOptimize(platform::program_path_of(own_pid));
            proc.push_back(thread_cpu_us() - before);
        }
    }
    state.counters["poll_no_write_us"] = median_of(no_write);
    state.counters["poll_write_us"] = median_of(write);
    state.counters["poll_mean_us"] = (2 * median_of(no_write) + median_of(write)) / 3;
    if (x11) {
        state.counters["x11_sample_us"] = median_of(sample);
        state.counters["proc_reads_us"] = median_of(proc);
    }
}
BENCHMARK(BM_MonitorPollCold)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    bench_rows::Collector collector;
    if (!bench_rows::run(argc, argv, {}, collector)) return 1;
    const auto* minute = collector.find_prefix("BM_MonitorThreadMinute");
    if (minute == nullptr || minute->counters.count("cpu_per_poll_us") == 0) return 0;
    double per_poll_ms = minute->counters.at("cpu_per_poll_us") / 1000;
    double period_ms = minute->counters.at("period_ms");
    constexpr double kAwServerMs = 8;  // per heartbeat, as the issue states it
    bench_rows::header();
    bench_rows::row("monitor poll at the real period (thread CPU per poll)",
                    bench_rows::fixed(per_poll_ms, 3) + " ms (" + minute->label + "; " +
                        bench_rows::fixed(minute->counters.at("polls"), 0) + " polls " +
                        bench_rows::fixed(period_ms / 1000, 1) + " s apart, " +
                        bench_rows::fixed(minute->counters.at("core_pct"), 3) + " % of a core)",
                    "aw-server's heartbeat, ~8 ms (stated: it cannot run here)",
                    per_poll_ms / kAwServerMs, "≤ 0.08 ms", per_poll_ms <= 0.08);
    return 0;
}
