// The window `main` and the toolkit side of its operations.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gdk/gdk.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "common/log.h"
#include "platform/folders.h"
#include "platform/linux/sway_focus.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/page_probe.h"
#include "shell/page_script.h"

namespace quorvel::shell {

namespace {

GdkRGBA to_gdk(Rgba c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

}  // namespace

Result<void> GtkMainWindow::show() {
    gtk_widget_show(window_);
    return {};
}

Result<void> GtkMainWindow::hide() {
    gtk_widget_hide(window_);
    return {};
}

Result<void> GtkMainWindow::unminimize() {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkMainWindow::set_focus() {
    gtk_window_present(GTK_WINDOW(window_));
    // Sway only marks a window that asks for the focus: its own socket brings
    // it forward. Off the main loop, as a window just shown takes a moment to
    // be listed there.
    std::string sway = platform::sway_socket_from_env();
    // When no Sway socket is named, or the window is hidden, the present above is all that happens
    // and the call still succeeds.
    if (sway.empty() || !gtk_widget_get_visible(window_)) return {};
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    try {
        // The socket path, the title and the process id are captured by value because the detached
        // thread outlives this call. A missing title is searched for as an empty string. The
        // thread gives up after 3000 ms.
        std::thread([sway, title = std::string(title != nullptr ? title : ""), pid = getpid()] {
            auto focused =
                platform::focus_sway_window(sway, pid, title, std::chrono::milliseconds(3000));
            if (focused) {
                log::get("shell")->debug("[shell] sway focused the window");
            } else {
                log::get("shell")->warn("[shell] the window could not be focused through sway: {}",
                                        focused.error().message());
            }
        }).detach();
    } catch (const std::system_error& e) {
        return AppError::internal(fmt::format("cannot ask sway for the focus: {}", e.what()));
    }
    return {};
}

// Each display kind uses one token. Wayland uses only the activation token and X11 only the
// startup id.
void GtkMainWindow::use_launch_tokens(const std::string& activation_token,
                                      const std::string& startup_id) {
    GdkDisplay* display = gtk_widget_get_display(window_);
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        // Taken by the next present, which activates the window with it.
        if (!activation_token.empty()) {
            gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
        }
        // Returns even when the token is empty, so a Wayland display never reaches the X11 branch
        // below.
        return;
    }
#endif
#ifdef GDK_WINDOWING_X11
    // Carries the launch's time, which lets the window manager give it the focus.
    if (GDK_IS_X11_DISPLAY(display) && !startup_id.empty()) {
        gtk_window_set_startup_id(GTK_WINDOW(window_), startup_id.c_str());
    }
#endif
    (void)display;
    (void)activation_token;
    (void)startup_id;
}

Result<bool> GtkMainWindow::is_visible() {
    return static_cast<bool>(gtk_widget_get_visible(window_));
}

// Builds a rule for the `quorvel-main` class that create_main_window puts on the window. Red,
// green and blue stay 0–255 integers and only alpha becomes a fraction: a=128 gives 0.502. Each
// load replaces the CSS the provider held before.
Result<void> GtkMainWindow::set_background_color(Rgba c) {
    std::string css =
        fmt::format("window.quorvel-main {{ background-color: rgba({},{},{},{:.3f}); }}", c.r, c.g,
                    c.b, c.a / 255.0);
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(css_, css.c_str(), -1, &error)) {
        // The message is copied into a std::string before g_clear_error frees the error that owns
        // it.
        std::string message = error != nullptr ? error->message : "the style was refused";
        g_clear_error(&error);
        return AppError::internal(message);
    }
    return {};
}

Result<void> GtkMainWindow::set_webview_background_color(Rgba c) {
    GdkRGBA rgba = to_gdk(c);
    webkit_web_view_set_background_color(view_, &rgba);
    return {};
}

// No theme resets the property, which drops the application's choice. Dark sets TRUE, and any
// other theme sets FALSE.
Result<void> GtkMainWindow::set_theme(std::optional<WindowTheme> theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return AppError::internal("no toolkit settings");
    if (!theme) {
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    } else {
        g_object_set(settings, "gtk-application-prefer-dark-theme",
                     *theme == WindowTheme::Dark ? TRUE : FALSE, nullptr);
    }
    return {};
}

// Returning TRUE stops GTK from destroying the window. Destroying it would fire the "destroy"
// handler and end the program.
gboolean GtkShell::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer self) {
    gtk_widget_hide(widget);
    log::get("shell")->info(
        "[shell] the window was closed; Quorvel keeps running in the background");
    // Once the loop is back, so the window is gone from the screen before anything else.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* shell = static_cast<GtkShell*>(data);
            // The closed handler is optional, so nothing runs when none was set.
            if (shell->window_closed_) shell->window_closed_();
            return G_SOURCE_REMOVE;
        },
        self);
    return TRUE;
}

// Requires context_ to be set, since it is dereferenced at once. When either folder cannot be
// determined, it fails before any WebKit or GTK object is created.
Result<void> GtkShell::create_main_window() {
    const WindowSettings& w = context_->main_window;

    // The page's storage lives in the profile folder `Default`, which a factory
    // reset moves aside.
    auto data_home = platform::user_data_dir();
    if (!data_home) return AppError::internal("the user data folder cannot be told");
    // For example, a data folder D and an identifier X give D/X/webview/Default, while the caches
    // go to C/X/webview.
    std::string base = fmt::format("{}/{}/webview/Default", *data_home, context_->identifier);
    // What can be fetched again belongs with the user's caches, not the data.
    auto cache_home = platform::user_cache_dir();
    if (!cache_home) return AppError::internal("the user cache folder cannot be told");
    std::string cache = fmt::format("{}/{}/webview", *cache_home, context_->identifier);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    std::string scheme(kScheme);
    // `this` is passed with no destroy function, so the shell must outlive the web context that
    // calls back into it.
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Marking the scheme secure and CORS-enabled lets the page at kOrigin count as a secure origin
    // and fetch from the scheme across origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string handler(kMessageHandlerName);
    // The handler is registered in the default script world. Replies arrive through the detailed
    // signal connected next, and its suffix must match the registered handler name.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                           nullptr);
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
    // The bridge script carries token_ and goes into the top frame only, at document start, so it
    // runs before any of the page's own scripts. Frames do not get it.
    std::string script = page_bridge_script(token_);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // For the smoke test: what the page shows, as console lines (with QUORVEL_WEBVIEW_CONSOLE).
    if (const char* probe = g_getenv("QUORVEL_WEBVIEW_PROBE");
        probe != nullptr && std::string_view(probe) == "1") {
        std::string probe_text = page_probe_script();
        WebKitUserScript* probe_script =
            webkit_user_script_new(probe_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, probe_script);
        webkit_user_script_unref(probe_script);
    }

    // The web context and the content manager are set as construction properties of the view. The
    // local references are dropped right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                              "user-content-manager", content, nullptr));
    g_object_unref(web);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Developer tools are off, and scripts cannot open windows on their own.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Console lines for the smoke test and for debugging; WebKit writes them to standard
    // error, whatever its setting's name says.
    if (const char* console = g_getenv("QUORVEL_WEBVIEW_CONSOLE");
        console != nullptr && std::string_view(console) == "1") {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    // Both signals are connected before any load starts, so the first navigation's decisions and
    // load events reach the shell.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::string title(w.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    // Only the minimum size is given as a hint. The zeroed other fields are ignored because only
    // GDK_HINT_MIN_SIZE is passed.
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable ? TRUE : FALSE);
    const Icon& icon = context_->default_window_icon;
    if (!icon.rgba.empty()) {
        // The buffer is read as 8-bit RGBA with alpha, four bytes a pixel. A 32-pixel-wide icon
        // therefore has rows of 128 bytes.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
        g_object_unref(pixbuf);
    }
    // The class links this window to the rule from set_background_color. The provider applies to
    // the whole screen at application priority.
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "quorvel-main");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                              GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The window manager's close only hides the window: tracking, limits and blocks go on.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
    // A window destroyed from outside cannot be shown again: the program ends with it.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         // window_ is reset before the loop quits, so main_window() returns null
                         // once the window is gone.
                         shell->window_.reset();
                         gtk_main_quit();
                     }),
                     this);

    // What waits for the first frame starts once the window has drawn.
    first_draw_handler_ = g_signal_connect_after(window, "draw", G_CALLBACK(on_first_draw), this);
    // window_ must exist before the two colour calls below. Their failures are ignored, and the
    // window keeps the toolkit's default look.
    window_ = std::make_unique<GtkMainWindow>(window, view, css);
    (void)window_->set_background_color(w.background);
    (void)window_->set_webview_background_color(w.background);
    if (w.maximized) gtk_window_maximize(GTK_WINDOW(window));
    // Only the view is marked visible, so a later show(), which shows the window alone, does not
    // reveal an empty window.
    if (started_at_log_on()) {
        // Start at log-on runs in the tray: the page loads, the window waits to be asked for.
        gtk_widget_show(GTK_WIDGET(view));
        log::get("shell")->info("[shell] started at log-on; the window stays hidden");
    } else {
        // show_all shows the window and the view together.
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    }

    std::string url = fmt::format("{}/{}", kOrigin, w.url);
    webkit_web_view_load_uri(view, url.c_str());
    return {};
}

}  // namespace quorvel::shell
