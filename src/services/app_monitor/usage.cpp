#include "services/app_monitor/usage.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "db/repo/apps.h"
#include "db/repo/usage.h"
#include "domain/foreground/program_key.h"

namespace quorvel::services {

namespace {

std::optional<db::App> find_tracked_app(const db::DbHandle& db, std::string_view key) {
    auto logger = log::get("app_monitor");
    {
        auto guard = db->lock();
        auto exact = db::get_app_by_bundle_id(*guard, key);
        // A failed exact lookup falls through to the looser ones.
        if (exact && *exact) return std::move(**exact);
    }
    std::string base = domain::monitor_exe_basename(key);
    if (!base.empty()) {
        auto by_name = [&] {
            auto guard = db->lock();
            return db::get_app_by_exe_basename(*guard, base);
        }();
        if (!by_name) {
            logger->warn("get_app_by_exe_basename failed for {}: {}", key,
                         by_name.error().display());
        } else if (*by_name) {
            return std::move(**by_name);
        }
    }
    auto by_stem = [&] {
        auto guard = db->lock();
        return db::get_app_by_display_name_stem(*guard, key);
    }();
    if (!by_stem) {
        logger->warn("get_app_by_display_name_stem failed for {}: {}", key,
                     by_stem.error().display());
        return std::nullopt;
    }
    if (*by_stem) {
        logger->info("tracked-app match via display name for {} (matched id={}, display='{}')", key,
                     (*by_stem)->id, (*by_stem)->display_name);
        return std::move(**by_stem);
    }
    return std::nullopt;
}

}  // namespace

void accumulate_usage(const db::DbHandle& db, std::string_view key, std::string_view display_name,
                      int64_t seconds, std::string_view date) {
    if (seconds <= 0) return;
    auto logger = log::get("app_monitor");
    auto written = [&] {
        auto guard = db->lock();
        return db::add_foreground_seconds(*guard, key, display_name, date, seconds);
    }();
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
