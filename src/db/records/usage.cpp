#include "db/records/usage.h"

#include "db/repo/readable_rows.h"

namespace quorvel::db {

Result<ForegroundUsage> foreground_usage_from_row(const Row& row) {
    ForegroundUsage out;
    QV_TRY(out.bundle_id, text_repaired(row, 0));
    QV_TRY(out.display_name, text_repaired(row, 1));
    QV_TRY(out.date, text_repaired(row, 2));
    QV_TRY(out.seconds, row.get<int64_t>(3));
    return out;
}

Json to_json(const UsageRecord& record) {
    Json out = Json::object();
    out["app_id"] = record.app_id;
    out["date"] = record.date;
    out["seconds"] = record.seconds;
    return out;
}

Json to_json(const AppTime& app_time) {
    Json out = Json::object();
    out["bundle_id"] = app_time.bundle_id;
    out["display_name"] = app_time.display_name;
    out["seconds"] = app_time.seconds;
    out["is_tracked"] = app_time.is_tracked;
    return out;
}

Json to_json(const DailySeconds& day) {
    Json out = Json::object();
    out["date"] = day.date;
    out["seconds"] = day.seconds;
    return out;
}

Json to_json(const DailyTimeBreakdown& day) {
    Json out = Json::object();
    out["date"] = day.date;
    out["site_seconds"] = day.site_seconds;
    out["app_seconds"] = day.app_seconds;
    return out;
}

Json to_json(const UsageTick& tick) {
    Json out = Json::object();
    out["date"] = tick.date;
    out["total_today_seconds"] = tick.total_today_seconds;
    out["current_app_exe"] = json_or_null(tick.current_app_exe);
    out["current_app_name"] = json_or_null(tick.current_app_name);
    out["current_app_seconds_today"] = tick.current_app_seconds_today;
    out["generated_at"] = tick.generated_at;
    return out;
}

}  // namespace quorvel::db
