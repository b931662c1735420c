#include "db/records/schedules.h"

namespace quorvel::db {

Result<Schedule> schedule_from_row(const Row& row) {
    return read_fields<Schedule>(row, kScheduleFields);
}

Json to_json(const Schedule& schedule) {
    return fields_json(schedule, kScheduleFields);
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
