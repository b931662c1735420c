// The engine's failure as the wrapper's Db error, for the wrapper's own files;
// everyone else includes db/sqlite.h.
#pragma once

#include "common/error.h"

struct sqlite3;

namespace quorvel::db {

// The connection's message and extended code when there is a connection, else
// the code's generic text.
AppError engine_error(sqlite3* db, int code);

}  // namespace quorvel::db
