// What a live schedule costs the foreground monitor: the schedule names a
// program that does not run, so every poll looks for it among the running
// processes and finds nothing. The machine's own processes are joined by a
// few hundred sleeping children, one of them replaced every second (a desktop
// starts programs all the time). The monitor runs over the real process list,
// and, as the baseline in the same run, over the same list seen through a
// table that offers nothing but the whole snapshot: the monitor then reads
// every process on every poll, as it did before it looked for new processes
// only. The floor is the same monitor with no schedule live.
//
// The database file goes to $QUORVEL_BENCH_DIR, else the system temp folder.
// QUORVEL_BENCH_SCHEDULE_CHILDREN sets the children (default 250),
// QUORVEL_BENCH_SCHEDULE_WINDOW_S the window of the real-period runs (60).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/json.h"
#include "common/periodic_thread.h"
#include "db/database.h"
#include "db/repo/apps.h"
#include "db/repo/schedules.h"
#include "platform/facilities.h"
#include "proc_stat.h"
#include "services/app_monitor/app_monitor.h"
#include "table_rows.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using SteadyTime = std::chrono::steady_clock::time_point;

// Named by the schedule; nothing runs it.
constexpr const char* kNamedProgram = "/opt/bench/never-running-game";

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

// A program that stays in front and is named by nothing.
class SteadyForeground final : public platform::ForegroundReader {
  public:
    std::optional<platform::ForegroundSample> sample() override {
        return platform::ForegroundSample{"/usr/bin/editor", "Editor", "editor", 4242};
    }
};

// The real table with only what every table offers: a poll can do no better
// than read the whole snapshot.
class SnapshotOnly final : public platform::ProcessTable {
  public:
    explicit SnapshotOnly(std::unique_ptr<platform::ProcessTable> inner)
        : inner_(std::move(inner)) {}
    std::vector<platform::ProcessEntry> snapshot() override { return inner_->snapshot(); }
    bool is_present(uint32_t pid) override { return inner_->is_present(pid); }
    uint32_t own_pid() override { return inner_->own_pid(); }
    Result<std::string> own_exe_path() override { return inner_->own_exe_path(); }
    std::optional<std::string> own_first_argument() override {
        return inner_->own_first_argument();
    }
    uint32_t own_uid() override { return inner_->own_uid(); }
    bool is_display_server(uint32_t pid) override { return inner_->is_display_server(pid); }
    std::optional<uint32_t> graphical_session_leader() override {
        return inner_->graphical_session_leader();
    }
    std::optional<uint32_t> request_close(uint32_t pid) override {
        return inner_->request_close(pid);
    }
    platform::TerminateOutcome terminate(uint32_t pid) override { return inner_->terminate(pid); }

  private:
    std::unique_ptr<platform::ProcessTable> inner_;
};

// Sleeping children, one replaced every second while churning.
class Children {
  public:
    explicit Children(int64_t count) {
        for (int64_t i = 0; i < count; ++i) pids_.push_back(spawn());
    }
    ~Children() {
        stop_churn();
        std::lock_guard lock(mu_);
        for (pid_t pid : pids_) end(pid);
    }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    void start_churn() {
        churning_ = true;
        churn_ = std::thread([this] {
            size_t next = 0;
            while (churning_) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                std::lock_guard lock(mu_);
                if (pids_.empty()) continue;
                next %= pids_.size();
                end(pids_[next]);
                pids_[next] = spawn();
                ++next;
                ++replaced_;
            }
        });
    }
    void stop_churn() {
        churning_ = false;
        if (churn_.joinable()) churn_.join();
    }
    int64_t replaced() const { return replaced_.load(); }

  private:
    static pid_t spawn() {
        pid_t pid = 0;
        char sleep_path[] = "/bin/sleep";
        char seconds[] = "3600";
        char* argv[] = {sleep_path, seconds, nullptr};
        must(posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ) == 0, "spawn sleep");
        return pid;
    }
    static void end(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    std::mutex mu_;
    std::vector<pid_t> pids_;
    std::thread churn_;
    std::atomic<bool> churning_{false};
    std::atomic<int64_t> replaced_{0};
};

Children& children() {
    static Children c(env_int("QUORVEL_BENCH_SCHEDULE_CHILDREN", 250));
    return c;
}

size_t running_processes() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++n;
    }
    return n;
}

// A database with one tracked app and, when `live`, a schedule over it that is
// live all day, every day.
struct Database {
    fs::path dir;
    db::DbHandle db;

    explicit Database(bool live) {
        const char* base = std::getenv("QUORVEL_BENCH_DIR");
        dir = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
              fmt::format("quorvel-schedule-bench-{}-{}", ::getpid(), live ? "live" : "none");
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto opened = db::open_database((dir / "quorvel.sqlite").string());
        must(opened.has_value(), "open_database");
        db = *opened;
        auto guard = db->lock();
        auto app = db::upsert_app(*guard, kNamedProgram, "Game", "other", std::nullopt);
        must(app.has_value(), "upsert_app");
        if (!live) return;
        db::ScheduleFields fields;
        fields.name = "All day";
        fields.days_of_week = 127;
        fields.start_minutes = 0;
        fields.end_minutes = 24 * 60;
        fields.app_ids_json = fmt::format("[{}]", app->id);
        must(db::create_schedule(*guard, fields).has_value(), "create_schedule");
    }
    ~Database() {
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Database& database(bool live) {
    static Database with(true);
    static Database without(false);
    return live ? with : without;
}

enum class Tables { SnapshotOnly = 0, Real = 1, NoScheduleLive = 2 };

const char* table_name(Tables kind) {
    switch (kind) {
        case Tables::SnapshotOnly:
            return "whole snapshot on every poll";
        case Tables::Real:
            return "ours";
        case Tables::NoScheduleLive:
            return "no schedule live";
    }
    return "";
}

// A monitor over the shared database with the process table of that kind.
struct Monitor {
    platform::Facilities facilities;
    Sleeper sleeper;
    TimerService timers;
    services::PendingHardKills pending;
    std::atomic<int64_t> mono_ms{1'000'000};
    std::unique_ptr<services::AppMonitor> monitor;

    Monitor(Tables kind, bool real_clock) {
        facilities.foreground = std::make_unique<SteadyForeground>();
        if (kind == Tables::SnapshotOnly) {
            facilities.processes = std::make_unique<SnapshotOnly>(platform::make_process_table());
        } else {
            facilities.processes = platform::make_process_table();
        }
        services::AppMonitorDeps deps{
            .service = {database(kind != Tables::NoScheduleLive).db, facilities, sleeper,
                        [](std::string_view, const Json& payload) {
                            benchmark::DoNotOptimize(dump_json(payload));
                            return true;
                        }},
            .pending_hard_kills = pending,
            .close_program = [](std::string_view) { return int64_t{0}; },
            .own_exe_path = std::nullopt,
            .timers = &timers,
        };
        if (!real_clock) {
            deps.monotonic_now = [this] {
                return SteadyTime(std::chrono::milliseconds(mono_ms.load()));
            };
        }
        must(timers.start().has_value(), "timers");
        monitor = std::make_unique<services::AppMonitor>(std::move(deps));
    }
    ~Monitor() {
        monitor.reset();
        timers.stop();
    }
};

// One poll after another, the scripted clock 2 s further each time (so the
// polls are hot: this is the work, not the wake-up).
void BM_SchedulePoll(benchmark::State& state) {
    const auto kind = static_cast<Tables>(state.range(0));
    children();
    state.SetLabel(table_name(kind));
    Monitor m(kind, false);
    m.monitor->tick();
    for (auto _ : state) {
        m.mono_ms += 2000;
        m.monitor->tick();
    }
    state.counters["processes"] = static_cast<double>(running_processes());
}
BENCHMARK(BM_SchedulePoll)
    ->Arg(static_cast<int>(Tables::SnapshotOnly))
    ->Arg(static_cast<int>(Tables::Real))
    ->Arg(static_cast<int>(Tables::NoScheduleLive))
    ->Unit(benchmark::kMicrosecond);

// CPU time of a thread of this process, in seconds.
std::optional<double> thread_cpu_seconds(const fs::path& task) {
    if (std::ifstream in(task / "schedstat"); in) {
        unsigned long long ns = 0;
        if (in >> ns) return static_cast<double>(ns) / 1e9;
    }
    auto stat = bench_proc::read_stat((task / "stat").string());
    if (!stat) return std::nullopt;
    return stat->cpu_seconds();
}

// The monitor thread's folder under /proc/self/task (Linux keeps 15
// characters of the name).
std::optional<fs::path> monitor_task() {
    const std::string name = std::string("quorvel-app-monitor").substr(0, 15);
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return entry.path();
    }
    return std::nullopt;
}

// The monitor thread at its real 2 s period over the window, the children
// churning: its CPU per poll and as a share of a core.
void BM_ScheduleMinute(benchmark::State& state) {
    const auto kind = static_cast<Tables>(state.range(0));
    const std::chrono::seconds window{env_int("QUORVEL_BENCH_SCHEDULE_WINDOW_S", 60)};
    children().start_churn();
    state.SetLabel(table_name(kind));
    for (auto _ : state) {
        Monitor m(kind, true);
        must(m.monitor->start().has_value(), "monitor start");
        std::optional<fs::path> task;
        for (int i = 0; i < 500 && !(task = monitor_task()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 500 && m.monitor->polls() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!task) {
            m.monitor->stop();
            state.SkipWithError("monitor thread not found in /proc/self/task");
            break;
        }
        auto before = thread_cpu_seconds(*task);
        uint64_t polls_before = m.monitor->polls();
        int64_t replaced_before = children().replaced();
        std::this_thread::sleep_for(window);
        auto after = thread_cpu_seconds(*task);
        auto polls = static_cast<double>(m.monitor->polls() - polls_before);
        m.monitor->stop();
        if (!before || !after) {
            state.SkipWithError("cannot read the monitor thread's CPU time");
            break;
        }
        double cpu = *after - *before;
        state.counters["thread_cpu_ms"] = cpu * 1e3;
        state.counters["core_pct"] = 100.0 * cpu / static_cast<double>(window.count());
        state.counters["polls"] = polls;
        state.counters["cpu_per_poll_us"] = polls > 0 ? 1e6 * cpu / polls : 0.0;
        state.counters["replaced"] = static_cast<double>(children().replaced() - replaced_before);
        state.counters["processes"] = static_cast<double>(running_processes());
    }
    children().stop_churn();
}
BENCHMARK(BM_ScheduleMinute)
    ->Arg(static_cast<int>(Tables::SnapshotOnly))
    ->Arg(static_cast<int>(Tables::Real))
    ->Arg(static_cast<int>(Tables::NoScheduleLive))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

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

// Where a poll's CPU goes, each part alone after the real period's pause (so
// it runs cold, as at the real period), this thread's CPU clock around it: the
// listing of the process ids, the path of one process (what a new process
// costs on each of its looks), and the whole snapshot.
// QUORVEL_BENCH_SCHEDULE_COLD_ROUNDS sets the rounds (default 6).
void BM_ScheduleParts(benchmark::State& state) {
    const int64_t rounds = env_int("QUORVEL_BENCH_SCHEDULE_COLD_ROUNDS", 6);
    const auto pause = services::kMonitorPollPeriod;
    children();
    auto table = platform::make_process_table();
    const auto own = static_cast<uint32_t>(::getpid());
    std::vector<double> listing, path, snapshot;
    for (auto _ : state) {
        for (int64_t r = 0; r < rounds; ++r) {
            std::this_thread::sleep_for(pause);
            double before = thread_cpu_us();
            benchmark::DoNotOptimize(table->pids());
            listing.push_back(thread_cpu_us() - before);
            std::this_thread::sleep_for(pause);
            before = thread_cpu_us();
            benchmark::DoNotOptimize(table->program_path(own));
            path.push_back(thread_cpu_us() - before);
            std::this_thread::sleep_for(pause);
            before = thread_cpu_us();
            benchmark::DoNotOptimize(table->snapshot());
            snapshot.push_back(thread_cpu_us() - before);
        }
    }
    state.counters["pid_listing_us"] = median_of(listing);
    state.counters["program_path_us"] = median_of(path);
    state.counters["snapshot_us"] = median_of(snapshot);
    state.counters["processes"] = static_cast<double>(running_processes());
}
BENCHMARK(BM_ScheduleParts)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) std::printf("load average at the start: %.2f\n", load[0]);
    bench_rows::Collector collector;
    if (!bench_rows::run(argc, argv, {}, collector)) return 1;
    if (getloadavg(load, 1) == 1) std::printf("load average at the end: %.2f\n", load[0]);

    bool header = false;
    auto row = [&](std::string_view figure, const std::string& ours, const std::string& baseline,
                   double ratio, std::string_view goal, bool met) {
        if (!header) bench_rows::header();
        header = true;
        bench_rows::row(figure, ours, baseline, ratio, goal, met);
    };
    auto ms = [](double us) { return bench_rows::fixed(us / 1000, 3) + " ms"; };

    auto poll = [&](Tables kind) {
        return collector.find(fmt::format("BM_SchedulePoll/{}", static_cast<int>(kind)));
    };
    if (const auto* ours = poll(Tables::Real), *before = poll(Tables::SnapshotOnly);
        ours != nullptr && before != nullptr) {
        const auto* floor = poll(Tables::NoScheduleLive);
        row("monitor poll with a schedule live, back to back (CPU, mean)",
            ms(ours->cpu_ms * 1000) + " (" + bench_rows::fixed(ours->counters.at("processes"), 0) +
                " processes" +
                (floor != nullptr ? "; none live: " + ms(floor->cpu_ms * 1000) : "") + ")",
            ms(before->cpu_ms * 1000) + " (the whole snapshot on every poll, same run)",
            ours->cpu_ms / before->cpu_ms, "≤ 0.2× the whole snapshot",
            ours->cpu_ms <= 0.2 * before->cpu_ms);
    }
    auto minute = [&](Tables kind) {
        return collector.find(
            fmt::format("BM_ScheduleMinute/{}/iterations:1", static_cast<int>(kind)));
    };
    if (const auto* ours = minute(Tables::Real), *before = minute(Tables::SnapshotOnly);
        ours != nullptr && before != nullptr && ours->counters.count("cpu_per_poll_us") != 0 &&
        before->counters.count("cpu_per_poll_us") != 0) {
        const auto* floor = minute(Tables::NoScheduleLive);
        const double per_poll = ours->counters.at("cpu_per_poll_us");
        const double theirs = before->counters.at("cpu_per_poll_us");
        std::string floor_text;
        if (floor != nullptr && floor->counters.count("cpu_per_poll_us") != 0) {
            floor_text = "; none live: " + ms(floor->counters.at("cpu_per_poll_us"));
        }
        const std::string ours_text =
            ms(per_poll) + " (" + bench_rows::fixed(ours->counters.at("core_pct"), 3) +
            " % of a core, " + bench_rows::fixed(ours->counters.at("processes"), 0) +
            " processes, one replaced a second" + floor_text + ")";
        const std::string theirs_text = ms(theirs) + " (" +
                                        bench_rows::fixed(before->counters.at("core_pct"), 3) +
                                        " % of a core: the whole snapshot on every poll, same run)";
        row("monitor thread at the real period with a schedule live (thread CPU per poll)",
            ours_text, theirs_text, per_poll / theirs, "≤ 0.2× the whole snapshot",
            per_poll <= 0.2 * theirs);
        // The monitor thread's own target, which the listing alone nearly spends.
        row("monitor thread at the real period with a schedule live (share of a core)", ours_text,
            theirs_text, per_poll / theirs, "≤ 0.05 % of a core",
            ours->counters.at("core_pct") <= 0.05);
    }
    if (const auto* parts = collector.find("BM_ScheduleParts/iterations:1"); parts != nullptr) {
        const double listing = parts->counters.at("pid_listing_us");
        const double snapshot = parts->counters.at("snapshot_us");
        row("listing the process ids alone, after a 2 s pause (thread CPU, median)",
            ms(listing) + " (" + bench_rows::fixed(parts->counters.at("processes"), 0) +
                " processes; one path: " + ms(parts->counters.at("program_path_us")) + ")",
            ms(snapshot) + " (the whole snapshot, same run)", listing / snapshot,
            "≤ 0.1× the whole snapshot", listing <= 0.1 * snapshot);
    }
    return 0;
}
