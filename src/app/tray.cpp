#include "app/tray.h"

#include <fmt/format.h>

#include "app/config.h"
#include "app/visits.h"
#include "app/window_control.h"
#include "shell/desktop.h"

namespace quorvel::app {

Result<void> build_tray(AppHandle app) {
    const std::vector<shell::MenuItem> items = {
        {"show", "Show Quorvel"}, {"focus", "Start focus"}, {"pause", "Pause focus"}, {"", ""},
        {"quit", "Quit"},
    };
    if (auto menu = app.shell.create_tray_menu(items); !menu) {
        return AppError::internal(fmt::format("tray menu: {}", menu.error().message()));
    }
    const shell::Icon& icon = app.context.default_window_icon;
    if (icon.rgba.empty()) return AppError::internal("no default window icon");

    shell::TrayIconOptions options;
    options.id = std::string(kTrayId);
    options.icon = icon;
    options.tooltip = std::string(kProductName);
    options.menu_on_left_click = false;
    options.on_menu_event = [app](std::string_view id) { on_tray_menu_event(app, id); };
    options.on_icon_event = [app](const shell::TrayIconEvent& e) { on_tray_icon_event(app, e); };
    if (auto built = app.shell.create_tray_icon(std::move(options)); !built) {
        return AppError::internal(fmt::format("tray build: {}", built.error().message()));
    }
    return {};
}

void on_tray_menu_event(AppHandle app, std::string_view item_id) {
    if (item_id == "show") {
        bring_main_window_forward(app.shell);
        record_today_visit(app.state.db);
    } else if (item_id == "focus" || item_id == "pause") {
        bring_main_window_forward(app.shell);
        record_today_visit(app.state.db);
        // A failure to emit is dropped: the page may simply not be listening yet.
        (void)app.shell.emit(item_id == "focus" ? kStartFocusFromTray : kPauseFocusFromTray,
                             Json(nullptr));
    } else if (item_id == "quit") {
        quit_program(app.shell, "the tray");
    }
}

void on_tray_icon_event(AppHandle app, const shell::TrayIconEvent& event) {
    using Kind = shell::TrayIconEvent::Kind;
    if (event.kind != Kind::Click || event.button != shell::MouseButton::Left ||
        event.state != shell::ButtonState::Up) {
        return;
    }
    shell::Window* window = app.shell.main_window();
    if (window == nullptr) return;
    auto visible = window->is_visible();
    if (visible && *visible) {
        (void)window->hide();
    } else {
        bring_main_window_forward(app.shell);
    }
}

}  // namespace quorvel::app
