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

#include "app/config.h"
#include "common/json.h"
#include "common/result.h"

namespace quorvel::shell {

// What the shell says when one of its operations fails.
struct ShellError {
    std::string message;
};
template <typename T = void>
using ShellResult = Result<T, ShellError>;

inline ShellError shell_error(std::string message) {
    return ShellError{std::move(message)};
}

enum class WindowTheme { Dark, Light };

// The window `main`; every operation may fail with the toolkit's text.
class Window {
  public:
    virtual ~Window() = default;
    virtual ShellResult<> show() = 0;
    virtual ShellResult<> hide() = 0;
    virtual ShellResult<> unminimize() = 0;
    virtual ShellResult<> set_focus() = 0;
    virtual ShellResult<bool> is_visible() = 0;
    // The colour painted before the page draws: the window's, then its web view's.
    virtual ShellResult<> set_background_color(app::Rgba colour) = 0;
    virtual ShellResult<> set_webview_background_color(app::Rgba colour) = 0;
    // None: follow the desktop's setting.
    virtual ShellResult<> set_theme(std::optional<WindowTheme> theme) = 0;
};

// The start-at-log-on entry of the current user.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual ShellResult<bool> is_enabled() = 0;
    virtual ShellResult<> enable() = 0;
    virtual ShellResult<> disable() = 0;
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

// A Windows-style registry value as the theme question answers it.
struct RegistryValue {
    static constexpr uint32_t kDword = 4;
    static constexpr uint32_t kDwordBigEndian = 5;
    static constexpr uint32_t kString = 1;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

class Shell {
  public:
    virtual ~Shell() = default;

    // The window `main`, or nullptr when it does not exist.
    virtual Window* main_window() = 0;

    // Sends an app-wide event to the page; callable from any thread.
    virtual ShellResult<> emit(std::string_view event, const Json& payload) = 0;

    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;

    // Makes the start-at-log-on service available, launching with `args`.
    virtual ShellResult<> register_autostart(std::vector<std::string> args) = 0;
    // nullptr until registered.
    virtual Autostart* autostart() = 0;

    // Opens the address with the user's default handler; no shell is involved.
    virtual ShellResult<> open_url(std::string_view url) = 0;

    virtual ShellResult<> create_tray_menu(const std::vector<MenuItem>& items) = 0;
    // Builds the tray icon with the menu created last and keeps it for the process's life.
    virtual ShellResult<> create_tray_icon(TrayIconOptions options) = 0;

    // The desktop's light-theme preference in the registry's shape (none: unreadable).
    virtual std::optional<RegistryValue> apps_use_light_theme() = 0;
};

}  // namespace quorvel::shell
