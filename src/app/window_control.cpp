/*
 * Carries out the window and quit commands for the page and the tray, and keeps the log-on entry
 * in step with the locks. While a lock is in force, quitting only hides the window and the log-on
 * entry is kept, so the program starts again until the lock ends. A settings mark records that the
 * entry was written for a lock rather than by the user. The user's switch (set_autostart_enabled)
 * and the lock sync (sync_autostart_with_locks) change the entry only while holding an
 * AutostartTurn.
 */
#include "app/window_control.h"

#include <mutex>

#include <fmt/format.h>

#include "app/config.h"
#include "app/visits.h"
#include "common/clock.h"
#include "common/log.h"
#include "db/repo/settings.h"
#include "shell/desktop.h"

namespace quorvel::app {

namespace {

constexpr std::string_view kNoShell = "the desktop shell is not running";

shell::Window* main_window(CommandEnv& env) {
    return env.shell != nullptr ? env.shell->main_window() : nullptr;
}

// The log-on entry is switched from the tray's listener and minute and from the
// page's commands: one at a time.
std::mutex autostart_mu;
// Set while this thread switches the entry: writing the mark tells the tray,
// whose listener would come back here on the same thread.
thread_local bool autostart_busy = false;

// For its scope, holds autostart_mu and flags this thread busy. A sync reached again through a
// settings listener on the same thread then returns instead of locking a std::mutex it already
// holds. Locking it twice on one thread is undefined.
class AutostartTurn {
  public:
    AutostartTurn() : lock_(autostart_mu) { autostart_busy = true; }
    ~AutostartTurn() { autostart_busy = false; }
    AutostartTurn(const AutostartTurn&) = delete;
    AutostartTurn& operator=(const AutostartTurn&) = delete;

  private:
    std::lock_guard<std::mutex> lock_;
};

// Only the stored text "true" counts as marked; any other value reads as the user's entry.
Result<bool> entry_is_for_lock(const db::DbHandle& db) {
    auto guard = db->lock();
    QV_TRY(auto value, db::read_setting(*guard, kSettingAutostartForLock));
    return value == "true";
}

// Takes the database lock only for the write. Writing this setting is a settings change, which the
// tray follows.
Result<void> mark_entry_for_lock(const db::DbHandle& db, bool for_lock) {
    auto guard = db->lock();
    return db::write_setting(*guard, kSettingAutostartForLock, for_lock ? "true" : "false");
}

// The entry as the locks want it; the caller holds the turn.
Result<void> hold_entry_for_locks(shell::Autostart& autostart, const db::DbHandle& db,
                                  int64_t now_ms) {
    // Four cases. A lock with the entry on: nothing. A lock with the entry off: mark, then enable.
    // No lock but marked: disable, then unmark. No lock and unmarked: the entry is the user's and
    // stays.
    QV_TRY(auto lock, domain::any_lock(db, now_ms));
    QV_TRY(bool for_lock, entry_is_for_lock(db));
    auto logger = log::get("app");
    if (lock) {
        QV_TRY(bool on, autostart.is_enabled());
        // The user's own entry, or the one written already.
        if (on) return {};
        // Marked before it is written: an entry left unmarked would count as the
        // user's and outlive the lock.
        if (!for_lock) QV_CHECK(mark_entry_for_lock(db, true));
        QV_CHECK(autostart.enable());
        logger->info("[autostart] {} is locked until {}: Quorvel starts at log-in until then",
                     lock->name, domain::lock_end_text(lock->until_ms, now_ms));
        return {};
    }
    if (!for_lock) return {};
    // Removed before the mark goes, for the same reason.
    QV_CHECK(autostart.disable());
    QV_CHECK(mark_entry_for_lock(db, false));
    logger->info("[autostart] no lock is in force: the log-in entry written for it is removed");
    return {};
}

}  // namespace

// Show, unminimize and focus are each tried whatever the others return; false only when there is
// no main window.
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

std::string locked_quit_text(const domain::Lock& lock, int64_t now_ms) {
    return fmt::format(
        "{} is locked until {}. Quorvel keeps running until then; quitting now only hides its "
        "window.",
        lock.name, domain::lock_end_text(lock.until_ms, now_ms));
}

// A failure to read the locks returns before anything is done, so the program keeps running. With
// a lock, the outcome keeps it so the caller can say why. A failed hide is only logged.
Result<QuitOutcome> quit_or_hide(shell::Shell& shell, const db::DbHandle& db, std::string_view from,
                                 int64_t now_ms) {
    QV_TRY(auto lock, domain::any_lock(db, now_ms));
    if (!lock) {
        quit_program(shell, from);
        return QuitOutcome{};
    }
    auto logger = log::get("app");
    logger->info(
        "[quit] asked from {}; {} is locked until {}, so the window is hidden and "
        "Quorvel keeps running",
        from, lock->name, domain::lock_end_text(lock->until_ms, now_ms));
    if (shell::Window* window = shell.main_window()) {
        if (auto hidden = window->hide(); !hidden) {
            logger->warn("[quit] the window could not be hidden: {}", hidden.error().message());
        }
    }
    return QuitOutcome{std::move(lock)};
}

Result<void> sync_autostart_with_locks(shell::Shell& shell, const db::DbHandle& db,
                                       int64_t now_ms) {
    shell::Autostart* autostart = shell.autostart();
    // Returns quietly without autostart support, or when this thread already holds the turn.
    if (autostart == nullptr || autostart_busy) return {};
    AutostartTurn turn;
    return hold_entry_for_locks(*autostart, db, now_ms);
}

// Any other text, or none, gives no theme.
std::optional<shell::WindowTheme> window_theme_from(const std::optional<std::string>& theme) {
    if (theme == "dark") return shell::WindowTheme::Dark;
    if (theme == "light") return shell::WindowTheme::Light;
    return std::nullopt;
}

// Counts UTF-8 characters, never cutting a multibyte sequence. Example: "héllo" with count 2
// starts a third character at byte 3 and returns "hé", three bytes. Text of count characters or
// fewer comes back whole.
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

// A missing window or a failed theme change is not an error to the page; it is only logged at
// debug level.
Result<void> set_window_theme(CommandEnv& env, std::optional<std::string> theme) {
    shell::Window* window = main_window(env);
    if (window == nullptr) return {};
    if (auto set = window->set_theme(window_theme_from(theme)); !set) {
        log::get("app")->debug("set_window_theme: {}", set.error().message());
    }
    return {};
}

// The visit is recorded even when there is no window to bring forward.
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
    // The check is case-sensitive, and the refused URL is echoed cut to its first 40 characters.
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

// The page sees the entry as on only when it exists and is not marked for a lock, so an entry a
// lock holds reads as off.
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
    if (!*enabled) return false;
    QV_TRY(bool for_lock, entry_is_for_lock(env.state.db));
    return !for_lock;
}

// The entry is switched under the turn; the user's preference is stored only after the turn is
// released. The tray listener that this write wakes is then not stopped by the busy flag.
Result<void> set_autostart_enabled(CommandEnv& env, bool enabled) {
    shell::Autostart* autostart = env.shell != nullptr ? env.shell->autostart() : nullptr;
    if (autostart == nullptr) {
        return AppError::internal(fmt::format("could not update the autostart state: {}",
                                              "start at log-on is not set up"));
    }
    const db::DbHandle& db = env.state.db;
    {
        AutostartTurn turn;
        QV_TRY(bool for_lock, entry_is_for_lock(db));
        const int64_t now = unix_now_ms();
        QV_TRY(auto lock, domain::any_lock(db, now));
        Result<void> switched;
        if (enabled) {
            // Unmarked first: should the write below fail, the entry there is theirs.
            if (for_lock) QV_CHECK(mark_entry_for_lock(db, false));
            switched = autostart->enable();
        } else if (lock) {
            // The lock's entry stays until it ends; it is no longer the user's.
            if (!for_lock) QV_CHECK(mark_entry_for_lock(db, true));
            switched = hold_entry_for_locks(*autostart, db, now);
        } else {
            switched = autostart->disable();
            // On a failed disable the mark stays, so a later sync still treats the entry as the
            // lock's.
            if (switched && for_lock) switched = mark_entry_for_lock(db, false);
        }
        if (!switched) {
            return AppError::internal(fmt::format("could not update the autostart state: {}",
                                                  switched.error().message()));
        }
    }
    auto guard = db->lock();
    return db::write_start_with_windows(*guard, enabled);
}

// True when a lock made the quit only hide the window; false after the shell was asked to exit.
Result<bool> quit_app(CommandEnv& env) {
    if (env.shell == nullptr) return AppError::internal(fmt::format("quit_app: {}", kNoShell));
    QV_TRY(auto outcome, quit_or_hide(*env.shell, env.state.db, "the window", unix_now_ms()));
    return outcome.hidden();
}

}  // namespace quorvel::app
