/*
 * Credits foreground seconds to the program's own day row and to the tracked app its key resolves
 * to, if any. The database lock is taken separately for each of the three steps: the program
 * write, the app lookup and the app write. Each lock is released before anything is logged.
 */
#include "services/app_monitor/usage.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "db/repo/apps.h"
#include "db/repo/usage.h"
#include "domain/foreground/program_key.h"

namespace quorvel::services {

namespace {

// A failed lookup is logged and treated as no match, so the seconds reach only the program's row.
std::optional<db::App> find_tracked_app(const db::DbHandle& db, std::string_view key) {
    auto logger = log::get("app_monitor");
    auto found = [&] {
        auto guard = db->lock();
        return domain::tracked_app_for_key(*guard, key);
    }();
    if (!found) {
        logger->warn("tracked-app lookup failed for {}: {}", key, found.error().display());
        return std::nullopt;
    }
    if (!*found) return std::nullopt;
    db::App& app = (*found)->app;
    // Only display-name matches are logged, with the id and display name of the app they picked.
    if ((*found)->match == domain::TrackedMatch::DisplayName) {
        logger->info("tracked-app match via display name for {} (matched id={}, display='{}')", key,
                     app.id, app.display_name);
    }
    return std::move(app);
}

}  // namespace

void accumulate_usage(const db::DbHandle& db, std::string_view key, std::string_view display_name,
                      int64_t seconds, std::string_view date) {
    // Zero or negative seconds write nothing, not even the program's row.
    if (seconds <= 0) return;
    auto logger = log::get("app_monitor");
    auto written = [&] {
        auto guard = db->lock();
        return db::add_foreground_seconds(*guard, key, display_name, date, seconds);
    }();
    // A failed program write does not stop the app write below.
    if (!written) {
        logger->warn("foreground_usage write failed for {}: {}", key, written.error().display());
    }
    auto app = find_tracked_app(db, key);
    if (!app) return;
    auto tracked = [&] {
        auto guard = db->lock();
        return db::add_usage_seconds(*guard, app->id, date, seconds);
    }();
    if (!tracked) {
        logger->warn("usage_records write failed for {}: {}", key, tracked.error().display());
    }
}

}  // namespace quorvel::services
