// A scripted desktop shell: records what the core asks of it, in order, and
// fails where a test says so.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/dispatcher.h"
#include "shell/desktop.h"

namespace quorvel::test {

class FakeShell;

class FakeWindow final : public shell::Window {
  public:
    explicit FakeWindow(std::vector<std::string>& calls) : calls_(calls) {}

    shell::ShellResult<> show() override {
        visible = true;
        return step("window.show");
    }
    shell::ShellResult<> hide() override {
        visible = false;
        return step("window.hide");
    }
    shell::ShellResult<> unminimize() override { return step("window.unminimize"); }
    shell::ShellResult<> set_focus() override { return step("window.set_focus"); }
    shell::ShellResult<bool> is_visible() override {
        calls_.push_back("window.is_visible");
        if (fail_is_visible) return shell::shell_error("no answer");
        return visible;
    }
    shell::ShellResult<> set_background_color(app::Rgba c) override {
        if (fail_window_colour) return shell::shell_error("window colour refused");
        window_colour = c;
        return step("window.background");
    }
    shell::ShellResult<> set_webview_background_color(app::Rgba c) override {
        if (fail_webview_colour) return shell::shell_error("webview colour refused");
        webview_colour = c;
        return step("webview.background");
    }
    shell::ShellResult<> set_theme(std::optional<shell::WindowTheme> t) override {
        theme_calls.push_back(t);
        if (fail_theme) return shell::shell_error("theme refused");
        return step("window.set_theme");
    }

    bool visible = true;
    bool fail_every_step = false;
    bool fail_is_visible = false;
    bool fail_window_colour = false;
    bool fail_webview_colour = false;
    bool fail_theme = false;
    std::optional<app::Rgba> window_colour;
    std::optional<app::Rgba> webview_colour;
    std::vector<std::optional<shell::WindowTheme>> theme_calls;

  private:
    shell::ShellResult<> step(const char* name) {
        calls_.push_back(name);
        if (fail_every_step) return shell::shell_error(std::string(name) + " failed");
        return {};
    }
    std::vector<std::string>& calls_;
};

class FakeAutostart final : public shell::Autostart {
  public:
    shell::ShellResult<bool> is_enabled() override {
        if (fail) return shell::shell_error("autostart store unreadable");
        return enabled;
    }
    shell::ShellResult<> enable() override {
        if (fail) return shell::shell_error("autostart store read-only");
        enabled = true;
        return {};
    }
    shell::ShellResult<> disable() override {
        if (fail) return shell::shell_error("autostart store read-only");
        enabled = false;
        return {};
    }
    bool enabled = false;
    bool fail = false;
};

class FakeShell final : public shell::DesktopShell {
  public:
    FakeShell() : window(calls) {}

    shell::Window* main_window() override { return has_window ? &window : nullptr; }

    shell::ShellResult<> emit(std::string_view event, const Json& payload) override {
        calls.push_back("emit " + std::string(event));
        emitted.emplace_back(std::string(event), payload);
        if (fail_emit) return shell::shell_error("no page");
        return {};
    }
    void exit(int code) override {
        calls.push_back("exit " + std::to_string(code));
        exit_code = code;
    }
    shell::ShellResult<> register_autostart(std::vector<std::string> args) override {
        calls.push_back("register_autostart");
        if (fail_autostart_register) return shell::shell_error("no autostart folder");
        autostart_args = std::move(args);
        registered = true;
        return {};
    }
    shell::Autostart* autostart() override { return registered ? &autostart_ : nullptr; }
    shell::ShellResult<> open_url(std::string_view url) override {
        calls.push_back("open_url " + std::string(url));
        if (fail_open) return shell::shell_error("no browser");
        opened.emplace_back(url);
        return {};
    }
    shell::ShellResult<> create_tray_menu(const std::vector<shell::MenuItem>& items) override {
        calls.push_back("tray.menu");
        if (fail_tray_menu) return shell::shell_error("menu refused");
        menu = items;
        return {};
    }
    shell::ShellResult<> create_tray_icon(shell::TrayIconOptions options) override {
        calls.push_back("tray.icon");
        if (fail_tray_icon) return shell::shell_error("no status area");
        tray = std::move(options);
        return {};
    }
    std::optional<shell::RegistryValue> apps_use_light_theme() override { return light_theme; }

    void add_plugin(shell::Plugin p) override { plugins.push_back(p); }
    void set_second_instance_handler(shell::SecondInstanceFn fn) override {
        second_instance = std::move(fn);
    }
    void set_setup_hook(shell::SetupFn fn) override { setup = std::move(fn); }
    void set_command_handler(app::Dispatcher& d) override { dispatcher = &d; }

    // Runs like the real shell: the setup hook, then `event_loop` in place of the loop.
    Result<int, std::string> run(const shell::AppContext& context) override {
        calls.push_back("run");
        ran_with = &context;
        if (setup) {
            auto r = setup();
            if (!r) return "setup hook failed: " + r.error().display();
        }
        if (event_loop) event_loop(*this);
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
    std::optional<shell::RegistryValue> light_theme;
    std::vector<shell::Plugin> plugins;
    shell::SecondInstanceFn second_instance;
    shell::SetupFn setup;
    app::Dispatcher* dispatcher = nullptr;
    const shell::AppContext* ran_with = nullptr;
    std::function<void(FakeShell&)> event_loop;
    int exit_code = 0;
};

}  // namespace quorvel::test
