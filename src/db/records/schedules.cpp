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

namespace {

// A bound that cannot be read as "YYYY-MM-DD" bounds nothing: such dates are
// stored as given, and the page's own test never looked at them.
bool within_dates(const Schedule& schedule, CivilDate day) {
    if (schedule.start_date) {
        auto first = parse_ymd(*schedule.start_date);
        if (first && day < *first) return false;
    }
    if (schedule.end_date) {
        auto last = parse_ymd(*schedule.end_date);
        if (last && day > *last) return false;
    }
    return true;
}

}  // namespace

std::optional<CivilDate> live_window_day(const Schedule& schedule, const LocalDateTime& at) {
    if (!schedule.enabled || schedule.start_minutes == schedule.end_minutes) return std::nullopt;
    // Today's bit and date decide, for the part of a window past midnight too.
    if (((schedule.days_of_week >> at.weekday) & 1) == 0) return std::nullopt;
    if (!within_dates(schedule, at.date)) return std::nullopt;
    const int64_t m = int64_t{at.hour} * 60 + at.minute;
    if (schedule.start_minutes < schedule.end_minutes) {
        if (m < schedule.start_minutes || m >= schedule.end_minutes) return std::nullopt;
        return at.date;
    }
    if (m >= schedule.start_minutes) return at.date;
    // The early part continues the window that began the evening before.
    if (m < schedule.end_minutes) return add_days(at.date, -1);
    return std::nullopt;
}

bool is_schedule_live(const Schedule& schedule, const LocalDateTime& at) {
    return live_window_day(schedule, at).has_value();
}

std::vector<int64_t> schedule_app_ids(const Schedule& schedule) {
    std::vector<int64_t> ids;
    Json parsed = Json::parse(schedule.app_ids_json, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return ids;
    for (const Json& id : parsed) {
        if (id.is_number_integer()) ids.push_back(id.get<int64_t>());
    }
    return ids;
}

}  // namespace quorvel::db
