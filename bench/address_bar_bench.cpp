// What the address-bar look costs the browser in front: Chromium's CPU (all of
// its processes) over windows of looks against windows without, interleaved,
// the look's own time in this process, and the monitor's poll (the X11 sample
// and the poll on a real database file) as the baseline, all in one run.
//
// Run by bench/address_bar_bench.sh, which starts Xvfb, the buses and Chromium
// on a page and names them:
//   QUORVEL_BENCH_BROWSER_PID  the browser's main process
//   QUORVEL_BENCH_URL          the page's address
//   QUORVEL_BENCH_LINKS        the page's size, for the output
// Knobs: RUNS (rounds, default 5), LOOKS (looks per window, default 10),
// PERIOD_MS (between looks, default 1000; the reader's own is 3000).
// The last line is "RESULT links=... browser_ms=... idle_ms=... look_ms=...
// look_cpu_ms=... poll_ms=..." (medians), which the script turns into rows.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/periodic_thread.h"
#include "db/database.h"
#include "platform/address_bar.h"
#include "platform/facilities.h"
#include "platform/linux/x11.h"
#include "proc_stat.h"
#include "services/address_bar_reader/address.h"
#include "services/address_bar_reader/address_search.h"
#include "services/app_monitor/app_monitor.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using SteadyClock = std::chrono::steady_clock;

int64_t env_int(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text ? std::atoll(text) : fallback;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "address_bar_bench: %s\n", what.c_str());
    std::exit(1);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::optional<double> process_cpu(int pid) {
    auto stat = bench_proc::read_stat(pid);
    if (!stat) return std::nullopt;
    return stat->cpu_seconds();
}

std::optional<int> parent_of(int pid) {
    auto stat = bench_proc::read_stat(pid);
    if (!stat) return std::nullopt;
    return stat->ppid;
}

// The browser's process and all its descendants (renderers, GPU, utilities,
// zygotes).
std::set<int> browser_processes(int browser) {
    std::map<int, int> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        int pid = std::stoi(name);
        if (auto ppid = parent_of(pid)) parents[pid] = *ppid;
    }
    std::set<int> family{browser};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parents) {
            if (family.count(ppid) != 0 && family.insert(pid).second) grew = true;
        }
    }
    return family;
}

// The browser's CPU so far, all its processes together. A process that ended
// since the last reading takes its seconds with it, so each window reads the
// same set of processes at both ends.
double browser_cpu(const std::set<int>& family) {
    double sum = 0;
    for (int pid : family) sum += process_cpu(pid).value_or(0);
    return sum;
}

double thread_cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The whole process's: the bus connection's worker thread does a look's reading
// and writing.
double process_cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ms_since(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The monitor as the program runs it, with the X11 reader, on a database file
// of its own.
struct Monitor {
    fs::path dir;
    db::DbHandle db;
    platform::Facilities facilities;
    Sleeper sleeper;
    services::PendingHardKills pending;
    std::unique_ptr<services::AppMonitor> monitor;

    Monitor() {
        dir = fs::temp_directory_path() / fmt::format("quorvel-address-bar-bench-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto opened = db::open_database((dir / "quorvel.sqlite").string());
        if (!opened) fail("cannot open the database");
        db = *opened;
        facilities.foreground = platform::make_x11_foreground_reader();
        monitor = std::make_unique<services::AppMonitor>(services::AppMonitorDeps{
            .service = {db, facilities, sleeper, nullptr},
            .pending_hard_kills = pending,
            .close_program = [](std::string_view) { return int64_t{0}; },
            .own_exe_path = std::nullopt,
            .latest_foreground = std::make_shared<domain::LatestForeground>(),
        });
    }
    ~Monitor() {
        monitor.reset();
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One poll; its CPU in ms on this thread.
    double poll() {
        double start = thread_cpu_now();
        monitor->tick();
        return (thread_cpu_now() - start) * 1000;
    }
};

}  // namespace

int main() {
    const char* pid_text = std::getenv("QUORVEL_BENCH_BROWSER_PID");
    const char* url = std::getenv("QUORVEL_BENCH_URL");
    if (pid_text == nullptr || url == nullptr) fail("run me through bench/address_bar_bench.sh");
    const int browser = std::atoi(pid_text);
    const int64_t links = env_int("QUORVEL_BENCH_LINKS", 0);
    const int runs = static_cast<int>(env_int("RUNS", 5));
    const int looks = static_cast<int>(env_int("LOOKS", 10));
    const std::chrono::milliseconds period{env_int("PERIOD_MS", 1000)};

    auto source = platform::make_address_bar_source();
    if (!source) fail("no address-bar source on this platform");
    source->turn_accessibility_on();
    const auto domain = services::url_to_domain(url);
    // The first look may come before the browser's tree is ready.
    std::optional<std::string> address;
    auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (SteadyClock::now() < deadline) {
        address = services::read_address(source.get(), static_cast<uint32_t>(browser));
        if (address && services::url_to_domain(*address) == domain) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!address || services::url_to_domain(*address) != domain) {
        fail(fmt::format("the look did not read {} (read: {})", url, address.value_or("nothing")));
    }
    std::printf("page: %s (%lld links), the look reads: %s\n", url, static_cast<long long>(links),
                address->c_str());

    Monitor monitor;
    if (!domain::sample_foreground(monitor.facilities.foreground.get())) {
        fail("the X11 reader sees nothing in front");
    }
    monitor.poll();  // arrives

    std::vector<double> per_look;
    std::vector<double> idle_per_slot;
    std::vector<double> look_wall;
    std::vector<double> look_cpu;
    std::vector<double> polls;
    int misses = 0;
    for (int round = 0; round < runs; ++round) {
        // Looks first in even rounds, idle first in odd ones, so a drift in
        // the browser's background work falls on both alike.
        double cpu[2] = {0, 0};
        for (int half = 0; half < 2; ++half) {
            const bool with_looks = (half == 0) == (round % 2 == 0);
            const auto family = browser_processes(browser);
            const double before = browser_cpu(family);
            auto slot = SteadyClock::now();
            for (int i = 0; i < looks; ++i) {
                polls.push_back(monitor.poll());
                if (with_looks) {
                    auto start = SteadyClock::now();
                    double cpu_start = process_cpu_now();
                    auto read =
                        services::read_address(source.get(), static_cast<uint32_t>(browser));
                    look_cpu.push_back((process_cpu_now() - cpu_start) * 1000);
                    look_wall.push_back(ms_since(start));
                    if (!read || services::url_to_domain(*read) != domain) ++misses;
                }
                slot += period;
                std::this_thread::sleep_until(slot);
            }
            cpu[with_looks ? 1 : 0] = (browser_cpu(family) - before) * 1000;
        }
        double extra = (cpu[1] - cpu[0]) / looks;
        per_look.push_back(extra);
        idle_per_slot.push_back(cpu[0] / looks);
        std::printf(
            "round %d: browser CPU %.1f ms with %d looks, %.1f ms without: %+.2f ms per look\n",
            round + 1, cpu[1], looks, cpu[0], extra);
        std::fflush(stdout);
    }
    if (misses > 0) std::printf("looks that did not read the page: %d\n", misses);
    std::printf(
        "RESULT links=%lld browser_ms=%.3f idle_ms=%.3f look_ms=%.3f look_cpu_ms=%.3f "
        "poll_ms=%.3f period_ms=%lld looks=%d runs=%d misses=%d\n",
        static_cast<long long>(links), median(per_look), median(idle_per_slot), median(look_wall),
        median(look_cpu), median(polls), static_cast<long long>(period.count()), looks, runs,
        misses);
    return 0;
}
