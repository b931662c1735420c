#include "app/reports.h"

#include <fmt/format.h>

#include "common/clock.h"
#include "common/time.h"
#include "db/repo/reports.h"
#include "db/repo/sites.h"
#include "db/repo/window.h"

namespace quorvel::app {

namespace {

// How many rows the range reports answer.
constexpr int64_t kRangeReportLimit = 50;

}  // namespace

Result<std::vector<db::AppTime>> get_top_apps_today(const db::DbHandle& db, int64_t limit) {
    std::string today = today_ymd();
    auto guard = db->lock();
    return db::top_apps_for_date(*guard, today, limit);
}

Result<std::vector<db::AppTime>> read_apps_by_time_last_n_days(const db::DbHandle& db,
                                                               int64_t n_days) {
    QV_TRY(db::DayWindow window, db::n_days_window(n_days));
    auto guard = db->lock();
    return db::sum_app_time_range(*guard, window.first, window.last, kRangeReportLimit);
}

Result<std::vector<db::DailySeconds>> get_daily_foreground_seconds(const db::DbHandle& db,
                                                                   const std::string& start_date,
                                                                   const std::string& end_date) {
    if (!parse_ymd(start_date)) return AppError::invalid(fmt::format("start_date: {}", start_date));
    if (!parse_ymd(end_date)) return AppError::invalid(fmt::format("end_date: {}", end_date));
    auto guard = db->lock();
    return db::daily_foreground_seconds(*guard, start_date, end_date);
}

Result<std::vector<db::DailyTimeBreakdown>> read_daily_time_breakdown_last_n_days(
    const db::DbHandle& db, int64_t n_days) {
    QV_TRY(db::DayWindow window, db::n_days_window(n_days));
    auto guard = db->lock();
    return db::daily_time_breakdown(*guard, window.first, window.last);
}

Result<std::vector<db::SiteTime>> get_today_sites_by_time(const db::DbHandle& db, int64_t limit) {
    std::string today = today_ymd();
    auto guard = db->lock();
    return db::list_site_time_for_date(*guard, today, limit);
}

Result<int64_t> total_site_seconds_today(const db::DbHandle& db) {
    std::string today = today_ymd();
    auto guard = db->lock();
    return db::total_site_seconds_for_date(*guard, today);
}

Result<std::vector<db::SiteTime>> read_sites_by_time_last_n_days(const db::DbHandle& db,
                                                                 int64_t n_days) {
    QV_TRY(db::DayWindow window, db::n_days_window(n_days));
    auto guard = db->lock();
    return db::sum_site_time_range(*guard, window.first, window.last, kRangeReportLimit);
}

}  // namespace quorvel::app
