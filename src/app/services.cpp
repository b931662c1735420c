#include "app/services.h"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

#include "app/startup_cleanup.h"
#include "common/log.h"

namespace quorvel::app {

bool spawn_detached_thread(const char* name, std::function<void()> body) {
    try {
        std::thread t([name = std::string(name), body = std::move(body)] {
            // Linux keeps at most 15 characters of a thread's name.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            try {
                body();
            } catch (const std::exception& e) {
                log::get("app")->error("thread {} failed: {}", name, e.what());
            } catch (...) {
                log::get("app")->error("thread {} failed", name);
            }
        });
        t.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

SetupDeps system_setup_deps() {
    SetupDeps deps;
    // The monitor, the address-bar reader and the block-page server join here
    // as they are built; until then start-up runs without them.
    deps.cleanup.thread_body = [](db::DbHandle db) { startup_cleanup_thread(std::move(db)); };
    deps.cleanup.clean_apps = [](const db::DbHandle& db) { auto_clean_apps(db); };
    deps.cleanup.clean_sites = [](const db::DbHandle& db) { auto_clean_sites(db); };
    deps.spawn_thread = spawn_detached_thread;
    return deps;
}

}  // namespace quorvel::app
