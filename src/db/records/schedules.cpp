#include "db/records/schedules.h"

namespace quorvel::db {

Result<Schedule> schedule_from_row(const Row& row) {
    Schedule s;
    QV_TRY(s.id, row.get<int64_t>(0));
    QV_TRY(s.name, row.get<std::string>(1));
    QV_TRY(s.enabled, row.get<bool>(2));
    QV_TRY(s.days_of_week, row.get<int64_t>(3));
    QV_TRY(s.start_minutes, row.get<int64_t>(4));
    QV_TRY(s.end_minutes, row.get<int64_t>(5));
    QV_TRY(s.app_ids_json, row.get<std::string>(6));
    QV_TRY(s.start_date, row.get<std::optional<std::string>>(7));
    QV_TRY(s.end_date, row.get<std::optional<std::string>>(8));
    return s;
}

Json to_json(const Schedule& schedule) {
    Json j = Json::object();
    j["id"] = schedule.id;
    j["name"] = schedule.name;
    j["enabled"] = schedule.enabled;
    j["days_of_week"] = schedule.days_of_week;
    j["start_minutes"] = schedule.start_minutes;
    j["end_minutes"] = schedule.end_minutes;
    j["app_ids_json"] = schedule.app_ids_json;
    j["start_date"] = json_or_null(schedule.start_date);
    j["end_date"] = json_or_null(schedule.end_date);
    return j;
}

}  // namespace quorvel::db
