#include "app/tray.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "app/config.h"
#include "app/visits.h"
#include "app/window_control.h"
#include "common/clock.h"
#include "common/log.h"
#include "db/changes.h"
#include "domain/focus_block/focus_block.h"
#include "shell/desktop.h"

namespace quorvel::app {

namespace {

constexpr std::chrono::minutes kLockLineRefresh{1};

void sync_autostart(AppHandle app) {
    if (auto synced = sync_autostart_with_locks(app.shell, app.state.db, unix_now_ms()); !synced) {
        log::get("app")->warn(
            "[autostart] could not bring the log-in entry in step with the locks: {}",
            synced.error().display());
    }
}

// Keeps the menu's lock line current. Shared by the tray's callbacks and the
// minute's timer task, so it lives as long as the tray.
class LockLine : public std::enable_shared_from_this<LockLine> {
  public:
    LockLine(AppHandle app, Timers* timers) : app_(app), timers_(timers) {}

    std::optional<std::string> current() {
        std::lock_guard lock(mu_);
        shown_ = read();
        return shown_;
    }

    void follow() {
        // Listeners run once the writer let go of the database.
        changes_ = app_.state.db->notices().subscribe(db::Change::Settings,
                                                      [weak = weak_from_this()](db::Changes) {
                                                          if (auto self = weak.lock())
                                                              self->refresh();
                                                      });
        schedule_tick();
    }

  private:
    std::optional<std::string> read() {
        auto line = tray_lock_line(app_.state.db, unix_now_ms());
        if (!line) {
            log::get("app")->warn("[tray] could not read the locks: {}", line.error().display());
            return shown_;
        }
        return *line;
    }

    // Rebuilds the menu only when the line changed. The log-on entry follows the
    // locks at the same moments; outside the line's lock, as writing its mark
    // calls back here.
    void refresh() {
        sync_autostart(app_);
        std::lock_guard lock(mu_);
        auto line = read();
        if (line == shown_) return;
        shown_ = std::move(line);
        if (auto built = app_.shell.create_tray_menu(tray_menu_items(shown_)); !built) {
            log::get("app")->warn("[tray] could not update the menu: {}", built.error().message());
        }
    }

    void schedule_tick() {
        if (timers_ == nullptr) return;
        timers_->schedule(kLockLineRefresh, [self = shared_from_this()] {
            self->refresh();
            self->schedule_tick();
        });
    }

    AppHandle app_;
    Timers* timers_;
    std::mutex mu_;
    std::optional<std::string> shown_;
    db::ChangeSubscription changes_;
};

}  // namespace

Result<std::optional<std::string>> tray_lock_line(const db::DbHandle& db, int64_t now_ms) {
    QV_TRY(auto lock, domain::any_lock(db, now_ms));
    if (!lock) return std::optional<std::string>();
    return std::optional<std::string>(
        fmt::format("{} \u2014 {}", domain::lock_left_text(lock->until_ms, now_ms), lock->name));
}

std::vector<shell::MenuItem> tray_menu_items(const std::optional<std::string>& lock_line) {
    std::vector<shell::MenuItem> items;
    if (lock_line) {
        items.push_back({std::string(kTrayLockItem), *lock_line, false});
        items.push_back({"", ""});
    }
    items.insert(items.end(), {{"show", "Show Quorvel"},
                               {"focus", "Start focus"},
                               {"pause", "Pause focus"},
                               {"", ""},
                               {"quit", "Quit"}});
    return items;
}

Result<void> build_tray(AppHandle app, Timers* timers) {
    // A lock from before this start (a quit, a restart) has its log-on entry from now on.
    sync_autostart(app);
    auto lock_line = std::make_shared<LockLine>(app, timers);
    if (auto menu = app.shell.create_tray_menu(tray_menu_items(lock_line->current())); !menu) {
        return AppError::internal(fmt::format("tray menu: {}", menu.error().message()));
    }
    const shell::Icon& icon = app.context.default_window_icon;
    if (icon.rgba.empty()) return AppError::internal("no default window icon");

    shell::TrayIconOptions options;
    options.id = std::string(kTrayId);
    options.icon = icon;
    options.tooltip = std::string(kProductName);
    options.menu_on_left_click = false;
    // The tray keeps the lock line for as long as it lives.
    options.on_menu_event = [app, lock_line](std::string_view id) { on_tray_menu_event(app, id); };
    options.on_icon_event = [app](const shell::TrayIconEvent& e) { on_tray_icon_event(app, e); };
    if (auto built = app.shell.create_tray_icon(std::move(options)); !built) {
        return AppError::internal(fmt::format("tray build: {}", built.error().message()));
    }
    lock_line->follow();
    return {};
}

void quit_from_tray(AppHandle app) {
    const int64_t now = unix_now_ms();
    auto outcome = quit_or_hide(app.shell, app.state.db, "the tray", now);
    auto logger = log::get("app");
    if (!outcome) {
        logger->warn("[quit] the locks could not be read, so Quorvel keeps running: {}",
                     outcome.error().display());
        return;
    }
    if (!outcome->hidden()) return;
    // The window is gone and the program is not: the user is told why.
    if (auto told = app.shell.show_background_notice(std::string(kLockedQuitTitle),
                                                     locked_quit_text(*outcome->kept_by, now));
        !told) {
        logger->warn("[quit] the notice that the lock keeps Quorvel running could not be shown: {}",
                     told.error().message());
    }
}

void on_tray_menu_event(AppHandle app, std::string_view item_id) {
    // The lock line only tells; it does nothing when chosen.
    if (item_id == kTrayLockItem) return;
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
        quit_from_tray(app);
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
