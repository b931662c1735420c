// Tracked apps: matching a running program to a row of apps, listing and adding
// apps, and their per-app settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/records/apps.h"
#include "db/sqlite.h"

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

// Stores the mode as given (app::update_app_block_mode checks it); an unknown id
// changes nothing.
Result<void> set_app_block_mode(Connection& conn, int64_t id, std::string_view mode);

// Stores the limit, days and warning as given (app::update_app_block_schedule
// checks the ranges).
Result<void> set_app_block_schedule(Connection& conn, int64_t id,
                                    std::optional<int64_t> daily_limit_minutes,
                                    int64_t days_of_week, int64_t warning_minutes);

// The display name a manually added app gets: the given one trimmed, else the
// file stem of the (lower-cased) bundle_id, else "App".
std::string manual_app_display_name(std::string_view lowered_bundle_id,
                                    std::string_view display_name);

// Any text, stored as passed; an unknown id changes nothing.
Result<void> update_app_category(Connection& conn, int64_t id, std::string_view category);

}  // namespace quorvel::db
