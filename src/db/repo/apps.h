// Tracked apps: matching a running program to a row of apps, listing and adding
// apps, and their per-app settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/database.h"
#include "db/records/apps.h"

namespace quorvel::db {

// A program path or name reduced to its lower-case executable file name:
// lower-cased, a trailing ",digits" icon index cut, folders dropped, trimmed.
// May be empty.
std::string exe_basename(std::string_view text);

// exe_basename without the final trim.
std::string exe_basename_untrimmed(std::string_view text);

// The lookups answer none when no row matches. The caller holds the lock.
Result<std::optional<App>> get_app_by_id(Connection& conn, int64_t id);
// Byte-exact, case-sensitive.
Result<std::optional<App>> get_app_by_bundle_id(Connection& conn, std::string_view bundle_id);
// The oldest app whose lower-cased bundle_id is the executable name, or ends in
// it right after a slash or backslash, with or without a ",N" icon index after it.
Result<std::optional<App>> get_app_by_exe_basename(Connection& conn, std::string_view path);
// The oldest app whose display name is the executable's stem, ASCII case ignored.
Result<std::optional<App>> get_app_by_display_name_stem(Connection& conn, std::string_view path);

// Every app, by display name with ASCII case ignored. Also the body of the
// list_apps command (the dispatcher holds the lock).
Result<std::vector<App>> list_apps(Connection& conn);

// Inserts a new app (category "other", no limit) and reads it back. A stored
// bundle_id fails on the table's UNIQUE constraint.
Result<App> add_manual_app(Connection& conn, std::string_view bundle_id,
                           std::string_view display_name);

// The stored app for the bundle_id unchanged, else a new one.
Result<App> upsert_app(Connection& conn, std::string_view bundle_id, std::string_view display_name,
                       std::string_view category, std::optional<int64_t> daily_limit_minutes);

// mode must be "none", "soft" or "hard"; an unknown id changes nothing.
Result<void> set_app_block_mode(Connection& conn, int64_t id, std::string_view mode);

// days_of_week 0..=127, warning_minutes 1..=60; the limit is stored as passed.
Result<void> set_app_block_schedule(Connection& conn, int64_t id,
                                    std::optional<int64_t> daily_limit_minutes,
                                    int64_t days_of_week, int64_t warning_minutes);

// The display name a manually added app gets: the given one trimmed, else the
// file stem of the (lower-cased) bundle_id, else "App".
std::string manual_app_display_name(std::string_view lowered_bundle_id,
                                    std::string_view display_name);

// Command bodies; each takes the lock itself for one repository operation.
// add_manual_app: trims and lower-cases the path ("path is empty" when nothing is left).
Result<App> add_manual_app_locked(const DbHandle& db, const std::string& bundle_id,
                                  const std::string& display_name);
Result<void> update_app_category(const DbHandle& db, int64_t id, const std::string& category);
Result<void> update_app_block_mode(const DbHandle& db, int64_t id, const std::string& mode);
Result<void> update_app_block_schedule(const DbHandle& db, int64_t id,
                                       std::optional<int64_t> minutes, int64_t days_of_week,
                                       int64_t warning_minutes);

}  // namespace quorvel::db
