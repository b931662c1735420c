// Daily-limit extensions: extra minutes granted to a tracked app for the rest of one day.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"

namespace quorvel::db {

// No day's extension grows beyond this.
inline constexpr int64_t kMaxDailyLimitExtraMinutes = 240;

// The extension that counts on `today`: the stored minutes when they were granted
// that day (byte-equal date texts), else 0.
int64_t todays_limit_extra(int64_t stored_minutes, const std::optional<std::string>& stored_date,
                           std::string_view today);

// Today's extension of an app for `date`; takes the lock itself. An unknown id
// fails with the no-row error.
Result<int64_t> current_limit_extra_locked(const DbHandle& db, int64_t app_id,
                                           std::string_view date);

// Adds minutes to the app's extension for `date` (an older day's is dropped),
// capped at 240, and answers the new extension. The caller holds the lock.
Result<int64_t> add_limit_extra(Connection& conn, int64_t app_id, std::string_view date,
                                int64_t minutes);

// Stops the app's pending hard-block countdown; true when one was pending.
using CancelPendingHardKill = std::function<bool(int64_t app_id)>;

// Body of the add_daily_limit_extra command: grants 1..=240 minutes for today,
// then cancels the app's pending hard-block countdown with no lock held.
Result<DailyLimitExtraResult> add_daily_limit_extra(
    const DbHandle& db, int64_t id, int64_t minutes,
    const CancelPendingHardKill& cancel_pending_hard_kill);

}  // namespace quorvel::db
