/*
 * Runs the start-up steps that need the shell, then defers the rest until the window's first
 * frame. setup_hook registers autostart, records today's visit, colours the window from the theme
 * setting, and applies the address-bar setting. It then queues three tasks, in order: starting the
 * services, the background work, and the tray. Each database read takes the lock in its own scope
 * and releases it before the shell is called. The second-instance and window-closed handlers
 * record a visit and show the linked page, or show the background notice once.
 */
#include "app/setup_hook.h"

#include "app/run.h"
#include "app/tray.h"
#include "app/visits.h"
#include "app/window_control.h"
#include "common/log.h"
#include "db/repo/settings.h"

namespace quorvel::app {

// Uses the steady clock, so changes to the wall clock do not skew start-up timings.
int64_t elapsed_ms(StartInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// A read error, a missing value or an unknown value gives the dark colour. "system" follows the
// shell and falls back to dark when the shell gives no answer of true.
Rgba startup_window_colour(const db::DbHandle& db, shell::Shell& shell) {
    auto theme = [&] {
        // The guard is released when the lambda returns, before the shell is asked about its
        // theme.
        auto guard = db->lock();
        return db::read_setting(*guard, db::kSettingTheme);
    }();
    if (!theme || !*theme) return kDarkBackground;
    const std::string& value = **theme;
    if (value == "light") return kLightBackground;
    if (value == "system") {
        return shell.prefers_light_theme() == true ? kLightBackground : kDarkBackground;
    }
    return kDarkBackground;
}

bool address_bar_reading_from_setting(const Result<std::optional<std::string>>& stored) {
    // Only the exact text "false" turns reading off. A read error, no value, or "False" all leave
    // it on.
    return !(stored && *stored && **stored == "false");
}

namespace {

// The monitor, the address-bar reader when reading is on, the block-page
// server; a service that fails to start ends the process, the server only warns.
Result<void> start_services(Services& services, AppState& state, bool reading) {
    auto logger = log::get("startup");
    // QV_CHECK hands a start failure back as the task's error, and the services after it are not
    // started.
    if (services.app_monitor) {
        QV_CHECK(services.start(*services.app_monitor));
    } else {
        logger->debug("[startup] the app monitor is not part of this build");
    }

    // With reading off, the reader is never started, so stop_all does not stop it either.
    if (!reading) {
        logger->info("[startup] address-bar reading is off — not starting the reader");
    } else if (services.address_bar_reader) {
        QV_CHECK(services.start(*services.address_bar_reader));
    } else {
        logger->debug("[startup] the address-bar reader is not part of this build");
    }

    if (services.block_page_server) {
        auto started = services.start(*services.block_page_server);
        // The port is recorded for the commands only when the server is actually serving.
        if (started) {
            uint16_t port = services.block_page_server->port();
            state.set_block_page_port(port);
            logger->info("[block_page_server] started on port {}", port);
        } else {
            logger->warn("[block_page_server] failed to start: {}", started.error().message());
        }
    } else {
        logger->debug("[startup] the block-page server is not part of this build");
    }
    return {};
}

// The hosts-file sync and the start-up cleanup, each on a thread of its own
// when one can be had.
void start_background_work(const db::DbHandle& db, Services& services, const SetupDeps& deps) {
    // The file may still say what a quit interrupted: a block that ended, an
    // unblock cut short. Asking for the right to write can take a moment, so
    // it is done off the main thread.
    if (services.website_blocker) {
        // Holds its own shared_ptr to the blocker, so the blocker outlives the thread's work.
        // keep_in_step runs whether or not resume succeeded.
        auto resume = [blocker = services.website_blocker] {
            if (auto resumed = blocker->resume(); !resumed) {
                log::get("website_blocker")
                    ->warn(
                        "[startup] the hosts file could not be brought in step with the "
                        "blocklist: {}",
                        resumed.error().display());
            }
            blocker->keep_in_step(domain::kHostsRecheckInterval);
        };
        // When there is no spawner or the thread is refused, the sync runs on this thread instead
        // and holds it up until done.
        bool spawned = deps.spawn_thread && deps.spawn_thread("quorvel-hosts-sync", resume);
        if (!spawned) resume();
    }

    if (deps.user_files) {
        bool spawned =
            deps.spawn_thread && deps.spawn_thread("quorvel-user-files", deps.user_files);
        if (!spawned) deps.user_files();
    }

    if (deps.cleanup.thread_body) {
        bool spawned = deps.spawn_thread &&
                       deps.spawn_thread("quorvel-startup-cleanup",
                                         [body = deps.cleanup.thread_body, db] { body(db); });
        // The inline fallback runs the two passes, not thread_body.
        if (!spawned) {
            log::get("startup")->warn(
                "[startup] could not spawn the cleanup thread; running it inline");
            if (deps.cleanup.clean_apps) deps.cleanup.clean_apps(db);
            if (deps.cleanup.clean_sites) deps.cleanup.clean_sites(db);
        }
    }
}

}  // namespace

Result<void> setup_hook(AppHandle app, Services& services, const SetupDeps& deps,
                        StartInstant start) {
    auto logger = log::get("startup");
    logger->info("[startup] setup entered at {} ms", elapsed_ms(start));

    // A failure to register autostart is the hook's error, and nothing after it runs.
    QV_CHECK(app.shell.register_autostart({"--autostart"}));

    record_today_visit(app.state.db);

    const db::DbHandle& db = app.state.db;
    Rgba colour = startup_window_colour(db, app.shell);
    if (shell::Window* window = app.shell.main_window()) {
        auto set = window->set_background_color(colour);
        // The web view's colour is set only after the window's colour succeeded; the warning
        // reports whichever failed first.
        if (set) set = window->set_webview_background_color(colour);
        if (!set) {
            logger->warn("[startup] could not set the window background colour: {}",
                         set.error().message());
        }
    }

    auto stored = [&] {
        auto guard = db->lock();
        return db::read_setting(*guard, db::kSettingAddressBarReading);
    }();
    bool reading = address_bar_reading_from_setting(stored);
    services.address_bar.set_reading_enabled(reading);
    log::get("address_bar_reader")
        ->info("[address-bar] reading {}", reading ? "enabled" : "disabled");

    // Everything below waits for the window's first frame: the page's first
    // requests are served by this thread, and none of it is needed to paint.
    AppState& state = app.state;
    // Captures `services` and `deps` by reference; both are locals of run_app that live until the
    // shell's run returns.
    app.shell.after_first_paint(
        [&services, &state, reading] { return start_services(services, state, reading); });
    app.shell.after_first_paint([db, &services, &deps] {
        start_background_work(db, services, deps);
        return Result<void>{};
    });
    // Queued last, after the services have started; the tray is given the timers.
    app.shell.after_first_paint([app, start, &services]() -> Result<void> {
        QV_CHECK(build_tray(app, &services.timers));
        log::get("startup")->info("[startup] services and tray up after {} ms", elapsed_ms(start));
        return {};
    });

    logger->info(
        "[startup] main thread free after {} ms — the webview's first commands are answered from "
        "here on",
        elapsed_ms(start));
    return {};
}

void on_second_instance(AppHandle app, shell::DesktopShell& desktop,
                        const std::vector<std::string>& argv, const std::string& /*cwd*/) {
    record_today_visit(app.state.db);
    bring_main_window_forward(app.shell);
    // linked_page skips argv[0], and only the first link counts.
    if (auto page = linked_page(argv)) {
        log::get("app")->info("[single-instance] the launch opens the page {}", *page);
        desktop.show_page(*page);
    }
}

void on_main_window_closed(AppHandle app) {
    auto logger = log::get("app");
    auto shown = [&] {
        auto guard = app.state.db->lock();
        return db::read_setting(*guard, db::kSettingBackgroundNoticeShown);
    }();
    // A read error shows the notice again. A notice that fails to show is not remembered, so the
    // next close tries again.
    if (shown && *shown && **shown == "true") return;
    if (auto told = app.shell.show_background_notice(std::string(kBackgroundNoticeTitle),
                                                     std::string(kBackgroundNoticeBody));
        !told) {
        logger->warn("[shell] the notice that Quorvel keeps running could not be shown: {}",
                     told.error().message());
        return;
    }
    logger->info("[shell] told the user that Quorvel keeps running in the background");
    // The lock is taken only after the notice, so it is not held while the notice is being shown.
    auto guard = app.state.db->lock();
    if (auto kept = db::write_setting(*guard, db::kSettingBackgroundNoticeShown, "true"); !kept) {
        logger->warn("[shell] could not remember that the background notice was shown: {}",
                     kept.error().message());
    }
}

}  // namespace quorvel::app
