#include "app/setup_hook.h"

#include "app/tray.h"
#include "app/window_commands.h"
#include "common/log.h"
#include "db/repo/settings.h"
#include "db/repo/usage.h"
#include "plugins/address_bar_reader/switch.h"

namespace quorvel::app {

int64_t elapsed_ms(StartInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

std::optional<uint32_t> decode_registry_dword(const shell::RegistryValue& value) {
    if (value.data.size() != 4) return std::nullopt;
    const auto& d = value.data;
    if (value.type == shell::RegistryValue::kDword) {
        return static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
               static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
    }
    if (value.type == shell::RegistryValue::kDwordBigEndian) {
        return static_cast<uint32_t>(d[3]) | static_cast<uint32_t>(d[2]) << 8 |
               static_cast<uint32_t>(d[1]) << 16 | static_cast<uint32_t>(d[0]) << 24;
    }
    return std::nullopt;
}

Rgba startup_window_colour(const db::DbHandle& db, shell::Shell& shell) {
    auto theme = [&] {
        auto guard = db->lock();
        return db::read_setting(*guard, db::kSettingTheme);
    }();
    if (!theme || !*theme) return kDarkBackground;
    const std::string& value = **theme;
    if (value == "light") return kLightBackground;
    if (value == "system") {
        auto stored = shell.apps_use_light_theme();
        if (!stored) return kDarkBackground;
        auto number = decode_registry_dword(*stored);
        return number == 1u ? kLightBackground : kDarkBackground;
    }
    return kDarkBackground;
}

bool address_bar_reading_from_setting(const Result<std::optional<std::string>>& stored) {
    return !(stored && *stored && **stored == "false");
}

Result<void> setup_hook(AppHandle app, const SetupDeps& deps, StartInstant start) {
    auto logger = log::get("startup");
    logger->info("[startup] setup entered at {} ms", elapsed_ms(start));

    if (auto registered = app.shell.register_autostart({"--autostart"}); !registered) {
        return AppError::internal(registered.error().message);
    }

    db::record_today_visit(app.state.db);

    const db::DbHandle& db = app.state.db;
    Rgba colour = startup_window_colour(db, app.shell);
    if (shell::Window* window = app.shell.main_window()) {
        auto set = window->set_background_color(colour);
        if (set) set = window->set_webview_background_color(colour);
        if (!set) {
            logger->warn("[startup] could not set the window background colour: {}",
                         set.error().message);
        }
    }

    if (deps.services.start_app_monitor) {
        deps.services.start_app_monitor(app, db, 2000);
    } else {
        logger->debug("[startup] the app monitor is not part of this build");
    }

    auto stored = [&] {
        auto guard = db->lock();
        return db::read_setting(*guard, db::kSettingAddressBarReading);
    }();
    bool reading = address_bar_reading_from_setting(stored);
    plugins::address_bar_reading_enabled().store(reading);
    log::get("address_bar_reader")
        ->info("[address-bar] reading {}", reading ? "enabled" : "disabled");

    if (!reading) {
        logger->info("[startup] address-bar reading is off — not starting the reader");
    } else if (deps.services.start_address_bar_reader) {
        deps.services.start_address_bar_reader(app, db);
    } else {
        logger->debug("[startup] the address-bar reader is not part of this build");
    }

    if (deps.services.start_block_page_server) {
        auto port = deps.services.start_block_page_server(db);
        if (port) {
            app.state.set_block_page_port(*port);
            logger->info("[block_page_server] started on port {}", *port);
        } else {
            logger->warn("[block_page_server] failed to start: {}", port.error());
        }
    } else {
        logger->debug("[startup] the block-page server is not part of this build");
    }

    bool spawned = deps.spawn_thread("quorvel-startup-cleanup",
                                     [body = deps.cleanup.thread_body, db]() { body(db); });
    if (!spawned) {
        logger->warn("[startup] could not spawn the cleanup thread; running it inline");
        deps.cleanup.clean_apps(db);
        deps.cleanup.clean_sites(db);
    }

    QV_CHECK(build_tray(app));

    logger->info(
        "[startup] main thread free after {} ms — the webview's first commands are answered from "
        "here on",
        elapsed_ms(start));
    return {};
}

void on_second_instance(AppHandle app, const std::vector<std::string>& /*argv*/,
                        const std::string& /*cwd*/) {
    db::record_today_visit(app.state.db);
    bring_main_window_forward(app.shell);
}

}  // namespace quorvel::app
