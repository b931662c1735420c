/*
 * Checks and stores an app's daily limit. save_app_limit first resolves the owner to a row, either
 * by id or by tracking a program the way add_manual_app does. It then stores the schedule, then
 * the block mode, and reads the row back. Every step uses the caller's connection, and the first
 * refusal returns at once through QV_TRY or QV_CHECK.
 */
#include "app/app_limit.h"

#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "db/repo/apps.h"
#include "domain/foreground/program_key.h"

namespace quorvel::app {

namespace {

// Tracks the program the way add_manual_app does: the path trimmed and
// lower-cased, the name trimmed or taken from the path.
Result<db::App> track_program(db::Connection& conn, const LimitOwner& owner) {
    // Normalised so the same program typed with different case or surrounding spaces maps to one
    // path.
    std::string path = to_lower_unicode(trim_unicode(*owner.bundle_id));
    if (path.empty()) return AppError::invalid("path is empty");
    std::string name = domain::manual_app_display_name(path, owner.display_name.value_or(""));
    QV_TRY(db::App app, db::add_manual_app(conn, path, name));
    // Its limit is held to the whole day, not to the time since now.
    QV_CHECK(domain::count_day_so_far(conn, app, today_ymd()));
    // Written only when a category was given and differs from the stored one; otherwise the row
    // keeps its category and no update runs.
    if (owner.category && *owner.category != app.category) {
        QV_CHECK(db::update_app_category(conn, app.id, *owner.category));
    }
    return app;
}

Result<db::App> owner_app(db::Connection& conn, const LimitOwner& owner) {
    // Any one of the three program fields counts as asking to track a program, so an id sent with
    // only a category is refused as "both".
    bool program = owner.bundle_id || owner.display_name || owner.category;
    if (owner.id && program) {
        return AppError::invalid(
            "give an app id or a program to track (bundle_id, display_name, category), not both");
    }
    if (owner.id) {
        QV_TRY(auto app, db::get_app_by_id(conn, *owner.id));
        if (!app) return AppError::not_found(fmt::format("no app with id {}", *owner.id));
        return std::move(*app);
    }
    // A display_name or category without a bundle_id lands here too, since there is no path to
    // track.
    if (!owner.bundle_id) return AppError::invalid("an app id or a bundle_id is required");
    return track_program(conn, owner);
}

}  // namespace

Result<void> update_app_block_mode(db::Connection& conn, int64_t id, std::string_view mode) {
    // The match is exact and case-sensitive, so "Soft" is refused.
    if (mode != "none" && mode != "soft" && mode != "hard") {
        return AppError::invalid(fmt::format("invalid block mode: {}", mode));
    }
    return db::set_app_block_mode(conn, id, mode);
}

Result<void> update_app_block_schedule(db::Connection& conn, int64_t id,
                                       std::optional<int64_t> daily_limit_minutes,
                                       int64_t days_of_week, int64_t warning_minutes) {
    // Compared unsigned, so a negative mask fails too.
    if (static_cast<uint64_t>(days_of_week) > 127) {
        // 127 is seven bits all set, one bit per weekday; any value above it has a bit outside
        // that range.
        return AppError::invalid(
            fmt::format("days_of_week must be 0..=127 (got {})", days_of_week));
    }
    // Both ends inclusive: 1 and 60 pass, 0 and 61 fail.
    if (warning_minutes < 1 || warning_minutes > 60) {
        return AppError::invalid(
            fmt::format("warning_minutes must be 1..=60 (got {})", warning_minutes));
    }
    return db::set_app_block_schedule(conn, id, daily_limit_minutes, days_of_week, warning_minutes);
}

Result<db::App> save_app_limit(db::Connection& conn, const LimitOwner& owner,
                               const LimitValues& values) {
    QV_TRY(db::App app, owner_app(conn, owner));
    // Absent days and warning fall back to the row's current ones. For example, values with only
    // minutes = 30 on a row storing days 127 and warning 5 stores 30, 127 and 5.
    QV_CHECK(update_app_block_schedule(conn, app.id, values.minutes,
                                       values.days_of_week.value_or(app.block_days_of_week),
                                       values.warning_minutes.value_or(app.block_warning_minutes)));
    // Only presence is tested, so minutes = 0 still counts as a set limit and gets a mode.
    if (values.minutes) {
        QV_CHECK(update_app_block_mode(conn, app.id, values.block_mode.value_or("soft")));
    } else {
        // A removal refuses a bad mode as a save would, then stores none.
        if (values.block_mode) QV_CHECK(update_app_block_mode(conn, app.id, *values.block_mode));
        QV_CHECK(db::set_app_block_mode(conn, app.id, "none"));
    }
    // Read back because `app` holds the row as it was before the schedule and mode writes, so the
    // answer shows what was actually stored.
    QV_TRY(auto saved, db::get_app_by_id(conn, app.id));
    if (!saved) return AppError::internal("save_app_limit: row vanished");
    return std::move(*saved);
}

}  // namespace quorvel::app
