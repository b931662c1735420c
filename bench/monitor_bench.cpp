// Times the foreground monitor: the foreground sample and a poll with no
// change over the event-driven X11 source (the session's reader, as the
// program makes it), against the polling sample the program took before (a
// round trip to the X server and /proc reads on every poll), in the same run;
// a poll on a real database file with a fake reader (mean, a poll that only
// credits in memory and a poll that writes); and the CPU the monitor thread
// spends over a minute at its real period with each reader.
//
// The X11 figures need $DISPLAY with a foreground window (an X server without a
// window manager and tests/tools/x11_focus_window will do). The database file
// goes to $QUORVEL_BENCH_DIR, else the system temp folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "domain/foreground/program_key.h"
#include "platform/facilities.h"
#include "platform/linux/proc.h"
#include "platform/linux/process_sample.h"
#include "platform/linux/session_foreground.h"
#include "proc_stat.h"
#include "services/app_monitor/app_monitor.h"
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

// The baseline: the foreground sample as the program took it before it
// followed the server's changes. Every sample asks the server for the active
// window, then in one more round trip for its client's process id, its
// _NET_WM_PID and both titles, then reads /proc for the process.
class PollingX11Reader final : public platform::ForegroundReader {
  public:
    PollingX11Reader() {
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c_) != 0) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        active_ = atom("_NET_ACTIVE_WINDOW");
        wm_pid_ = atom("_NET_WM_PID");
        wm_name_ = atom("_NET_WM_NAME");
        utf8_ = atom("UTF8_STRING");
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(c_, &xcb_res_id);
        has_res_ = res != nullptr && res->present != 0;
    }
    ~PollingX11Reader() override { xcb_disconnect(c_); }
    PollingX11Reader(const PollingX11Reader&) = delete;
    PollingX11Reader& operator=(const PollingX11Reader&) = delete;

    std::optional<platform::ForegroundSample> sample() override {
        if (xcb_connection_has_error(c_) != 0) return std::nullopt;
        auto active = property(read(root_, active_, XCB_ATOM_WINDOW));
        if (!active || active->size() < 4) return std::nullopt;
        xcb_window_t window = 0;
        std::memcpy(&window, active->data(), 4);
        if (window == XCB_WINDOW_NONE) return std::nullopt;
        xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        std::optional<xcb_res_query_client_ids_cookie_t> client;
        if (has_res_) client = xcb_res_query_client_ids(c_, 1, &asked);
        auto pid_read = read(window, wm_pid_, XCB_ATOM_CARDINAL);
        auto title_read = read(window, wm_name_, utf8_);
        auto legacy_read = read(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        uint32_t pid = 0;
        if (client) {
            auto* reply = xcb_res_query_client_ids_reply(c_, *client, nullptr);
            if (reply != nullptr) {
                auto it = xcb_res_query_client_ids_ids_iterator(reply);
                if (it.rem > 0 && xcb_res_client_id_value_value_length(it.data) > 0) {
                    pid = xcb_res_client_id_value_value(it.data)[0];
                }
            }
            std::free(reply);
        }
        auto wm_pid = property(pid_read);
        if (pid == 0 && wm_pid && wm_pid->size() >= 4) std::memcpy(&pid, wm_pid->data(), 4);
        auto title = property(title_read);
        auto legacy = property(legacy_read);
        return platform::sample_of_process(pid, title ? *title : legacy.value_or(""));
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        auto* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }
    xcb_get_property_cookie_t read(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        return xcb_get_property(c_, 0, window, property, type, 0, 1u << 16);
    }
    std::optional<std::string> property(xcb_get_property_cookie_t cookie) {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_property_reply(c_, cookie, &error);
        std::free(error);
        std::optional<std::string> value;
        if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
            value.emplace(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t active_ = XCB_ATOM_NONE;
    xcb_atom_t wm_pid_ = XCB_ATOM_NONE;
    xcb_atom_t wm_name_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_ = XCB_ATOM_NONE;
    bool has_res_ = false;
};

// The program's reader (make_session_foreground): in an X11 session, the X11
// source alone, told of changes on its own thread.
class SessionReader final : public platform::ForegroundReader {
  public:
    SessionReader() : session_(platform::make_session_foreground()) {}
    std::optional<platform::ForegroundSample> sample() override { return session_->sample(); }

  private:
    std::shared_ptr<platform::SessionForeground> session_;
};

enum class ReaderKind { Polling, Event };

const char* kind_name(ReaderKind kind) {
    return kind == ReaderKind::Polling ? "polling X11 reader" : "X11 source";
}

// A reader of that kind on $DISPLAY, when it gives a sample; none otherwise.
std::unique_ptr<platform::ForegroundReader> x11_reader(ReaderKind kind) {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    std::unique_ptr<platform::ForegroundReader> reader;
    if (kind == ReaderKind::Polling) {
        reader = std::make_unique<PollingX11Reader>();
    } else {
        reader = std::make_unique<SessionReader>();
    }
    if (!domain::sample_foreground(reader.get())) return nullptr;
    return reader;
}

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

// The monitor thread's CPU clock as it polls, to split a poll's cost from the
// wake-up's without touching the monitor: a poll asks the reader near its
// start, and its last emit ends it (usage-tick only on a poll that wrote or
// saw another program). Touched by the monitor thread alone.
struct PollMarks {
    double asked = -1;
    double last_emit = -1;
    bool wrote = false;
    std::vector<double> quiet;    // polls that credited in memory only
    std::vector<double> writing;  // polls that wrote (or switched)
    std::vector<double> between;  // from a poll's end to the next one's start

    void reader_asked() {
        double now = thread_cpu_us();
        if (asked >= 0 && last_emit >= asked) {
            (wrote ? writing : quiet).push_back(last_emit - asked);
            between.push_back(now - last_emit);
        }
        asked = now;
        wrote = false;
    }
    void emitted(std::string_view event) {
        last_emit = thread_cpu_us();
        wrote = wrote || event == services::kUsageTickEvent;
    }
};

// A reader that marks when the monitor asks it.
class MarkedReader final : public platform::ForegroundReader {
  public:
    MarkedReader(std::unique_ptr<platform::ForegroundReader> inner, PollMarks& marks)
        : inner_(std::move(inner)), marks_(marks) {}
    std::optional<platform::ForegroundSample> sample() override {
        marks_.reader_asked();
        return inner_->sample();
    }

  private:
    std::unique_ptr<platform::ForegroundReader> inner_;
    PollMarks& marks_;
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

// Tracks the program the reader has in front, so the limit step reads an app.
void track_front(platform::ForegroundReader* reader) {
    database().track(domain::sample_foreground(reader)->exe_path);
}

// A monitor over the shared database with its own reader, clock and sink.
struct Monitor {
    platform::Facilities facilities;
    Sleeper sleeper;
    services::PendingHardKills pending;
    std::atomic<int64_t> mono_ms{1'000'000};
    std::unique_ptr<services::AppMonitor> monitor;

    // A scripted clock, unless `real_clock`; with `marks`, the polls mark them.
    Monitor(std::unique_ptr<platform::ForegroundReader> reader, bool real_clock,
            std::chrono::milliseconds period = services::kMonitorPollPeriod,
            PollMarks* marks = nullptr) {
        if (marks != nullptr) reader = std::make_unique<MarkedReader>(std::move(reader), *marks);
        facilities.foreground = std::move(reader);
        services::AppMonitorDeps deps{
            .service = {database().db, facilities, sleeper,
                        [marks](std::string_view event, const Json& payload) {
                            // The page gets the payload as text.
                            benchmark::DoNotOptimize(dump_json(payload));
                            if (marks != nullptr) marks->emitted(event);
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
        monitor = std::make_unique<services::AppMonitor>(std::move(deps));
    }

    void tick_after_2s() {
        mono_ms += 2000;
        monitor->tick();
    }
};

// One sample as the monitor takes it, then the path lower-cased: the polling
// reader's round trips and /proc reads, against the source's latest reading.
void BM_X11Sample(benchmark::State& state) {
    const auto kind = static_cast<ReaderKind>(state.range(0));
    auto reader = x11_reader(kind);
    if (!reader) {
        state.SkipWithError("no foreground sample from $DISPLAY (is a window in front?)");
        return;
    }
    state.SetLabel(std::string(kind_name(kind)) + ": " +
                   domain::sample_foreground(reader.get())->exe_path);
    for (auto _ : state) {
        auto sample = domain::sample_foreground(reader.get());
        benchmark::DoNotOptimize(sample);
    }
}
BENCHMARK(BM_X11Sample)
    ->Arg(static_cast<int>(ReaderKind::Polling))
    ->Arg(static_cast<int>(ReaderKind::Event));

// One poll with a program that stays in front and 2 s between polls: two polls
// in three only credit in memory, the third writes (5 s or more gathered).
void BM_MonitorPoll(benchmark::State& state) {
    track_front(std::make_unique<SteadyForeground>().get());
    Monitor m(std::make_unique<SteadyForeground>(), false);
    m.monitor->tick();  // arrives
    for (auto _ : state) m.tick_after_2s();
    state.counters["polls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitorPoll);

// Runs the polls in cycles of three and times only the one at `phase` (0 and 1
// credit in memory, 2 writes).
void time_poll_phase(benchmark::State& state, std::unique_ptr<platform::ForegroundReader> reader,
                     int phase) {
    track_front(reader.get());
    Monitor m(std::move(reader), false);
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
    time_poll_phase(state, std::make_unique<SteadyForeground>(), 0);
}
BENCHMARK(BM_MonitorPollNoWrite)->UseManualTime();

void BM_MonitorPollFlush(benchmark::State& state) {
    time_poll_phase(state, std::make_unique<SteadyForeground>(), 2);
}
BENCHMARK(BM_MonitorPollFlush)->UseManualTime();

// A poll with no change and no write over each real reader, back to back.
void BM_MonitorTickNoChange(benchmark::State& state) {
    const auto kind = static_cast<ReaderKind>(state.range(0));
    auto reader = x11_reader(kind);
    if (!reader) {
        state.SkipWithError("no foreground sample from $DISPLAY (is a window in front?)");
        return;
    }
    state.SetLabel(kind_name(kind));
    time_poll_phase(state, std::move(reader), 0);
}
BENCHMARK(BM_MonitorTickNoChange)
    ->Arg(static_cast<int>(ReaderKind::Polling))
    ->Arg(static_cast<int>(ReaderKind::Event))
    ->UseManualTime();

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

// The monitor thread at its real 2 s period for a minute with one X11 reader
// (the argument: polling or the source), the program in front staying there:
// its CPU over the minute, and, from the marks, the median poll that credited
// in memory only, the median poll that wrote, and the median cost between two
// polls (the wake-up). To see how much of a poll's cost comes from running
// cold, QUORVEL_BENCH_MONITOR_PERIOD_MS and QUORVEL_BENCH_MONITOR_WINDOW_S
// change the period and the window.
void BM_MonitorThreadMinute(benchmark::State& state) {
    const auto kind = static_cast<ReaderKind>(state.range(0));
    const std::chrono::milliseconds period{
        env_int("QUORVEL_BENCH_MONITOR_PERIOD_MS", services::kMonitorPollPeriod.count())};
    const std::chrono::seconds window{env_int("QUORVEL_BENCH_MONITOR_WINDOW_S", 60)};
    auto reader = x11_reader(kind);
    if (!reader) {
        state.SkipWithError("no foreground sample from $DISPLAY (is a window in front?)");
        return;
    }
    state.SetLabel(std::string(kind_name(kind)) + ": " +
                   domain::sample_foreground(reader.get())->exe_path);
    track_front(reader.get());

    PollMarks marks;
    for (auto _ : state) {
        Monitor m(std::move(reader), true, period, &marks);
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
        // Read once the thread has stopped.
        state.counters["quiet_poll_us"] = median_of(marks.quiet);
        state.counters["writing_poll_us"] = median_of(marks.writing);
        state.counters["between_polls_us"] = median_of(marks.between);
    }
}
BENCHMARK(BM_MonitorThreadMinute)
    ->Arg(static_cast<int>(ReaderKind::Polling))
    ->Arg(static_cast<int>(ReaderKind::Event))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Where a poll's CPU goes when it runs cold, as at the real period: each part
// on its own after the real period's pause, this thread's CPU time around it
// (so the wake-up is left out). The parts: a poll with the fake reader that
// only credits in memory and one that writes; with $DISPLAY, a poll with no
// change and no write over each X11 reader, each reader's sample, and, of the
// polling sample, the reads of /proc for its process (owner, then program
// path). QUORVEL_BENCH_MONITOR_COLD_ROUNDS sets the rounds (default 8, one
// pause per part).
void BM_MonitorPollCold(benchmark::State& state) {
    const auto pause = services::kMonitorPollPeriod;
    const int64_t rounds = env_int("QUORVEL_BENCH_MONITOR_COLD_ROUNDS", 8);
    track_front(std::make_unique<SteadyForeground>().get());
    struct Real {
        const char* name;
        std::unique_ptr<Monitor> monitor;                    // over this reader, for its polls
        std::unique_ptr<platform::ForegroundReader> reader;  // another, for its samples
        std::vector<double> ticks, samples;
    };
    std::vector<Real> real;
    for (auto [kind, name] :
         {std::pair{ReaderKind::Polling, "polling"}, std::pair{ReaderKind::Event, "source"}}) {
        auto for_monitor = x11_reader(kind);
        auto for_samples = x11_reader(kind);
        if (!for_monitor || !for_samples) continue;
        track_front(for_monitor.get());
        real.push_back({name,
                        std::make_unique<Monitor>(std::move(for_monitor), false),
                        std::move(for_samples),
                        {},
                        {}});
    }
    const auto own_pid = static_cast<uint32_t>(::getpid());
    std::vector<double> no_write, write, proc;
    for (auto _ : state) {
        Monitor m(std::make_unique<SteadyForeground>(), false);
        m.monitor->tick();  // arrives; every third poll from here writes
        for (auto& r : real) r.monitor->monitor->tick();
        for (int64_t r = 0; r < rounds; ++r) {
            for (int phase = 0; phase < 3; ++phase) {
                std::this_thread::sleep_for(pause);
                double before = thread_cpu_us();
                m.tick_after_2s();
                (phase == 2 ? write : no_write).push_back(thread_cpu_us() - before);
            }
            if (real.empty()) continue;
            for (auto& x : real) {
                // Two polls in three write nothing: time the first of each cycle.
                for (int phase = 0; phase < 3; ++phase) {
                    std::this_thread::sleep_for(phase == 0 ? pause : std::chrono::milliseconds(0));
                    double before = thread_cpu_us();
                    x.monitor->tick_after_2s();
                    if (phase == 0) x.ticks.push_back(thread_cpu_us() - before);
                }
                std::this_thread::sleep_for(pause);
                double before = thread_cpu_us();
                benchmark::DoNotOptimize(domain::sample_foreground(x.reader.get()));
                x.samples.push_back(thread_cpu_us() - before);
            }
            std::this_thread::sleep_for(pause);
            double before = thread_cpu_us();
            benchmark::DoNotOptimize(platform::real_uid_of(own_pid));
            benchmark::DoNotOptimize(platform::program_path_of(own_pid));
            proc.push_back(thread_cpu_us() - before);
        }
    }
    state.counters["poll_no_write_us"] = median_of(no_write);
    state.counters["poll_write_us"] = median_of(write);
    state.counters["poll_mean_us"] = (2 * median_of(no_write) + median_of(write)) / 3;
    for (const auto& x : real) {
        state.counters[fmt::format("{}_tick_us", x.name)] = median_of(x.ticks);
        state.counters[fmt::format("{}_sample_us", x.name)] = median_of(x.samples);
    }
    if (!real.empty()) state.counters["proc_reads_us"] = median_of(proc);
}
BENCHMARK(BM_MonitorPollCold)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    bench_rows::Collector collector;
    if (!bench_rows::run(argc, argv, {}, collector)) return 1;
    bool header = false;
    auto row = [&](std::string_view figure, const std::string& ours, const std::string& baseline,
                   double ratio, std::string_view goal, bool met) {
        if (!header) bench_rows::header();
        header = true;
        bench_rows::row(figure, ours, baseline, ratio, goal, met);
    };
    auto ms = [](double us) { return bench_rows::fixed(us / 1000, 3) + " ms"; };

    auto minute = [&](ReaderKind kind) {
        return collector.find(
            fmt::format("BM_MonitorThreadMinute/{}/iterations:1", static_cast<int>(kind)));
    };
    const auto* event = minute(ReaderKind::Event);
    const auto* polling = minute(ReaderKind::Polling);
    auto both_have = [&](const char* counter) {
        return event != nullptr && polling != nullptr && event->counters.count(counter) != 0 &&
               polling->counters.count(counter) != 0;
    };

    // The goal: a poll that only credits the program already known.
    if (both_have("quiet_poll_us")) {
        double ours = event->counters.at("quiet_poll_us");
        double theirs = polling->counters.at("quiet_poll_us");
        row("monitor poll at the real period, program unchanged, no write (thread CPU, median)",
            ms(ours) + " (X11 source)", ms(theirs) + " (the polling X11 reader, same run)",
            ours / theirs, "≤ 0.08 ms", ours <= 80);
    }
    const auto* cold = collector.find("BM_MonitorPollCold/iterations:1");
    if (cold != nullptr && cold->counters.count("source_tick_us") != 0) {
        double ours = cold->counters.at("source_tick_us");
        double theirs = cold->counters.at("polling_tick_us");
        row("the same poll alone after a 2 s pause (thread CPU, median)",
            ms(ours) + " (X11 source)", ms(theirs) + " (the polling X11 reader, same run)",
            ours / theirs, "≤ 0.08 ms", ours <= 80);
    }

    // Every poll at the real period: wake-ups and every third poll's write included.
    if (event == nullptr || event->counters.count("cpu_per_poll_us") == 0) return 0;
    const double per_poll = event->counters.at("cpu_per_poll_us");
    const std::string ours = ms(per_poll) + " (" + event->label + "; " +
                             bench_rows::fixed(event->counters.at("polls"), 0) + " polls " +
                             bench_rows::fixed(event->counters.at("period_ms") / 1000, 1) +
                             " s apart, " + bench_rows::fixed(event->counters.at("core_pct"), 3) +
                             " % of a core)";
    if (polling != nullptr && polling->counters.count("cpu_per_poll_us") != 0) {
        const double theirs = polling->counters.at("cpu_per_poll_us");
        row("monitor thread at the real period, every poll (thread CPU per poll)", ours,
            ms(theirs) + " (the polling X11 reader, same run)", per_poll / theirs,
            "below the polling reader", per_poll < theirs);
    }
    constexpr double kAwServerMs = 8;  // per heartbeat, as stated: it cannot run here
    row("monitor thread at the real period, every poll (thread CPU per poll)", ours,
        "aw-server's heartbeat, ~8 ms (stated: it cannot run here)", per_poll / 1000 / kAwServerMs,
        "≤ 0.08 ms", per_poll <= 80);
    return 0;
}
