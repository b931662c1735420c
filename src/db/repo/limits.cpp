#include "db/repo/limits.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "common/clock.h"

namespace quorvel::db {

namespace {

int64_t saturating_add(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return out;
}

// (minutes, date) of an app; the minutes strictly as an integer.
Result<std::pair<int64_t, std::optional<std::string>>> read_extra(Connection& conn,
                                                                  int64_t app_id) {
    return conn.query_row(
        "SELECT daily_limit_extra_minutes, daily_limit_extra_date FROM apps WHERE id = ?1",
        [](const Row& row) -> Result<std::pair<int64_t, std::optional<std::string>>> {
            QV_TRY(int64_t minutes, row.get<int64_t>(0));
            QV_TRY(auto date, row.get<std::optional<std::string>>(1));
            return std::make_pair(minutes, std::move(date));
        },
        app_id);
}

}  // namespace

int64_t todays_limit_extra(int64_t stored_minutes, const std::optional<std::string>& stored_date,
                           std::string_view today) {
    return stored_date && *stored_date == today ? stored_minutes : 0;
}

Result<int64_t> current_limit_extra_locked(const DbHandle& db, int64_t app_id,
                                           std::string_view date) {
    auto guard = db->lock();
    QV_TRY(auto stored, read_extra(*guard, app_id));
    return todays_limit_extra(stored.first, stored.second, date);
}

Result<int64_t> add_limit_extra(Connection& conn, int64_t app_id, std::string_view date,
                                int64_t minutes) {
    if (minutes < 1) return AppError::invalid("minutes must be positive");
    QV_TRY(auto stored, read_extra(conn, app_id));
    int64_t base = todays_limit_extra(stored.first, stored.second, date);
    int64_t updated = std::min(kMaxDailyLimitExtraMinutes, saturating_add(base, minutes));
    QV_CHECK(
        conn.execute("UPDATE apps SET daily_limit_extra_minutes = ?1, daily_limit_extra_date = ?2 "
                     "WHERE id = ?3",
                     updated, date, app_id));
    return updated;
}

Result<DailyLimitExtraResult> add_daily_limit_extra(
    const DbHandle& db, int64_t id, int64_t minutes,
    const CancelPendingHardKill& cancel_pending_hard_kill) {
    if (minutes < 1 || minutes > kMaxDailyLimitExtraMinutes) {
        return AppError::invalid(
            fmt::format("minutes must be between 1 and 240 (got {})", minutes));
    }
    std::string today = today_ymd();
    QV_TRY(int64_t previous, current_limit_extra_locked(db, id, today));
    int64_t updated = 0;
    {
        auto guard = db->lock();
        QV_TRY(updated, add_limit_extra(*guard, id, today, minutes));
    }
    // The lock is released: the countdown registry has its own.
    if (cancel_pending_hard_kill) (void)cancel_pending_hard_kill(id);
    return DailyLimitExtraResult{updated, updated < saturating_add(previous, minutes)};
}

}  // namespace quorvel::db
