// A scripted desktop shell: records what the core asks of it, in order, and
// fails where a test says so.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop.h"

namespace quorvel::test {

class FakeShell;

// Writes each step's name into the shell's shared call log, so window and shell calls appear
// interleaved in one order.
class FakeWindow final : public shell::Window {
  public:
    // The log is held by reference; FakeShell declares `calls` before `window`, so the log is
    // built first and outlives the window.
    explicit FakeWindow(std::vector<std::string>& calls) : calls_(calls) {}

    // `visible` changes before the step runs, so even a failing step leaves the state the request
    // asked for.
    Result<void> show() override {
        visible = true;
        return step("window.show");
    }
    Result<void> hide() override {
        visible = false;
        return step("window.hide");
    }
    Result<void> unminimize() override { return step("window.unminimize"); }
    Result<void> set_focus() override { return step("window.set_focus"); }
    // Logged even when it fails; `fail_every_step` does not affect this call, only
    // `fail_is_visible` does.
    Result<bool> is_visible() override {
        calls_.push_back("window.is_visible");
        if (fail_is_visible) return AppError::internal("no answer");
        return visible;
    }
    // A refused colour fails before logging and storing, while `fail_every_step` still stores the
    // colour and then fails.
    Result<void> set_background_color(Rgba c) override {
        if (fail_window_colour) return AppError::internal("window colour refused");
        window_colour = c;
        return step("window.background");
    }
    Result<void> set_webview_background_color(Rgba c) override {
        if (fail_webview_colour) return AppError::internal("webview colour refused");
        webview_colour = c;
        return step("webview.background");
    }
    // Every request is kept, refused and empty ones included, before any failure is decided.
    Result<void> set_theme(std::optional<shell::WindowTheme> t) override {
        theme_calls.push_back(t);
        if (fail_theme) return AppError::internal("theme refused");
        return step("window.set_theme");
    }

    bool visible = true;
    bool fail_every_step = false;
    bool fail_is_visible = false;
    bool fail_window_colour = false;
    bool fail_webview_colour = false;
    bool fail_theme = false;
    std::optional<Rgba> window_colour;
    std::optional<Rgba> webview_colour;
    std::vector<std::optional<shell::WindowTheme>> theme_calls;

  private:
    // Shared tail of the plain steps: it logs the name, then fails only when `fail_every_step` is
    // set.
    Result<void> step(const char* name) {
        calls_.push_back(name);
        if (fail_every_step) return AppError::internal(std::string(name) + " failed");
        return {};
    }
    std::vector<std::string>& calls_;
};

// All three calls fail alike while `fail` is set, and a failed call leaves `enabled` as it was.
class FakeAutostart final : public shell::Autostart {
  public:
    Result<bool> is_enabled() override {
        if (fail) return AppError::internal("autostart store unreadable");
        return enabled;
    }
    Result<void> enable() override {
        if (fail) return AppError::internal("autostart store read-only");
        enabled = true;
        return {};
    }
    Result<void> disable() override {
        if (fail) return AppError::internal("autostart store read-only");
        enabled = false;
        return {};
    }
    bool enabled = false;
    bool fail = false;
};

class FakeShell final : public shell::DesktopShell {
  public:
    FakeShell() : window(calls) {}

    // With `has_window` false the core sees no main window at all.
    shell::Window* main_window() override { return has_window ? &window : nullptr; }

    // The event is logged and kept even when `fail_emit` makes the call fail.
    Result<void> emit(std::string_view event, const Json& payload) override {
        calls.push_back("emit " + std::string(event));
        emitted.emplace_back(std::string(event), payload);
        if (fail_emit) return AppError::internal("no page");
        return {};
    }
    // Only records the code, which run() later returns; nothing stops.
    void exit(int code) override {
        calls.push_back("exit " + std::to_string(code));
        exit_code = code;
    }
    // Only a successful registration makes autostart() hand out the store; the arguments are kept
    // for checking.
    Result<void> register_autostart(std::vector<std::string> args) override {
        calls.push_back("register_autostart");
        if (fail_autostart_register) return AppError::internal("no autostart folder");
        autostart_args = std::move(args);
        registered = true;
        return {};
    }
    shell::Autostart* autostart() override { return registered ? &autostart_ : nullptr; }
    // The URL always reaches the log but is added to `opened` only on success.
    Result<void> open_url(std::string_view url) override {
        calls.push_back("open_url " + std::string(url));
        if (fail_open) return AppError::internal("no browser");
        opened.emplace_back(url);
        return {};
    }
    // Logged first; the items are stored only when the menu is not refused.
    Result<void> create_tray_menu(const std::vector<shell::MenuItem>& items) override {
        calls.push_back("tray.menu");
        if (fail_tray_menu) return AppError::internal("menu refused");
        menu = items;
        return {};
    }
    // Logged first; the options are stored only when the icon is not refused.
    Result<void> create_tray_icon(shell::TrayIconOptions options) override {
        calls.push_back("tray.icon");
        if (fail_tray_icon) return AppError::internal("no status area");
        tray = std::move(options);
        return {};
    }
    // Empty means the shell knows no preference.
    std::optional<bool> prefers_light_theme() override { return light_theme; }
    // Kept until run_after_paint(), as the real shell keeps them until the window drew.
    void after_first_paint(std::function<Result<void>()> step) override {
        after_paint.push_back(std::move(step));
    }
    // Runs the waiting steps in order; answers the first failure, after which none runs.
    Result<void> run_after_paint() {
        while (!after_paint.empty()) {
            // Each step leaves the queue before it runs, so a step that queues another through
            // after_first_paint gets it run in the same pass.
            auto step = std::move(after_paint.front());
            after_paint.erase(after_paint.begin());
            if (auto done = step(); !done) {
                // After a failure the rest of the queue is dropped unrun.
                after_paint.clear();
                return done;
            }
        }
        return {};
    }

    void add_plugin(shell::Plugin p) override { plugins.push_back(p); }
    void set_second_instance_handler(shell::SecondInstanceFn fn) override {
        second_instance = std::move(fn);
    }
    void set_setup_hook(shell::SetupFn fn) override { setup = std::move(fn); }
    void set_command_handler(shell::CommandSink& d) override { dispatcher = &d; }
    void show_page(std::string page) override { calls.push_back("show_page " + page); }

    // Runs like the real shell: the setup hook, then `event_loop` in place of the loop.
    Result<int> run(const shell::AppContext& context) override {
        calls.push_back("run");
        ran_with = &context;
        // A failing setup hook or after-paint step returns the same "setup hook failed" wrapping,
        // and `event_loop` is then skipped.
        if (setup) {
            auto r = setup();
            if (!r) return AppError::internal("setup hook failed: " + r.error().display());
        }
        if (auto r = run_after_paint(); !r) {
            return AppError::internal("setup hook failed: " + r.error().display());
        }
        if (event_loop) event_loop(*this);
        // This is the code last given to exit(), or 0 when exit() was never called.
        return exit_code;
    }

    std::vector<std::string> calls;
    FakeWindow window;
    bool has_window = true;
    bool fail_emit = false;
    bool fail_open = false;
    bool fail_autostart_register = false;
    bool fail_tray_menu = false;
    bool fail_tray_icon = false;
    bool registered = false;
    FakeAutostart autostart_;
    std::vector<std::string> autostart_args;
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, Json>> emitted;
    std::vector<shell::MenuItem> menu;
    std::optional<shell::TrayIconOptions> tray;
    std::optional<bool> light_theme;
    std::vector<shell::Plugin> plugins;
    shell::SecondInstanceFn second_instance;
    shell::SetupFn setup;
    shell::CommandSink* dispatcher = nullptr;
    // Points at the caller's context; it is valid only while that context lives.
    const shell::AppContext* ran_with = nullptr;
    std::function<void(FakeShell&)> event_loop;
    std::vector<std::function<Result<void>()>> after_paint;
    int exit_code = 0;
};

}  // namespace quorvel::test
