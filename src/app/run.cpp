#include "app/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "db/database.h"

namespace quorvel::app {

void fatal(const char* message, const char* detail) {
    std::fprintf(stderr, "%s: %s\n", message, detail);
    std::fflush(stderr);
    std::_Exit(1);
}

int run(int /*argc*/, char** /*argv*/) {
    const auto start = std::chrono::steady_clock::now();

    auto path = db::database_path();
    if (!path) fatal("could not resolve DB path", path.error().diagnostic().c_str());

    auto db = db::open_database(*path);
    if (!db) fatal("failed to open Quorvel database", db.error().diagnostic().c_str());
    const auto open_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();

    log::configure_from_env();
    auto logger = log::get("startup");
    logger->info("[startup] database open in {} ms", open_ms);
    logger->info("Quorvel DB at {}", *path);

    // The desktop shell and the background services join here as they are built.
    return 0;
}

}  // namespace quorvel::app
