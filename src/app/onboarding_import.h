// The onboarding import: the recorded foreground time turned into tracked apps
// and their usage records. Writes no log line.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/records/field_table.h"
#include "db/sqlite.h"

namespace quorvel::app {

// The counts of the onboarding import.
struct BackfillResult {
    // Tracked apps this run created.
    int64_t apps_inserted = 0;
    // Program days whose seconds created a usage row or raised a smaller one;
    // a day already holding at least those seconds is not counted, so a run
    // over history imported before answers 0.
    int64_t usage_rows_upserted = 0;
    // Program days left out as system processes (a program seen on five days
    // counts five).
    int64_t apps_skipped = 0;
    bool operator==(const BackfillResult&) const = default;
};

// One program-launch record, offered to the import beside the measured time.
struct UserAssistEntry {
    std::string name;
    int64_t run_count = 0;
    int64_t focus_time_ms = 0;
    bool operator==(const UserAssistEntry&) const = default;
};

// The JSON forms, key by key in this order.
inline constexpr auto kBackfillResultFields = std::tuple{
    db::json_field("apps_inserted", &BackfillResult::apps_inserted),
    db::json_field("usage_rows_upserted", &BackfillResult::usage_rows_upserted),
    db::json_field("apps_skipped", &BackfillResult::apps_skipped),
};
inline constexpr auto kUserAssistEntryFields = std::tuple{
    db::json_field("name", &UserAssistEntry::name),
    db::json_field("run_count", &UserAssistEntry::run_count),
    db::json_field("focus_time_ms", &UserAssistEntry::focus_time_ms),
};

Json to_json(const BackfillResult& result);
Json to_json(const UserAssistEntry& entry);

// Every program of foreground_usage (system processes excepted) becomes a
// tracked app when it is not one yet, and each of its days ends at the larger
// of the stored and the recorded seconds, so running it again adds nothing.
// One transaction: a failure keeps nothing of the run. The caller holds the
// lock for the whole call.
Result<BackfillResult> backfill_onboarding_data(db::Connection& conn);

}  // namespace quorvel::app
