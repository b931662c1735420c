// Times the usage reports and a foreground flush on a database file holding two
// years of usage: 100 programs a day in foreground_usage, 40 of them tracked
// (usage_records), and 30 websites a day in site_time.
//
// The file goes to $QUORVEL_BENCH_DIR, else the system temp folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "app/reports.h"
#include "common/clock.h"
#include "common/time.h"
#include "db/database.h"
#include "db/repo/apps.h"
#include "db/repo/reports.h"
#include "db/repo/usage.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

constexpr int kDays = 730;
constexpr int kPrograms = 100;
constexpr int kTracked = 40;
constexpr int kSites = 30;

std::string program_path(int i) {
    return fmt::format("c:\\program files\\vendor {:02}\\program{:02}.exe", i, i);
}

void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench fixture failed: %s\n", what);
        std::abort();
    }
}

struct Fixture {
    fs::path dir;
    db::DbHandle db;
    std::vector<int64_t> tracked_ids;
    std::string today;

    Fixture() {
        const char* base = std::getenv("QUORVEL_BENCH_DIR");
        dir = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
              fmt::format("quorvel-reports-bench-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto opened = db::open_database((dir / "quorvel.sqlite").string());
        must(opened.has_value(), "open_database");
        db = *opened;
        today = today_ymd();
        fill();
    }
    ~Fixture() {
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void fill() {
        auto guard = db->lock();
        db::Connection& conn = *guard;
        for (int i = 0; i < kTracked; ++i) {
            auto app =
                db::upsert_app(conn, program_path(i), fmt::format("Program {:02}", i), "other", 60);
            must(app.has_value(), "upsert_app");
            tracked_ids.push_back(app->id);
        }
        must(conn.execute_batch("BEGIN").has_value(), "begin");
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> seconds(5, 4 * 3600);
        CivilDate last = *parse_ymd(today);
        std::vector<int> order(kPrograms);
        for (int i = 0; i < kPrograms; ++i) order[i] = i;
        // Oldest day first, programs in a shuffled order each day, as the monitor writes them.
        for (int d = kDays - 1; d >= 0; --d) {
            std::string date = format_ymd(add_days(last, -d));
            std::shuffle(order.begin(), order.end(), rng);
            for (int i : order) {
                int s = seconds(rng);
                must(conn.execute("INSERT INTO foreground_usage (bundle_id, display_name, date, "
                                  "seconds) VALUES (?1, ?2, ?3, ?4)",
                                  program_path(i), fmt::format("program{:02}", i), date, int64_t{s})
                         .has_value(),
                     "foreground_usage");
                if (i < kTracked) {
                    must(conn.execute("INSERT INTO usage_records (app_id, date, seconds) VALUES "
                                      "(?1, ?2, ?3)",
                                      tracked_ids[i], date, int64_t{s})
                             .has_value(),
                         "usage_records");
                }
            }
            for (int j = 0; j < kSites; ++j) {
                must(conn.execute("INSERT INTO site_time (date, domain, seconds, last_seen_at) "
                                  "VALUES (?1, ?2, ?3, ?4)",
                                  date, fmt::format("site{:02}.example.com", j),
                                  int64_t{seconds(rng) / 4}, date + "T12:00:00+00:00")
                         .has_value(),
                     "site_time");
            }
        }
        must(conn.execute_batch("COMMIT").has_value(), "commit");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

template <typename T>
void check(const T& result, benchmark::State& state) {
    if (!result) state.SkipWithError(result.error().display().c_str());
}

void BM_UsageForDate(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The dispatcher holds the lock around this command's read.
        auto guard = f.db->lock();
        auto r = db::list_usage_records_for_date(*guard, f.today);
        check(r, state);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_UsageForDate);

void BM_TotalForegroundSecondsForDate(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The dispatcher holds the lock around this command's read.
        auto guard = f.db->lock();
        auto r = db::total_foreground_seconds(*guard, f.today);
        check(r, state);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_TotalForegroundSecondsForDate);

void BM_TopAppsToday(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto r = app::get_top_apps_today(f.db, state.range(0));
        check(r, state);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_TopAppsToday)->Arg(10)->Arg(100);

void BM_AppsByTimeLastNDays(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto r = app::read_apps_by_time_last_n_days(f.db, state.range(0));
        check(r, state);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AppsByTimeLastNDays)->Arg(1)->Arg(7)->Arg(31)->Arg(365);

void BM_DailyForegroundSeconds(benchmark::State& state) {
    Fixture& f = fixture();
    std::string first = format_ymd(add_days(*parse_ymd(f.today), -(state.range(0) - 1)));
    for (auto _ : state) {
        auto r = app::get_daily_foreground_seconds(f.db, first, f.today);
        check(r, state);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DailyForegroundSeconds)->Arg(1)->Arg(7)->Arg(31)->Arg(365);

void BM_DailyTimeBreakdownLastNDays(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto r = app::read_daily_time_breakdown_last_n_days(f.db, state.range(0));
        check(r, state);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DailyTimeBreakdownLastNDays)->Arg(1)->Arg(7)->Arg(31)->Arg(365);

// The foreground write alone, on an existing row.
void BM_AddForegroundSeconds(benchmark::State& state) {
    Fixture& f = fixture();
    std::string path = program_path(70);
    for (auto _ : state) {
        auto guard = f.db->lock();
        auto r = db::add_foreground_seconds(*guard, path, "program70", f.today, 5);
        check(r, state);
    }
}
BENCHMARK(BM_AddForegroundSeconds);

// One flush of the monitor for a tracked program: the foreground write, then the
// tracked write, each its own hold of the lock and its own transaction.
void BM_ForegroundFlush(benchmark::State& state) {
    Fixture& f = fixture();
    std::string path = program_path(3);
    for (auto _ : state) {
        {
            auto guard = f.db->lock();
            auto r = db::add_foreground_seconds(*guard, path, "program03", f.today, 5);
            check(r, state);
        }
        {
            auto guard = f.db->lock();
            auto r = db::add_usage_seconds(*guard, f.tracked_ids[3], f.today, 5);
            check(r, state);
        }
    }
}
BENCHMARK(BM_ForegroundFlush);

}  // namespace

BENCHMARK_MAIN();
