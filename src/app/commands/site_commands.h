// The website commands whose bodies are the command layer's own.
#pragma once

#include <string_view>

#include "common/result.h"
#include "db/database.h"

namespace quorvel::app {

// The command add_blocked_website: normalises the domain, refuses an unusable one
// with Invalid, then stores the normal form.
Result<void> add_blocked_website(const db::DbHandle& db, std::string_view domain);

}  // namespace quorvel::app
