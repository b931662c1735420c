// The website commands whose bodies are the command layer's own.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "db/database.h"

namespace quorvel::app {

struct CommandEnv;

// The command add_blocked_website: normalises the domain, refuses an unusable one
// with Invalid, then stores the normal form.
Result<void> add_blocked_website(const db::DbHandle& db, std::string_view domain);

// The command delete_blocked_website: deletes the row with this id (no match
// succeeds).
Result<void> delete_blocked_website(CommandEnv& env, int64_t id);

}  // namespace quorvel::app
