/*
 * Stores today's date as a visit, holding the database lock only for the insert, so a failure is
 * logged after the lock is released.
 */
#include "app/visits.h"

#include "common/clock.h"
#include "common/log.h"
#include "db/repo/usage.h"

namespace quorvel::app {

void record_today_visit(const db::DbHandle& db) {
    std::string today = today_ymd();
    Result<void> result;
    {
        auto guard = db->lock();
        result = db::insert_visit(*guard, today);
    }
    if (!result) {
        log::get("db")->warn("[visit] could not record today's visit: {}",
                             result.error().display());
    }
}

}  // namespace quorvel::app
