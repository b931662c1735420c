/*
 * Grants tracked apps extra daily-limit minutes. The stored extension carries the date it was
 * granted for, so todays_limit_extra discards an older day's minutes when they are read, with no
 * separate clearing step. add_limit_extra builds on that read. add_daily_limit_extra checks the
 * focus lock, reads the previous extension, writes the new one, then cancels the app's pending
 * hard-kill countdown.
 */
#include "app/limits.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/saturating.h"
#include "db/repo/apps.h"
#include "db/repo/limits.h"
#include "domain/focus_block/focus_block.h"

namespace quorvel::app {

int64_t todays_limit_extra(int64_t stored_minutes, const std::optional<std::string>& stored_date,
                           std::string_view today) {
    // Example: 30 minutes stored under yesterday's date, asked about today, count as 0; the same
    // 30 stored under today's date count as 30.
    return stored_date && *stored_date == today ? stored_minutes : 0;
}

Result<int64_t> current_limit_extra(db::Connection& conn, int64_t app_id, std::string_view date) {
    QV_TRY(db::StoredLimitExtra stored, db::read_limit_extra(conn, app_id));
    return todays_limit_extra(stored.minutes, stored.date, date);
}

Result<int64_t> add_limit_extra(db::Connection& conn, int64_t app_id, std::string_view date,
                                int64_t minutes) {
    if (minutes < 1) return AppError::invalid("minutes must be positive");
    QV_TRY(int64_t base, current_limit_extra(conn, app_id, date));
    // saturating_add keeps a very large base plus minutes from overflowing before the cap; e.g.
    // base 200 plus 60 gives 260, stored as 240.
    int64_t updated = std::min(kMaxDailyLimitExtraMinutes, saturating_add(base, minutes));
    QV_CHECK(db::write_limit_extra(conn, app_id, updated, date));
    return updated;
}

Result<db::DailyLimitExtraResult> add_daily_limit_extra(const db::DbHandle& db,
                                                        services::PendingHardKills& pending,
                                                        int64_t id, int64_t minutes) {
    if (minutes < 1 || minutes > kMaxDailyLimitExtraMinutes) {
        return AppError::invalid(
            fmt::format("minutes must be between 1 and 240 (got {})", minutes));
    }
    std::string today = today_ymd();
    int64_t previous = 0;
    {
        auto guard = db->lock();
        const auto now = unix_now_ms();
        QV_TRY(auto lock, domain::app_lock(*guard, id, now));
        if (lock) {
            QV_TRY(auto app, db::get_app_by_id(*guard, id));
            return AppError::permission_denied(fmt::format(
                "{} is locked by your focus session until {}. Its limit can't be extended.",
                app ? app->display_name : lock->name, domain::lock_end_text(lock->until_ms, now)));
        }
        QV_TRY(previous, current_limit_extra(*guard, id, today));
    }
    int64_t updated = 0;
    {
        auto guard = db->lock();
        QV_TRY(updated, add_limit_extra(*guard, id, today, minutes));
    }
    // The lock is released: the countdown registry has its own.
    (void)pending.cancel(id);
    // The flag is true when the cap cut the grant: previous 200 plus 60 asked is 260 but updated
    // is 240, so true; previous 0 plus 60 gives 60, so false.
    return db::DailyLimitExtraResult{updated, updated < saturating_add(previous, minutes)};
}

}  // namespace quorvel::app
