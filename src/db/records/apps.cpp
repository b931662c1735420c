#include "db/records/apps.h"

namespace quorvel::db {

Result<App> app_from_row(const Row& row) {
    App app;
    QV_TRY(app.id, row.get<int64_t>(0));
    QV_TRY(app.bundle_id, row.get<std::string>(1));
    QV_TRY(app.display_name, row.get<std::string>(2));
    QV_TRY(app.category, row.get<std::string>(3));
    QV_TRY(app.daily_limit_minutes, row.get<std::optional<int64_t>>(4));
    QV_TRY(app.block_mode, row.get<std::string>(5));
    // Columns added by later migrations: a value of another kind reads as the default.
    app.daily_limit_extra_minutes = row.get<int64_t>(6).value_or(0);
    auto extra_date = row.get<std::string>(7);
    if (extra_date) app.daily_limit_extra_date = std::move(*extra_date);
    app.block_days_of_week = row.get<int64_t>(8).value_or(127);
    app.block_warning_minutes = row.get<int64_t>(9).value_or(5);
    return app;
}

Json to_json(const App& app) {
    Json out = Json::object();
    out["id"] = app.id;
    out["bundle_id"] = app.bundle_id;
    out["display_name"] = app.display_name;
    out["category"] = app.category;
    out["daily_limit_minutes"] = json_or_null(app.daily_limit_minutes);
    out["block_mode"] = app.block_mode;
    out["daily_limit_extra_minutes"] = app.daily_limit_extra_minutes;
    out["daily_limit_extra_date"] = json_or_null(app.daily_limit_extra_date);
    out["block_days_of_week"] = app.block_days_of_week;
    out["block_warning_minutes"] = app.block_warning_minutes;
    return out;
}

Json to_json(const DailyLimitExtraResult& result) {
    Json out = Json::object();
    out["new_extra"] = result.new_extra;
    out["capped"] = result.capped;
    return out;
}

}  // namespace quorvel::db
