// Focus profiles: saved presets for a focus session, stored and returned unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/records/focus.h"
#include "db/sqlite.h"

namespace quorvel::db {

// The ten values a caller gives when inserting or updating a profile.
struct FocusProfileFields {
    std::string name;
    std::optional<std::string> description;
    std::string mode;
    int64_t duration_minutes = 0;
    int64_t break_minutes = 0;
    int64_t cycles = 0;
    std::string blocked_app_ids_json;
    std::string blocked_sites_json;
    bool apply_blocks = true;
    bool locked = false;
};

// The caller holds the lock for each of these.

// Used profiles first (latest use first), then the never used, newest first.
// Also the body of the list command.
Result<std::vector<FocusProfile>> list_focus_profiles(Connection& conn);
// A missing row is the "no rows" Db error.
Result<FocusProfile> get_focus_profile(Connection& conn, int64_t id);
// created_at is now, last_used_at absent.
Result<FocusProfile> create_focus_profile(Connection& conn, const FocusProfileFields& fields);
// Keeps created_at and last_used_at; NotFound when no row has the id.
Result<FocusProfile> save_focus_profile(Connection& conn, int64_t id,
                                        const FocusProfileFields& fields);
// Sets last_used_at to now; an unknown id changes nothing and is no error.
// Also the body of the touch command.
Result<void> touch_focus_profile(Connection& conn, int64_t id);

// Deletes the focus profile with this id; no match succeeds. The caller holds the lock.
Result<void> delete_focus_profile(Connection& conn, int64_t id);

}  // namespace quorvel::db
