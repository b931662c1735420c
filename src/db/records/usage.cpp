/*
 * Reads usage rows from query results and writes usage figures as JSON, each through its header's
 * field table; the daily breakdown and the usage tick have no row reader and exist only as JSON.
 */
#include "db/records/usage.h"

namespace quorvel::db {

Result<ForegroundUsage> foreground_usage_from_row(const Row& row) {
    return read_fields<ForegroundUsage>(row, kForegroundUsageFields);
}

Result<UsageRecord> usage_record_from_row(const Row& row) {
    return read_fields<UsageRecord>(row, kUsageRecordFields);
}

// is_tracked is a JSON-only field, so the row fills the other three fields and is_tracked stays
// false until the caller sets it.
Result<AppTime> app_time_from_row(const Row& row) {
    return read_fields<AppTime>(row, kAppTimeFields);
}

Result<DailySeconds> daily_seconds_from_row(const Row& row) {
    return read_fields<DailySeconds>(row, kDailySecondsFields);
}

Json to_json(const UsageRecord& record) {
    return fields_json(record, kUsageRecordFields);
}

Json to_json(const AppTime& app_time) {
    return fields_json(app_time, kAppTimeFields);
}

Json to_json(const DailySeconds& day) {
    return fields_json(day, kDailySecondsFields);
}

Json to_json(const DailyTimeBreakdown& day) {
    return fields_json(day, kDailyTimeBreakdownFields);
}

Json to_json(const UsageTick& tick) {
    return fields_json(tick, kUsageTickFields);
}

}  // namespace quorvel::db
