/*
 * Owns the background services' lifecycle and wires what they share to the database's change
 * notices. start records each service that started once in started_. stop_all pops that list from
 * the end, stopping each service, and then stops the timers. Starting the block-page server also
 * tries the link socket, which is only warned about when it fails. make_system_services builds the
 * parts in dependency order: change following and the timers first, then the website blocker, then
 * the monitor and the address-bar reader sharing one LatestForeground, and last the block-page
 * server and the link socket, which asks the server for its port only when it needs it.
 */
#include "app/services.h"

#include <algorithm>
#include <string>
#include <thread>

#include "app/config.h"
#include "app/presence_setting.h"
#include "app/startup_cleanup.h"
#include "common/log.h"
#include "common/periodic_thread.h"
#include "common/text.h"
#include "domain/process_blocker/process_closer.h"
#include "platform/browser_setup.h"
#include "platform/hosts.h"
#include "platform/single_instance.h"
#include "services/address_bar_reader/address_bar_reader.h"
#include "services/app_monitor/app_monitor.h"
#include "services/block_page_server/server.h"
#include "services/extension_link/link_socket.h"

namespace quorvel::app {

// The unblock callback is cleared and the subscriptions are dropped before anything stops; the
// members are destroyed only after this body, in reverse order of declaration.
Services::~Services() {
    // No notice reaches the page or a cache while they are torn down.
    temporary_unblocks.set_on_change({});
    subscriptions_.clear();
    stop_all();
}

// Adds a service only once, so starting a service twice does not make stop_all stop it twice.
void Services::remember(services::Service& service) {
    if (std::find(started_.begin(), started_.end(), &service) == started_.end()) {
        started_.push_back(&service);
    }
}

Result<void> Services::start(services::Service& service) {
    auto started = service.start();
    if (started) remember(service);
    // Compared by address. It runs whether or not the server started, so the link socket can tell
    // the native host that the block page is not served.
    if (block_page_server && &service == block_page_server.get()) start_link_socket();
    return started;
}

void Services::start_link_socket() {
    if (!link_socket) return;
    // A failure only warns and the socket is not remembered, so stop_all never stops it.
    if (auto linked = link_socket->start(); !linked) {
        log::get("browser_extension")
            ->warn("[extension_link] the browser extension cannot link up with this program: {}",
                   linked.error().message());
        return;
    }
    remember(*link_socket);
}

void Services::stop_all() {
    // Popped before stop() is called, so each service leaves the list once and the loop ends even
    // when the last one fails to stop.
    while (!started_.empty()) {
        services::Service* last = started_.back();
        started_.pop_back();
        last->stop();
    }
    // The timers stop even when no service was ever started.
    timers.stop();
}

void Services::follow_changes(const db::DbHandle& db, services::EventSink emit) {
    using db::Change;
    // The old subscriptions go before their forwarder is stopped; listeners that still run once
    // keep the old forwarder alive through their own shared_ptr.
    subscriptions_.clear();
    if (page_changes_) page_changes_->stop();
    page_changes_.reset();
    // With an empty sink there is no forwarder: the unblock callback below then does nothing, and
    // no all-changes subscription is made.
    if (emit) page_changes_ = std::make_shared<ChangeForwarder>(timers, emit);
    db::ChangeNotices& notices = db->notices();
    for (auto& subscription : services::follow_monitor_caches(notices, limits, schedules)) {
        subscriptions_.push_back(std::move(subscription));
    }
    // The list the page reads carries when each temporary unblock ends, so one
    // starting or ending is news to it as well.
    temporary_unblocks.set_on_change([forward = page_changes_] {
        if (forward) forward->add(Change::Blocklist);
    });
    // Captures `this`; the destructor clears the subscriptions before any member is destroyed.
    subscriptions_.push_back(notices.subscribe(Change::Blocklist, [this](db::Changes) {
        blocklist_subscribers.stored_list_changed();
        // The extension redirects what the list holds: it fetches the list again now.
        blocklist_subscribers.notify_blocklist_changed();
    }));
    if (page_changes_) {
        subscriptions_.push_back(notices.subscribe(
            db::Changes::all(),
            [forward = page_changes_](db::Changes changes) { forward->add(changes); }));
    }
}

void Services::follow_presence_setting(const db::DbHandle& db, platform::PresenceReader* presence) {
    if (presence == nullptr) return;
    apply_presence_setting(db, *presence);
    // Captures a copy of the handle and the raw `presence` pointer, so the reader must outlive
    // this subscription.
    subscriptions_.push_back(db->notices().subscribe(
        db::Change::Settings,
        [db, presence](db::Changes) { apply_presence_setting(db, *presence); }));
}

bool spawn_detached_thread(const char* name, std::function<void()> body) {
    // A thread that cannot be created answers false without running `body`.
    auto thread = spawn_named_thread(name, std::move(body));
    if (!thread) return false;
    thread->detach();
    return true;
}

namespace {

// A copy without the package: each browser of the user's learns where this
// copy's native host is, so its extension links to this program.
void write_user_native_hosts() {
    // Without a host program, nothing is written; this and a failed write only warn, and start-up
    // goes on.
    auto host = platform::native_host_program();
    if (!host) {
        log::get("app")->warn(
            "[extension] no native messaging host beside this copy of Quorvel; the "
            "browser extension's link stays unverified");
        return;
    }
    if (auto written = platform::install_user_native_hosts(*host); !written) {
        log::get("app")->warn("[extension] the browsers' native host manifests: {}",
                              written.error().message());
    }
}

}  // namespace

SetupDeps system_setup_deps(platform::FileProbe& probe) {
    SetupDeps deps;
    // `probe` is captured by reference and must stay alive as long as any cleanup may run; the
    // thread body gets its own copy of the handle.
    deps.cleanup.thread_body = [&probe](db::DbHandle db) { startup_cleanup_thread(db, probe); };
    deps.cleanup.clean_apps = [&probe](const db::DbHandle& db) { auto_clean_apps(db, probe); };
    deps.cleanup.clean_sites = [](const db::DbHandle& db) { auto_clean_sites(db); };
    deps.user_files = write_user_native_hosts;
    deps.spawn_thread = spawn_detached_thread;
    return deps;
}

void make_block_page_server(Services& services, const services::ServiceDeps& deps,
                            const services::BlockPageServerOptions& options) {
    services.block_page_server = std::make_unique<services::BlockPageServer>(
        services::BlockPageServerDeps{
            .db = deps.db,
            .blocker = services.website_blocker,
            .unblocks = services.temporary_unblocks,
            .subscribers = services.blocklist_subscribers,
            .heartbeat = services.heartbeat,
            .version = std::string(kVersion),
            .link = services.extension_link,
        },
        options);
}

void make_link_socket(Services& services, const std::filesystem::path& folder) {
    // The port is read from `services` each time it is asked for, so a server built or replaced
    // later is the one reported. Without a server the port is 0.
    services.link_socket = std::make_unique<services::LinkSocket>(services::LinkSocketDeps{
        .link = *services.extension_link,
        .port =
            [&services] {
                return services.block_page_server ? services.block_page_server->port()
                                                  : uint16_t{0};
            },
        .folder = folder,
    });
}

void make_system_services(Services& services, const services::ServiceDeps& deps) {
    services.follow_changes(deps.db, deps.emit);
    services.follow_presence_setting(deps.db, deps.platform.presence.get());
    // A failure only warns; the services below are still built, and timed work waits for the next
    // start.
    if (auto started = services.timers.start(); !started) {
        log::get("app")->warn(
            "the timers could not start: {}; timed blocks, unblocks and "
            "countdowns wait until the next start",
            started.error().message());
    }
    services.visits = std::make_unique<domain::HistoryVisitSource>();
    services.website_blocker = std::make_shared<domain::WebsiteBlocker>(domain::WebsiteBlockerDeps{
        .db = deps.db,
        .hosts = platform::make_system_hosts_writer(),
        .unblocks = services.temporary_unblocks,
        .subscribers = services.blocklist_subscribers,
        .timers = services.timers,
    });
    std::optional<std::string> own_path;
    if (deps.platform.processes != nullptr) {
        // Stored in lower case, as returned by to_lower_unicode.
        if (auto path = deps.platform.processes->own_exe_path()) own_path = to_lower_unicode(*path);
    }
    // The reader takes what is in front from the monitor's polls.
    auto latest_foreground = std::make_shared<domain::LatestForeground>();
    services::AppMonitorDeps monitor{
        .service = deps,
        .pending_hard_kills = services.pending_hard_kills,
        .close_program =
            [&platform = deps.platform, &sleeper = deps.sleeper](std::string_view exe_path) {
                // The monitor knows the path in front exactly: no fallback to
                // another letter case, which would be another program.
                return static_cast<int64_t>(domain::kill_process_by_path(
                    platform.processes.get(), sleeper, exe_path, domain::PathMatch::Exact));
            },
        .own_exe_path = std::move(own_path),
        .timers = &services.timers,
        .latest_foreground = latest_foreground,
        .schedules = services.schedules,
        .limits = services.limits,
    };
    services.app_monitor = std::make_unique<services::AppMonitor>(std::move(monitor));
    services.address_bar_reader =
        std::make_unique<services::AddressBarReader>(services::AddressBarReaderDeps{
            .service = deps,
            .latest_foreground = latest_foreground,
            .reading = services.address_bar,
            .address_bar = deps.platform.address_bar.get(),
            .extension = &services.heartbeat,
        });
    // Built with default options, on ports the server picks; the real port is read after it
    // starts.
    make_block_page_server(services, deps, {});
    make_link_socket(services, platform::runtime_dir());
}

}  // namespace quorvel::app
