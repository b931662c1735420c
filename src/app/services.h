// What the setup hook needs of the rest of the program: the application handle,
// the background services it starts, and the start-up cleanup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/state.h"
#include "common/result.h"
#include "db/database.h"

namespace quorvel::shell {
class Shell;
struct AppContext;
}  // namespace quorvel::shell

namespace quorvel::app {

// The application as the shell's callbacks and the background threads see it.
// Everything it refers to lives until the process ends.
struct AppHandle {
    AppState& state;
    shell::Shell& shell;
    const shell::AppContext& context;
};

// The starters of the background services. One that is not part of this build
// is left empty, and start-up goes on without it.
struct BackgroundServices {
    // Starts the detached thread quorvel-app-monitor; a thread that cannot be
    // created is fatal inside.
    std::function<void(AppHandle app, db::DbHandle db, int poll_ms)> start_app_monitor;
    // Starts the detached thread quorvel-address-bar-reader; likewise fatal.
    std::function<void(AppHandle app, db::DbHandle db)> start_address_bar_reader;
    // The bound port, or the reason neither port could be bound.
    std::function<Result<uint16_t, std::string>(db::DbHandle db)> start_block_page_server;
};

// The start-up cleanup: its thread body and its two passes for running inline.
struct StartupCleanup {
    std::function<void(db::DbHandle db)> thread_body;
    std::function<void(const db::DbHandle& db)> clean_apps;
    std::function<void(const db::DbHandle& db)> clean_sites;
};

// Starts a named detached thread; false when it could not be created.
using ThreadSpawner = std::function<bool(const char* name, std::function<void()> body)>;

struct SetupDeps {
    BackgroundServices services;
    StartupCleanup cleanup;
    ThreadSpawner spawn_thread;
};

// The real services, cleanup and thread creation.
SetupDeps system_setup_deps();

// A named std::thread, detached; false when the system refused it.
bool spawn_detached_thread(const char* name, std::function<void()> body);

}  // namespace quorvel::app
