// The desktop shell as the application core sees it: the window `main`, app-wide
// events, the tray, start at log-on, the URL opener and the system theme; the
// road by which the page's commands come in; the plain window for when there is
// no page; and the updater. The GTK implementation lives in gtk/; tests use a
// scripted fake.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "common/window_settings.h"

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
    bool enabled = true;  // false: shown greyed, never chosen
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

// ---- the page's commands ----

// What a command call answers: success with the result, or a rejection; both as JSON text.
struct CommandReply {
    bool ok = false;
    std::string body;
};
using ReplyFn = std::function<void(CommandReply)>;

// `reply` made safe to hand around between threads: it runs at most once, and
// should every copy be dropped unanswered it runs once with `if_dropped`, so
// that no call waits forever.
inline ReplyFn reply_once(ReplyFn reply, CommandReply if_dropped) {
    struct Once {
        Once(ReplyFn r, CommandReply d) : reply(std::move(r)), if_dropped(std::move(d)) {}
        Once(const Once&) = delete;
        Once& operator=(const Once&) = delete;
        ~Once() {
            if (!done.exchange(true) && reply) reply(std::move(if_dropped));
        }
        void operator()(CommandReply r) {
            if (!done.exchange(true) && reply) reply(std::move(r));
        }
        ReplyFn reply;
        CommandReply if_dropped;
        std::atomic<bool> done{false};
    };
    auto once = std::make_shared<Once>(std::move(reply), std::move(if_dropped));
    return [once](CommandReply r) { (*once)(std::move(r)); };
}

// A call as the shell hands it over. `args` is null when the call carries no
// arguments; `raw_bytes` marks a call whose arguments came as bytes, not JSON.
struct CommandCall {
    std::string_view name;
    const Json* args = nullptr;
    bool raw_bytes = false;
};

// Where the page's program commands go: the shell hands each call over with a
// callback and knows nothing of what serves it.
class CommandSink {
  public:
    virtual ~CommandSink() = default;
    // True when the name is a command: the call has been answered, or will be
    // exactly once. False: nothing was answered.
    virtual bool invoke(const CommandCall& call, ReplyFn reply) = 0;
};

// ---- a plain window ----

// A message and a row of buttons in a plain window of the shell's own, for when
// the page cannot be shown (start-up failed before any web view exists).
struct PlainQuestion {
    std::string title;    // the window's title
    std::string heading;  // the first, bold line
    std::string body;
    std::vector<std::string> buttons;  // left to right
    size_t default_button = 0;         // answered by Return
    size_t cancel_button = 0;          // answered by Escape or closing the window
    std::string window_class;          // names the window to the desktop, as the main one
};

// ---- the updater ----

// A release newer than the running program, as its endpoint describes it.
struct OfferedUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::string package_url;
    std::string package_signature;
};

// A chunk's length and the length the answer announced for the whole package.
using UpdateChunkFn = std::function<void(uint64_t length, std::optional<uint64_t> announced)>;

// The updater as the application drives it: each check asks the endpoint afresh.
class AppUpdater {
  public:
    virtual ~AppUpdater() = default;
    // An update when the endpoint offers a version newer than the running one.
    virtual Result<std::optional<OfferedUpdate>> check() const = 0;
    // Downloads, reports every chunk, then `on_finish`; verifies the signature and
    // only then launches the installer and ends the process. Returns when the
    // process did not end (in tests).
    virtual Result<void> download_and_install(const OfferedUpdate& update,
                                              const UpdateChunkFn& on_chunk,
                                              const std::function<void()>& on_finish) const = 0;
};

// Where the updater looks and what it trusts, as the application configures it.
struct UpdaterConfig {
    std::vector<std::string> endpoints;  // tried in order
    std::string pubkey;                  // Base64 of the two-line public-key file
    std::string install_mode;            // "passive"
    std::string current_version;         // the running program's, a semantic version
    std::string user_agent;
};

// Builds an updater for one call; fails when its configuration is unusable.
using MakeUpdater = std::function<Result<std::unique_ptr<AppUpdater>>()>;

// The program's own updater: `config` over https, installing with the system's installer.
MakeUpdater system_updater(UpdaterConfig config);

}  // namespace quorvel::shell
