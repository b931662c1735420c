// The desktop shell as the application core sees it: the window `main`, app-wide
// events, the tray, start at log-on, the URL opener and the system theme. The
// GTK implementation lives in gtk/; tests use a scripted fake.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "shell/window_settings.h"

namespace quorvel::shell {

enum class WindowTheme { Dark, Light };

// The window `main`; every operation may fail with the toolkit's text.
class Window {
  public:
    virtual ~Window() = default;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<bool> is_visible() = 0;
    // The colour painted before the page draws: the window's, then its web view's.
    virtual Result<void> set_background_color(Rgba colour) = 0;
    virtual Result<void> set_webview_background_color(Rgba colour) = 0;
    // None: follow the desktop's setting.
    virtual Result<void> set_theme(std::optional<WindowTheme> theme) = 0;
};

// The start-at-log-on entry of the current user.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

// A raw 32 x 32 RGBA image.
struct Icon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct MenuItem {
    std::string id;  // empty for a separator
    std::string text;
    bool separator() const { return id.empty(); }
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

// What happened to the tray icon.
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TrayIconOptions {
    std::string id;
    Icon icon;
    std::string tooltip;
    bool menu_on_left_click = false;
    std::function<void(std::string_view item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

class Shell {
  public:
    virtual ~Shell() = default;

    // The window `main`, or nullptr when it does not exist.
    virtual Window* main_window() = 0;

    // Sends an app-wide event to the page; callable from any thread.
    virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;

    // Makes the start-at-log-on service available, launching with `args`.
    virtual Result<void> register_autostart(std::vector<std::string> args) = 0;
    // nullptr until registered.
    virtual Autostart* autostart() = 0;

    // Opens the address with the user's default handler; no shell is involved.
    virtual Result<void> open_url(std::string_view url) = 0;

    virtual Result<void> create_tray_menu(const std::vector<MenuItem>& items) = 0;
    // Builds the tray icon with the menu created last and keeps it for the process's life.
    virtual Result<void> create_tray_icon(TrayIconOptions options) = 0;

    // Whether the desktop prefers a light theme (none: it cannot be told).
    virtual std::optional<bool> prefers_light_theme() = 0;

    // Tells the user something while the window may be hidden: a desktop
    // notification, or, with no notification service, a small message window of
    // the shell's own. An error when neither can be shown.
    virtual Result<void> show_background_notice(const std::string& title, const std::string& body) {
        (void)title;
        (void)body;
        return AppError::internal("this shell shows no notices");
    }

    // Runs `step` on the main thread once the window has drawn its first
    // frame (or, hidden, once the loop runs) and the loop is idle; steps run in
    // the order given, one per idle turn. A failing step ends the loop, and
    // run() answers it as a failed setup hook. A shell that draws nothing runs
    // it at once.
    virtual void after_first_paint(std::function<Result<void>()> step) { (void)step(); }
};

}  // namespace quorvel::shell
