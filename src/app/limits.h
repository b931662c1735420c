// Daily-limit extensions: extra minutes granted to a tracked app for the rest of one day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"
#include "services/app_monitor/pending_hard_kills.h"

namespace quorvel::app {

// No day's extension grows beyond this.
inline constexpr int64_t kMaxDailyLimitExtraMinutes = 240;

// The extension that counts on `today`: the stored minutes when they were granted
// that day (byte-equal date texts), else 0.
int64_t todays_limit_extra(int64_t stored_minutes, const std::optional<std::string>& stored_date,
                           std::string_view today);

// Today's extension of an app for `date`. An unknown id fails with the no-row
// error. The caller holds the lock.
Result<int64_t> current_limit_extra(db::Connection& conn, int64_t app_id, std::string_view date);

// Adds minutes to the app's extension for `date` (an older day's is dropped),
// capped at 240, and answers the new extension. The caller holds the lock.
Result<int64_t> add_limit_extra(db::Connection& conn, int64_t app_id, std::string_view date,
                                int64_t minutes);

// Body of the add_daily_limit_extra command: grants 1..=240 minutes for today,
// then cancels the app's pending hard-block countdown with no lock held.
Result<db::DailyLimitExtraResult> add_daily_limit_extra(const db::DbHandle& db,
                                                        services::PendingHardKills& pending,
                                                        int64_t id, int64_t minutes);

}  // namespace quorvel::app
