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

// The lookups answer none when no row matches. The caller holds the lock.
Result<std::optional<App>> get_app_by_id(Connection& conn, int64_t id);
// Byte-exact, case-sensitive.
Result<std::optional<App>> get_app_by_bundle_id(Connection& conn, std::string_view bundle_id);
// The oldest app whose lower-cased bundle_id is `basename`, or ends in it right
// after a slash or backslash, with or without a ",N" icon index after it.
// `basename` is already reduced (domain::exe_basename); none when it is empty.
Result<std::optional<App>> get_app_by_exe_basename(Connection& conn, std::string_view basename);
// The oldest app whose display name is `stem` (domain::display_name_stem), ASCII
// case ignored; none when it is empty.
Result<std::optional<App>> get_app_by_display_name(Connection& conn, std::string_view stem);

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

// Any text, stored as passed; an unknown id changes nothing.
Result<void> update_app_category(Connection& conn, int64_t id, std::string_view category);

}  // namespace quorvel::db
