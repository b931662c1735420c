// The background services and their shared state, owned in one place: the
// setup hook starts the services in its order, the end of the program stops
// them in reverse, and commands reach the state through `CommandEnv::services`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/change_forwarder.h"
#include "app/state.h"
#include "common/periodic_thread.h"
#include "common/result.h"
#include "common/timers.h"
#include "db/changes.h"
#include "db/database.h"
#include "domain/blocklist/blocklist_subscribers.h"
#include "domain/blocklist/temporary_unblocks.h"
#include "domain/browser_extension/heartbeat.h"
#include "domain/browser_extension/link.h"
#include "domain/browser_history/visit_source.h"
#include "domain/website_blocker/website_blocker.h"
#include "platform/file_probe.h"
#include "services/address_bar_reader/switch.h"
#include "services/app_monitor/limit_cache.h"
#include "services/app_monitor/pending_hard_kills.h"
#include "services/app_monitor/schedule_block.h"
#include "services/block_page_server/server.h"
#include "services/service.h"

namespace quorvel::shell {
class Shell;
struct AppContext;
}  // namespace quorvel::shell

namespace quorvel::app {

// The application as the shell's callbacks see it. Everything it refers to
// lives until the process ends.
struct AppHandle {
    AppState& state;
    shell::Shell& shell;
    const shell::AppContext& context;
};

class Services {
  public:
    Services() = default;
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Runs the timed work (timed blocks, unblocks, countdowns) on one thread;
    // stopped last, after the services.
    TimerService timers;

    // State the services and the commands share.
    services::AddressBarSwitch address_bar;
    domain::ExtensionHeartbeat heartbeat;
    // The key made for this run, and what the block-page server saw of the
    // extension's link; the link socket hands the key to the native host.
    std::shared_ptr<domain::ExtensionLink> extension_link =
        std::make_shared<domain::ExtensionLink>();
    domain::BlocklistSubscribers blocklist_subscribers;
    domain::TemporaryUnblocks temporary_unblocks{blocklist_subscribers};
    // One per process: its lock serialises hosts rewrites. Null where not built.
    std::shared_ptr<domain::WebsiteBlocker> website_blocker;
    services::PendingHardKills pending_hard_kills;
    // The schedules the monitor enforces; marked stale by `follow_changes`.
    std::shared_ptr<services::ScheduleCache> schedules =
        std::make_shared<services::ScheduleCache>();
    // The tracked apps' limits the monitor checks from memory; marked stale by
    // `follow_changes` on any write to apps or usage.
    std::shared_ptr<services::LimitCache> limits = std::make_shared<services::LimitCache>();
    // Today's browser visits, for website suggestions; none are read while empty.
    std::unique_ptr<domain::VisitSource> visits;

    // The services, in the order the setup hook starts them. One that is not
    // part of this build stays empty, and start-up goes on without it.
    std::unique_ptr<services::Service> app_monitor;
    std::unique_ptr<services::Service> address_bar_reader;
    std::unique_ptr<services::ListeningService> block_page_server;
    // Started with the block-page server, whether that serves or not (the
    // native host then hears that the block page is not served); the program
    // goes on without it.
    std::unique_ptr<services::Service> link_socket;

    // Starts a service and remembers it for `stop_all`; a service that cannot
    // start answers its error and is not remembered. Starting the block-page
    // server starts the link socket too.
    Result<void> start(services::Service& service);
    // Stops every started service, the last started first, then the timers,
    // so no timed task runs while the program's state is torn down.
    void stop_all();

    // Subscribes what is kept in memory to the database's change notices, so
    // that every write reaches it whoever made it: the limit and schedule
    // caches are marked stale, and a changed blocklist is read again by the
    // block page server, announced to the extension's streams and to the page
    // (`emit`), as is a temporary unblock starting or ending. Every change also
    // reaches the page as one coalesced event naming its kinds. A new cache
    // adds its line here. Calling again replaces the subscriptions; they end
    // with the services.
    void follow_changes(const db::DbHandle& db, services::EventSink emit);

    // Configures `presence` from the stored setting now and after every
    // settings write. Null: nothing to configure.
    void follow_presence_setting(const db::DbHandle& db, platform::PresenceReader* presence);

  private:
    void remember(services::Service& service);
    void start_link_socket();

    std::vector<services::Service*> started_;
    // Shared with the listeners, which may still run once after being replaced.
    std::shared_ptr<ChangeForwarder> page_changes_;
    // Last, so they end before anything their listeners reach.
    std::vector<db::ChangeSubscription> subscriptions_;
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
    StartupCleanup cleanup;
    // Files of the user's the program keeps in place at each start (the
    // browsers' native host manifests for a copy without the package); none in tests.
    std::function<void()> user_files;
    ThreadSpawner spawn_thread;
};

// The real cleanup (probing the file system with `probe`) and thread creation.
SetupDeps system_setup_deps(platform::FileProbe& probe);

// Builds the block-page server on the given ports, over the website blocker
// and the shared state already in `services`.
void make_block_page_server(Services& services, const services::ServiceDeps& deps,
                            const services::BlockPageServerOptions& options);

// Builds the link socket in `folder`, answering with the port of whichever
// block-page server `services` holds when asked.
void make_link_socket(Services& services, const std::filesystem::path& folder);

// Builds this build's services into `services` from their dependencies.
void make_system_services(Services& services, const services::ServiceDeps& deps);

// A named std::thread, detached; false when the system refused it.
bool spawn_detached_thread(const char* name, std::function<void()> body);

}  // namespace quorvel::app
