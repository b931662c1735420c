// Crediting foreground seconds to a program and to the tracked app it belongs to.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/database.h"

namespace quorvel::services {

// Writes the seconds to the program's day row and, when a tracked app matches
// (full path, then executable name, then display name), to the app's. Each
// write takes the lock on its own; failures are logged, never returned.
void accumulate_usage(const db::DbHandle& db, std::string_view key, std::string_view display_name,
                      int64_t seconds, std::string_view date);

}  // namespace quorvel::services
