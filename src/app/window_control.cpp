#include "app/window_control.h"

#include <fmt/format.h>

#include "app/config.h"
#include "app/visits.h"
#include "common/log.h"
#include "db/repo/settings.h"
#include "shell/desktop.h"

namespace quorvel::app {

namespace {

constexpr std::string_view kNoShell = "the desktop shell is not running";

shell::Window* main_window(CommandEnv& env) {
    return env.shell != nullptr ? env.shell->main_window() : nullptr;
}

}  // namespace

bool bring_main_window_forward(shell::Shell& shell) {
    shell::Window* window = shell.main_window();
    if (window == nullptr) return false;
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
    return true;
}

void quit_program(shell::Shell& shell, std::string_view from) {
    log::get("app")->info("[quit] asked from {}; tracking and enforcement stop", from);
    shell.exit(0);
}

std::optional<shell::WindowTheme> window_theme_from(const std::optional<std::string>& theme) {
    if (theme == "dark") return shell::WindowTheme::Dark;
    if (theme == "light") return shell::WindowTheme::Light;
    return std::nullopt;
}

std::string first_chars(std::string_view text, size_t count) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A byte that is not a continuation byte begins a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == count) return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

std::string get_app_version(CommandEnv& env) {
    if (env.context != nullptr) return env.context->version;
    return std::string(kVersion);
}

Result<void> set_window_theme(CommandEnv& env, std::optional<std::string> theme) {
    shell::Window* window = main_window(env);
    if (window == nullptr) return {};
    if (auto set = window->set_theme(window_theme_from(theme)); !set) {
        log::get("app")->debug("set_window_theme: {}", set.error().message());
    }
    return {};
}

Result<void> focus_main_window(CommandEnv& env) {
    record_today_visit(env.state.db);
    auto logger = log::get("app");
    if (env.shell != nullptr && bring_main_window_forward(*env.shell)) {
        logger->debug("[focus_main_window] brought main window to foreground");
    } else {
        logger->debug("[focus_main_window] no main window to focus");
    }
    return {};
}

Result<void> open_url(CommandEnv& env, std::string url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        return AppError::internal(
            fmt::format("open_url: refused non-http URL: {}", first_chars(url, 40)));
    }
    if (env.shell == nullptr) return AppError::internal(fmt::format("open_url: {}", kNoShell));
    if (auto opened = env.shell->open_url(url); !opened) {
        return AppError::internal(fmt::format("open_url: {}", opened.error().message()));
    }
    return {};
}

Result<bool> get_autostart_enabled(CommandEnv& env) {
    shell::Autostart* autostart = env.shell != nullptr ? env.shell->autostart() : nullptr;
    if (autostart == nullptr) {
        return AppError::internal(
            fmt::format("could not read the autostart state: {}", "start at log-on is not set up"));
    }
    auto enabled = autostart->is_enabled();
    if (!enabled) {
        return AppError::internal(
            fmt::format("could not read the autostart state: {}", enabled.error().message()));
    }
    return *enabled;
}

Result<void> set_autostart_enabled(CommandEnv& env, bool enabled) {
    shell::Autostart* autostart = env.shell != nullptr ? env.shell->autostart() : nullptr;
    if (autostart == nullptr) {
        return AppError::internal(fmt::format("could not update the autostart state: {}",
                                              "start at log-on is not set up"));
    }
    auto switched = enabled ? autostart->enable() : autostart->disable();
    if (!switched) {
        return AppError::internal(
            fmt::format("could not update the autostart state: {}", switched.error().message()));
    }
    auto guard = env.state.db->lock();
    return db::write_start_with_windows(*guard, enabled);
}

Result<void> quit_app(CommandEnv& env) {
    if (env.shell == nullptr) return AppError::internal(fmt::format("quit_app: {}", kNoShell));
    quit_program(*env.shell, "the window");
    return {};
}

}  // namespace quorvel::app
