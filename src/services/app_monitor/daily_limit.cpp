#include "services/app_monitor/daily_limit.h"

#include <algorithm>

#include "common/time.h"
#include "db/repo/apps.h"
#include "db/repo/usage.h"
#include "domain/foreground/program_key.h"

namespace quorvel::services {

Json to_json(const LimitHit& hit) {
    Json out = Json::object();
    out["app_id"] = hit.app_id;
    out["bundle_id"] = hit.bundle_id;
    out["seconds_used"] = hit.seconds_used;
    out["limit_minutes"] = hit.limit_minutes;
    out["display_name"] = hit.display_name;
    if (hit.schedule_id) out["schedule_id"] = *hit.schedule_id;
    if (hit.schedule_name) out["schedule_name"] = *hit.schedule_name;
    return out;
}

LimitHit make_limit_hit(std::string_view key, const db::App& app, int64_t seconds_used,
                        int64_t limit_minutes) {
    LimitHit hit;
    hit.app_id = app.id;
    hit.bundle_id = std::string(key);
    hit.seconds_used = seconds_used;
    hit.limit_minutes = limit_minutes;
    hit.display_name = app.display_name;
    return hit;
}

namespace {

bool applies_on(int64_t days_mask, std::string_view date) {
    auto day = parse_ymd(date);
    if (!day) return false;
    // An empty mask is read as every day, like 127.
    if (days_mask == 0) return true;
    return ((days_mask >> weekday_monday0(*day)) & 1) != 0;
}

}  // namespace

Result<std::optional<db::App>> find_limited_app(db::Connection& conn, std::string_view key) {
    QV_TRY(auto app, db::get_app_by_bundle_id(conn, key));
    if (app) return app;
    std::string base = domain::monitor_exe_basename(key);
    if (base.empty()) return std::optional<db::App>();
    return db::get_app_by_exe_basename(conn, base);
}

int64_t effective_limit_minutes(const db::App& app, std::string_view date) {
    if (!app.daily_limit_minutes || *app.daily_limit_minutes <= 0) return 0;
    int64_t extra = 0;
    if (app.daily_limit_extra_date && *app.daily_limit_extra_date == date) {
        extra = std::max<int64_t>(app.daily_limit_extra_minutes, 0);
    }
    return *app.daily_limit_minutes + extra;
}

int64_t limit_in_force(const db::App& app, std::string_view mode, std::string_view date) {
    if (app.block_mode != mode) return 0;
    if (!applies_on(app.block_days_of_week, date)) return 0;
    return effective_limit_minutes(app, date);
}

Result<std::optional<LimitHit>> evaluate_daily_limit(const db::DbHandle& db, std::string_view key,
                                                     std::string_view mode, std::string_view date) {
    using None = std::optional<LimitHit>;
    auto guard = db->lock();
    QV_TRY(auto app, find_limited_app(*guard, key));
    if (!app) return None();
    int64_t limit = limit_in_force(*app, mode, date);
    if (limit <= 0) return None();
    QV_TRY(int64_t used, db::tracked_seconds_for_date(*guard, app->id, date));
    if (used <= limit * 60) return None();
    return None(make_limit_hit(key, *app, used, limit));
}

void HardBlockDebounce::record(const std::string& key, Instant at, uint32_t front_pid) {
    std::lock_guard lock(mu_);
    by_key_[key] = Close{at, front_pid};
}

std::optional<HardBlockDebounce::Close> HardBlockDebounce::last(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvel::services
