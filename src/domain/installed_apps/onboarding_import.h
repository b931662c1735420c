// The onboarding import: the recorded foreground time turned into tracked apps
// and their usage records. Writes no log line.
#pragma once

#include <cstdint>

#include "common/result.h"
#include "db/records/services.h"
#include "db/sqlite.h"

namespace quorvel::domain {

using db::BackfillResult;

// Every program of foreground_usage (system processes excepted) becomes a
// tracked app when it is not one yet, and each of its days ends at the larger
// of the stored and the recorded seconds, so running it again adds nothing.
// One transaction: a failure keeps nothing of the run. The caller holds the
// lock for the whole call.
Result<BackfillResult> backfill_onboarding_data(db::Connection& conn);

}  // namespace quorvel::domain
